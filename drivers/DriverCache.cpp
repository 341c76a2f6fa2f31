#include "drivers/DriverCache.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Makes the folder, readable and writable by the user alone, when it is
// missing; true when it is then a folder of the user's own: a real folder
// (not a link) that belongs to the user and that no one else may write into.
// A folder of the user's that its group or others may write into (left by an
// earlier version of the editor under a lenient umask) becomes the user's
// alone; one of another user's, or a link, is refused.
bool ownFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    // Opened without following a link, so that the folder looked at is the
    // one whose rights change.
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    struct stat status = {};
    bool own = ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
    if (own && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        own = ::fchmod(folder, S_IRWXU) == 0;
    ::close(folder);
    return own;
}
#else
bool ownFolder(const QString& path)
{
    QDir().mkdir(path);
    const QFileInfo folder(path);
    return folder.isDir() && !folder.isSymLink();
}
#endif

} // namespace

DriverCache::DriverCache(const QString& temporaryFolder)
    : m_parent(temporaryFolder + QStringLiteral("/Torvane"))
    , m_folder(m_parent + QStringLiteral("/drivers"))
{
}

QString DriverCache::filePath(qint64 driverId) const
{
    return m_folder + QStringLiteral("/driver_%1.ecudrv").arg(driverId);
}

bool DriverCache::prepare() const
{
    return ownFolder(m_parent) && ownFolder(m_folder);
}

DriverCache::Stored DriverCache::store(qint64 driverId, const QByteArray& bytes) const
{
    if (!prepare())
        return Stored::NotCreated;
    // A save follows a link in the file's place to its target: the link
    // itself goes first.
    const QString path = filePath(driverId);
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return Stored::NotCreated;
    // Written whole or not at all. Unbuffered, so that a short write shows
    // in write()'s count instead of being lost in a later flush.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Stored::NotCreated;
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        return Stored::NotWritten;
    }
    return Stored::Done;
}
