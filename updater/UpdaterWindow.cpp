/*
 * Builds the updater's fixed-size progress dialog and keeps it on screen until the update ends.
 * Updater drives it through setStatus and setProgress and reads them back through status() and
 * progress(). closeEvent ignores every close request until finish() sets m_closable, so finish()
 * is the only way the window goes away.
 */
#include "updater/UpdaterWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

UpdaterWindow::UpdaterWindow()
    : QDialog(nullptr)
{
    setObjectName(QStringLiteral("updaterWindow"));
    setWindowTitle(QStringLiteral("Torvane Updater"));
    setFixedSize(470, 150);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Hiding the close button only removes the visible way out; closeEvent below is what refuses a
    // close asked for by the window system or a shortcut.
    setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("<b>Aggiornamento Torvane</b>"), this));
    layout->addSpacing(5);
    m_statusLabel = new QLabel(QStringLiteral("Preparazione aggiornamento..."), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Plain text, so a status that contains a path or an address is never read as rich text
    // markup.
    m_statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_statusLabel);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(true);
    m_bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #b8b8b8; border-radius: 5px; text-align: center; height: 22px;}"
        "QProgressBar::chunk { background-color: #35a853; border-radius: 4px;}"));
    layout->addWidget(m_bar);
}

QString UpdaterWindow::status() const
{
    return m_statusLabel->text();
}

int UpdaterWindow::progress() const
{
    return m_bar->value();
}

void UpdaterWindow::setStatus(const QString& text)
{
    m_statusLabel->setText(text);
}

void UpdaterWindow::setProgress(int value)
{
    m_bar->setValue(value);
}

void UpdaterWindow::finish()
{
    // The flag must be set before close(), because close() sends the close event that closeEvent
    // checks.
    m_closable = true;
    close();
}

void UpdaterWindow::closeEvent(QCloseEvent* event)
{
    if (m_closable)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void UpdaterWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape would reject (hide) a dialog; the update goes on in sight.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
