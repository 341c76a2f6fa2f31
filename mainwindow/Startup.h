#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MainWindow;
class QProgressBar;

// The editor's start-up pieces that main() puts together: the application's
// names and version, the splash screen's logo and its timed progress bar, the
// main window's title, and the run from the splash screen to the end of the
// event loop.
class Startup
{
public:
    // The progress bar runs from 0 to 100 in steps of 5 (21 values) with a pause
    // after each; it only animates, nothing loads meanwhile.
    static constexpr int ProgressStep = 5;
    static constexpr int ProgressPauseMs = 130;
    // The logo is scaled to fit this size, keeping its aspect ratio.
    static constexpr int LogoMaxWidth = 600;
    static constexpr int LogoMaxHeight = 400;

    static QString applicationName();    // "Torvane"
    static QString applicationVersion(); // "1.1.6"

    // Sets the application's name, display name and version.
    static void setApplicationIdentity();
    // Where Qt's own translations are looked for: Qt's translations folder,
    // then the program's folder and its "translations" folder (a Windows
    // installation ships them beside the program).
    static QStringList qtTranslationFolders();
    // Installs Qt's Italian translation (its dialogs and standard buttons) from
    // the first folder that holds it; false when none does.
    static bool installQtTranslation(const QStringList& folders = qtTranslationFolders());
    // "Torvane - Versione 1.1.6", from the application's name and version.
    static QString mainWindowTitle();

    // The embedded logo scaled to fit 600 x 400 (smooth); null when it cannot be loaded.
    static QPixmap splashLogo();
    // Where the progress bar lies on a splash showing a logo of this size.
    static QRect progressBarGeometry(const QSize& logoSize);
    // Range 0-100, value 0, "%p%" text, look and geometry for a logo of this size.
    static void setUpProgressBar(QProgressBar& bar, const QSize& logoSize);
    // Sets the values 0, 5, ... 100; after each lets pending events run once,
    // then waits pauseMs in a local event loop.
    static void runProgress(QProgressBar& bar, int pauseMs);

    // The editor's run once the application exists: the splash screen with
    // its progress (pauseMs after each value), then the main window that
    // `makeWindow` builds, titled and shown, the splash screen finishing over
    // it, and the application's event loop, whose exit code it returns. The
    // window learns when the loop runs (MainWindow::eventLoopStarted), so that
    // what it was asked before (an update offer answered while the splash
    // screen waited for it) takes effect then. The window, the progress bar
    // and the splash screen go in that order.
    static int run(const std::function<std::unique_ptr<MainWindow>()>& makeWindow, int pauseMs = ProgressPauseMs);
};
