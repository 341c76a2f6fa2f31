#pragma once

#include <QLockFile>
#include <QString>

// The lock of one project folder. Several editors may work on one projects
// folder at once: whoever writes into a project (a save, renaming or removing
// a version) or settles the saves that ended part-way holds its lock from the
// first step to the last, so that none of them ever meets another one's work
// half done.
//
// The lock is the file ".salvataggio.lock" in the project folder, naming the
// process that holds it. A lock whose process has ended (an editor killed or
// crashed part-way) is taken over at once; one held by a live process is
// never taken, however old it is. Two locks of one folder in one process
// exclude each other too.
class ProjectLock
{
public:
    // The name of the lock file inside the project folder.
    static const QString FileName;
    // How long a save or a change from the menus waits for another editor's.
    static constexpr int WriterWait = 10000;

    explicit ProjectLock(const QString& projectFolder);
    ~ProjectLock();
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    // Takes the lock, waiting at most `waitMs` milliseconds for a live
    // process that holds it. False when it is still held then, or when the
    // folder cannot take the lock file (gone, not writable).
    bool tryLock(int waitMs);
    void unlock();
    bool isLocked() const;

    // The project folder this lock is for.
    QString projectFolder() const { return m_projectFolder; }

    // True when `folder` holds nothing, or nothing but a project lock.
    static bool holdsNothingElse(const QString& folder);

private:
    QString m_projectFolder;
    QLockFile m_file;
};
