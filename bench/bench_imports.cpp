// The import commands of the main window, run as the user runs them (menu
// entry, file chosen, busy dialog, result into the document) on a shown
// window: A2L / DAMOS descriptions into an open document (the real MSS54 and
// vxcc0 files, and a generated one with 10,000 maps into an 8 MiB image), the
// real MSS60 WinOLS project, and a map pack with 10,000 maps.
//
// Besides the whole time of a command, the counter "gui_stall_ms" gives the
// longest time the GUI thread answered no event while it ran (measured by a
// 1 ms timer): the freeze the user would see when the maps arrive.
#include "bench/NoCredentials.h"
#include "bench/ResidentMemory.h"
#include "firmware/Firmware.h"
#include "firmware/MapDefinition.h"
#include "importers/MapPack.h"
#include "mainwindow/MainWindow.h"
#include "online/CredentialStore.h"
#include "prompts/Prompts.h"
#include "tests/support/MenuEntry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Chooses the given file in every file dialog and notes when a command has
// told its outcome (the last box of each command).
class ImportPrompts : public QtPromptHandler
{
public:
    QString file;
    int boxes = 0;
    QString lastText;

    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        ++boxes;
        lastText = text;
        return QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return file; }
};

QString realPath(const char* relative)
{
    return QDir(QStringLiteral(TORVANE_REALDATA_DIR)).filePath(QString::fromLatin1(relative));
}

// Runs the entry and the event loop until the command has shown its outcome;
// returns the longest gap between two ticks of a 1 ms timer, in milliseconds.
double runCommand(MainWindow& window, ImportPrompts& prompts, const QStringList& path)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    const int before = prompts.boxes;
    clock.start();
    ticker.start();
    MenuEntry::find(window, path.join(QStringLiteral(" > ")))->trigger();
    while (prompts.boxes == before)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The repaint after the outcome belongs to the command too.
    QCoreApplication::processEvents();
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    ticker.stop();
    return double(longest) / 1e6;
}

std::vector<std::uint8_t> fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> patternImage(int size)
{
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t((i * 31 + i / 4093) & 0xFF);
    return bytes;
}

// A description of `count` maps (8 x 8 words with two shared axes each).
QByteArray generatedDescription(int count)
{
    QByteArray text = "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n"
                      "/begin RECORD_LAYOUT RL_W FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n"
                      "/begin RECORD_LAYOUT RL_AX AXIS_PTS_X 1 UWORD INDEX_INCR DIRECT /end RECORD_LAYOUT\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray axis = "0x" + QByteArray::number(0x1000 + qlonglong(i) * 160, 16);
        const QByteArray values = "0x" + QByteArray::number(0x1000 + qlonglong(i) * 160 + 16, 16);
        text += "/begin COMPU_METHOD CM" + n + " \"\" RAT_FUNC \"%6.2\" \"bar\" COEFFS 0 4 8 0 0 1 /end COMPU_METHOD\n"
              + "/begin AXIS_PTS AX" + n + " \"\" " + axis + " n RL_AX 0 CM" + n + " 8 0 8000 /end AXIS_PTS\n"
              + "/begin CHARACTERISTIC K" + n + " \"mappa " + n + "\" MAP " + values + " RL_W 0 CM" + n
              + " 0 100\n  /begin AXIS_DESCR COM_AXIS n CM" + n + " 8 0 8000 AXIS_PTS_REF AX" + n
              + " /end AXIS_DESCR\n  /begin AXIS_DESCR COM_AXIS m CM" + n + " 8 0 8000 AXIS_PTS_REF AX" + n
              + " /end AXIS_DESCR\n/end CHARACTERISTIC\n";
    }
    return text;
}

// Imports `file` with `path` into a fresh document of `image` per iteration.
void importIntoDocument(benchmark::State& state, const std::vector<std::uint8_t>& image, const QString& file,
                        const QStringList& path)
{
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    ImportPrompts prompts;
    prompts.file = file;
    Prompts::setHandler(&prompts);
    double stall = 0;
    {
        MainWindow window;
        window.show();
        QMdiArea* area = window.findChild<QMdiArea*>(QStringLiteral("mdiArea"));
        QCoreApplication::processEvents();
        for (auto _ : state) {
            state.PauseTiming();
            auto* firmware = new Firmware;
            firmware->setData(image);
            firmware->setFilePath("bench.bin");
            window.createDocumentFromFirmware(firmware, {});
            QCoreApplication::processEvents();
            state.ResumeTiming();

            stall = std::max(stall, runCommand(window, prompts, path));

            state.PauseTiming();
            delete area->currentSubWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
    }
    state.counters["gui_stall_ms"] = stall;
    state.SetLabel(prompts.lastText.section(QLatin1Char('\n'), -1).toStdString());
    Prompts::setHandler(nullptr);
    CredentialStore::setCurrent(nullptr);
}

const QStringList A2LPath = {QStringLiteral("File"), QStringLiteral("Importa A2L / DAMOS...")};
const QStringList PackPath = {QStringLiteral("File"), QStringLiteral("Importa / Esporta"),
                              QStringLiteral("Importa pacchetto mappe...")};

void BM_ImportA2LMss54(benchmark::State& state)
{
    const QString description = realPath("bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L");
    const std::vector<std::uint8_t> image = fileBytes(realPath("bmw_mss54_v508_a2l_bin/52_508a2lform.bin"));
    if (!QFile::exists(description) || image.empty()) {
        state.SkipWithError("MSS54 description and image not found in the real test data");
        return;
    }
    importIntoDocument(state, image, description, A2LPath); // 2,385 maps into 32 KiB
}
BENCHMARK(BM_ImportA2LMss54)->Unit(benchmark::kMillisecond);

void BM_ImportA2LVxcc0(benchmark::State& state)
{
    const QString description = realPath("oem_a2l_misc/vxcc0_etk.a2l");
    if (!QFile::exists(description)) {
        state.SkipWithError("vxcc0 description not found in the real test data");
        return;
    }
    importIntoDocument(state, patternImage(8 * 1024 * 1024), description, A2LPath); // 2,297 maps into 8 MiB
}
BENCHMARK(BM_ImportA2LVxcc0)->Unit(benchmark::kMillisecond);

void BM_ImportA2LGenerated(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("generated.a2l"));
    QFile file(path);
    const QByteArray text = generatedDescription(int(state.range(0)));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        state.SkipWithError("cannot write the generated description");
        return;
    }
    file.close();
    importIntoDocument(state, patternImage(8 * 1024 * 1024), path, A2LPath);
}
BENCHMARK(BM_ImportA2LGenerated)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

