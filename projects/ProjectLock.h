#pragma once

#include <QLockFile>
#include <QString>

// The lock of one project folder. Several editors may work on one projects
// folder at once: whoever writes into a project (a save, renaming or removing
// a version) or settles the saves that ended part-way holds its lock while
// files change, and never while a box is shown, so that none of them ever
// meets another one's work half done and none waits on another one's user.
//
// The lock is the file ".salvataggio.lock" in the project folder, naming the
// process that holds it and its computer (by name and machine id). A lock
// held by a live process of this computer is never taken, however old it is.
// One whose process has ended (an editor killed or crashed part-way, or
// before this computer last started) is taken over at once. One whose holder
// cannot be checked from here (an empty or unreadable lock file, left by a
// power cut as it was made, or one of another computer, as in a projects
// folder on a network share or copied from another PC, or of another machine
// that bears this computer's name: a reinstalled system, a replacement PC, a
// disk-image clone) is taken over once it is older than LeftBehindAge, far
// longer than any save holds it.
// Two locks of one folder in one process exclude each other too.
class ProjectLock
{
public:
    // The name of the lock file inside the project folder.
    static const QString FileName;
    // How long a save or a change from the menus waits for another editor's.
    static constexpr int WriterWait = 10000;
    // The age (the time since the lock file's own, by this computer's
    // clock) from which a lock whose holder cannot be checked counts as left
    // behind. A save holds the lock only while it writes one image (at most
    // 256 MiB, usually a few), its map pack and two small records: seconds,
    // under half a minute for the largest image over a 10 MB/s share.
    static constexpr qint64 LeftBehindAge = 5 * 60 * 1000;

    explicit ProjectLock(const QString& projectFolder);
    ~ProjectLock();
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    // Takes the lock, waiting at most `waitMs` milliseconds for a holder that
    // is alive or cannot be checked yet. False when it is still held then, or
    // when the folder cannot take the lock file (gone, not writable).
    bool tryLock(int waitMs);
    void unlock();
    bool isLocked() const;

    // The project folder this lock is for.
    QString projectFolder() const { return m_projectFolder; }

    // True when `folder` holds nothing, or nothing but a project lock (with
    // the small files that guard its removal).
    static bool holdsNothingElse(const QString& folder);

private:
    // True when the lock file there now is one whose holder cannot be
    // checked and that is older than LeftBehindAge.
    bool isLeftBehind() const;
    // Removes a left-behind lock file; false when there is none, or another
    // editor removes it just now.
    bool removeLeftBehind();

    QString m_projectFolder;
    QLockFile m_file;
};
