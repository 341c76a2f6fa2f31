/*
 * Shared helpers for the fuzz targets: fail reports a broken condition on stderr and aborts, which
 * a fuzzer records as a crash; bytes wraps the fuzzer's input as a QByteArray; writeScratch puts
 * data into one temporary folder made on first use.
 */
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace FuzzSupport {

void fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "Promise broken: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString scratchFolder()
{
    // Built once; the static QTemporaryDir removes the folder at normal exit.
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        // /dev/shm, where present, keeps scratch files in memory; otherwise the system temporary
        // folder is used.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto made = std::make_unique<QTemporaryDir>(base + QStringLiteral("/torvane-fuzz-XXXXXX"));
        if (!made->isValid())
            fail("scratch folder created", __FILE__, __LINE__);
        return made;
    }();
    return folder->path();
}

QString writeScratch(const QString& name, const QByteArray& bytes)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    // A short write fails too; an existing file of the same name is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("scratch file written", __FILE__, __LINE__);
    file.close();
    return path;
}

} // namespace FuzzSupport
