/*
 * Stands in for the real prompts: the constructor installs it as the Prompts handler and the
 * destructor sets the handler back to nullptr, so each prompt the code under test asks for reaches
 * one of these methods instead of a dialog. Every method first records a PromptCall of its kind
 * ("message", "choice", "text", "int", "double", "item", "open", "save", "dir", "menu", "dialog")
 * in `calls`, where count, last and texts find it. It then takes the next queued answer for that
 * kind from m_answers, or for "dialog" the next function from m_dialogAnswers. With none left, it
 * falls back to a cancel-like answer: escapeIndex, the value passed in, -1, an empty string, a
 * null action or Rejected.
 */
#include "support/FakePrompts.h"

#include <QAction>
#include <QDialog>
#include <QMenu>

namespace {

// Drops every '&', so a menu text "&File" matches and is listed as "File".
QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Searches depth first and returns the first match, looking into each submenu where it stands. An
// action that opens a submenu is never itself matched, and separators are skipped.
QAction* findAction(QMenu* menu, const QString& wanted)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (action->menu()) {
            if (QAction* found = findAction(action->menu(), wanted))
                return found;
            continue;
        }
        if (plain(action->text()) == wanted)
            return action;
    }
    return nullptr;
}

// Only these six buttons get a name; any other is recorded by the number of its enum value, e.g.
// QMessageBox::Abort shows as its integer.
QString buttonName(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return QStringLiteral("Ok");
    case QMessageBox::Cancel: return QStringLiteral("Cancel");
    case QMessageBox::Yes: return QStringLiteral("Yes");
    case QMessageBox::No: return QStringLiteral("No");
    case QMessageBox::Save: return QStringLiteral("Save");
    case QMessageBox::Discard: return QStringLiteral("Discard");
    default: return QString::number(int(button));
    }
}

} // namespace

FakePrompts::FakePrompts()
{
    Prompts::setHandler(this);
}

FakePrompts::~FakePrompts()
{
    Prompts::setHandler(nullptr);
}

int FakePrompts::count(const QString& kind) const
{
    int n = 0;
    for (const PromptCall& call : calls)
        n += call.kind == kind ? 1 : 0;
    return n;
}

// An empty `kind` matches any call. With no matching call, the result is a default-constructed
// PromptCall.
PromptCall FakePrompts::last(const QString& kind) const
{
    for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
        if (kind.isEmpty() || it->kind == kind)
            return *it;
    }
    return PromptCall();
}

QStringList FakePrompts::texts(const QString& kind) const
{
    QStringList result;
    for (const PromptCall& call : calls) {
        if (kind.isEmpty() || call.kind == kind)
            result.append(call.text);
    }
    return result;
}

// Answers are queued per kind and used first in, first out. It returns false, leaving `answer`
// untouched, when nothing is queued for the kind or its queue has run dry.
bool FakePrompts::take(const QString& kind, QVariant* answer)
{
    auto it = m_answers.find(kind);
    if (it == m_answers.end() || it->isEmpty())
        return false;
    *answer = it->takeFirst();
    return true;
}

// m_whileShown gets a copy made before message and choice add defaultOption, informative and
// roles, so the hook never sees those fields. `calls` already holds the call when the hook runs.
void FakePrompts::record(const QString& kind, QWidget* parent, const QString& title, const QString& text,
                         const QStringList& options, QMessageBox::Icon icon, const QString& initial)
{
    PromptCall call;
    call.kind = kind;
    call.icon = icon;
    call.title = title;
    call.text = text;
    call.initial = initial;
    call.options = options;
    call.parent = parent;
    calls.append(call);
    if (m_whileShown)
        m_whileShown(call);
}

QMessageBox::StandardButton FakePrompts::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                 const QString& text, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    QStringList names;
    // Walks each single-bit flag from FirstButton to LastButton, so the names come out in enum
    // order, whatever order the caller combined the flags in.
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(QMessageBox::StandardButton(bit)))
            names.append(buttonName(QMessageBox::StandardButton(bit)));
    }
    record(QStringLiteral("message"), parent, title, text, names, icon);
    if (defaultButton != QMessageBox::NoButton)
        calls.last().defaultOption = buttonName(defaultButton);
    QVariant answer;
    if (take(QStringLiteral("message"), &answer))
        return QMessageBox::StandardButton(answer.toInt());
    // Without an answer, the first present of Cancel, No, Ok is given. For example Yes|No gives
    // No, and a box with only Yes gives NoButton.
    for (QMessageBox::StandardButton cancel : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        if (buttons.testFlag(cancel))
            return cancel;
    }
    return QMessageBox::NoButton;
}

int FakePrompts::choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                        const QStringList& buttons, int defaultIndex, int escapeIndex,
                        const QString& informativeText, const QList<QMessageBox::ButtonRole>& roles)
{
    record(QStringLiteral("choice"), parent, title, text, buttons, icon);
    // QStringList::value gives an empty string for an out-of-range defaultIndex, so no default is
    // recorded then.
    calls.last().defaultOption = buttons.value(defaultIndex);
    calls.last().informative = informativeText;
    calls.last().roles = roles;
    QVariant answer;
    // A queued answer is returned as it is, without checking it against the number of buttons.
    return take(QStringLiteral("choice"), &answer) ? answer.toInt() : escapeIndex;
}

