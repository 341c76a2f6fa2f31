#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

struct ProjectInfo;

// One saved project that holds the same original image as a firmware being
// imported ("IDENTICO") or a similar one ("SIMILE"): a row of the import
// wizard's table of matching projects.
struct ProjectMatch
{
    QString path;       // absolute path of the project folder
    QString folderName; // the project folder's name
    QString ecu;        // "ecu", "software", "hardware", "customer" of its project.json
    QString software;
    QString hardware;
    QString customer;
    QString vehicle; // "vehicleBrand" and "vehicleModel" joined by a blank, trimmed
    QString kind;    // "IDENTICO" or "SIMILE"
    QString original; // the digest that tells this project (ProjectStore::originalDigest)
};

// True when `a` and `b`, each trimmed, are both non-empty and equal ignoring
// letter case: blank identity values never count as the same.
bool sameIdentityValue(const QString& a, const QString& b);

// The saved projects under `projectsRoot` that match an image being imported,
// in ascending order of folder name, identical and similar ones mixed.
//
// A project folder takes part only when it holds "project.json" (a readable
// JSON object) and "Originale/firmware.bin"; others are passed by silently.
// It is identical when its stored "originalSha256" equals `digest` ignoring
// case, or, when that is empty, when the SHA-256 of its original image equals
// `digest` (an original of another size than `imageSize` bytes cannot, and is
// not read). It is similar when its stored "fileSize" (read as the project
// store reads it: 0 when missing, negative or no whole number) equals
// `fileSize` and at least two of ecu, software, hardware and ecuNumber are
// the same identity values as in `info`. `digest` is 64 lower-case
// hexadecimal digits. Records are read through the project store, with its
// size limit.
// An empty or missing root gives no matches.
QList<ProjectMatch> findProjectMatches(const QString& projectsRoot, const QString& digest, qint64 imageSize,
                                       const ProjectInfo& info, qint64 fileSize);
