#include "projects/ProjectMatch.h"

#include "projects/ProjectInfo.h"
#include "projects/ProjectStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

// A project record is a few hundred bytes of text; a file far beyond that is
// no project record and is never read into memory.
constexpr qint64 MaxProjectRecordSize = 16 * 1024 * 1024;

// The record of a project folder, or false when it is missing, unreadable,
// too big or not a JSON object.
bool readProjectRecord(const QString& path, QJsonObject* record)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < 0 || size > MaxProjectRecordSize)
        return false;
    const QByteArray text = file.read(size);
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *record = document.object();
    return true;
}

// "fileSize" as a 64-bit integer: a whole JSON number, or a text holding one;
// 0 when missing or anything else.
qint64 storedFileSize(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toInteger(0);
    if (value.isString()) {
        bool ok = false;
        const qint64 size = value.toString().trimmed().toLongLong(&ok);
        return ok ? size : 0;
    }
    return 0;
}

// The SHA-256 of a file as lower-case hexadecimal digits, read in pieces;
// empty when it cannot be read whole.
QString fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool isIdentical(const QJsonObject& record, const QString& originalPath, const QString& digest, qint64 imageSize)
{
    const QString stored = record.value(QLatin1String("originalSha256")).toString();
    if (!stored.isEmpty())
        return stored.compare(digest, Qt::CaseInsensitive) == 0;
    // Images of different sizes never have the same digest: such an original
    // is not read at all.
    if (QFileInfo(originalPath).size() != imageSize)
        return false;
    const QString computed = fileDigest(originalPath);
    return !computed.isEmpty() && computed == digest;
}

} // namespace

bool sameIdentityValue(const QString& a, const QString& b)
{
    const QString left = a.trimmed();
    const QString right = b.trimmed();
    return !left.isEmpty() && !right.isEmpty() && left.compare(right, Qt::CaseInsensitive) == 0;
}

QList<ProjectMatch> findProjectMatches(const QString& projectsRoot, const QString& digest, qint64 imageSize,
                                       const ProjectInfo& info, qint64 fileSize)
{
    QList<ProjectMatch> matches;
    if (projectsRoot.isEmpty())
        return matches;
    const QDir root(projectsRoot);
    if (!root.exists())
        return matches;

    const QStringList folders = ProjectStore::subFolders(projectsRoot);
    for (const QString& folderName : folders) {
        const QString folder = root.absoluteFilePath(folderName);
        const QString recordPath = folder + QLatin1String("/project.json");
        const QString originalPath = folder + QLatin1String("/Originale/firmware.bin");
        if (!QFileInfo::exists(recordPath) || !QFileInfo::exists(originalPath))
            continue;
        QJsonObject record;
        if (!readProjectRecord(recordPath, &record))
            continue;

        const auto stored = [&record](const char* key) { return record.value(QLatin1String(key)).toString(); };
        const bool identical = isIdentical(record, originalPath, digest, imageSize);
        const int score = int(sameIdentityValue(info.ecu, stored("ecu")))
            + int(sameIdentityValue(info.software, stored("software")))
            + int(sameIdentityValue(info.hardware, stored("hardware")))
            + int(sameIdentityValue(info.ecuNumber, stored("ecuNumber")));
        const bool sameSize = storedFileSize(record.value(QLatin1String("fileSize"))) == fileSize;

        QString kind;
        if (identical)
            kind = QStringLiteral("IDENTICO");
        else if (sameSize && score >= 2)
            kind = QStringLiteral("SIMILE");
        else
            continue;

        ProjectMatch match;
        match.path = folder;
        match.folderName = folderName;
        match.ecu = stored("ecu");
        match.software = stored("software");
        match.hardware = stored("hardware");
        match.customer = stored("customer");
        match.vehicle = QStringLiteral("%1 %2").arg(stored("vehicleBrand"), stored("vehicleModel")).trimmed();
        match.kind = kind;
        matches.append(match);
    }
    return matches;
}
