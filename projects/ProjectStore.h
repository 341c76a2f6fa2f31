#pragma once

#include "projects/ProjectInfo.h"
#include "projects/ProjectLock.h"
#include "projects/ProjectSummary.h"
#include "projects/ProjectVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The projects kept on disk. Every project is one folder under the projects
// root holding "project.json" (the project data), "Originale" (the original
// image "firmware.bin" with its map pack "maps.mpk" and "version.json") and
// "Versioni" (one folder per named version, each with the same three files).
// Older projects (format 1) keep "project.json", "firmware.bin" and
// "maps.mpk" in the project folder itself.
//
// Only names, records and file operations live here; the save flow and the
// dialogs build on them. Nothing here shows anything.
class ProjectStore
{
public:
    // The format every save writes.
    static constexpr int CurrentFormat = 2;
    // Largest "project.json" or "version.json" read; a bigger file reads as damaged.
    static constexpr qint64 MaxRecordSize = 16 * 1024 * 1024;

    // The projects root: the per-user application data folder + "/Projects",
    // or the folder given to setProjectsRoot.
    static QString projectsRoot();
    // Puts the projects root elsewhere (tests); an empty path restores the default.
    static void setProjectsRoot(const QString& root);

    // A name the user gave (a file's base name, a version name) made safe as
    // the name of one folder inside its parent: each of \ / : * ? " < > | and
    // every control character becomes "_"; trailing dots and blanks (which
    // Windows drops, and which make "." and ".." name the folder itself or its
    // parent) become "_"; leading dots (which hide the folder) become "_"; a
    // reserved device name of Windows (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
    // before any extension, in any case) gets a "_" appended. The result never
    // contains a path separator, never starts with a dot, and is empty only
    // for an empty name.
    static QString safeFolderName(const QString& name);
    // The folder name of a project imported from `fileName`: its complete base
    // name (everything before the last dot) made safe, or "Project" when that
    // is empty.
    static QString projectFolderName(const QString& fileName);
    // The folder a first save of a new document goes to: the projects root +
    // "/" + projectFolderName(fileName) when nothing is there yet or that
    // folder is empty (or holds only a lock, ProjectLock); otherwise the first
    // free "<name> (2)", "<name> (3)", ...
    // A project already there is never taken over, whatever its original.
    // Empty when no free name is found.
    static QString newProjectFolder(const QString& root, const QString& fileName);

    // The folder of a named version: project folder + "/Versioni/" + the name made safe.
    static QString versionFolder(const QString& projectFolder, const QString& versionName);
    // "Originale" names the project's original: no named version may take it.
    static bool isReservedVersionName(const QString& name);
    // The text that refuses that name.
    static QString reservedVersionNameMessage();

    // SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static QString sha256Hex(const QByteArray& data);
    // A time stamp as the records keep it: "dd/MM/yyyy HH:mm".
    static QString timeStamp(const QDateTime& when);

    // The "project.json" record: the project data, the original's digest,
    // the time stamp and the format.
    static QJsonObject projectRecord(const ProjectInfo& info, const QByteArray& originalData, const QString& savedAt);
    // The "version.json" record.
    static QJsonObject versionRecord(const QString& name, bool modified, const QString& savedAt);

    // Readers of the records. A string member that is missing or not a string
    // reads as empty; "fileSize" as a whole number from 0 up (a number or
    // decimal digits), 0 otherwise; "projectFormat" as a whole number, 1 when
    // missing or not a whole number.
    static QString stringMember(const QJsonObject& record, const QString& key);
    static qint64 fileSizeMember(const QJsonObject& record);
    static int projectFormat(const QJsonObject& record);
    static ProjectInfo projectInfo(const QJsonObject& record);
    // The project data of the project in `projectFolder` as its
    // "project.json" holds them now; false when it is missing or does not
    // read as an object.
    static bool readProjectInfo(const QString& projectFolder, ProjectInfo* info);
    // The project data as `onDisk` holds them, with every member that a
    // document changed since it last read or wrote them (`known`, the data as
    // they were then; `edited`, as it holds them now) taken from `edited`.
    // The other members keep what another document or editor saved meanwhile.
    static ProjectInfo mergedInfo(const ProjectInfo& onDisk, const ProjectInfo& known, const ProjectInfo& edited);

    enum class ReadResult { Ok, Missing, Unreadable, Invalid };
    // Reads a JSON file holding one object. Missing: no file; Unreadable: it
    // does not open or cannot be read whole; Invalid: bigger than
    // MaxRecordSize (refused before anything is read), not JSON, or not an object.
    static ReadResult readRecord(const QString& path, QJsonObject* record);
    // One object as indented JSON (members in ascending key order): the
    // bytes writeRecord writes.
    static QByteArray recordText(const QJsonObject& record);
    // Writes one object as indented JSON (members in ascending key order).
    static bool writeRecord(const QString& path, const QJsonObject& record);

