#include "mainwindow/MainWindow.h"
#include "mainwindow/Startup.h"

#include <QApplication>
#include <QProgressBar>
#include <QSplashScreen>

// The editor takes no command-line arguments.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Startup::setApplicationIdentity();
    // Qt's own dialogs and buttons speak Italian like the rest of the editor.
    if (!Startup::installQtTranslation())
        qWarning("Traduzione italiana di Qt non trovata: finestre e pulsanti di Qt restano in inglese");

    const QPixmap logo = Startup::splashLogo();
    QSplashScreen splash(logo);
    splash.show();
    QCoreApplication::processEvents();

    QProgressBar progress(&splash);
    Startup::setUpProgressBar(progress, logo.size());
    progress.show();
    Startup::runProgress(progress, Startup::ProgressPauseMs);

    MainWindow window;
    window.setWindowTitle(Startup::mainWindowTitle());
    window.show();
    splash.finish(&window);
    return app.exec();
}
