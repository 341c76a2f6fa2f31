#pragma once

#include <QString>
#include <QStringList>

// Which calculator program "Calcolatrice..." starts: the Windows calculator
// "calc.exe", or on other desktops the first calculator program found on the
// search path. Only program names of this list are ever looked up or started;
// nothing passes through a shell.
class Calculator
{
public:
    // The desktop calculators looked for where there is no "calc.exe", in order.
    static QStringList desktopCalculators();

    // The program to start: "calc.exe" on Windows; elsewhere the full path of
    // the first desktop calculator found in `searchPaths` (the PATH when
    // empty); empty when there is none.
    static QString program(const QStringList& searchPaths = {});
};
