#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

// The driver cache: the folder where the automatic map search keeps the
// driver files it downloads, the temporary folder + "/Torvane/drivers", one
// file "driver_<id>.ecudrv" per driver.
//
// On Unix the temporary folder is usually shared by every user of the
// machine (/tmp), so the cache must be the user's alone: the folder and the
// "Torvane" folder above it are made readable and writable by the user
// only; such a folder of the user's that others may write into is made the
// user's alone, and one that is a link or belongs to another user is
// refused. A cache file is never written through a link.
// (On Windows the temporary folder is the user's own.)
class DriverCache
{
public:
    // The cache under `temporaryFolder`.
    explicit DriverCache(const QString& temporaryFolder = QDir::tempPath());

    QString folder() const { return m_folder; }
    QString filePath(qint64 driverId) const;

    // Makes the folder (and "Torvane" above it) when missing; true when both
    // are then the user's own.
    bool prepare() const;

    enum class Stored
    {
        Done,
        NotCreated, // the folder is not the user's own, or the file cannot be created
        NotWritten, // the write failed: an earlier copy stays as it was
    };
    // Writes the driver's file whole, replacing an earlier copy. A link in
    // the file's place is removed, never followed.
    Stored store(qint64 driverId, const QByteArray& bytes) const;

private:
    QString m_parent; // the "Torvane" folder
    QString m_folder;
};
