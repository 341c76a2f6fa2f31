#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

// The driver cache: the folder where the automatic map search keeps the
// driver files it downloads, the temporary folder + "/Torvane/drivers", one
// file "driver_<id>.ecudrv" per driver.
//
// On Unix the temporary folder is usually shared by every user of the
// machine (/tmp), where another user may put a link or a folder of their own
// in place of the cache's. So the cache must be the user's alone: the folder
// and the "Torvane" folder above it are made readable and writable by the
// user only; such a folder of the user's that others may write into is made
// the user's alone, and one that is a link or belongs to another user is
// refused. The folders are opened one by one from the temporary folder,
// each in the one above it and never through a link, and are then changed
// and written only through what was opened, never looked up again by name:
// a folder swapped for a link meanwhile leads nowhere else. A file is
// written beside its place under a name of its own and then put in its
// place, which replaces a link found there instead of following it.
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
    // the file's place is replaced, never followed.
    Stored store(qint64 driverId, const QByteArray& bytes) const;

private:
    QString m_temporaryFolder;
    QString m_folder;
};
