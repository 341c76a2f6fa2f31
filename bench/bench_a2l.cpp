// Parsing A2L / DAMOS description files: every real file, generated files of
// growing size (the time must grow linearly), and a file full of blocks that
// never end.
#include "importers/A2LParser.h"
#include "importers/LargeBuffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iterator>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// Page faults of the process so far (minor ones: pages given memory on their
// first touch); 0 where not known.
double pageFaults()
{
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return double(usage.ru_minflt);
#endif
    return 0.0;
}

enum class Memory { AsLeft, HandedBack };

// Parses the file once per iteration. With Memory::HandedBack, the memory the
// last parse freed is given back to the system between iterations (outside
// the timing), the allocator's and the reader's kept blocks alike, so that
// every parse starts as the first one of a session does, whatever its size.
// Otherwise a parse reuses what the last one freed, except the blocks the
// allocator maps alone above its mmap threshold (32 MB), which it hands back at
// once: the result of a very large file pays a fault per fresh page.
void parseFile(benchmark::State& state, const QString& path, Memory memory = Memory::AsLeft)
{
    if (!QFile::exists(path)) {
        state.SkipWithError("real description file not found");
        return;
    }
    qsizetype maps = 0;
    const double faultsBefore = pageFaults();
    for (auto _ : state) {
        {
            A2LParser::Result result;
            A2LParser::parse(path, result);
            maps = result.maps.size();
            benchmark::DoNotOptimize(maps);
            state.PauseTiming(); // freeing the result is not part of the parse
        }
        if (memory == Memory::HandedBack) {
            LargeBuffer::releaseKept();
#ifdef __GLIBC__
            malloc_trim(0);
#endif
        }
        state.ResumeTiming();
    }
    state.counters["maps"] = double(maps);
    // Pages touched for the first time per parse: what a large file costs
    // beyond its bytes on a machine where such a fault is dear.
    state.counters["faults"] = benchmark::Counter(pageFaults() - faultsBefore, benchmark::Counter::kAvgIterations);
    // Time per map: equal for every size when the parse is linear.
    state.counters["per_map"] =
        benchmark::Counter(double(maps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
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
    parseFile(state, realPath(relative));
}
BENCHMARK(BM_A2LParseReal)->DenseRange(0, int(std::size(kRealFiles)) - 1)->Unit(benchmark::kMillisecond);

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

void parseGenerated(benchmark::State& state, Memory memory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("generated.a2l"));
    if (!writeGeneratedFile(path, state.range(0))) {
        state.SkipWithError("cannot write the generated file");
        return;
    }
    parseFile(state, path, memory);
}

void BM_A2LParseGenerated(benchmark::State& state)
{
    parseGenerated(state, Memory::AsLeft);
}
BENCHMARK(BM_A2LParseGenerated)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// The same sizes, each parse starting with the memory of the last one handed
// back: the rate of the 80,000-map file is comparable with the 5,000-map one.
void BM_A2LParseGeneratedFreshMemory(benchmark::State& state)
{
    parseGenerated(state, Memory::HandedBack);
}
BENCHMARK(BM_A2LParseGeneratedFreshMemory)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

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
