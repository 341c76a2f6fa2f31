#include "projects/ProjectLock.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace {

// How often a waiting editor looks at the lock again.
constexpr qint64 PollInterval = 50;

// The small lock that lets one editor at a time remove a left-behind lock.
QString removalGuardOf(const QString& lockFile)
{
    return lockFile + QStringLiteral(".rimozione");
}

} // namespace

const QString ProjectLock::FileName = QStringLiteral(".salvataggio.lock");

ProjectLock::ProjectLock(const QString& projectFolder)
    : m_projectFolder(projectFolder), m_file(projectFolder + QLatin1Char('/') + FileName)
{
    // Never by age alone: a live holder of this computer keeps its lock
    // however long it works. QLockFile itself frees the lock of a process of
    // this computer that has ended; the holders it cannot check are judged
    // here (isLeftBehind).
    m_file.setStaleLockTime(0);
}

ProjectLock::~ProjectLock() = default;

bool ProjectLock::tryLock(int waitMs)
{
    if (m_projectFolder.isEmpty())
        return false;
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    for (;;) {
        if (m_file.tryLock(0))
            return true;
        if (m_file.error() != QLockFile::LockFailedError)
            return false; // no lock file can be made there
        if (removeLeftBehind())
            continue;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(left, PollInterval)));
    }
}

void ProjectLock::unlock()
{
    m_file.unlock();
}

bool ProjectLock::isLocked() const
{
    return m_file.isLocked();
}

bool ProjectLock::isLeftBehind() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    // A holder of this computer that QLockFile left in place is alive.
    if (m_file.getLockInfo(&pid, &host, &application) && host == QSysInfo::machineHostName())
        return false;
    const QFileInfo info(m_file.fileName());
    if (!info.exists())
        return false; // gone meanwhile: simply tried again
    const QDateTime changed = info.lastModified();
    if (!changed.isValid())
        return false;
    // Only into the past: a lock dated ahead of this clock (another
    // computer's clock ahead of this one) may be a save under way there; it
    // counts once this clock has passed its time by LeftBehindAge.
    return changed.msecsTo(QDateTime::currentDateTime()) >= LeftBehindAge;
}

bool ProjectLock::removeLeftBehind()
{
    if (!isLeftBehind())
        return false;
    // Two editors may find the same left-behind lock: the one that holds the
    // guard looks again and removes it, so that the other one never removes
    // the new lock the first one then takes. The guard is held for a moment
    // only; one left by an editor that ended there goes after 30 seconds.
    QLockFile guard(removalGuardOf(m_file.fileName()));
    if (!guard.tryLock(0))
        return false;
    return isLeftBehind() && m_file.removeStaleLockFile();
}

bool ProjectLock::holdsNothingElse(const QString& folder)
{
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::all_of(entries.cbegin(), entries.cend(),
                       [](const QString& name) { return name.startsWith(FileName); });
}
