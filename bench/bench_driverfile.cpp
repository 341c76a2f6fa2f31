// Loading large driver files, as the editor does right after a download.
#include "drivers/DriverFile.h"
#include "tests/support/DriverFixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace DriverFixtures;

// A driver of `count` entries as a driver builder writes them: texts, V5 data,
// signatures, an anchor, raw axis values on every fourth entry.
Driver largeDriver(int count)
{
    QByteArray reference = noise(8 * 1024 * 1024, 31);
    Driver driver;
    driver.headerText1 = QStringLiteral("EDC16U31");
    driver.headerText2 = QStringLiteral("Driver di prova");
    driver.headerValue = 42;
    // Maps of 4 x 4 to 16 x 16 elements (at most 576 bytes with their axes) side by side.
    const qint64 stride = ((reference.size() - 0x1000) / count) & ~qint64(1);
    for (int i = 0; i < count; ++i) {
        Map m = makeMap(4 + i % 13, 4 + (i * 7) % 13, quint32(i + 1));
        plant(reference, m, 0x800 + qint64(i) * stride);
        DriverEntry e = entryFor(reference, m, QStringLiteral("KFMIRL_%1").arg(i));
        e.description = QStringLiteral("Mappa di riempimento richiesto, voce %1").arg(i);
        e.unit = QStringLiteral("%");
        e.compuMethod = QStringLiteral("CM_PROZ_%1").arg(i % 50);
        e.category = i % 20;
        e.note = i % 3 == 0 ? QStringLiteral("Controllata a mano") : QString();
        if (i % 4 == 0) {
            e.rawXEnabled = true;
            for (int c = 0; c < e.columns; ++c)
                e.rawXValues.append(600.0 + 250.0 * c);
        }
        driver.entries.append(e);
    }
    return driver;
}

struct DriverOnDisk
{
    QTemporaryDir folder;
    QString path;
    qint64 bytes = 0;
};

const DriverOnDisk* driverFile(int count)
{
    static std::unique_ptr<DriverOnDisk> file;
    static int written = -1;
    if (written != count) {
        file = std::make_unique<DriverOnDisk>();
        file->path = file->folder.filePath(QStringLiteral("large.ecudrv"));
        if (!DriverFile::save(largeDriver(count), file->path, nullptr))
            return nullptr;
        file->bytes = QFileInfo(file->path).size();
        written = count;
    }
    return file.get();
}

// Argument: number of entries. The time of loading into a new driver; freeing
// the driver afterwards is not counted.
void BM_DriverFileLoad(benchmark::State& state)
{
    const DriverOnDisk* file = driverFile(int(state.range(0)));
    if (!file) {
        state.SkipWithError("the driver file could not be written");
        return;
    }
    for (auto _ : state) {
        auto driver = std::make_unique<Driver>();
        if (!DriverFile::load(file->path, *driver, nullptr)) {
            state.SkipWithError("the driver file did not load");
            return;
        }
        benchmark::DoNotOptimize(driver->entries.data());
        state.PauseTiming();
        driver.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(file->bytes);
}
BENCHMARK(BM_DriverFileLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
