// Documents of the main window: opening an image with 10,000 saved maps, as
// an A2L import will, with and without the first paint of the window. The
// first argument is the image size in KiB (8 MiB, or 64 KiB to show the cost
// of the maps alone), the second the number of maps.
#include "firmware/Firmware.h"
#include "firmware/MapDefinition.h"
#include "mainwindow/MainWindow.h"
#include "bench/NoCredentials.h"
#include "online/CredentialStore.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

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
