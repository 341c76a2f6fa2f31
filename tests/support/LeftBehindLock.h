#pragma once

// Project lock files whose holder cannot be checked from this computer, as
// an editor that ended part-way can leave them: "empty" (a power cut right
// after the file was made), "garbled" (unreadable as a lock), "another
// computer" (a projects folder on a network share, or copied from another
// PC, after a crash there), "this name, another machine" (a computer bearing
// this one's name: a reinstalled system, a replacement PC, a disk-image
// clone). And two of this computer, which QLockFile checks itself: "this
// computer, another name" (renamed since; its holder is this test, alive),
// "this computer, before a restart" (its holder ended with the last boot).
// Each is written as QLockFile writes a lock file: a process id, then a line
// each for its program, its computer's name, machine id and boot id.
#include "projects/ProjectLock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QLockFile>
#include <QString>
#include <QTemporaryDir>

namespace LeftBehindLock {

// The host name the "another computer" lock names.
inline QString otherComputer()
{
    return QStringLiteral("officina-pc-2");
}

// The lines QLockFile writes for this process of this computer (process id,
// program, computer's name, machine id, boot id), read off a lock it makes.
inline QList<QByteArray> thisComputersLines()
{
    QTemporaryDir dir;
    QLockFile probe(dir.filePath(QStringLiteral("probe.lock")));
    if (!dir.isValid() || !probe.tryLock(0))
        return {};
    QFile file(dir.filePath(QStringLiteral("probe.lock")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    return lines.size() >= 5 ? lines.mid(0, 5) : QList<QByteArray>{};
}

// A machine or boot id other than `own`, of its shape.
inline QByteArray otherId(const QByteArray& own)
{
    QByteArray other = own.isEmpty() ? QByteArray("5f0c1e2d3a4b59687766554433221100") : own;
    for (char& c : other)
        c = c == '1' ? '2' : '1';
    return other;
}

// Whether a lock of `kind` is told from this computer's own by its machine
// id alone: without a machine id here, QLockFile tells them by name.
inline bool toldByMachineId(const QString& kind)
{
    return kind.startsWith(QLatin1String("this "));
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
// computer's name written for the others, where a live process of this one,
// this test's own, is named too).
inline bool leave(const QString& projectFolder, const QString& kind, qint64 ageMs)
{
    const QString path = projectFolder + QLatin1Char('/') + ProjectLock::FileName;
    const QList<QByteArray> own = thisComputersLines();
    if (own.isEmpty())
        return false;
    QList<QByteArray> lines = own; // process id, program, name, machine id, boot id
    QByteArray content;
    if (kind == QLatin1String("garbled")) {
        content = QByteArray("\x01\xfe lock?\n", 8);
    } else if (kind == QLatin1String("another computer")) {
        lines = {own[0], "Torvane", otherComputer().toUtf8(), otherId(own[3]), otherId(own[4])};
    } else if (kind == QLatin1String("this name, another machine")) {
        lines[3] = otherId(own[3]);
        lines[4] = otherId(own[4]);
    } else if (kind == QLatin1String("this computer, another name")) {
        lines[2] = otherComputer().toUtf8();
    } else if (kind == QLatin1String("this computer, before a restart")) {
        lines[4] = otherId(own[4]);
    } else if (kind != QLatin1String("empty")) {
        return false;
    }
    const bool named = kind != QLatin1String("empty") && kind != QLatin1String("garbled");
    if (named)
        content = lines.join('\n') + '\n';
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
    const bool read = reader.getLockInfo(&pid, &host, &application);
    return named ? read && host == QString::fromUtf8(lines[2]) : !read;
}

} // namespace LeftBehindLock