    // Writes the bytes whole or not at all: an existing file stays as it was
    // when the write fails.
    static bool writeFile(const QString& path, const QByteArray& data);
    // Reads a whole file of at most `maxSize` bytes; false when it does not
    // open, is bigger, or cannot be read whole.
    static bool readFile(const QString& path, qint64 maxSize, QByteArray* data);
    // Copies a file byte for byte; the target is replaced only by a complete
    // copy. A target that is the source itself is left as it is (true).
    static bool copyFile(const QString& source, const QString& target);
    // Removes a project or version folder with everything in it. A folder that
    // is a symbolic link loses only the link, never what it points to.
    static bool removeFolder(const QString& path);
    // True when `projectFolder` holds the project of the original `original`:
    // its "Originale/firmware.bin" holds exactly these bytes; without that
    // file, its "project.json" names their digest ("originalSha256") or, in a
    // project of format 1, its own "firmware.bin" holds them. False for a
    // folder that is gone, empty, or holds the project of another original.
    static bool holdsProject(const QString& projectFolder, const QByteArray& original);
    // The digest that tells the project kept in `projectFolder` (its
    // "project.json" read as `record`): its original's SHA-256 as the record
    // names it ("originalSha256"), or, when it names none, as computed from
    // the original image ("Originale/firmware.bin", or the project folder's
    // own "firmware.bin" in a project of format 1). Empty when neither tells.
    static QString originalDigest(const QString& projectFolder, const QJsonObject& record);
    // The project in `projectFolder` as the open-project list shows it;
    // false when its "project.json" does not read as an object.
    static bool projectSummary(const QString& projectFolder, ProjectSummary* summary);
    // True while `projectFolder` still holds the project a list showed with
    // the original digest `original` (ProjectSummary::original): the folder
    // is there and tells that digest now. Another project that took the
    // folder (one of another original), or a folder gone, gives false.
    static bool holdsListedProject(const QString& projectFolder, const QString& original);
    // What removing a listed project came to.
    enum class ProjectRemoval {
        Done,
        Replaced, // the folder no longer holds that project (gone, or another one took it)
        Failed    // the lock not taken, or the removal failed
    };
    // Removes the project a list showed with the original digest `original`
    // from `projectFolder`, under the project's lock (waiting for another
    // editor's save at most ProjectLock::WriterWait) and only while the folder
    // still holds it (holdsListedProject). Everything but the lock goes while
    // it is held; the folder itself once the lock is given back, unless
    // another editor has put something into it meanwhile. A folder that is a
    // symbolic link loses only the link.
    static ProjectRemoval removeProject(const QString& projectFolder, const QString& original);

    // What a version's folder holds, told by one digest over its image
    // ("firmware.bin") and its map pack ("maps.mpk", or its absence): two
    // saves of other bytes or maps never share it, two of the same content
    // do. Empty when the folder holds no readable image.
    static QByteArray versionContent(const QString& versionFolder);
    // The same digest for an image and a map pack given as bytes (a null
    // `mapPack`: none).
    static QByteArray versionContent(const QByteArray& image, const QByteArray& mapPack);

    // The steps of a save, in their order. A test may stop a save between
    // two of them, or let another editor act there (setStepHook).
    enum class SaveStep {
        ProjectData,   // "project.json" written
        OriginalImage, // "Originale/firmware.bin" written (a project's first save)
        Image,         // a version's "firmware.bin" written
        Maps,          // its "maps.mpk" written
        VersionRecord, // its "version.json" written
        SwapRecord,    // the work folder's record written: the new contents are whole
        OldAside,      // the old contents stepped aside
        NewInPlace,    // the new contents took the folder's place
        CarriedOver,   // the entries only the old contents had followed them
        OldDropped,    // the old contents removed
        Done           // the work folder removed
    };
    // Calls `hook` at each step a save reaches (tests); an empty one stops that.
    static void setStepHook(const std::function<void(SaveStep)>& hook);
    // Tells the hook that a save reached `step`.
    static void reachStep(SaveStep step);