QString FakePrompts::text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                          const QString& initial, bool* ok)
{
    Q_UNUSED(mode);
    record(QStringLiteral("text"), parent, title, label, {}, QMessageBox::NoIcon, initial);
    QVariant answer;
    // A queued invalid QVariant counts as Cancel: ok is false and the text is null, as with no
    // answer at all.
    const bool answered = take(QStringLiteral("text"), &answer) && answer.isValid();
    *ok = answered;
    // A queued bool stands for OK pressed on the unchanged line, which gives back `initial` whole.
    if (answered && answer.typeId() == QMetaType::Bool)
        return initial; // left as shown
    return answered ? answer.toString() : QString();
}

int FakePrompts::integer(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                         int maximum, int step, bool* ok)
{
    Q_UNUSED(step);
    record(QStringLiteral("int"), parent, title, label,
           {QString::number(minimum), QString::number(maximum)}, QMessageBox::NoIcon, QString::number(value));
    QVariant answer;
    const bool answered = take(QStringLiteral("int"), &answer) && answer.isValid();
    *ok = answered;
    // An answer outside the range is clamped, as the spin box would clamp it. For example, 99 with
    // a maximum of 10 gives 10, with ok true.
    return answered ? qBound(minimum, answer.toInt(), maximum) : value;
}

double FakePrompts::real(QWidget* parent, const QString& title, const QString& label, double value, double minimum,
                         double maximum, int decimals, bool* ok)
{
    Q_UNUSED(decimals);
    record(QStringLiteral("double"), parent, title, label,
           {QString::number(minimum), QString::number(maximum)}, QMessageBox::NoIcon, QString::number(value));
    QVariant answer;
    const bool answered = take(QStringLiteral("double"), &answer) && answer.isValid();
    *ok = answered;
    return answered ? qBound(minimum, answer.toDouble(), maximum) : value;
}

int FakePrompts::item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                      int current)
{
    // The recorded initial is the current item's text, which is empty when `current` is out of
    // range.
    record(QStringLiteral("item"), parent, title, label, items, QMessageBox::NoIcon, items.value(current));
    QVariant answer;
    if (!take(QStringLiteral("item"), &answer) || !answer.isValid())
        return -1;
    // An int answer is a place: 2 gives 2, and 5 among three items gives -1. Any other answer is
    // looked up by text with indexOf, so the first of two equal texts wins and an absent text
    // gives -1.
    if (answer.typeId() == QMetaType::Int)
        return answer.toInt() >= 0 && answer.toInt() < items.size() ? answer.toInt() : -1;
    return int(items.indexOf(answer.toString()));
}

QString FakePrompts::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter)
{
    // The filter goes in the call's text and the starting directory in its initial.
    record(QStringLiteral("open"), parent, caption, filter, {}, QMessageBox::NoIcon, dir);
    QVariant answer;
    return take(QStringLiteral("open"), &answer) ? answer.toString() : QString();
}

QString FakePrompts::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter)
{
    record(QStringLiteral("save"), parent, caption, filter, {}, QMessageBox::NoIcon, dir);
    QVariant answer;
    return take(QStringLiteral("save"), &answer) ? answer.toString() : QString();
}

QString FakePrompts::existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    record(QStringLiteral("dir"), parent, caption, QString(), {}, QMessageBox::NoIcon, dir);
    QVariant answer;
    return take(QStringLiteral("dir"), &answer) ? answer.toString() : QString();
}

// Hidden actions are left out and separators become "---". A submenu is flattened into entries
// such as "File > Open", recursing to any depth.
QStringList FakePrompts::menuEntries(QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            entries.append(QStringLiteral("---"));
        } else if (action->menu()) {
            const QString title = plain(action->text());
            for (const QString& sub : menuEntries(action->menu()))
                entries.append(title + QStringLiteral(" > ") + sub);
        } else {
            entries.append(plain(action->text()));
        }
    }
    return entries;
}

QAction* FakePrompts::menu(QMenu* menu, const QPoint& globalPos)
{
    Q_UNUSED(globalPos);
    // The menu's title is recorded without '&', and its visible entries serve as the options.
    record(QStringLiteral("menu"), menu->parentWidget(), plain(menu->title()), QString(), menuEntries(menu));
    QVariant answer;
    if (!take(QStringLiteral("menu"), &answer) || !answer.isValid())
        return nullptr;
    QAction* action = findAction(menu, answer.toString());
    if (action)
        action->trigger(); // QMenu::exec triggers the chosen action, then returns it
    return action;
}

// Each queued answer is a function given the dialog, which may fill it in. Its result is also
// stored with setResult, so dialog->result() agrees with the return. With none queued, it returns
// Rejected without touching the dialog.
int FakePrompts::dialog(QDialog* dialog)
{
    record(QStringLiteral("dialog"), dialog->parentWidget(), dialog->windowTitle(), QString());
    if (m_dialogAnswers.isEmpty())
        return QDialog::Rejected;
    const int result = m_dialogAnswers.takeFirst()(dialog);
    dialog->setResult(result);
    return result;
}
