// Driver scans of 8 MB images with a few hundred entries, as the scan job
// runs them on a pool thread.
#include "drivers/DriverScanner.h"
#include "firmware/Firmware.h"
#include "importers/A2LParser.h"
#include "tests/support/DriverFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using namespace DriverFixtures;

constexpr qint64 ImageSize = 8 * 1024 * 1024;
constexpr int EntryCount = 300;

struct Setup
{
    QByteArray reference;
    QByteArray target;
    Driver driver;
};

// Maps of 4x4 to 16x16 elements spread over the image; the target image has
// every byte moved 0x120 bytes up, so no map lies at its reference address.
Setup makePlantedSetup(int entryCount)
{
    Setup s;
    s.reference = noise(ImageSize, 99);
    const qint64 stride = ((ImageSize - 0x10000) / entryCount) & ~qint64(15); // maps at even addresses
    for (int i = 0; i < entryCount; ++i) {
        Map m = makeMap(4 + i % 13, 4 + (i * 7) % 13, quint32(i + 1), i % 10 == 0 ? 1 : 2);
        plant(s.reference, m, 0x1000 + qint64(i) * stride);
        s.driver.entries.append(entryFor(s.reference, m, QStringLiteral("Map %1").arg(i)));
    }
    s.target = QByteArray(0x120, char(0)) + s.reference.left(ImageSize - 0x120);
    return s;
}

const Setup& plantedSetup()
{
    static const Setup setup = makePlantedSetup(EntryCount);
    return setup;
}

