#pragma once

#include <QDialog>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QProgressBar;

// The updater's window: "Torvane Updater", fixed 470 x 150, a title, a status
// line and a progress bar. It has no close or help button and refuses to be
// closed by the user while the update runs; it is never run with exec().
class UpdaterWindow : public QDialog
{
    Q_OBJECT

public:
    UpdaterWindow();

    QString status() const;
    int progress() const;
    void setStatus(const QString& text);
    void setProgress(int value);

    // Closes the window at the end of the update.
    void finish();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_bar = nullptr;
    bool m_closable = false;
};
