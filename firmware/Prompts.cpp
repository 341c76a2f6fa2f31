/*
 * Routes every message box, input dialog, file chooser, menu and dialog run through one
 * PromptHandler. The free functions in Prompts forward to handler(), which is the handler given to
 * setHandler or, while none is set, a QtPromptHandler that opens the real Qt widgets. Installing
 * another handler changes what every call below does without touching its callers, and passing
 * nullptr returns to the Qt one. The getters also even out the answers: each writes acceptance
 * into `ok` only when one is given, and getText returns an empty text on cancel.
 */
#include "firmware/Prompts.h"

#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace {

// Not owned: setHandler only stores the pointer, so an installed handler must stay alive while it
// is installed; null means the Qt handler.
PromptHandler* installedHandler = nullptr;

// Created on first use and kept for the program's life, so handler() can always hand out a
// reference.
QtPromptHandler& realHandler()
{
    static QtPromptHandler handler;
    return handler;
}

} // namespace

QMessageBox::StandardButton QtPromptHandler::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                     const QString& text, QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    // For standard buttons exec() returns the StandardButton of the clicked one, hence the cast
    // back.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    const int result = box.exec();
    return static_cast<QMessageBox::StandardButton>(result);
}

int QtPromptHandler::choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                            const QStringList& buttons, int defaultIndex, int escapeIndex,
                            const QString& informativeText, const QList<QMessageBox::ButtonRole>& roles)
{
    // Starts with no standard buttons; the custom ones are added in list order, so a button's
    // index in `created` is its index in `buttons`.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    QList<QPushButton*> created;
    for (int i = 0; i < buttons.size(); ++i)
        created.append(box.addButton(buttons.at(i), roles.value(i, QMessageBox::ActionRole)));
    // An out-of-range index, -1 included, leaves Qt's own default or escape choice in place.
    if (defaultIndex >= 0 && defaultIndex < created.size())
        box.setDefaultButton(created.at(defaultIndex));
    if (escapeIndex >= 0 && escapeIndex < created.size())
        box.setEscapeButton(created.at(escapeIndex));
    box.exec();
    // When the clicked button is none of ours, indexOf gives -1 and the result is escapeIndex,
    // which may itself be out of range, such as -1.
    const int index = static_cast<int>(created.indexOf(static_cast<QPushButton*>(box.clickedButton())));
    return index >= 0 ? index : escapeIndex;
}

QString QtPromptHandler::text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                              const QString& initial, bool* ok)
{
    return QInputDialog::getText(parent, title, label, mode, initial, ok);
}

int QtPromptHandler::integer(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                             int maximum, int step, bool* ok)
{
    return QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, ok);
}

double QtPromptHandler::real(QWidget* parent, const QString& title, const QString& label, double value,
                             double minimum, double maximum, int decimals, bool* ok)
{
    return QInputDialog::getDouble(parent, title, label, value, minimum, maximum, decimals, ok);
}

QString QtPromptHandler::item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                              int current, bool editable, bool* ok)
{
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

QString QtPromptHandler::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtPromptHandler::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtPromptHandler::existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QAction* QtPromptHandler::menu(QMenu* menu, const QPoint& globalPos)
{
    return menu->exec(globalPos);
}

int QtPromptHandler::dialog(QDialog* dialog)
{
    return dialog->exec();
}

int QtPromptHandler::modelessDialog(QDialog* dialog)
{
    // The dialog may be deleted while the loop runs, so its result is read only through this
    // guard.
    QPointer<QDialog> guard(dialog);
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    // Without this, a dialog deleted before it emits finished would leave the loop running for
    // good.
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Clears any result left from an earlier run, so a run that ends without a new result reads as
    // Rejected.
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // Blocks here, still handling events, until finished or destroyed quits the loop; the dialog
    // itself stays modeless.
    loop.exec(QEventLoop::DialogExec);
    // A dialog deleted during the loop counts as Rejected.
    return guard ? guard->result() : int(QDialog::Rejected);
}

namespace Prompts {

void setHandler(PromptHandler* handler)
{
    installedHandler = handler;
}

PromptHandler& handler()
{
    // Looked up on every call, so a handler set or cleared later takes effect at the very next
    // prompt.
    return installedHandler ? *installedHandler : realHandler();
}

// information, warning and critical differ only in their icon: each offers a single Ok button and
// ignores the answer.
void information(QWidget* parent, const QString& title, const QString& text)
{
    handler().message(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    handler().message(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    handler().message(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return handler().message(parent, icon, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return handler().message(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

int choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QStringList& buttons, int defaultIndex, int escapeIndex, const QString& informativeText,
           const QList<QMessageBox::ButtonRole>& roles)
{
    return handler().choice(parent, icon, title, text, buttons, defaultIndex, escapeIndex, informativeText, roles);
}

QString getText(QWidget* parent, const QString& title, const QString& label, const QString& initial, bool* ok,
                QLineEdit::EchoMode mode)
{
    // A local flag, so the handler's answer is known even when the caller passes no `ok`.
    bool accepted = false;
    const QString result = handler().text(parent, title, label, mode, initial, &accepted);
    if (ok)
        *ok = accepted;
    // On cancel the caller gets an empty text, not whatever the handler returned.
    return accepted ? result : QString();
}

int getInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum,
           int step, bool* ok)
{
    bool accepted = false;
    const int result = handler().integer(parent, title, label, value, minimum, maximum, step, &accepted);
    if (ok)
        *ok = accepted;
    // Returned as the handler gave it even on cancel, here and in getDouble and getItem; only `ok`
    // tells them apart.
    return result;
}

double getDouble(QWidget* parent, const QString& title, const QString& label, double value, double minimum,
                 double maximum, int decimals, bool* ok)
{
    bool accepted = false;
    const double result = handler().real(parent, title, label, value, minimum, maximum, decimals, &accepted);
    if (ok)
        *ok = accepted;
    return result;
}

QString getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current,
                bool editable, bool* ok)
{
    bool accepted = false;
    const QString result = handler().item(parent, title, label, items, current, editable, &accepted);
    if (ok)
        *ok = accepted;
    return result;
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return handler().openFileName(parent, caption, dir, filter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return handler().saveFileName(parent, caption, dir, filter);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return handler().existingDirectory(parent, caption, dir);
}

QAction* execMenu(QMenu* menu, const QPoint& globalPos)
{
    return handler().menu(menu, globalPos);
}

int execDialog(QDialog* dialog)
{
    return handler().dialog(dialog);
}

int execModelessDialog(QDialog* dialog)
{
    return handler().modelessDialog(dialog);
}

} // namespace Prompts
