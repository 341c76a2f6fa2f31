#include "projects/ProjectLock.h"

#include <QDir>

const QString ProjectLock::FileName = QStringLiteral(".salvataggio.lock");

ProjectLock::ProjectLock(const QString& projectFolder)
    : m_projectFolder(projectFolder), m_file(projectFolder + QLatin1Char('/') + FileName)
{
    // A live holder is never taken over, however long it works: only the end
    // of its process frees a lock it did not give back.
    m_file.setStaleLockTime(0);
}

ProjectLock::~ProjectLock() = default;

bool ProjectLock::tryLock(int waitMs)
{
    if (m_projectFolder.isEmpty())
        return false;
    return m_file.tryLock(waitMs);
}

void ProjectLock::unlock()
{
    m_file.unlock();
}

bool ProjectLock::isLocked() const
{
    return m_file.isLocked();
}

bool ProjectLock::holdsNothingElse(const QString& folder)
{
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return entries.isEmpty() || entries == QStringList{FileName};
}