    // The files a save wrote into a folder: their paths inside it, with the
    // bytes written.
    using WrittenFiles = QHash<QString, QByteArray>;
    // Gives `folder`, which lies inside the locked project folder, new
    // contents whole or not at all. The saves of the project that ended
    // part-way are settled first (settleInterruptedSaves), so that none can
    // later be replayed over this one; a save of `folder` that cannot be
    // settled makes this one fail untouched. A hidden work folder
    // ".salvataggio-*" is made in the project folder; `fill` writes the new
    // contents into its folder "nuova" (made like every other folder,
    // following the umask) and tells each file it wrote with its bytes; a
    // record "destinazione.json" then names `folder`, and the swap follows:
    // the old contents step aside into "precedente", "nuova" takes the place
    // of `folder`, every entry of the old contents that the new ones do not
    // have (a file the user put there) moves into `folder`, and the work
    // folder goes (its record last). True only when `folder` then holds
    // exactly the bytes `fill` told (each file read back once). False, with
    // `folder` as it was and nothing left in the project folder, when the
    // lock is not held, or `fill` or any step before the new contents are in
    // place fails. When the program ends part-way, the next settling
    // finishes it.
    static bool replaceFolder(const ProjectLock& lock, const QString& folder,
                              const std::function<bool(const QString& staged, WrittenFiles* written)>& fill);
    // Settles the swaps of replaceFolder that ended part-way in the project
    // folder of `lock`, which the caller holds: one whose record is written
    // (its new contents whole) is finished, the new contents taking the
    // folder's name when that name is missing (the old contents when no new
    // ones are left); one that ended before its record is dropped, the folder
    // never having been touched. A work folder goes once its folder is whole;
    // one it cannot settle, or whose record names no folder inside the
    // project, stays as it is. Returns the folders whose swap is left unsettled.
    static QStringList settleInterruptedSaves(const ProjectLock& lock);
    // The same for a listing or an opening: takes the project's lock first,
    // without waiting (a left-behind lock is taken over, ProjectLock). While
    // another editor holds it (a save under way, or a holder that cannot be
    // checked and may still be saving) nothing is touched and false is
    // returned; its saves are settled later.
    static bool finishInterruptedSaves(const QString& projectFolder);

    // True while `projectFolder` still holds the project a list showed with
    // the original digest `original` (holdsListedProject) and, for a named
    // version, `version.folder` still holds the save the list showed: the
    // version of that name (versionNameOf) with the same content
    // (versionContent). A version deleted, renamed or saved again since, or
    // one saved anew after another editor deleted it or its project, gives
    // false. The original is told by its project alone.
    static bool holdsListedVersion(const QString& projectFolder, const QString& original,
                                   const ProjectVersion& version);

    // What renaming or removing a listed version came to.
    enum class VersionChange {
        Done,
        NameTaken, // renaming: something is already at the new name's folder
        Changed,   // the folder no longer holds the project or the save listed (holdsListedVersion)
        Failed     // the lock not taken, or the change failed
    };
    // Gives `version`, listed in the project `projectFolder` whose original
    // has the digest `original`, the name `newName` (trimmed, not empty, not
    // reserved) and the folder of that name under the project's "Versioni",
    // which `newFolder` receives. Under the project's lock (waiting for
    // another editor's save at most ProjectLock::WriterWait), the saves of
    // the project that ended part-way are settled first, so that the change
    // is judged on what is really there: the folder must still hold the
    // project and the save listed (holdsListedVersion), and a version a
    // settled save has just made under the new name refuses it.
    // "version.json" gets the new name and keeps its other members. The lock
    // is given back before this returns.
    static VersionChange renameVersion(const QString& projectFolder, const QString& original,
                                       const ProjectVersion& version, const QString& newName, QString* newFolder);
    // Removes `version`, listed in the same way, with everything in its
    // folder: the lock taken, every cut-short save of the project settled
    // first, and only while the folder still holds the project and the save
    // listed.
    static VersionChange removeVersion(const QString& projectFolder, const QString& original,
                                       const ProjectVersion& version);
    // The name of the version kept in `versionFolder`: its "version.json"'s
    // "name", or the folder's own name when that is empty or missing.
    static QString versionNameOf(const QString& versionFolder);
    // The named version kept in `versionFolder` as a list shows it now: its
    // name, saved time and content.
    static ProjectVersion versionAt(const QString& versionFolder);

    // True when two spellings (separators, "." and ".." steps) name one path.
    static bool samePath(const QString& a, const QString& b);

    // The names of the folders inside `folder`, hidden ones included, in plain
    // (case-sensitive, not locale-aware) name order; empty when it does not exist.
    static QStringList subFolders(const QString& folder);
    // The projects under `root` whose "project.json" reads as an object, in
    // folder-name order.
    static QList<ProjectSummary> listProjects(const QString& root);
    // The versions of a project of format 2: "Originale" (time `originalSavedAt`)
    // first, then each folder under "Versioni" that holds a "firmware.bin",
    // named by its "version.json" ("name", or the folder's name when that is
    // empty or missing), with the content it holds (versionAt). Saves of the project that ended part-way are settled
    // first (finishInterruptedSaves), so that no version stays hidden, unless
    // another live editor is saving into the project just then.
    static QList<ProjectVersion> listVersions(const QString& projectFolder, const QString& originalSavedAt);
};
