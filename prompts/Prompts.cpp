/*
 * Each Prompts function is routed to handler(): the one installed by setHandler, or else a single
 * QtPromptHandler. QtPromptHandler shows real Qt prompts. Message boxes live on the stack. Input
 * and item dialogs are made on the heap, their labels are set to plain text, and runPrompt runs
 * them under a QPointer so that a dialog deleted with its parent yields the cancelled answer.
 * getText, getInt and getDouble turn the handler's answer and flag into what callers see.
 */
#include "prompts/Prompts.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>

namespace {

// Set only by setHandler; while it is null, handler() falls back to realHandler(), and an
// installed handler must outlive every prompt shown through it.
PromptHandler* installedHandler = nullptr;

QtPromptHandler& realHandler()
{
    // A function-local static, so it is built on the first prompt that finds no handler installed.
    static QtPromptHandler handler;
    return handler;
}

// The texts of prompts carry names from files and from the service
// (versions, projects, maps, ECU families): every label of a prompt shows its
// text as typed, line breaks included, never as rich text.
void showLabelsAsPlainText(QWidget* prompt)
{
    // findChildren searches the whole tree but finds only labels that exist when it runs, so
    // callers run it once the prompt is fully built.
    for (QLabel* label : prompt->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

// Runs a prompt dialog made on the heap, with its labels shown as typed, and
// deletes it. `answer` reads an accepted dialog; `cancelled` is the result
// otherwise, also when the dialog went with its parent while it ran.
template <typename T, typename Dialog, typename Answer>
T runPrompt(Dialog* made, bool* ok, const T& cancelled, Answer answer)
{
    // Tracked because exec runs a nested event loop during which the parent, and the dialog with
    // it, may be deleted; the QPointer then reads null.
    QPointer<Dialog> dialog = made;
    showLabelsAsPlainText(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    if (!dialog)
        return cancelled;
    // answer reads the dialog's own widgets, so it must run before the delete below.
    const T result = accepted ? answer(dialog.data()) : cancelled;
    delete dialog.data();
    return result;
}

// Runs an input dialog set up as QInputDialog's own static functions set it
// up (runPrompt).
template <typename T, typename SetUp, typename Answer>
T runInputDialog(QWidget* parent, const QString& title, const QString& label, bool* ok, const T& cancelled,
                 SetUp setUp, Answer answer)
{
    auto* dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    setUp(dialog);
    return runPrompt(dialog, ok, cancelled, answer);
}

} // namespace

QMessageBox::StandardButton QtPromptHandler::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                     const QString& text, QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // With standard buttons, QMessageBox::exec returns the StandardButton value of the button
    // clicked, which the cast passes on.
    const int result = box.exec();
    return static_cast<QMessageBox::StandardButton>(result);
}

int QtPromptHandler::choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                            const QStringList& buttons, int defaultIndex, int escapeIndex,
                            const QString& informativeText, const QList<QMessageBox::ButtonRole>& roles)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    // Runs after setInformativeText so that the label holding the informative text is shown as
    // typed too, not only the main text that setTextFormat covers.
    showLabelsAsPlainText(&box);
    QList<QPushButton*> created;
    for (int i = 0; i < buttons.size(); ++i)
        created.append(box.addButton(buttons.at(i), roles.value(i, QMessageBox::ActionRole)));
    if (defaultIndex >= 0 && defaultIndex < created.size())
        box.setDefaultButton(created.at(defaultIndex));
    if (escapeIndex >= 0 && escapeIndex < created.size())
        box.setEscapeButton(created.at(escapeIndex));
    box.exec();
    // clickedButton is null when the box closes with no escape button; indexOf then gives -1 and
    // the result is escapeIndex. With buttons {Salva, Scarta, Annulla} and escapeIndex 2, Esc
    // gives 2.
    const int index = static_cast<int>(created.indexOf(static_cast<QPushButton*>(box.clickedButton())));
    return index >= 0 ? index : escapeIndex;
}

QString QtPromptHandler::text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                              const QString& initial, bool* ok)
{
    // What the line showed: `initial`, cut to what a line holds.
    QString shown;
    return runInputDialog(
        parent, title, label, ok, QString(),
        [&](QInputDialog* dialog) {
            dialog->setTextValue(initial);
            dialog->setTextEchoMode(mode);
            // Read back right after it is set, so `shown` is what the line really holds: for an
            // `initial` of 40000 characters that is its first 32767, and accepting it untouched
            // returns all 40000.
            shown = dialog->textValue();
        },
        [&](QInputDialog* dialog) { return dialog->textValue() == shown ? initial : dialog->textValue(); });
}

