#pragma once

#include "prompts/Prompts.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>

class QMenu;

// One prompt the code under test asked for.
struct PromptCall
{
    QString kind; // message, choice, text, int, double, item, open, save, dir, menu, dialog
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;        // message text, or the label of an input dialog
    QString initial;     // initial text of a text input
    QStringList options; // button texts, items, or the entries of a menu ("---" for a separator)
    QString informative; // informative text of a choice box
    QList<QMessageBox::ButtonRole> roles; // button roles of a choice box, as given
    QString defaultOption; // the default button's text (choice) or name (message: "Ok", "Cancel"...)
    QPointer<QWidget> parent;
};

// Answers every prompt without showing it and remembers what was asked.
// Installed for its lifetime. Answers are queued per kind and used in order;
// when none is queued the prompt is cancelled (OK for a box with only OK).
class FakePrompts : public PromptHandler
{
public:
    FakePrompts();
    ~FakePrompts() override;

    QList<PromptCall> calls;

    // Queued answers.
    void answerMessage(QMessageBox::StandardButton button) { m_answers[QStringLiteral("message")].append(int(button)); }
    void answerChoice(int index) { m_answers[QStringLiteral("choice")].append(index); }
    void answerText(const QString& text) { m_answers[QStringLiteral("text")].append(text); }
    // OK on the next text box left as it was shown: the initial text comes
    // back, as the real box gives it back.
    void answerTextAsShown() { m_answers[QStringLiteral("text")].append(QVariant(true)); }
    void answerInt(int value) { m_answers[QStringLiteral("int")].append(value); }
    void answerDouble(double value) { m_answers[QStringLiteral("double")].append(value); }
    // Chooses the first item with this text.
    void answerItem(const QString& item) { m_answers[QStringLiteral("item")].append(item); }
    // Chooses the item at this place in the list.
    void answerItemAt(int index) { m_answers[QStringLiteral("item")].append(index); }
    void answerOpenFile(const QString& path) { m_answers[QStringLiteral("open")].append(path); }
    void answerSaveFile(const QString& path) { m_answers[QStringLiteral("save")].append(path); }
    void answerDirectory(const QString& path) { m_answers[QStringLiteral("dir")].append(path); }
    // Cancels the next prompt of that kind (text, int, double, item, open, save, dir).
    void answerCancel(const QString& kind) { m_answers[kind].append(QVariant()); }
    // Chooses the menu entry with this text (ampersands ignored; submenus searched).
    void answerMenu(const QString& entryText) { m_answers[QStringLiteral("menu")].append(entryText); }
    // Runs the function on the next modal dialog instead of exec(); its result is the dialog's result.
    void answerDialog(std::function<int(QDialog*)> handler) { m_dialogAnswers.append(std::move(handler)); }
    // Runs `hook` on every prompt while it is shown, before it is answered
    // (what another editor does while a box stays open); empty: none.
    void whileShown(std::function<void(const PromptCall&)> hook) { m_whileShown = std::move(hook); }

    // Convenience for assertions.
    int count(const QString& kind) const;
    PromptCall last(const QString& kind = QString()) const;
    QStringList texts(const QString& kind = QString()) const;
    void clear() { calls.clear(); }

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    int choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
               const QStringList& buttons, int defaultIndex, int escapeIndex, const QString& informativeText,
               const QList<QMessageBox::ButtonRole>& roles) override;
    QString text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                 const QString& initial, bool* ok) override;
    int integer(QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum,
                int step, bool* ok) override;
    double real(QWidget* parent, const QString& title, const QString& label, double value, double minimum,
                double maximum, int decimals, bool* ok) override;
    int item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
             int current) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    QAction* menu(QMenu* menu, const QPoint& globalPos) override;
    int dialog(QDialog* dialog) override;

    // The visible entries of a menu, submenus as "Title > Entry".
    static QStringList menuEntries(QMenu* menu);

private:
    bool take(const QString& kind, QVariant* answer);
    void record(const QString& kind, QWidget* parent, const QString& title, const QString& text,
                const QStringList& options = {}, QMessageBox::Icon icon = QMessageBox::NoIcon,
                const QString& initial = QString());

    QHash<QString, QList<QVariant>> m_answers;
    QList<std::function<int(QDialog*)>> m_dialogAnswers;
    std::function<void(const PromptCall&)> m_whileShown;
};
