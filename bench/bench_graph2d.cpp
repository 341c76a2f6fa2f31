// Repaints of the 2D view on an 8 MB image: at fit zoom (the blink timer
// repaints twice a second), after an edit, and with the whole image in view.
#include "views/Hex2DView.h"

#include <QImage>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int ImageSize = 8 * 1024 * 1024;
const QSize ViewSize(1400, 800);

// Calibration-like tables, code-like noise and 0xFF fill in turn.
QByteArray sampleImage()
{
    QByteArray bytes(ImageSize, Qt::Uninitialized);
    QRandomGenerator rng(12345);
    for (int i = 0; i < ImageSize; ++i) {
        switch ((i / 98304) % 5) {
        case 0:
        case 3:
            bytes[i] = char(rng.bounded(256));
            break;
        case 1:
            bytes[i] = char(0x30 + ((i / 2) % 40) * 3 + (i % 2) * 5);
            break;
        case 2:
            bytes[i] = char(0x80 + int(60 * std::sin(i / 300.0)));
            break;
        default:
            bytes[i] = char(0xFF);
            break;
        }
    }
    return bytes;
}

void prepare(Hex2DView& view, const QByteArray& bytes)
{
    view.resize(ViewSize);
    view.setData(bytes);
    view.setZoomXFactor(1.0);
    view.setZoomY(2.0);
    view.setElementSize(2);
    view.setRowWidth(16);
    MapDefinition map;
    map.mapOffset = 0x40000;
    map.rows = 16;
    map.columns = 16;
    map.xAxisOffset = 0x3FFC0;
    map.yAxisOffset = 0x3FFE0;
    view.addOrReplaceSavedMap(map);
    view.centerOnOffset(0x40000);
    view.setSelection(0x40000, 0x401FF);
}

void BM_Graph2DFirstPaint(benchmark::State& state)
{
    const QByteArray bytes = sampleImage();
    QImage image(ViewSize, QImage::Format_RGB32);
    for (auto _ : state) {
        Hex2DView view;
        prepare(view, bytes);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Graph2DFirstPaint)->Unit(benchmark::kMillisecond);

void BM_Graph2DFitZoomRepaint(benchmark::State& state)
{
    const QByteArray bytes = sampleImage();
    Hex2DView view;
    prepare(view, bytes);
    QImage image(ViewSize, QImage::Format_RGB32);
    view.render(&image);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Graph2DFitZoomRepaint)->Unit(benchmark::kMillisecond);

// One edited word, as the main window hands the whole buffer back after an edit.
void BM_Graph2DEditAndRepaint(benchmark::State& state)
{
    QByteArray buffer = sampleImage();
    Hex2DView view;
    prepare(view, buffer);
    QImage image(ViewSize, QImage::Format_RGB32);
    view.render(&image);
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The hex model's copy of the buffer detaches on its edit; not the view's cost.
        const int offset = 0x40000 + 2 * (k++ % 256);
        buffer[offset] = char(buffer[offset] + 1);
        state.ResumeTiming();
        view.setCurrentData(buffer);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Graph2DEditAndRepaint)->Unit(benchmark::kMillisecond);

// The whole image in view: the decimated curve over four million elements.
void BM_Graph2DWholeImageRepaint(benchmark::State& state)
{
    const QByteArray bytes = sampleImage();
    Hex2DView view;
    prepare(view, bytes);
    view.setZoomX(1.0);
    QImage image(ViewSize, QImage::Format_RGB32);
    view.render(&image);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Graph2DWholeImageRepaint)->Unit(benchmark::kMillisecond);

} // namespace
