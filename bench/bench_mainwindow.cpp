// Documents of the main window: opening an image with 10,000 saved maps, as
// an A2L import will, with and without the first paint of the window (the
// first argument is the image size in KiB, 8 MiB or 64 KiB to show the cost
// of the maps alone, the second the number of maps); opening the real EDC16
// image with both pages painted; and the memory an open document takes.
#include "RealData.h"
#include "bench/NoCredentials.h"
#include "bench/ResidentMemory.h"
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "firmware/MapDefinition.h"
#include "hextable/HexViewer.h"
#include "mainwindow/MainWindow.h"
#include "online/CredentialStore.h"
#include "views/Hex2DView.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <vector>

namespace {


// The benchmark never reaches the platform's credential store.
std::vector<std::uint8_t> variedImage(int size)
{
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
    QRandomGenerator rng(7);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(rng.bounded(256));
    return bytes;
}

// Maps spread over the image, each with both axes stored before its values.
QList<MapDefinition> savedMaps(int count, int imageSize)
{
    QList<MapDefinition> maps;
    maps.reserve(count);
    const int stride = count > 0 ? imageSize / count : 0;
    for (int i = 0; i < count; ++i) {
        MapDefinition map;
        map.name = QStringLiteral("Mappa %1").arg(i);
        map.rows = 8;
        map.columns = 8;
        map.xAxisOffset = i * stride;
        map.yAxisOffset = i * stride + 16;
        map.mapOffset = i * stride + 32;
        maps.append(map);
    }
    return maps;
}

void openDocuments(benchmark::State& state, bool paint)
{
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    {
        MainWindow window;
        if (paint)
            window.show();
        QMdiArea* area = window.findChild<QMdiArea*>(QStringLiteral("mdiArea"));
        const int imageSize = int(state.range(0)) * 1024;
        const std::vector<std::uint8_t> bytes = variedImage(imageSize);
        const QList<MapDefinition> maps = savedMaps(int(state.range(1)), imageSize);
        QCoreApplication::processEvents();
        for (auto _ : state) {
            state.PauseTiming();
            auto* firmware = new Firmware;
            firmware->setData(bytes);
            firmware->setFilePath("bench.bin");
            state.ResumeTiming();

            window.createDocumentFromFirmware(firmware, maps);
            if (paint)
                QCoreApplication::processEvents();

            state.PauseTiming();
            delete area->currentSubWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
    }
    CredentialStore::setCurrent(nullptr);
}

void BM_OpenDocumentWithSavedMaps(benchmark::State& state)
{
    openDocuments(state, false);
}

void BM_OpenDocumentWithSavedMapsAndPaint(benchmark::State& state)
{
    openDocuments(state, true);
}

} // namespace

BENCHMARK(BM_OpenDocumentWithSavedMaps)
    ->Args({64, 0})
    ->Args({64, 10000})
    ->Args({8192, 0})
    ->Args({8192, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocumentWithSavedMapsAndPaint)
    ->Args({64, 0})
    ->Args({64, 10000})
    ->Args({8192, 0})
    ->Args({8192, 10000})
    ->Unit(benchmark::kMillisecond);

namespace {

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs `body` with a shown main window and its document area.
template <typename Body>
void withShownWindow(Body body)
{
    NoCredentials store;
    CredentialStore::setCurrent(&store);
    {
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
        body(window, window.findChild<QMdiArea*>(QStringLiteral("mdiArea")));
    }
    CredentialStore::setCurrent(nullptr);
}

// Opens an image as a maximised document of a shown window and paints its
// Text page, then shows and paints its 2D page.
void openWithBothPagesPainted(MainWindow& window, QMdiArea* area, Firmware* firmware, QObject* paintWatcher = nullptr)
{
    window.createDocumentFromFirmware(firmware, {});
    if (paintWatcher) {
        window.activeHexViewer()->table()->viewport()->installEventFilter(paintWatcher);
        window.activeHex2DView()->installEventFilter(paintWatcher);
    }
    area->currentSubWindow()->showMaximized();
    QCoreApplication::processEvents();
    window.activeDocumentWidget()->findChild<QPushButton*>(QStringLiteral("document2DButton"))->click();
    QCoreApplication::processEvents();
}

// Opening the real EDC16 image (9 MB from its Intel HEX) as a document in a
// shown window: the Text page painted, then the 2D page shown and painted.
// Argument 0: the image already read; 1: reading the HEX file included.
void BM_OpenRealImageBothPagesPainted(benchmark::State& state)
{
    const QString path = edc16HexPath();
    Firmware source;
    if (path.isEmpty() || !source.load(path.toStdString())) {
        state.SkipWithError("EDC16 HEX file not found in the real test data");
        return;
    }
    const bool withRead = state.range(0) != 0;
    withShownWindow([&](MainWindow& window, QMdiArea* area) {
        PaintCounter counter;
        for (auto _ : state) {
            auto* firmware = new Firmware;
            if (withRead) {
                firmware->load(path.toStdString());
            } else {
                state.PauseTiming();
                *firmware = source;
                state.ResumeTiming();
            }
            openWithBothPagesPainted(window, area, firmware, &counter);

            state.PauseTiming();
            delete area->currentSubWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
        // Both pages painted in every round.
        state.counters["paintsPerOpen"] = double(counter.paints) / double(state.iterations());
        state.counters["imageBytes"] = double(source.size());
    });
}

// Heap in use, mapped blocks included.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// The memory an open 8 MiB document holds beyond the empty editor: heap in
// use after the document was opened and both pages were painted, against
// the heap before its image was made; then after one edit (the current
// bytes part from the originals) and after the document was closed again
// (nothing left behind). Reported as counters, in MB and in images; the
// resident memory (pages touched) beside it.
void BM_OpenDocumentMemory(benchmark::State& state)
{
    constexpr int imageSize = 8 * 1024 * 1024;
    const std::vector<std::uint8_t> bytes = variedImage(imageSize);
    withShownWindow([&](MainWindow& window, QMdiArea* area) {
        double open = 0;
        double edited = 0;
        double closed = 0;
        double openResident = 0;
        double editedResident = 0;
        for (auto _ : state) {
            const double before = heapInUse();
            const double residentBefore = residentBytes();
            auto* firmware = new Firmware;
            firmware->setData(bytes);
            firmware->setFilePath("bench.bin");
            openWithBothPagesPainted(window, area, firmware);
            open = heapInUse() - before;
            openResident = residentBytes() - residentBefore;

            window.activeHexViewer()->model()->applyEdit(imageSize / 2, QByteArray("\x12\x34", 2));
            QCoreApplication::processEvents();
            edited = heapInUse() - before;
            editedResident = residentBytes() - residentBefore;

            delete area->currentSubWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            closed = heapInUse() - before;
        }
        constexpr double mb = 1024.0 * 1024.0;
        state.counters["openMB"] = open / mb;
        state.counters["openImages"] = open / imageSize;
        state.counters["editedMB"] = edited / mb;
        state.counters["editedImages"] = edited / imageSize;
        state.counters["closedMB"] = closed / mb;
        state.counters["openResidentMB"] = openResident / mb;
        state.counters["editedResidentMB"] = editedResident / mb;
    });
}

} // namespace

BENCHMARK(BM_OpenRealImageBothPagesPainted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocumentMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
