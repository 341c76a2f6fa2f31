/*
 * Finds the saved projects that match an image being imported. Each folder with an original image
 * and a readable record is first tested for an identical original through isIdentical. It is then
 * tested for similarity, by file size and by a count of identity values that agree under
 * sameIdentityValue. A folder becomes a ProjectMatch row only when it passes one of the two tests.
 */
#include "projects/ProjectMatch.h"

#include "projects/ProjectInfo.h"
#include "projects/ProjectStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace {

// A stored digest settles the answer without reading the image. Only without one is the original
// read, at most imageSize bytes, and hashed.
bool isIdentical(const QJsonObject& record, const QString& originalPath, const QString& digest, qint64 imageSize)
{
    const QString stored = ProjectStore::stringMember(record, QStringLiteral("originalSha256"));
    if (!stored.isEmpty())
        return stored.compare(digest, Qt::CaseInsensitive) == 0;
    // Images of different sizes never have the same digest: such an original
    // is not read at all.
    if (QFileInfo(originalPath).size() != imageSize)
        return false;
    QByteArray original;
    if (!ProjectStore::readFile(originalPath, imageSize, &original))
        return false;
    // Unlike the stored comparison above, this one is case-sensitive, so it holds only for a
    // lower-case `digest`.
    return ProjectStore::sha256Hex(original) == digest;
}

} // namespace

bool sameIdentityValue(const QString& a, const QString& b)
{
    const QString left = a.trimmed();
    const QString right = b.trimmed();
    // For example, " EDC17 " and "edc17" count as the same, while two blank values do not.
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
        const QString originalPath = folder + QLatin1String("/Originale/firmware.bin");
        if (!QFileInfo::exists(originalPath))
            continue;
        QJsonObject record;
        if (ProjectStore::readRecord(folder + QLatin1String("/project.json"), &record) != ProjectStore::ReadResult::Ok)
            continue;

        const auto stored = [&record](const char* key) {
            return ProjectStore::stringMember(record, QLatin1String(key));
        };
        const bool identical = isIdentical(record, originalPath, digest, imageSize);
        // The score gets one point per identity value that agrees. With ecu and software the same
        // and hardware and ecuNumber different or blank, the score is 2, which is enough for
        // "SIMILE" when the sizes match.
        const int score = int(sameIdentityValue(info.ecu, stored("ecu")))
            + int(sameIdentityValue(info.software, stored("software")))
            + int(sameIdentityValue(info.hardware, stored("hardware")))
            + int(sameIdentityValue(info.ecuNumber, stored("ecuNumber")));
        const bool sameSize = ProjectStore::fileSizeMember(record) == fileSize;

        QString kind;
        // An identical original wins over similarity, so such a project is listed once, as
        // "IDENTICO", whatever its size or score.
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
        // With no brand and a model "M", the joined " M" is trimmed to "M".
        match.vehicle = QStringLiteral("%1 %2").arg(stored("vehicleBrand"), stored("vehicleModel")).trimmed();
        match.kind = kind;
        match.original = ProjectStore::originalDigest(folder, record);
        matches.append(match);
    }
    return matches;
}
