/*
 * Writes a project save into its project folder. lockProjectFolder picks the folder and locks it.
 * writeProjectData writes "project.json" and the original image once, writeOriginal writes the
 * original's files in place under "Originale", and writeVersion builds a named version in a staged
 * folder and swaps it in through ProjectStore::replaceFolder. After each successful write a
 * ProjectStore::SaveStep is reported, so a step hook sees how far a save got. writeProjectData and
 * writeOriginal refuse a lock that is not held, and replaceFolder does the same for writeVersion.
 */
#include "projects/ProjectSave.h"

#include "importers/MapPack.h"
#include "projects/ProjectStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QtDebug>


namespace {

// The time of a save to the minute ("dd/MM/yyyy HH:mm"), used as "savedAt" in both kinds of
// record.
QString now()
{
    return ProjectStore::timeStamp(QDateTime::currentDateTime());
}


} // namespace

std::unique_ptr<ProjectLock> ProjectSave::lockProjectFolder(const QString& root, const QString& current,
                                                            const QString& fileName, const QByteArray& original)
{
    // An empty or missing `current` skips straight to choosing a new folder.
    if (!current.isEmpty() && QFileInfo(current).isDir()) {
        auto lock = std::make_unique<ProjectLock>(current);
        // A timeout here returns null rather than falling through, so a document whose folder
        // another editor holds is not moved to a new folder.
        if (!lock->tryLock(ProjectLock::WriterWait))
            return nullptr;
        // One deleted meanwhile, and maybe taken by the project of another
        // image, is left alone: the document saves as a new import.
        if (ProjectStore::holdsProject(current, original))
            return lock;
    }
    // Two editors may pick the same free name at once: the one that locks it
    // first takes it, the other one goes on to the next name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The first free name, e.g. "ecu.bin" gives "ecu", then "ecu (2)" and so on up to 999.
        // Empty when none is free.
        const QString folder = ProjectStore::newProjectFolder(root, fileName);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return nullptr;
        auto lock = std::make_unique<ProjectLock>(folder);
        if (!lock->tryLock(ProjectLock::WriterWait))
            return nullptr;
        // Checked again under the lock: another editor may have written there between the choice
        // and the lock, and the next turn then skips that folder.
        if (ProjectLock::holdsNothingElse(folder)) // taken by nobody yet
            return lock;
    }
    return nullptr;
}

bool ProjectSave::writeProjectData(const ProjectLock& lock, const ProjectInfo& info,
                                   const std::optional<ProjectInfo>& known, const QByteArray& original,
                                   ProjectInfo* written)
{
    if (!lock.isLocked())
        return false;
    const QString project = lock.projectFolder();
    ProjectInfo data = info;
    ProjectInfo onDisk;
    // Only the members changed since `known` go onto the file. If known.customer is "A", the disk
    // holds "C" and info has "B", "B" is written; with info still "A", the disk's "C" is kept.
    if (known && ProjectStore::readProjectInfo(project, &onDisk))
        data = ProjectStore::mergedInfo(onDisk, *known, info);
    // On failure `written` is left untouched.
    if (!ProjectStore::writeRecord(project + QStringLiteral("/project.json"),
                                   ProjectStore::projectRecord(data, original, now())))
        return false;
    *written = data;
    ProjectStore::reachStep(ProjectStore::SaveStep::ProjectData);
    const QString originalFolder = project + QStringLiteral("/Originale");
    if (!QDir().mkpath(originalFolder))
        return false;
    const QString originalFile = originalFolder + QStringLiteral("/firmware.bin");
    // An existing original image is never rewritten; the record's digest is taken from `original`
    // either way.
    if (!QFileInfo::exists(originalFile)) {
        if (!ProjectStore::writeFile(originalFile, original))
            return false;
        ProjectStore::reachStep(ProjectStore::SaveStep::OriginalImage);
    }
    return true;
}

bool ProjectSave::writeVersionFiles(const QString& folder, const Version& version,
                                    ProjectStore::WrittenFiles* written)
{
    const QString image = QStringLiteral("firmware.bin");
    if (!ProjectStore::writeFile(folder + QLatin1Char('/') + image, version.image))
        return false;
    if (written)
        written->insert(image, version.image);
    ProjectStore::reachStep(ProjectStore::SaveStep::Image);
    const QString maps = QStringLiteral("maps.mpk");
    QString error;
    QByteArray pack;
    // The pack is built against the image, and its bytes come back in `pack` for the later check
    // of what reached the folder.
    if (!writeMapPack(folder + QLatin1Char('/') + maps, version.maps, version.image, &error, &pack)) {
        qDebug().noquote() << "Errore salvataggio mappe progetto:" << error;
        return false;
    }
    if (written)
        written->insert(maps, pack);
    ProjectStore::reachStep(ProjectStore::SaveStep::Maps);
    const QString record = QStringLiteral("version.json");
    const QByteArray text =
        ProjectStore::recordText(ProjectStore::versionRecord(version.name, version.modified, now()));
    // A record that fails is only logged. It is also left out of `written`, so the check after the
    // swap does not ask for it.
    if (!ProjectStore::writeFile(folder + QLatin1Char('/') + record, text))
        qDebug().noquote() << "version.json non scritto:" << folder;
    else if (written)
        written->insert(record, text);
    // Reported even when the record was not written.
    ProjectStore::reachStep(ProjectStore::SaveStep::VersionRecord);
    return true;
}

bool ProjectSave::writeOriginal(const ProjectLock& lock, const Version& version)
{
    if (!lock.isLocked())
        return false;
    // Written straight into "Originale", not staged and swapped as a named version is.
    return writeVersionFiles(lock.projectFolder() + QStringLiteral("/Originale"), version);
}

bool ProjectSave::writeVersion(const ProjectLock& lock, const QString& folder, const Version& version,
                               QByteArray* content)
{
    ProjectStore::WrittenFiles files;
    // `written` points to replaceFolder's own map, so a copy is kept here for the digest below.
    const bool saved = ProjectStore::replaceFolder(
        lock, folder, [&version, &files](const QString& staged, ProjectStore::WrittenFiles* written) {
            const bool whole = writeVersionFiles(staged, version, written);
            files = *written;
            return whole;
        });
    // Digested from the bytes just written rather than reading the files again, by the same scheme
    // ProjectStore::versionContent uses for a folder.
    if (saved && content)
        *content = ProjectStore::versionContent(files.value(QStringLiteral("firmware.bin")),
                                                files.value(QStringLiteral("maps.mpk")));
    return saved;
}
