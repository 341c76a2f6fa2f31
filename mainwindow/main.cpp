#include "mainwindow/MainWindow.h"
#include "mainwindow/Startup.h"

#include <QApplication>

#include <memory>

// The editor takes no command-line arguments.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Startup::setApplicationIdentity();
    // Qt's own dialogs and buttons speak Italian like the rest of the editor.
    if (!Startup::installQtTranslation())
        qWarning("Traduzione italiana di Qt non trovata: finestre e pulsanti di Qt restano in inglese");

    return Startup::run([] { return std::make_unique<MainWindow>(); });
}
