/*
 * Gathers the editor's start-up steps: setting the application's name and version, searching
 * folders for Qt's Italian catalogue, and run(). run() shows the splash logo and drives a timed
 * progress bar over it, then builds the main window through the caller's factory and enters
 * QApplication::exec. The splash, the bar and the window are all locals of run, so they live until
 * the event loop returns.
 */
#include "mainwindow/Startup.h"

#include "mainwindow/MainWindow.h"
#include "resources/TorvaneResources.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QProgressBar>
#include <QSplashScreen>
#include <QTimer>
#include <QTranslator>

QString Startup::applicationName()
{
    return QStringLiteral("Torvane");
}

QString Startup::applicationVersion()
{
    return QStringLiteral("1.1.6");
}

void Startup::setApplicationIdentity()
{
    QCoreApplication::setApplicationName(applicationName());
    QGuiApplication::setApplicationDisplayName(applicationName());
    QCoreApplication::setApplicationVersion(applicationVersion());
}

QStringList Startup::qtTranslationFolders()
{
    // applicationDirPath needs the application object to exist already.
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath), programFolder,
            QDir(programFolder).filePath(QStringLiteral("translations"))};
}

bool Startup::installQtTranslation(const QStringList& folders)
{
    // "qt_it" gathers every Qt module's catalogue; "qtbase_it" alone holds
    // the dialogs and buttons when the gathering one is missing.
    const QStringList names = {QStringLiteral("qt_it"), QStringLiteral("qtbase_it")};
    for (const QString& folder : folders) {
        // Empty entries are skipped, so load() is never tried with an empty folder.
        if (folder.isEmpty())
            continue;
        for (const QString& name : names) {
            // Each attempt gets a fresh translator parented to the application, so an installed
            // one lives as long as the application, and a failed one is deleted at once. The
            // search stops at the first success: within a folder qt_it is tried before qtbase_it,
            // and an earlier folder wins over a later one.
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(name, folder) && QCoreApplication::installTranslator(translator))
                return true;
            delete translator;
        }
    }
    return false;
}

QString Startup::mainWindowTitle()
{
    return QStringLiteral("%1 - Versione %2")
        .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
}

QPixmap Startup::splashLogo()
{
    TorvaneResources::ensureLoaded();
    const QPixmap logo(QStringLiteral(":/resources/torvane.png"));
    if (logo.isNull())
        return logo;
    return logo.scaled(LogoMaxWidth, LogoMaxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QRect Startup::progressBarGeometry(const QSize& logoSize)
{
    // For a 600 x 400 logo the bar lies at x 80, y 355, with width 440 and height 18, leaving 80
    // pixels on each side and 27 below.
    return QRect(80, logoSize.height() - 45, logoSize.width() - 160, 18);
}

void Startup::setUpProgressBar(QProgressBar& bar, const QSize& logoSize)
{
    bar.setRange(0, 100);
    bar.setValue(0);
    bar.setTextVisible(true);
    bar.setFormat(QStringLiteral("%p%"));
    bar.setGeometry(progressBarGeometry(logoSize));
    bar.setStyleSheet(QStringLiteral(
        "QProgressBar {border: 1px solid #333;border-radius: 7px;background-color: #111;"
        "text-align: center;color: white;font-weight: bold;}"
        "QProgressBar::chunk {background-color: #20d040;border-radius: 6px;}"));
}

void Startup::runProgress(QProgressBar& bar, int pauseMs)
{
    // With ProgressStep 5 the loop sets 0, 5, ... 100, which is 21 values; at run's default pause
    // of 130 ms that is about 2.7 s in all.
    for (int value = 0; value <= 100; value += ProgressStep) {
        bar.setValue(value);
        // Lets the bar repaint with its new value before the pause.
        QCoreApplication::processEvents();
        // A local event loop waits without freezing the splash: the single-shot timer quits it
        // after pauseMs, and events keep being handled meanwhile.
        QEventLoop pause;
        QTimer::singleShot(pauseMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

int Startup::run(const std::function<std::unique_ptr<MainWindow>()>& makeWindow, int pauseMs)
{
    const QPixmap logo = splashLogo();
    QSplashScreen splash(logo);
    splash.show();
    QCoreApplication::processEvents();

    // The bar is a child of the splash, placed in its coordinates, so it paints over the logo.
    QProgressBar progress(&splash);
    setUpProgressBar(progress, logo.size());
    progress.show();
    runProgress(progress, pauseMs);

    // The factory's result is dereferenced at once, so it must not be null.
    const std::unique_ptr<MainWindow> window = makeWindow();
    window->setWindowTitle(mainWindowTitle());
    window->show();
    // Events run while the splash screen waits for the window: the version
    // check's answer may come, and its offer be answered, before the loop.
    splash.finish(window.get());
    // Nothing runs events between here and the loop: this is its first turn.
    QTimer::singleShot(0, window.get(), [&window] { window->eventLoopStarted(); });
    // The window outlives the loop and is destroyed only when run returns, which keeps the
    // lambda's reference to it valid.
    return QApplication::exec();
}
