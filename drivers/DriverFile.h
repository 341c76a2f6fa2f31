#pragma once

#include "drivers/Driver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading and writing driver files (*.ecudrv): a Qt data stream (version
// Qt 6.0, big-endian, double precision) starting with the magic "ECUD" and a
// format version 2 to 9. The functions keep no state and never throw; any
// thread may call them. `error` may be null and is written only on failure.
namespace DriverFile {

constexpr qint32 Magic = 0x45435544;
constexpr qint32 OldestVersion = 2;
constexpr qint32 CurrentVersion = 9;

// Reads the driver file at `path` into `driver`. A file that is not a driver,
// or of an unknown version, leaves `driver` untouched; a damaged file leaves
// it empty.
bool load(const QString& path, Driver& driver, QString* error);
// The same for the bytes of a driver file already in memory (a download).
bool load(const QByteArray& bytes, Driver& driver, QString* error);

// Writes `driver` as format version 9. A failed write leaves an existing
// file at `path` whole.
bool save(const Driver& driver, const QString& path, QString* error);

// Absolute paths of the *.ecudrv files directly inside the folder, by name;
// empty when the folder does not exist.
QStringList listDriverFiles(const QString& path);

} // namespace DriverFile
