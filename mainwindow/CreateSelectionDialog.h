#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// "Crea selezione": a selection typed as two hexadecimal addresses, "DA:" and
// "A:", each with a "Come da cursore" button that fills it with the cursor's
// offset. OK checks both addresses; with an invalid one it warns and stays
// open, otherwise it hands the lower and the higher address to the selection
// handler and closes. The dialog is not modal; the main window builds it and
// gives it the two callbacks (see MainWindow::showCreateSelectionDialog).
class CreateSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CreateSelectionDialog(QWidget* parent = nullptr);
    ~CreateSelectionDialog() override;

    // Where "Come da cursore" reads the offset; a negative answer leaves the field alone.
    void setCursorSource(std::function<int()> source);
    // Receives lo <= hi when OK is pressed with two valid addresses; answers
    // false when an address lies outside the document (the dialog then warns
    // and stays open).
    void setSelectionHandler(std::function<bool(qint64 lo, qint64 hi)> handler);

    QLineEdit* fromEdit() const { return m_fromEdit; }
    QLineEdit* toEdit() const { return m_toEdit; }
    QPushButton* fromCursorButton() const { return m_fromCursorButton; }
    QPushButton* toCursorButton() const { return m_toCursorButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // A trimmed hexadecimal address (no sign, no prefix) that fits in an int; false otherwise.
    static bool parseAddress(const QString& text, qint64* address);

    // OK: checks the addresses, selects and closes, or warns and stays open.
    void accept() override;

private:
    void fillFromCursor(QLineEdit* edit);

    QLineEdit* m_fromEdit = nullptr;
    QLineEdit* m_toEdit = nullptr;
    QPushButton* m_fromCursorButton = nullptr;
    QPushButton* m_toCursorButton = nullptr;
    QLabel* m_modeLabel = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    std::function<int()> m_cursorSource;
    std::function<bool(qint64, qint64)> m_selectionHandler;
};
