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
