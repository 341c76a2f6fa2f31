#include "drivers/DriverCache.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QSaveFile>
#else
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#endif

namespace {

const char* const TopName = "Torvane";
const char* const FolderName = "drivers";

QString fileName(qint64 driverId)
{
    return QStringLiteral("driver_%1.ecudrv").arg(driverId);
}

#ifndef Q_OS_WIN

// An open file or folder, closed with its holder.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1)
        : m_descriptor(descriptor)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    bool isOpen() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }
    // Closes it now; false when closing reported an error (a write that
    // failed late, on some file systems).
    bool close()
    {
        if (m_descriptor < 0)
            return true;
        const int closed = ::close(std::exchange(m_descriptor, -1));
        return closed == 0;
    }

private:
    int m_descriptor;
};

// The folder `name` inside the open folder `parent`, made readable and
// writable by the user alone when it is missing; open when it is then a
// folder of the user's own: a real folder (not a link) that belongs to the
// user and that no one else may write into. A folder of the user's that its
// group or others may write into (left by an earlier version of the editor
// under a lenient umask) becomes the user's alone; one of another user's, or
// a link, is refused. The rights change through the folder opened, so that
// the folder looked at is the one changed.
Descriptor ownFolder(int parent, const char* name)
{
    if (::mkdirat(parent, name, S_IRWXU) != 0 && errno != EEXIST)
        return Descriptor();
    Descriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return Descriptor();
    struct stat status = {};
    if (::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return Descriptor();
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(folder.get(), S_IRWXU) != 0)
        return Descriptor();
    return folder;
}

// The cache folder under the temporary folder, opened step by step; closed
// when any step is not the user's own.
Descriptor openCache(const QString& temporaryFolder)
{
    // The temporary folder itself is the system's (or the one the user
    // named): it is taken as it is named, links included.
    const Descriptor temporary(
        ::open(QFile::encodeName(temporaryFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!temporary.isOpen())
        return Descriptor();
    const Descriptor top = ownFolder(temporary.get(), TopName);
    if (!top.isOpen())
        return Descriptor();
    return ownFolder(top.get(), FolderName);
}

// Writes all of `bytes`; false when any write fails or stops short.
bool writeAll(int file, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file, data, size_t(qMin<qint64>(left, qint64(1) << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

#else

// On Windows the temporary folder lies in the user's own profile
// (%LOCALAPPDATA%\Temp), which other users of the machine cannot write
// into: no one else can put a link or a folder in the cache's path, so the
// folders are looked up by name and the file saved through QSaveFile.
bool ownFolder(const QString& path)
{
    QDir().mkdir(path);
    const QFileInfo folder(path);
    return folder.isDir() && !folder.isSymLink();
}

#endif

} // namespace

DriverCache::DriverCache(const QString& temporaryFolder)
    : m_temporaryFolder(temporaryFolder)
    , m_folder(temporaryFolder + QLatin1Char('/') + QLatin1String(TopName) + QLatin1Char('/')
               + QLatin1String(FolderName))
{
}

QString DriverCache::filePath(qint64 driverId) const
{
    return m_folder + QLatin1Char('/') + fileName(driverId);
}

#ifndef Q_OS_WIN

bool DriverCache::prepare() const
{
    return openCache(m_temporaryFolder).isOpen();
}

DriverCache::Stored DriverCache::store(qint64 driverId, const QByteArray& bytes) const
{
    const Descriptor folder = openCache(m_temporaryFolder);
    if (!folder.isOpen())
        return Stored::NotCreated;
    // Written whole under a name of its own, then put in the file's place
    // within the same folder: an earlier copy stays whole until then, and a
    // link in the file's place is replaced, not followed.
    const QByteArray name = QFile::encodeName(fileName(driverId));
    QByteArray partName;
    Descriptor part;
    for (int attempt = 0; attempt < 8 && !part.isOpen(); ++attempt) {
        partName = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        part = Descriptor(::openat(folder.get(), partName.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!part.isOpen() && errno != EEXIST)
            break;
    }
    if (!part.isOpen())
        return Stored::NotCreated;
    bool written = writeAll(part.get(), bytes) && ::fsync(part.get()) == 0;
    written = part.close() && written;
    if (!written || ::renameat(folder.get(), partName.constData(), folder.get(), name.constData()) != 0) {
        ::unlinkat(folder.get(), partName.constData(), 0);
        return Stored::NotWritten;
    }
    return Stored::Done;
}

#else

bool DriverCache::prepare() const
{
    return ownFolder(QFileInfo(m_folder).path()) && ownFolder(m_folder);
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

#endif
