// Map window plots of large maps: repaints with everything selected, band
// selections, and repaints with every value changed.
#include "views/MapPlotCanvas.h"
#include "views/MapWindow.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The plot canvas of a map window at its opening size (900 x 600), and a large one.
const QSize defaultCanvas(880, 540);
const QSize largeCanvas(1200, 800);

QSize canvasOf(const benchmark::State& state)
{
    return state.range(1) ? largeCanvas : defaultCanvas;
}

// A side x side map of 16-bit values; originals equal to the values, or all
// different when `changed`. Smooth values rise gently across rows and columns
// as calibration maps do; jagged ones jump from cell to cell.
std::unique_ptr<MapWindow> bigWindow(int side, const QSize& canvas, bool changed = false, bool jagged = false)
{
    QByteArray bytes;
    QList<quint16> originals;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const quint16 value = jagged ? quint16(1000 + (r * 37 + c * 11) % 500 + (r * c) % 97)
                                         : quint16(1000 + 4 * r + 3 * c + (r * c) / 64);
            bytes.append(char(value & 0xFF));
            bytes.append(char(value >> 8));
            originals.append(changed ? quint16(value + ((r + c) % 2 ? 5 : -5)) : value);
        }
    }
    MapDefinition definition;
    definition.name = QStringLiteral("Mappa grande");
    definition.rows = side;
    definition.columns = side;
    definition.mapOffset = 0;
    auto window = std::make_unique<MapWindow>(side, side, QList<quint16>(), QList<quint16>(), QList<quint16>(),
                                              originals, bytes, 0, -1, -1, -1, nullptr, definition.name,
                                              &definition);
    window->chartCanvas()->resize(canvas);
    window->surfaceCanvas()->resize(canvas);
    return window;
}

enum class Selection { None, All, LeftHalf };

void select(MapWindow& window, Selection selection, const QSize& canvas)
{
    if (selection == Selection::All)
        window.onChartRectSelected(QRect(QPoint(0, 0), canvas), Qt::NoModifier);
    else if (selection == Selection::LeftHalf)
        window.onChartRectSelected(QRect(QPoint(0, 0), QPoint(canvas.width() / 2, canvas.height())),
                                   Qt::NoModifier);
}

void paintLoop(benchmark::State& state, MapWindow& window, bool surface, const QSize& canvas)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (surface)
            window.paintSurface(painter, image.rect());
        else
            window.paintChart(painter, image.rect());
    }
    state.counters["ranges"] = double(window.table()->selectionModel()->selection().size());
}

// Arguments: map side, canvas (0 opening size, 1 large).
void BM_MapChartRepaintAllSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    select(*window, Selection::All, canvas);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintAllSelected)
    ->Args({128, 0})->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMillisecond);

void BM_MapChartRepaintNothingSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintNothingSelected)->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMillisecond);

// A band over the left half: whole rows plus a ragged edge, several ranges.
void BM_MapChartRepaintHalfSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    select(*window, Selection::LeftHalf, canvas);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintHalfSelected)->Args({256, 0})->Unit(benchmark::kMillisecond);

// Values that jump from cell to cell: long curve segments everywhere.
void BM_MapChartRepaintJaggedAllSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas, false, true);
    select(*window, Selection::All, canvas);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintJaggedAllSelected)->Args({256, 0})->Unit(benchmark::kMillisecond);

// Every value differs from its original: a change mark for every neighbouring pair.
void BM_MapChartRepaintAllChanged(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas, true);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintAllChanged)->Args({256, 0})->Unit(benchmark::kMillisecond);

void BM_MapSurfaceRepaintAllSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    select(*window, Selection::All, canvas);
    paintLoop(state, *window, true, canvas);
}
BENCHMARK(BM_MapSurfaceRepaintAllSelected)
    ->Args({64, 0})->Args({128, 0})->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMillisecond);

void BM_MapSurfaceRepaintNothingSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    paintLoop(state, *window, true, canvas);
}
BENCHMARK(BM_MapSurfaceRepaintNothingSelected)->Args({256, 0})->Unit(benchmark::kMillisecond);

// The band selections themselves (hit test and table selection), everything selected.
void BM_MapChartBandSelectAll(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    for (auto _ : state) {
        window->table()->clearSelection();
        select(*window, Selection::All, canvas);
    }
}
BENCHMARK(BM_MapChartBandSelectAll)->Args({256, 0})->Unit(benchmark::kMillisecond);

void BM_MapSurfaceBandSelectAll(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    for (auto _ : state) {
        window->table()->clearSelection();
        window->onSurfaceRectSelected(QRect(QPoint(0, 0), canvas), Qt::NoModifier);
    }
}
BENCHMARK(BM_MapSurfaceBandSelectAll)->Args({256, 0})->Unit(benchmark::kMillisecond);

// A whole canvas repainted through its widget (paint event included).
void renderLoop(benchmark::State& state, bool surface, Selection selection)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    select(*window, selection, canvas);
    MapPlotCanvas* widget = surface ? window->surfaceCanvas() : window->chartCanvas();
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        widget->render(&image);
}

void BM_MapChartCanvasRenderAllSelected(benchmark::State& state)
{
    renderLoop(state, false, Selection::All);
}
BENCHMARK(BM_MapChartCanvasRenderAllSelected)->Args({256, 0})->Unit(benchmark::kMillisecond);

void BM_MapChartCanvasRenderNothingSelected(benchmark::State& state)
{
    renderLoop(state, false, Selection::None);
}
BENCHMARK(BM_MapChartCanvasRenderNothingSelected)->Args({256, 0})->Unit(benchmark::kMillisecond);

void BM_MapSurfaceCanvasRenderAllSelected(benchmark::State& state)
{
    renderLoop(state, true, Selection::All);
}
BENCHMARK(BM_MapSurfaceCanvasRenderAllSelected)->Args({256, 0})->Unit(benchmark::kMillisecond);

} // namespace
