#pragma once

#include "projects/ProjectInfo.h"
#include "projects/ProjectMatch.h"

#include <QList>
#include <QString>

class Firmware;

// What the import wizard shows and starts from, gathered before it opens:
// the image's digest, the project data pre-filled from the image and the file,
// and the saved projects that hold the same or a similar image.
struct ImportPreparation
{
    QString digest; // SHA-256 of the image's bytes, 64 lower-case hexadecimal digits
    ProjectInfo info;
    QList<ProjectMatch> matches;
};

// The folder that holds the saved projects: the per-user application data
// location followed by "/Projects"; empty when the platform gives no such
// location (then no project is ever looked for there).
QString defaultProjectsRoot();

// The SHA-256 of the image's bytes as 64 lower-case hexadecimal digits.
QString firmwareDigest(const Firmware& firmware);

// Prepares the import of the file `path`, already loaded into `firmware`:
// starts from `info`, fills its ECU fields from the identity strings found in
// the bytes (ecu, software, calibration, hardware, ecuNumber, engineCode;
// upgrade emptied), its file fields from the file on disk (name without
// folder, suffix in lower case, size in bytes) and searches `projectsRoot`
// for matching projects. The other fields keep the values of `info`.
// Reads the saved projects; changes nothing.
ImportPreparation prepareFirmwareImport(const QString& path, const Firmware& firmware, const ProjectInfo& info,
                                        const QString& projectsRoot);