int QtPromptHandler::integer(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                             int maximum, int step, bool* ok)
{
    return runInputDialog(
        parent, title, label, ok, value,
        [&](QInputDialog* dialog) {
            // The range is set before the value, so the value is kept within this range rather
            // than the spin box's previous one.
            dialog->setIntRange(minimum, maximum);
            dialog->setIntValue(value);
            dialog->setIntStep(step);
        },
        [](QInputDialog* dialog) { return dialog->intValue(); });
}

double QtPromptHandler::real(QWidget* parent, const QString& title, const QString& label, double value,
                             double minimum, double maximum, int decimals, bool* ok)
{
    return runInputDialog(
        parent, title, label, ok, value,
        [&](QInputDialog* dialog) {
            // Decimals come first, then range, then value: the spin box rounds its range and value
            // to its decimals, so setting the value first would round it with the previous count.
            dialog->setDoubleDecimals(decimals);
            dialog->setDoubleRange(minimum, maximum);
            dialog->setDoubleValue(value);
        },
        [](QInputDialog* dialog) { return dialog->doubleValue(); });
}

int QtPromptHandler::item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                          int current)
{
    // A dialog of its own rather than QInputDialog's, which answers with the
    // text chosen: items may share their text (or the start that is shown).
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(label, dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* list = new QComboBox(dialog);
    // The parent's screen, else the primary one; with no screen at all, a width of 1024 pixels is
    // used.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Three quarters of the available width: 1920 pixels available allow items up to 1440 pixels
    // wide.
    const int widest = screen ? screen->availableGeometry().width() * 3 / 4 : 1024;
    const QFontMetrics metrics = list->fontMetrics();
    // One entry per item, in order, so the combo box index is the item's index even where elided
    // texts look alike.
    for (const QString& item : items)
        list->addItem(metrics.elidedText(item, Qt::ElideRight, widest));
    // An out-of-range `current` offers the first item; with no items the index stays -1, so even
    // OK answers -1.
    list->setCurrentIndex(current >= 0 && current < items.size() ? current : 0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // No ok flag, since -1 alone means cancelled. The lambda keeps `list`, a child of the dialog,
    // which is still alive when runPrompt reads the answer.
    return runPrompt(dialog, nullptr, -1, [list](QDialog*) { return list->currentIndex(); });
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
    QPointer<QDialog> guard(dialog);
    QEventLoop loop;
    // Quitting on destroyed as well as on finished keeps the loop from waiting forever for a
    // dialog deleted before it finishes; the guard then makes it count as rejected.
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    loop.exec(QEventLoop::DialogExec);
    return guard ? guard->result() : int(QDialog::Rejected);
}

namespace Prompts {

void setHandler(PromptHandler* handler)
{
    installedHandler = handler;
}

PromptHandler& handler()
{
    return installedHandler ? *installedHandler : realHandler();
}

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
    bool accepted = false;
    const QString result = handler().text(parent, title, label, mode, initial, &accepted);
    if (ok)
        *ok = accepted;
    // A handler that answers some text on cancel still yields an empty string here, unlike getInt
    // and getDouble.
    return accepted ? result : QString();
}

int getInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum,
           int step, bool* ok)
{
    bool accepted = false;
    const int result = handler().integer(parent, title, label, value, minimum, maximum, step, &accepted);
    if (ok)
        *ok = accepted;
    // Returned even when cancelled; the real handler then gives back the starting value.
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

QString textTaken(const QString& text, const QString& shown, const QString& given)
{
    // For example, a box filled from "  Base  " and accepted unchanged gives "  Base  " with its
    // blanks, while a typed " Nuova " gives "Nuova".
    return text == shown ? given : text.trimmed();
}

double shownDouble(double value, double minimum, double maximum, int decimals)
{
    // QDoubleSpinBox's own rule: its decimals within 0 ... DBL_MAX_10_EXP +
    // DBL_DIG, the value and both bounds rounded as their fixed-point text
    // with those decimals, the value then kept between the bounds.
    const int places = std::clamp(decimals, 0, DBL_MAX_10_EXP + DBL_DIG);
    // Rounded through its fixed-point text: with 2 places, 3.14159 becomes "3.14" and so 3.14.
    const auto rounded = [places](double v) { return QString::number(v, 'f', places).toDouble(); };
    const double low = rounded(minimum);
    // high is kept at least as large as low, so std::clamp gets a valid range: minimum 1.26 and
    // maximum 1.24 with 1 decimal give low 1.3 and high 1.3.
    const double high = std::max(low, rounded(maximum));
    return std::clamp(rounded(value), low, high);
}

int chooseItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current)
{
    return handler().item(parent, title, label, items, current);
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
    // Menus go through the handler too, so an installed handler can answer them without showing
    // anything.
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
