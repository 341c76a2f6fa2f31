#pragma once

#include "support/ModalPromptWatcher.h"

#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QtTest>

#include <optional>

// Answers the next real number box (QInputDialog::getDouble, as the editor's
// prompts show it) as a user does: leaves it as it was shown, or types
// `typed` over it in the box's own locale, then presses Return. What the box
// showed is kept in shown(); seen() says whether it opened.
class NumberBoxAnswer
{
public:
    explicit NumberBoxAnswer(std::optional<double> typed = std::nullopt)
        : m_watcher([this, typed](QInputDialog* dialog) { answer(dialog, typed); })
    {
    }

    bool seen() const { return m_watcher.seen(); }
    QString shown() const { return m_shown; }

private:
    void answer(QInputDialog* dialog, std::optional<double> typed)
    {
        auto* box = dialog->findChild<QDoubleSpinBox*>();
        auto* edit = box ? box->findChild<QLineEdit*>() : nullptr;
        if (!edit) {
            dialog->reject();
            return;
        }
        m_shown = edit->text();
        if (typed) {
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QLocale locale = box->locale();
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            QTest::keyClicks(edit, locale.toString(*typed, 'f', box->decimals()));
        }
        QTest::keyClick(edit, Qt::Key_Return);
    }

    ModalPromptWatcher<QInputDialog> m_watcher;
    QString m_shown;
};