// The memory the editor keeps after importing a large description into a
// document, then a small one into the same document, whose maps replace the
// large one's: the largest real description (argument 0, vxcc0, 3.9 MB) or a
// generated one of state.range(0) maps. Counters, in MB of resident memory
// over what the editor held before the large import: "largeMB" with the large
// description's maps in the document, "afterSmallMB" once they are gone. Run
// it alone: earlier cases leave their memory in the same process.
void BM_ImportA2LMemory(benchmark::State& state)
{
    QTemporaryDir dir;
    QString large = realPath("oem_a2l_misc/vxcc0_etk.a2l");
    const QString small = dir.filePath(QStringLiteral("small.a2l"));
    QList<std::pair<QString, int>> generated = {{small, 10}};
    if (state.range(0) > 0) {
        large = dir.filePath(QStringLiteral("large.a2l"));
        generated.append({large, int(state.range(0))});
    }
    for (const auto& [path, count] : generated) {
        QFile file(path);
        const QByteArray text = generatedDescription(count);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            state.SkipWithError("cannot write the generated descriptions");
            return;
        }
    }
    if (!QFile::exists(large)) {
        state.SkipWithError("vxcc0 description not found in the real test data");
        return;
    }
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    ImportPrompts prompts;
    Prompts::setHandler(&prompts);
    constexpr double mb = 1024.0 * 1024.0;
    double largeMB = 0;
    double afterSmallMB = 0;
    {
        MainWindow window;
        window.show();
        auto* firmware = new Firmware;
        firmware->setData(patternImage(8 * 1024 * 1024));
        firmware->setFilePath("bench.bin");
        window.createDocumentFromFirmware(firmware, {});
        QCoreApplication::processEvents();
        for (auto _ : state) {
            const double before = residentBytes();
            prompts.file = large;
            runCommand(window, prompts, A2LPath);
            largeMB = (residentBytes() - before) / mb;
            prompts.file = small;
            runCommand(window, prompts, A2LPath);
            afterSmallMB = (residentBytes() - before) / mb;
        }
    }
    state.counters["largeMB"] = largeMB;
    state.counters["afterSmallMB"] = afterSmallMB;
    Prompts::setHandler(nullptr);
    CredentialStore::setCurrent(nullptr);
}
BENCHMARK(BM_ImportA2LMemory)->Arg(0)->Arg(80000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A pack of state.range(0) maps spread over an 8 MiB image.
void BM_ImportMapPack(benchmark::State& state)
{
    const std::vector<std::uint8_t> image = patternImage(8 * 1024 * 1024);
    const int count = int(state.range(0));
    QList<MapDefinition> maps;
    for (int i = 0; i < count; ++i) {
        MapDefinition map;
        map.name = QStringLiteral("Mappa %1").arg(i);
        map.rows = 8;
        map.columns = 8;
        map.xAxisOffset = i * 800;
        map.yAxisOffset = i * 800 + 16;
        map.mapOffset = i * 800 + 32;
        maps.append(map);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mpk"));
    QString error;
    if (!writeMapPack(path, maps, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())),
                      &error)) {
        state.SkipWithError("cannot write the map pack");
        return;
    }
    importIntoDocument(state, image, path, PackPath);
}
BENCHMARK(BM_ImportMapPack)->Arg(10000)->Unit(benchmark::kMillisecond);

// The WinOLS project opens as a new document, closed again after each run.
void BM_ImportOlsMss60(benchmark::State& state)
{
    const QString project = realPath("bmw_mss60_winols/BMW M3 - SIEMENS MSS60.ols");
    if (!QFile::exists(project)) {
        state.SkipWithError("MSS60 WinOLS project not found in the real test data");
        return;
    }
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    ImportPrompts prompts;
    prompts.file = project;
    Prompts::setHandler(&prompts);
    double stall = 0;
    {
        MainWindow window;
        window.show();
        QMdiArea* area = window.findChild<QMdiArea*>(QStringLiteral("mdiArea"));
        QCoreApplication::processEvents();
        for (auto _ : state) {
            stall = std::max(stall, runCommand(window, prompts, {QStringLiteral("File"),
                                                                 QStringLiteral("Importa progetto OLS...")}));
            state.PauseTiming();
            delete area->currentSubWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
    }
    state.counters["gui_stall_ms"] = stall;
    state.SetLabel(prompts.lastText.section(QLatin1Char('\n'), -1).toStdString());
    Prompts::setHandler(nullptr);
    CredentialStore::setCurrent(nullptr);
}
BENCHMARK(BM_ImportOlsMss60)->Unit(benchmark::kMillisecond);

} // namespace
