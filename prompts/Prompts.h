#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>

class QAction;
class QDialog;
class QMenu;
class QWidget;

// Every modal prompt of the editor (message boxes, input and file dialogs,
// context menus, modal dialogs of our own) goes through Prompts, which hands it
// to the installed PromptHandler. The default handler shows the real Qt
// prompt; tests install one that answers without showing anything.
class PromptHandler
{
public:
    virtual ~PromptHandler() = default;

    // A message box with standard buttons; returns the button chosen
    // (the escape button, or NoButton, when the box is dismissed).
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    // A message box with buttons of our own texts; returns the index of the
    // button chosen, or `escapeIndex` when the box is dismissed. `informativeText`
    // is shown below the text when not empty; `roles` gives each button its role
    // (ActionRole for a button without one).
    virtual int choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                       const QStringList& buttons, int defaultIndex, int escapeIndex,
                       const QString& informativeText, const QList<QMessageBox::ButtonRole>& roles) = 0;

    // A line of text, shown holding `initial`; returns what it holds when
    // accepted, and `initial` itself when accepted as it was shown, also when
    // the line showed `initial` cut (it holds at most 32767 characters).
    virtual QString text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                         const QString& initial, bool* ok) = 0;
    virtual int integer(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                        int maximum, int step, bool* ok) = 0;
    virtual double real(QWidget* parent, const QString& title, const QString& label, double value,
                        double minimum, double maximum, int decimals, bool* ok) = 0;
    // One of `items` chosen from a list that cannot be typed into, `current`
    // offered first; returns the index of the item chosen (items of the same
    // text told apart by their place), or -1 when the user cancels.
    virtual int item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                     int current) = 0;

    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;

    // Runs a context or pop-up menu at a global position; returns the action chosen or null.
    virtual QAction* menu(QMenu* menu, const QPoint& globalPos) = 0;
    // Runs a modal dialog of our own; returns its result code (QDialog::Accepted / Rejected).
    virtual int dialog(QDialog* dialog) = 0;
    // Runs a dialog of our own that leaves the rest of the application usable
    // and waits until it finishes; returns its result code. Handlers that show
    // nothing answer it like `dialog`.
    virtual int modelessDialog(QDialog* dialog) { return this->dialog(dialog); }
};

// The handler that shows the real prompts.
class QtPromptHandler : public PromptHandler
{
public:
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
    // Each item is shown on one line no wider than three quarters of the
    // screen, elided when longer, so that the dialog fits the screen.
    int item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
             int current) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    QAction* menu(QMenu* menu, const QPoint& globalPos) override;
    int dialog(QDialog* dialog) override;
    int modelessDialog(QDialog* dialog) override;
};

namespace Prompts {

// Installs the handler used from now on (not owned); null restores the real prompts.
void setHandler(PromptHandler* handler);
PromptHandler& handler();

// Message boxes with a single OK button.
void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
// A message box with its own icon and standard buttons; returns the button
// chosen (the escape button, or NoButton, when the box is dismissed).
QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// A question box; returns the button chosen.
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
int choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QStringList& buttons, int defaultIndex = 0, int escapeIndex = -1,
           const QString& informativeText = QString(), const QList<QMessageBox::ButtonRole>& roles = {});

// A line of text (PromptHandler::text): `initial` itself when the box is
// accepted as it was shown; empty when cancelled.
QString getText(QWidget* parent, const QString& title, const QString& label, const QString& initial = QString(),
                bool* ok = nullptr, QLineEdit::EchoMode mode = QLineEdit::Normal);
// What a text box gives back on OK: `given`, the text it was filled from
// (blanks around it and all), while it still holds `shown`, the text it showed
// (QLineEdit keeps at most 32767 characters, a list may show a made-up text);
// else the text typed, trimmed.
QString textTaken(const QString& text, const QString& shown, const QString& given);
int getInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum,
           int step = 1, bool* ok = nullptr);
double getDouble(QWidget* parent, const QString& title, const QString& label, double value, double minimum,
                 double maximum, int decimals = 1, bool* ok = nullptr);
// The number a getDouble box with that range and those decimals shows for
// `value`: rounded to its decimals and kept within its range, as its spin box
// keeps it. A box left as shown gives this back; an answer that is the same
// number once so rounded is the value it was given, not a new one.
double shownDouble(double value, double minimum, double maximum, int decimals);
// The index of the item the user chooses from the list, or -1 when the user cancels.
int chooseItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
               int current = 0);

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                        const QString& filter = QString());
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                        const QString& filter = QString());
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir = QString());

QAction* execMenu(QMenu* menu, const QPoint& globalPos);
int execDialog(QDialog* dialog);
// Shows the dialog without blocking the other windows and waits until it finishes.
int execModelessDialog(QDialog* dialog);

} // namespace Prompts
