// Parsing A2L / DAMOS description files. The real files and generated files
// of growing size are parsed as the first import of a session meets them:
// each iteration runs torvane_a2l_first_parse, which parses the file once in
// a fresh process on a thread of the global pool, as the import command does,
// and times that parse alone. The generated files are also parsed again and
// again in one process, as a re-import does (each parse frees its memory when
// it ends). A file full of blocks that never end completes the set.
//
// Counters: maps found, time per map (equal for every size when the parse is
// linear) and, for a first parse, "kept_MB": what the fresh process holds
// more after the parse, once its result is dropped.
#include "importers/A2LParser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>

namespace {

void setCounters(benchmark::State& state, const QString& path, qsizetype maps)
{
    state.counters["maps"] = double(maps);
    state.counters["per_map"] =
        benchmark::Counter(double(maps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

// One parse of the file in a fresh process per iteration, timed by that process.
void parseInFreshProcesses(benchmark::State& state, const QString& path)
{
    if (!QFile::exists(path)) {
        state.SkipWithError("description file not found");
        return;
    }
    qsizetype maps = 0;
    double keptKiB = 0;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral(TORVANE_A2L_FIRST_PARSE), {path});
        // Output: the resident memory at the start, then "nanoseconds maps resident".
        const QList<QByteArray> lines =
            process.waitForFinished(300000) && process.exitCode() == 0 ? process.readAllStandardOutput().split('\n')
                                                                        : QList<QByteArray>();
        const QList<QByteArray> parsed = lines.value(1).split(' ');
        if (parsed.size() != 3) {
            state.SkipWithError("torvane_a2l_first_parse failed");
            return;
        }
        state.SetIterationTime(parsed.at(0).toDouble() / 1e9);
        maps = parsed.at(1).toLongLong();
        keptKiB = std::max(keptKiB, parsed.at(2).toDouble() - lines.at(0).toDouble());
    }
    state.counters["kept_MB"] = keptKiB / 1024.0;
    setCounters(state, path, maps);
}

// The file parsed again and again in this process.
void parseRepeatedly(benchmark::State& state, const QString& path)
{
    qsizetype maps = 0;
    for (auto _ : state) {
        {
            A2LParser::Result result;
            A2LParser::parse(path, result);
            maps = result.maps.size();
            benchmark::DoNotOptimize(maps);
            state.PauseTiming(); // freeing the result is not part of the parse
        }
        state.ResumeTiming();
    }
    setCounters(state, path, maps);
}

QString realPath(const char* relative)
{
    return QDir(QStringLiteral(TORVANE_REALDATA_DIR)).filePath(QString::fromLatin1(relative));
}

// Every real description file in the test data, side by side.
const char* const kRealFiles[] = {
    "asam_demo_v161/ASAP2_Demo_V161.a2l",              // 0.16 MB, the classic demo
    "asam_demo_v171/ASAP2_Demo_V171.a2l",              // 0.24 MB, UTF-8 with a byte-order mark
    "asam_demo_v171/ASAP2_Demo_V171_allKeywords.a2l",  // 0.25 MB, every keyword
    "oem_a2l_misc/310B621d.a2l",                       // 1.1 MB, axes in the record
    "oem_a2l_misc/VXAE5X3.A2L",                        // 1.8 MB, interleaved curves
    "bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L",    // 3.4 MB, a comment after every field
    "bmw_mss54_v508_a2l_bin/52_V508_little_endian.A2L", // 3.4 MB
    "oem_a2l_misc/vxcc0_etk.a2l",                      // 3.9 MB, 5,227 COMPU_METHOD
};

void BM_A2LParseReal(benchmark::State& state)
{
    const char* relative = kRealFiles[state.range(0)];
    state.SetLabel(relative);
    parseInFreshProcesses(state, realPath(relative));
}
BENCHMARK(BM_A2LParseReal)
    ->DenseRange(0, int(std::size(kRealFiles)) - 1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// A generated file of n maps with their conversion methods, shared axes and
// layouts (about 470 bytes per map).
bool writeGeneratedFile(const QString& path, int64_t n)
{
    QByteArray text = "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n"
                      "/begin RECORD_LAYOUT RL_W /* values */ FNC_VALUES 1 UWORD COLUMN_DIR DIRECT\n"
                      "/end RECORD_LAYOUT\n";
    for (int64_t i = 0; i < n; ++i) {
        const QByteArray number = QByteArray::number(qlonglong(i));
        const QByteArray address = "0x" + QByteArray::number(qlonglong(0x1000 + i * 64), 16);
        text += "/begin COMPU_METHOD CM" + number + " \"conversion " + number
              + "\" RAT_FUNC \"%6.2\" \"bar\"\n  COEFFS 0 4 8 0 0 1\n/end COMPU_METHOD\n"
              + "/begin AXIS_PTS AX" + number + " \"axis\" " + address + " n RL_AX_UWORD 0 CM" + number
              + " 8 0 8000 /end AXIS_PTS\n"
              + "/begin CHARACTERISTIC K" + number + " \"map " + number + "\" MAP " + address + " RL_W 0 CM" + number
              + " 0 100 /* limits */\n"
              + "  /begin AXIS_DESCR COM_AXIS n CM" + number + " 8 0 8000 AXIS_PTS_REF AX" + number
              + " /end AXIS_DESCR\n"
              + "  /begin AXIS_DESCR COM_AXIS m CM" + number + " 8 0 8000 AXIS_PTS_REF AX" + number
              + " /end AXIS_DESCR\n"
              + "/end CHARACTERISTIC\n";
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

template <typename Parse>
void parseGenerated(benchmark::State& state, Parse parse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("generated.a2l"));
    if (!writeGeneratedFile(path, state.range(0))) {
        state.SkipWithError("cannot write the generated file");
        return;
    }
    parse(state, path);
}

// The first parse of a session: the rate of the 80,000-map file is
// comparable with the 5,000-map one.
void BM_A2LParseGenerated(benchmark::State& state)
{
    parseGenerated(state, parseInFreshProcesses);
}
BENCHMARK(BM_A2LParseGenerated)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(80000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The same sizes imported again in the same session.
void BM_A2LParseGeneratedAgain(benchmark::State& state)
{
    parseGenerated(state, parseRepeatedly);
}
BENCHMARK(BM_A2LParseGeneratedAgain)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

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
    parseRepeatedly(state, path);
}
BENCHMARK(BM_A2LParseUnterminated)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
