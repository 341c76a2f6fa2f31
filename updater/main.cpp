#include "updater/Updater.h"

#include <QApplication>

#include <cstdio>

#ifndef TORVANE_UPDATE_PUBLIC_KEY
#define TORVANE_UPDATE_PUBLIC_KEY ""
#endif

// TorvaneUpdater packageUrl editorFolder editorExecutablePath [--wait-pid <id>] [sha256]
// Started by Torvane when the user accepts an update; see Updater.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TorvaneUpdater"));
    Updater updater;
    // The release key this build trusts, set when it was configured.
    updater.publicKey = QByteArrayLiteral(TORVANE_UPDATE_PUBLIC_KEY);
#ifdef TORVANE_UPDATER_UNATTENDED
    // A build for test runs: its messages go to the standard error, where the
    // test reads them, instead of boxes that nobody would close.
    updater.messenger = [](const Updater::Message& message) {
        std::fprintf(stderr, "%s\n%s\n", qUtf8Printable(message.title), qUtf8Printable(message.text));
        std::fflush(stderr);
    };
#endif
    return updater.run(QCoreApplication::arguments());
}
