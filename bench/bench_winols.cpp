// Reading WinOLS projects: the real MSS60 project (wide record scan), a Bosch
// project with thousands of records and axis blocks, and a damaged-looking
// project packed with record headers that the wide scan must all try.
#include "importers/OLSParser.h"
#include "tests/importers/OlsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void parseFile(benchmark::State& state, const QString& path, qsizetype expectedMaps)
{
    for (auto _ : state) {
        const OLSParser::Result r = OLSParser::parse(path);
        if (expectedMaps >= 0 && r.maps.size() != expectedMaps)
            state.SkipWithError("unexpected number of maps");
        benchmark::DoNotOptimize(r.maps.constData());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void BM_OlsParseMss60(benchmark::State& state)
{
    const QString path = QDir(QStringLiteral(TORVANE_REALDATA_DIR))
                             .filePath(QStringLiteral("bmw_mss60_winols/BMW M3 - SIEMENS MSS60.ols"));
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("MSS60 WinOLS project not found in the real test data");
        return;
    }
    parseFile(state, path, 3041);
}
BENCHMARK(BM_OlsParseMss60)->Unit(benchmark::kMillisecond);

// 3000 extended records of 16 x 12 words, each with two axis blocks, and an
// 8 MiB firmware.
void BM_OlsParseBoschRecords(benchmark::State& state)
{
    OlsBytesWriter body;
    for (quint32 i = 0; i < 3000; ++i) {
        body.zeros(8).text("Kennfeld " + QByteArray::number(i)).zeros(4).u32(10).u32(0);
        body.text("KF_" + QByteArray::number(i));
        TailData t;
        t.columns = 16;
        t.rows = 12;
        t.unit = "Nm";
        t.start = 0x1000 + i * 0x200;
        t.end = t.start + 16 * 12 * 2;
        writeLongTail(body, t, 2);
        writeUntypedAxis(body, "Drehzahl", "1/min", 1.0, 0.0, 0x100, 2);
        TypedAxis y;
        y.address = 0x200;
        y.conversion = "RATIONALFUNCTION_1";
        y.byteOrder = 1;
        writeTypedAxis(body, y);
    }
    OlsBytesWriter project;
    project.raw(olsSignature()).zeros(4).text("Bosch").text("800000").zeros(16).raw(body.bytes);
    project.raw(firmwareBytes(0x800000));
    QTemporaryDir dir;
    const QString path = writeTempFile(dir, QStringLiteral("bosch.ols"), project.bytes);
    parseFile(state, path, 3000);
}
BENCHMARK(BM_OlsParseBoschRecords)->Unit(benchmark::kMillisecond);

// 4 MB of record headers, each followed by dimensions and a data range that
// pass every test but the unit: the wide scan's heaviest case, with no map.
void BM_OlsWideScanDenseHeaders(benchmark::State& state)
{
    OlsBytesWriter block;
    block.u32(1).u32(1).u32(1).u32(1).u32(10).u32(0).u32(2).raw("AB");
    block.u32(1).u32(1).f64(1.0).f64(0.0).u32(0x1000).u32(0x1001);
    OlsBytesWriter project;
    project.raw(olsSignature()).zeros(4).text("200000").zeros(16);
    while (project.pos() < 4000000)
        project.raw(block.bytes);
    QTemporaryDir dir;
    const QString path = writeTempFile(dir, QStringLiteral("dense.ols"), project.bytes);
    parseFile(state, path, 0);
}
BENCHMARK(BM_OlsWideScanDenseHeaders)->Unit(benchmark::kMillisecond);

} // namespace
