#pragma once

#include "firmware/MapDefinition.h"
#include "projects/ProjectInfo.h"
#include "projects/ProjectLock.h"
#include "projects/ProjectStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The writing half of a save: what goes into a project folder, with the
// project's lock held throughout. The save flow of the main window asks its
// questions between these steps; nothing here shows anything.
class ProjectSave
{
public:
    // What one save writes into a version's folder.
    struct Version
    {
        QByteArray image;
        QList<MapDefinition> maps;
        QString name;          // the version name as the user gave it
        bool modified = false; // false for the original
    };

    // The project folder a save writes into, locked (waiting for another
    // editor's save at most ProjectLock::WriterWait): `current` while it still
    // holds the project of `original` (ProjectStore::holdsProject); otherwise
    // (no folder yet, or it is gone or holds another project now) a new folder
    // under `root` named after `fileName` (ProjectStore::newProjectFolder),
    // taken only when it still holds nothing once locked. Null when no folder
    // can be locked, also when `current` stays locked by a live editor.
    static std::unique_ptr<ProjectLock> lockProjectFolder(const QString& root, const QString& current,
                                                          const QString& fileName, const QByteArray& original);

    // "project.json" (the project data, the original's digest, the time of
    // the save) and, when it is not there yet, "Originale/firmware.bin".
    // A document that knows what the file held when it last read or wrote it
    // (`known`) writes only the members it changed since then onto the file
    // as it is now (ProjectStore::mergedInfo), keeping what other documents
    // and editors saved meanwhile; without `known`, or when the file is
    // missing or does not read, `info` is written whole. `written` receives
    // the data written.
    static bool writeProjectData(const ProjectLock& lock, const ProjectInfo& info,
                                 const std::optional<ProjectInfo>& known, const QByteArray& original,
                                 ProjectInfo* written);

    // The image, its map pack and its "version.json" written into `folder`
    // (a version's record is not needed for the save to count); `written`
    // (may be null) receives each file written with its bytes.
    static bool writeVersionFiles(const QString& folder, const Version& version,
                                  ProjectStore::WrittenFiles* written = nullptr);

    // The original's image, maps and record into "Originale", file by file:
    // its image is the same bytes each time.
    static bool writeOriginal(const ProjectLock& lock, const Version& version);

    // A named version into `folder`, whole or not at all
    // (ProjectStore::replaceFolder); `content` (may be null) receives what
    // the folder then holds (ProjectStore::versionContent).
    static bool writeVersion(const ProjectLock& lock, const QString& folder, const Version& version,
                             QByteArray* content = nullptr);
};