void BM_DriverScanV5Moved(benchmark::State& state)
{
    const Setup& s = plantedSetup();
    int recognised = 0;
    for (auto _ : state) {
        const DriverScanResult result = DriverScanner::scan(s.target, s.driver);
        recognised = result.recognisedCount;
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["entries"] = s.driver.entries.size();
    state.counters["recognised"] = recognised;
}
BENCHMARK(BM_DriverScanV5Moved)->Unit(benchmark::kMillisecond);

void BM_DriverScanV5SameImage(benchmark::State& state)
{
    const Setup& s = plantedSetup();
    int recognised = 0;
    for (auto _ : state) {
        const DriverScanResult result = DriverScanner::scan(s.reference, s.driver);
        recognised = result.recognisedCount;
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["recognised"] = recognised;
}
BENCHMARK(BM_DriverScanV5SameImage)->Unit(benchmark::kMillisecond);

// A thousand entries over 8 MB, moved as above: the scan the editor runs
// after an import, on the scanning thread alone (1) or with eight threads of
// the scan's own pool (8).
void BM_DriverScan1000Entries(benchmark::State& state)
{
    static const Setup s = makePlantedSetup(1000);
    DriverScanner::ScanSchedule schedule;
    schedule.threads = int(state.range(0));
    DriverScanner::ScanStatistics statistics;
    int recognised = 0;
    for (auto _ : state) {
        const DriverScanResult result = DriverScanner::scanCancellable(s.target, s.driver, {}, schedule, &statistics);
        recognised = result.recognisedCount;
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["entries"] = s.driver.entries.size();
    state.counters["recognised"] = recognised;
    state.counters["threads"] = statistics.threads;
    state.counters["rechecked"] = double(statistics.rechecked);
}
BENCHMARK(BM_DriverScan1000Entries)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same entries found only by their raw X axis values (no V5 data).
void BM_DriverScanRawAxes(benchmark::State& state)
{
    const Setup& s = plantedSetup();
    Driver driver = s.driver;
    for (DriverEntry& e : driver.entries) {
        e.hasV5Data = false;
        e.rawXEnabled = true;
        const int size = qMax(1, e.xElementSize);
        for (int c = 0; c < e.columns; ++c)
            e.rawXValues.append(DriverScanner::readValue(s.reference, e.referenceX + c * size, size, true));
    }
    int recognised = 0;
    for (auto _ : state) {
        const DriverScanResult result = DriverScanner::scan(s.target, driver);
        recognised = result.recognisedCount;
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["recognised"] = recognised;
}
BENCHMARK(BM_DriverScanRawAxes)->Unit(benchmark::kMillisecond);

// Entries of older drivers: anchor signatures and fingerprint (the anchor
// fallback) or head and axis signatures only (the head fallback).
void BM_DriverScanSignatureFallbacks(benchmark::State& state)
{
    const Setup& s = plantedSetup();
    Driver driver = s.driver;
    for (qsizetype i = 0; i < driver.entries.size(); ++i) {
        DriverEntry& e = driver.entries[i];
        e.hasV5Data = false;
        if (i % 2 == 0 && !e.anchors.isEmpty()) {
            e.anchorSignature1 = e.anchors.first().bytes;
            e.anchorSignature1Delta = e.anchors.first().delta;
            e.useAnchorSignature1 = true;
        } else {
            e.zFingerprint.clear();
        }
    }
    int recognised = 0;
    for (auto _ : state) {
        const DriverScanResult result = DriverScanner::scan(s.target, driver);
        recognised = result.recognisedCount;
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["recognised"] = recognised;
}
BENCHMARK(BM_DriverScanSignatureFallbacks)->Unit(benchmark::kMillisecond);

// Entries made from regions of a real image (EDC16, about 9 MB), whatever
// lies there, scanned against the same image.
void BM_DriverScanRealImage(benchmark::State& state)
{
    QString path;
    QDirIterator it(QDir(QStringLiteral(TORVANE_REALDATA_DIR)).filePath(QStringLiteral("vw_edc16_edc17_hex")),
                    QDir::Files);
    while (it.hasNext()) {
        const QString candidate = it.next();
        if (candidate.contains(QLatin1String("EDC16")))
            path = candidate;
    }
    Firmware fw;
    if (path.isEmpty() || !fw.load(path.toStdString())) {
        state.SkipWithError("EDC16 image not found in the real test data");
        return;
    }
    const QByteArray image(reinterpret_cast<const char*>(fw.data().data()), qsizetype(fw.data().size()));
    Driver driver;
    const qint64 stride = ((image.size() - 0x10000) / EntryCount) & ~qint64(15);
    for (int i = 0; i < EntryCount; ++i) {
        Map m = makeMap(4 + i % 13, 4 + (i * 7) % 13, quint32(i + 1));
        m.yAt = 0x1000 + qint64(i) * stride;
        m.xAt = m.yAt + m.yBytes();
        m.zAt = m.xAt + m.xBytes();
        driver.entries.append(entryFor(image, m, QStringLiteral("Real %1").arg(i)));
    }
    int recognised = 0;
    for (auto _ : state) {
        const DriverScanResult result = DriverScanner::scan(image, driver);
        recognised = result.recognisedCount;
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["bytes"] = double(image.size());
    state.counters["recognised"] = recognised;
}
BENCHMARK(BM_DriverScanRealImage)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// An 8 MB image where every fourth 64 KB block is zero.
const QByteArray& zeroRunImage()
{
    static const QByteArray image = [] {
        QByteArray bytes = noise(ImageSize, 7);
        for (qint64 block = 0; block < ImageSize; block += 4 * 0x10000)
            bytes.replace(block, 0x10000, QByteArray(0x10000, '\0'));
        return bytes;
    }();
    return image;
}

DriverEntry zeroHeadEntry(int i)
{
    DriverEntry e;
    e.identifier = QStringLiteral("Old %1").arg(i);
    e.rows = 4;
    e.columns = 4;
    e.zElementSize = 2;
    e.hasXAxis = true;
    e.xOffsetFromZ = -16;
    e.signaturesValid = true;
    e.zHeadSignature = QByteArray(8 + i % 4, '\0');
    e.xSignature = QByteArray("NO-AXIS-") + QByteArray::number(i);
    return e;
}

// A large driver of real maps: the maps of the real MSS54 V508 description,
// taken from the calibration block it describes, again and again up to the
// number of entries asked for (later rounds find their places taken), scanned
// against a real 1 MiB MSS54 flash image, as the editor runs it.
void BM_DriverScanMss54Driver(benchmark::State& state)
{
    const QDir data(QStringLiteral(TORVANE_REALDATA_DIR));
    const auto readAll = [&data](const QString& name) {
        QFile file(data.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray reference = readAll(QStringLiteral("bmw_mss54_v508_a2l_bin/52_508a2lform.bin"));
    const QByteArray image = readAll(QStringLiteral("bmw_mss54_full_dumps/Full 211323002001J424.bin"));
    A2LParser::Result parsed;
    if (reference.isEmpty() || image.isEmpty()
        || !A2LParser::parse(data.filePath(QStringLiteral("bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L")), parsed)) {
        state.SkipWithError("MSS54 files not found in the real test data");
        return;
    }
    QList<DriverEntry> maps;
    const auto usableSize = [](int size) { return size == 1 || size == 2 || size == 4; };
    for (const MapDefinition& d : std::as_const(parsed.maps)) {
        Map m;
        m.rows = qMax(1, d.rows);
        m.columns = qMax(1, d.columns);
        m.zSize = qMax(1, d.zElementSize);
        m.xSize = qMax(1, d.xElementSize);
        m.ySize = qMax(1, d.yElementSize);
        m.littleEndian = d.littleEndian;
        m.zAt = d.mapOffset;
        m.hasX = d.xAxisOffset >= 0 && m.columns > 1;
        m.hasY = d.yAxisOffset >= 0 && m.rows > 1;
        m.xAt = m.hasX ? d.xAxisOffset : -1;
        m.yAt = m.hasY ? d.yAxisOffset : -1;
        if (!usableSize(m.zSize) || !usableSize(m.xSize) || !usableSize(m.ySize) || m.zAt < 0
            || m.zAt + m.zBytes() > reference.size() || (m.hasX && m.xAt + m.xBytes() > reference.size())
            || (m.hasY && m.yAt + m.yBytes() > reference.size()))
            continue;
        maps.append(entryFor(reference, m, d.name));
    }
    Driver driver;
    for (int round = 0; !maps.isEmpty() && driver.entries.size() < state.range(0); ++round) {
        for (DriverEntry entry : std::as_const(maps)) {
            if (driver.entries.size() >= state.range(0))
                break;
            entry.identifier += QStringLiteral("#%1").arg(round);
            driver.entries.append(entry);
        }
    }
    DriverScanner::ScanStatistics statistics;
    int recognised = 0;
    for (auto _ : state) {
        const DriverScanResult result =
            DriverScanner::scanCancellable(image, driver, {}, DriverScanner::ScanSchedule(), &statistics);
        recognised = result.recognisedCount;
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["entries"] = driver.entries.size();
    state.counters["recognised"] = recognised;
    state.counters["rechecked"] = double(statistics.rechecked);
}
BENCHMARK(BM_DriverScanMss54Driver)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Old entries whose head signature is a run of zeros and whose axis is
// nowhere: every examined occurrence searches for the axis near it.
void BM_DriverScanHeadSignaturesInZeros(benchmark::State& state)
{
    Driver driver;
    for (int i = 0; i < EntryCount; ++i)
        driver.entries.append(zeroHeadEntry(i));
    for (auto _ : state) {
        const DriverScanResult result = DriverScanner::scan(zeroRunImage(), driver);
        benchmark::DoNotOptimize(result.items.data());
    }
}
BENCHMARK(BM_DriverScanHeadSignaturesInZeros)->Unit(benchmark::kMillisecond);

// The single-entry signature scan over every occurrence (about two million).
void BM_DriverScanEntryBySignaturesInZeros(benchmark::State& state)
{
    const DriverEntry e = zeroHeadEntry(0);
    for (auto _ : state) {
        const DriverScanItem item = DriverScanner::scanEntryBySignatures(zeroRunImage(), e);
        benchmark::DoNotOptimize(item.foundZ);
    }
}
BENCHMARK(BM_DriverScanEntryBySignaturesInZeros)->Unit(benchmark::kMillisecond);
