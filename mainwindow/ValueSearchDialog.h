#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QRadioButton;

// "Cerca nei valori": the value to look for, its base ("Decimale" or
// "Esadecimale"), a backward and a forward step button, "OK" and "Annulla".
// The dialog only collects the input; what one step does is the step
// handler's (the main window's value search). "OK" and Return in the value
// field run a forward step and close the dialog when it found something.
class ValueSearchDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ValueSearchDialog(QWidget* parent = nullptr);
    ~ValueSearchDialog() override;

    // One search step in a direction; answers whether a value was found.
    void setStepHandler(std::function<bool(bool forward)> handler);
    // Runs one step through the handler (false without one).
    bool runStep(bool forward);

    QString valueText() const;
    bool isHexadecimal() const;
    void setHexadecimal(bool on);

    QLineEdit* valueEdit() const { return m_valueEdit; }
    QRadioButton* decimalButton() const { return m_decimalButton; }
    QRadioButton* hexadecimalButton() const { return m_hexadecimalButton; }
    QPushButton* backwardButton() const { return m_backwardButton; }
    QPushButton* forwardButton() const { return m_forwardButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    void stepAndAccept();

    QLineEdit* m_valueEdit = nullptr;
    QRadioButton* m_decimalButton = nullptr;
    QRadioButton* m_hexadecimalButton = nullptr;
    QPushButton* m_backwardButton = nullptr;
    QPushButton* m_forwardButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    std::function<bool(bool)> m_stepHandler;
};
