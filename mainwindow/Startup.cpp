#include "mainwindow/Startup.h"

#include "resources/TorvaneResources.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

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
    for (int value = 0; value <= 100; value += ProgressStep) {
        bar.setValue(value);
        QCoreApplication::processEvents();
        QEventLoop pause;
        QTimer::singleShot(pauseMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
}
