// Loading real Intel HEX images, side by side with objcopy on the same file.
#include "RealData.h"
#include "firmware/Firmware.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times a full Firmware::load of the real EDC16 HEX file; the path comes from edc16HexPath, and an
// empty path skips the run.
void BM_LoadEdc16Hex(benchmark::State& state)
{
    const QString path = edc16HexPath();
    if (path.isEmpty()) {
        state.SkipWithError("EDC16 HEX file not found in the real test data");
        return;
    }
    for (auto _ : state) {
        // A new Firmware each iteration, so every load starts from an empty object.
        Firmware fw;
        if (!fw.load(path.toStdString()))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(fw.data().data());
    }
}
BENCHMARK(BM_LoadEdc16Hex)->Unit(benchmark::kMillisecond);

// The same file through `objcopy -I ihex -O binary` (process start included).
void BM_ObjcopyEdc16Hex(benchmark::State& state)
{
    const QString path = edc16HexPath();
    // findExecutable searches PATH and gives an empty string when objcopy is absent.
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    if (path.isEmpty() || objcopy.isEmpty()) {
        state.SkipWithError("EDC16 HEX file or objcopy not found");
        return;
    }
    // The output file lives in a temporary folder removed with it; every iteration overwrites the
    // same file.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    for (auto _ : state) {
        QProcess p;
        // --gap-fill 0xff fills the holes between HEX records with 0xFF bytes in the binary.
        p.start(objcopy, {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"), QStringLiteral("binary"),
                          QStringLiteral("--gap-fill"), QStringLiteral("0xff"), path, out});
        // A run that exceeds 60 seconds or exits nonzero is reported as an error.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            state.SkipWithError("objcopy failed");
    }
}
BENCHMARK(BM_ObjcopyEdc16Hex)->Unit(benchmark::kMillisecond);

} // namespace
