#include "projects/ProjectLock.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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

// How much of a lock file is read to tell its holder: a real one is a few
// dozen bytes.
constexpr qint64 LockFileReadLimit = 64 * 1024;

// This computer's name as QLockFile writes it into a lock file and compares
// it with the one there.
QString lockMachineName()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

// True when the lock file at `path` names a holder that QLockFile checks
// from this computer (by its process, and by the boot it was made in): a
// process id, then, a line each, its program, its computer's name, machine
// id and boot id, read as QLockFile reads them. The computer is this one
// when the file's machine id is this computer's or, where either has none,
// when the file's name is this computer's or empty. Every other lock file
// (another computer, this computer's name on another machine, no holder
// named, more than a lock file holds) is judged by its age alone.
bool holderCheckedHere(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray head = file.read(LockFileReadLimit);
    if (!file.atEnd())
        return false;
    qsizetype from = 0;
    // Each line with its end taken off, as QLockFile's reading leaves it: the
    // last character goes even when the file ends without a line break.
    const auto nextLine = [&head, &from]() {
        const qsizetype end = head.indexOf('\n', from);
        const qsizetype next = end < 0 ? head.size() : end + 1;
        QByteArray line = head.mid(from, next - from);
        from = next;
        line.chop(1);
        return line;
    };
    const QByteArray pidLine = nextLine();
    nextLine(); // the program
    const QString host = QString::fromUtf8(nextLine());
    const QByteArray machineId = nextLine();
    bool ok = false;
    if (pidLine.isEmpty() || pidLine.toLongLong(&ok) <= 0 || !ok)
        return false;
    const QByteArray ownMachineId = QSysInfo::machineUniqueId();
    if (!machineId.isEmpty() && !ownMachineId.isEmpty())
        return machineId == ownMachineId;
    return host.isEmpty() || host == lockMachineName();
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
    // A holder of this computer that QLockFile left in place is alive.
    if (holderCheckedHere(m_file.fileName()))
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
