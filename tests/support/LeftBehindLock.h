#pragma once

// Project lock files whose holder cannot be checked from this computer, as
// an editor that ended part-way can leave them: "empty" (a power cut right
// after the file was made), "garbled" (unreadable as a lock), "another
// computer" (a projects folder on a network share, or copied from another
// PC, after a crash there).
#include "projects/ProjectLock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QString>

namespace LeftBehindLock {

// The host name the "another computer" lock names.
inline QString otherComputer()
{
    return QStringLiteral("officina-pc-2");
}

// Sets the time of the file at `path` to `ageMs` milliseconds ago (a
// negative age: ahead of this computer's clock).
inline bool age(const QString& path, qint64 ageMs)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime);
}

// Leaves a lock file of `kind` in `projectFolder`, dated `ageMs` ago; true
// when QLockFile reads it as meant (no holder for "empty" and "garbled", the
// other computer's name for "another computer": a live process of this one,
// this test's own, is named there too).
inline bool leave(const QString& projectFolder, const QString& kind, qint64 ageMs)
{
    const QString path = projectFolder + QLatin1Char('/') + ProjectLock::FileName;
    QByteArray content;
    if (kind == QLatin1String("garbled"))
        content = QByteArray("\x01\xfe lock?\n", 8);
    else if (kind == QLatin1String("another computer"))
        content = QByteArray::number(QCoreApplication::applicationPid()) + "\nTorvane\n" + otherComputer().toUtf8()
            + "\n";
    else if (kind != QLatin1String("empty"))
        return false;
    QFile file(path);
    if (!QDir().mkpath(projectFolder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(content) != content.size())
        return false;
    file.close();
    if (!age(path, ageMs))
        return false;
    const QLockFile reader(path);
    qint64 pid = 0;
    QString host;
    QString application;
    const bool named = reader.getLockInfo(&pid, &host, &application);
    return kind == QLatin1String("another computer") ? named && host == otherComputer() : !named;
}

} // namespace LeftBehindLock
