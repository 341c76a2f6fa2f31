// Parsing A2L / DAMOS description files: the largest real files, generated
// files of growing size (the time must grow linearly), and a file full of
// blocks that never end.
#include "importers/A2LParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void parseFile(benchmark::State& state, const QString& path)
{
    if (!QFile::exists(path)) {
        state.SkipWithError("real description file not found");
        return;
    }
    qsizetype maps = 0;
    for (auto _ : state) {
        A2LParser::Result result;
        A2LParser::parse(path, result);
        maps = result.maps.size();
        benchmark::DoNotOptimize(maps);
    }
    state.counters["maps"] = double(maps);
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

QString realPath(const char* relative)
{
    return QDir(QStringLiteral(TORVANE_REALDATA_DIR)).filePath(QString::fromLatin1(relative));
}

void BM_A2LParseVxcc0(benchmark::State& state)
{
    parseFile(state, realPath("oem_a2l_misc/vxcc0_etk.a2l")); // 3.9 MB, 5,227 COMPU_METHOD
}
BENCHMARK(BM_A2LParseVxcc0)->Unit(benchmark::kMillisecond);

void BM_A2LParseMss54(benchmark::State& state)
{
    parseFile(state, realPath("bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L")); // 3.4 MB, a comment per field
}
BENCHMARK(BM_A2LParseMss54)->Unit(benchmark::kMillisecond);

void BM_A2LParseVxae5x3(benchmark::State& state)
{
    parseFile(state, realPath("oem_a2l_misc/VXAE5X3.A2L")); // 1.8 MB
}
BENCHMARK(BM_A2LParseVxae5x3)->Unit(benchmark::kMillisecond);

// A generated file of state.range(0) maps with their conversion methods,
// shared axes and layouts (about 470 bytes per map).
void BM_A2LParseGenerated(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("generated.a2l"));
    {
        QByteArray text = "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n"
                          "/begin RECORD_LAYOUT RL_W /* values */ FNC_VALUES 1 UWORD COLUMN_DIR DIRECT\n"
                          "/end RECORD_LAYOUT\n";
        for (int64_t i = 0; i < state.range(0); ++i) {
            const QByteArray n = QByteArray::number(qlonglong(i));
            const QByteArray address = "0x" + QByteArray::number(qlonglong(0x1000 + i * 64), 16);
            text += "/begin COMPU_METHOD CM" + n + " \"conversion " + n
                  + "\" RAT_FUNC \"%6.2\" \"bar\"\n  COEFFS 0 4 8 0 0 1\n/end COMPU_METHOD\n"
                  + "/begin AXIS_PTS AX" + n + " \"axis\" " + address + " n RL_AX_UWORD 0 CM" + n
                  + " 8 0 8000 /end AXIS_PTS\n"
                  + "/begin CHARACTERISTIC K" + n + " \"map " + n + "\" MAP " + address + " RL_W 0 CM" + n
                  + " 0 100 /* limits */\n"
                  + "  /begin AXIS_DESCR COM_AXIS n CM" + n + " 8 0 8000 AXIS_PTS_REF AX" + n + " /end AXIS_DESCR\n"
                  + "  /begin AXIS_DESCR COM_AXIS m CM" + n + " 8 0 8000 AXIS_PTS_REF AX" + n + " /end AXIS_DESCR\n"
                  + "/end CHARACTERISTIC\n";
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            state.SkipWithError("cannot write the generated file");
            return;
        }
    }
    parseFile(state, path);
}
BENCHMARK(BM_A2LParseGenerated)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// One valid map followed by state.range(0) block headers of every kind whose
// end is missing.
void BM_A2LParseUnterminated(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unterminated.a2l"));
    {
        QByteArray text = "/begin CHARACTERISTIC K \"\" VALUE 0x10 RL 0 CM 0 1 /end CHARACTERISTIC\n";
        for (int64_t i = 0; i < state.range(0); ++i) {
            text += "/begin CHARACTERISTIC K" + QByteArray::number(qlonglong(i))
                  + " \"\" CURVE 0x10 RL 0 CM 0 1\n/begin COMPU_METHOD X \"\" RAT_FUNC \"\" \"\"\n"
                    "/begin RECORD_LAYOUT R\n/begin AXIS_PTS A \"\" 0x10 n R 0 CM 4 0 1\n"
                    "/begin MOD_COMMON \"\"\n/begin AXIS_DESCR STD_AXIS n CM 4 0 1\n";
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            state.SkipWithError("cannot write the generated file");
            return;
        }
    }
    parseFile(state, path);
}
BENCHMARK(BM_A2LParseUnterminated)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
