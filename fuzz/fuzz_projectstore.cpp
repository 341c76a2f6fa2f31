// The project store's readers: "project.json" and "version.json" in a
// project folder, as the listings, the openers and the wizard read them.
//
// Promises checked: a record reads as an object or as damaged, never half; a
// file size is never negative; the project data written back reads back
// equal; a project is listed exactly when its record reads; a version is
// always named (by its record or its folder); every name made into a folder
// name is one safe folder inside its parent.

#include "fuzz/FuzzSupport.h"
#include "projects/ProjectStore.h"

#include <QDir>
#include <QJsonObject>
#include <QJsonValue>

namespace {

void checkFolderName(const QString& name)
{
    const QString safe = ProjectStore::safeFolderName(name);
    FUZZ_CHECK(safe.isEmpty() == name.isEmpty());
    FUZZ_CHECK(!safe.contains(QLatin1Char('/')) && !safe.contains(QLatin1Char('\\')));
    FUZZ_CHECK(!safe.startsWith(QLatin1Char('.')));
    FUZZ_CHECK(safe != QLatin1String(".") && safe != QLatin1String(".."));
    const QString project = ProjectStore::projectFolderName(name);
    FUZZ_CHECK(!project.isEmpty() && !project.contains(QLatin1Char('/')) && !project.startsWith(QLatin1Char('.')));
}

bool sameInfo(const ProjectInfo& a, const ProjectInfo& b)
{
    const QByteArray original("original");
    const QString when = QStringLiteral("01/02/2024 10:30");
    return ProjectStore::projectRecord(a, original, when) == ProjectStore::projectRecord(b, original, when);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QString root = FuzzSupport::scratchFolder() + QStringLiteral("/Projects");
    const QString project = root + QStringLiteral("/Progetto");
    const QString version = project + QStringLiteral("/Versioni/Stage 1");
    static const bool made = QDir().mkpath(version) && QDir().mkpath(project + QStringLiteral("/Originale"));
    FUZZ_CHECK(made);
    // The same bytes stand for the project's record, a version's record and its image.
    const QString projectFile = FuzzSupport::writeScratch(QStringLiteral("Projects/Progetto/project.json"), input);
    FuzzSupport::writeScratch(QStringLiteral("Projects/Progetto/Versioni/Stage 1/version.json"), input);
    FuzzSupport::writeScratch(QStringLiteral("Projects/Progetto/Versioni/Stage 1/firmware.bin"), input);

    QJsonObject record;
    record.insert(QStringLiteral("stale"), true); // what was there before is not kept
    const ProjectStore::ReadResult result = ProjectStore::readRecord(projectFile, &record);
    FUZZ_CHECK(result == ProjectStore::ReadResult::Ok || result == ProjectStore::ReadResult::Invalid);
    if (result != ProjectStore::ReadResult::Ok)
        FUZZ_CHECK(record.isEmpty());

    const ProjectInfo info = ProjectStore::projectInfo(record);
    FUZZ_CHECK(info.fileSize >= 0);
    const int format = ProjectStore::projectFormat(record);
    if (!record.value(QLatin1String("projectFormat")).isDouble())
        FUZZ_CHECK(format == 1);
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        checkFolderName(it.key());
        checkFolderName(ProjectStore::stringMember(record, it.key()));
    }

    // Written back and read again: the same project data.
    const QString rewritten = FuzzSupport::scratchFolder() + QStringLiteral("/rewritten.json");
    FUZZ_CHECK(ProjectStore::writeRecord(rewritten,
                                         ProjectStore::projectRecord(info, input, QStringLiteral("01/02/2024 10:30"))));
    QJsonObject reread;
    FUZZ_CHECK(ProjectStore::readRecord(rewritten, &reread) == ProjectStore::ReadResult::Ok);
    FUZZ_CHECK(sameInfo(ProjectStore::projectInfo(reread), info));
    FUZZ_CHECK(ProjectStore::projectFormat(reread) == ProjectStore::CurrentFormat);

    // The listings.
    const QList<ProjectSummary> projects = ProjectStore::listProjects(root);
    FUZZ_CHECK(projects.size() == (result == ProjectStore::ReadResult::Ok ? 1 : 0));
    if (!projects.isEmpty())
        FUZZ_CHECK(projects.first().path == project && projects.first().ecu == info.ecu);
    const QList<ProjectVersion> versions = ProjectStore::listVersions(project, QString());
    FUZZ_CHECK(versions.size() == 2);
    const QString name = ProjectStore::stringMember(record, QStringLiteral("name"));
    FUZZ_CHECK(versions[1].name == (name.isEmpty() ? QStringLiteral("Stage 1") : name));
    FUZZ_CHECK(versions[1].folder == version);
    checkFolderName(versions[1].name);
    FUZZ_CHECK(ProjectStore::versionFolder(project, versions[1].name).startsWith(project + QStringLiteral("/Versioni/")));
    return 0;
}
