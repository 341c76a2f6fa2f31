/*
 * Picks the calculator to start: "calc.exe" on Windows, elsewhere the full path of the first
 * listed desktop calculator that QStandardPaths finds as an executable.
 */
#include "mainwindow/Calculator.h"

#include <QStandardPaths>

QStringList Calculator::desktopCalculators()
{
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),          QStringLiteral("galculator"),
            QStringLiteral("mate-calc"),        QStringLiteral("qalculate-gtk"), QStringLiteral("xcalc")};
}

QString Calculator::program(const QStringList& searchPaths)
{
#ifdef Q_OS_WIN
    Q_UNUSED(searchPaths);
    return QStringLiteral("calc.exe");
#else
    // List order decides which one wins when several are installed; none found gives an empty
    // string.
    for (const QString& name : desktopCalculators()) {
        const QString found = QStandardPaths::findExecutable(name, searchPaths);
        if (!found.isEmpty())
            return found;
    }
    return QString();
#endif
}
