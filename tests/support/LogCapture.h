#pragma once

// Collects the information lines (qInfo) written while it lives, on any
// thread; other messages go on to the handler that was installed before.
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        const QMutexLocker locker(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        s_previous = m_previous;
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        const QMutexLocker locker(&s_mutex);
        return s_lines;
    }
    // The lines so far, which are then forgotten.
    QStringList take()
    {
        const QMutexLocker locker(&s_mutex);
        QStringList lines;
        lines.swap(s_lines);
        return lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtInfoMsg) {
            const QMutexLocker locker(&s_mutex);
            s_lines.append(text);
        } else if (s_previous) {
            s_previous(type, context, text);
        }
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
    QtMessageHandler m_previous = nullptr;
};
