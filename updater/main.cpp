#include "updater/Updater.h"

#include <QApplication>

// TorvaneUpdater packageUrl editorFolder editorExecutablePath [sha256]
// Started by Torvane when the user accepts an update; see Updater.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TorvaneUpdater"));
    Updater updater;
    return updater.run(QCoreApplication::arguments());
}
