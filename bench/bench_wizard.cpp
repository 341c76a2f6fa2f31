// The import wizard's work before it opens, on the GUI thread: the image's
// SHA-256, the identity strings and the search of the saved projects, for
// 8 MiB images (random bytes, and text lines, where every line is a run to
// try), for a projects folder of many projects, and the dialog itself.
#include "firmware/Firmware.h"
#include "projects/EcuIdentity.h"
#include "projects/ImportPreparation.h"
#include "projects/ImportWizard.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int ImageSize = 8 * 1024 * 1024;

// 0: random bytes; 1: lines of printable text, each ended by a line feed,
// with the identity strings in the last lines.
std::vector<std::uint8_t> image(int kind)
{
    std::vector<std::uint8_t> bytes(static_cast<size_t>(ImageSize));
    if (kind == 0) {
        QRandomGenerator rng(11);
        for (auto& byte : bytes)
            byte = std::uint8_t(rng.bounded(256));
    } else {
        const QByteArray line("calibration block 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff text\n");
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(line.at(qsizetype(i % size_t(line.size()))));
    }
    const QByteArray identity("\x01" "EDC17C46 1037512345P123ABCD 0281017000 03L906018AB 1234 CFFB\x01");
    std::copy(identity.begin(), identity.end(), bytes.end() - identity.size() - 16);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// `count` saved projects with stored digests (a tenth of them similar to the
// image), plus `unhashed` projects without one whose originals have the
// image's size, so that the search reads and hashes each of them.
bool makeProjects(const QString& root, int count, int unhashed, const Firmware& firmware)
{
    const QByteArray small(4096, '\x33');
    for (int i = 0; i < count + unhashed; ++i) {
        const QString folder = root + QStringLiteral("/Progetto %1").arg(i, 5, 10, QLatin1Char('0'));
        QJsonObject record;
        record.insert(QStringLiteral("projectFormat"), 2);
        record.insert(QStringLiteral("ecu"), i % 10 == 0 ? QStringLiteral("EDC17C46") : QStringLiteral("MED17"));
        record.insert(QStringLiteral("software"), QStringLiteral("1037512345"));
        record.insert(QStringLiteral("fileSize"), qint64(ImageSize));
        record.insert(QStringLiteral("customer"), QStringLiteral("Cliente %1").arg(i));
        const bool hashed = i < count;
        if (hashed)
            record.insert(QStringLiteral("originalSha256"), QString(64, QLatin1Char('0')));
        if (!writeFile(folder + QStringLiteral("/project.json"), QJsonDocument(record).toJson()))
            return false;
        QByteArray original = hashed ? small
                                     : QByteArray(reinterpret_cast<const char*>(firmware.data().data()),
                                                  qsizetype(firmware.size()));
        if (!hashed)
            original[0] = char(i); // same size, other bytes
        if (!writeFile(folder + QStringLiteral("/Originale/firmware.bin"), original))
            return false;
    }
    return true;
}

void BM_WizardIdentity8MiB(benchmark::State& state)
{
    Firmware firmware;
    firmware.setData(image(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(extractEcuIdentity(firmware));
}
BENCHMARK(BM_WizardIdentity8MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Digest, identity and file data, no saved projects.
void BM_WizardPreparation8MiB(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ecu.bin"));
    Firmware firmware;
    firmware.setData(image(int(state.range(0))));
    if (!firmware.save(path.toStdString())) {
        state.SkipWithError("cannot write the image");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(prepareFirmwareImport(path, firmware, ProjectInfo(), folder.filePath("none")));
}
BENCHMARK(BM_WizardPreparation8MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The search alone: projects with stored digests, and some without one whose
// 8 MiB originals are hashed.
void BM_WizardProjectSearch(benchmark::State& state)
{
    QTemporaryDir folder;
    Firmware firmware;
    firmware.setData(image(0));
    if (!makeProjects(folder.path(), int(state.range(0)), int(state.range(1)), firmware)) {
        state.SkipWithError("cannot write the projects");
        return;
    }
    const QString digest = firmwareDigest(firmware);
    ProjectInfo info;
    info.ecu = QStringLiteral("EDC17C46");
    info.software = QStringLiteral("1037512345");
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<ProjectMatch> matches = findProjectMatches(folder.path(), digest, ImageSize, info, ImageSize);
        found = matches.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_WizardProjectSearch)->Args({100, 0})->Args({500, 0})->Args({1000, 0})->Args({100, 4})
    ->Unit(benchmark::kMillisecond);

// Building the dialog with many matches listed.
void BM_WizardDialog(benchmark::State& state)
{
    ImportPreparation preparation;
    preparation.digest = QString(64, QLatin1Char('a'));
    for (int i = 0; i < state.range(0); ++i) {
        ProjectMatch match;
        match.path = QStringLiteral("/progetti/Progetto %1").arg(i);
        match.folderName = QStringLiteral("Progetto %1").arg(i);
        match.ecu = QStringLiteral("EDC17C46");
        match.software = QStringLiteral("1037512345");
        match.kind = QStringLiteral("SIMILE");
        preparation.matches.append(match);
    }
    for (auto _ : state) {
        ImportWizard wizard(QStringLiteral("/dati/ecu.bin"), preparation);
        benchmark::DoNotOptimize(wizard.currentPage());
    }
}
BENCHMARK(BM_WizardDialog)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// A real Intel HEX image of about 9 MiB.
void BM_WizardPreparationRealEdc16(benchmark::State& state)
{
    const QString path = QDir(QStringLiteral(TORVANE_REALDATA_DIR))
                             .filePath(QStringLiteral("vw_edc16_edc17_hex/"
                                                      "03G906016AA_5568_369103P379_U8592_EDC16U1_4.41.HEX"));
    Firmware firmware;
    if (!QFileInfo::exists(path) || !firmware.load(path.toStdString())) {
        state.SkipWithError("real EDC16 image not present");
        return;
    }
    QTemporaryDir folder;
    for (auto _ : state)
        benchmark::DoNotOptimize(prepareFirmwareImport(path, firmware, ProjectInfo(), folder.filePath("none")));
    state.counters["bytes"] = double(firmware.size());
}
BENCHMARK(BM_WizardPreparationRealEdc16)->Unit(benchmark::kMillisecond);

} // namespace
