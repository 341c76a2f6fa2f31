#pragma once

// Finding a main-window menu entry by the texts the user reads, for the tests
// and the benchmarks that run commands as the user does.
#include <QAction>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QString>

namespace MenuEntry {

// The text without its mnemonic ampersands.
inline QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// A menu entry by its path of plain texts, e.g. "File > Importa / Esporta >
// Esporta firmware..."; null when there is none.
inline QAction* find(QMainWindow& window, const QString& path)
{
    QList<QAction*> actions = window.menuBar()->actions();
    QAction* found = nullptr;
    for (const QString& part : path.split(QStringLiteral(" > "))) {
        found = nullptr;
        for (QAction* action : actions) {
            if (!action->isSeparator() && plain(action->text()) == part) {
                found = action;
                break;
            }
        }
        if (!found)
            return nullptr;
        actions = found->menu() ? found->menu()->actions() : QList<QAction*>();
    }
    return found;
}

} // namespace MenuEntry
