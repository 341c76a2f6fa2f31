// Map window plots of large maps: repaints with everything selected, band
// selections, and repaints with every value changed.
#include "views/MapPlotCanvas.h"
#include "views/MapWindow.h"
#include "views/PlotPainting.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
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

// One repaint as the canvas makes it: the picture prepared here, painted by a
// thread of Qt's global pool while this one waits.
void paintLoop(benchmark::State& state, MapWindow& window, bool surface, const QSize& canvas)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const PlotDrawing drawing = surface ? window.surfaceDrawing(image.rect()) : window.chartDrawing(image.rect());
        paintPlotImage(image, drawing);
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
    ->Args({128, 0})->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapChartRepaintNothingSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintNothingSelected)->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// A band over the left half: whole rows plus a ragged edge, several ranges.
void BM_MapChartRepaintHalfSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    select(*window, Selection::LeftHalf, canvas);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintHalfSelected)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// Values that jump from cell to cell: long curve segments everywhere.
void BM_MapChartRepaintJaggedAllSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas, false, true);
    select(*window, Selection::All, canvas);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintJaggedAllSelected)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// Every value differs from its original: a change mark for every neighbouring pair.
void BM_MapChartRepaintAllChanged(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas, true);
    paintLoop(state, *window, false, canvas);
}
BENCHMARK(BM_MapChartRepaintAllChanged)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapSurfaceRepaintAllSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    select(*window, Selection::All, canvas);
    paintLoop(state, *window, true, canvas);
}
BENCHMARK(BM_MapSurfaceRepaintAllSelected)
    ->Args({64, 0})->Args({128, 0})->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapSurfaceRepaintNothingSelected(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    paintLoop(state, *window, true, canvas);
}
BENCHMARK(BM_MapSurfaceRepaintNothingSelected)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_MapChartBandSelectAll)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapSurfaceBandSelectAll(benchmark::State& state)
{
    const QSize canvas = canvasOf(state);
    const auto window = bigWindow(int(state.range(0)), canvas);
    for (auto _ : state) {
        window->table()->clearSelection();
        window->onSurfaceRectSelected(QRect(QPoint(0, 0), canvas), Qt::NoModifier);
    }
}
BENCHMARK(BM_MapSurfaceBandSelectAll)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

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

// What a map of the benchmarks below holds: a smooth calibration map, the
// code bytes of a real engine image read as 16-bit words (the MSS54 dump
// from 0x20000, as "Crea selezione..." and "Crea mappa" give it), or random words.
enum class Values { Smooth = 0, Code = 1, Random = 2 };

// The bytes of a side x side map of 16-bit words; empty when the real dump is absent.
QByteArray mapBytes(int side, Values values)
{
    const qsizetype size = qsizetype(side) * side * 2;
    QByteArray bytes;
    if (values == Values::Code) {
        const QDir dumps(QDir(QStringLiteral(TORVANE_REALDATA_DIR)).filePath(QStringLiteral("bmw_mss54_full_dumps")));
        const QStringList names = dumps.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
        QFile dump(names.isEmpty() ? QString() : dumps.filePath(names.first()));
        if (!dump.open(QIODevice::ReadOnly) || !dump.seek(0x20000))
            return QByteArray();
        bytes = dump.read(size);
        return bytes.size() == size ? bytes : QByteArray();
    }
    QRandomGenerator random(54);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const quint16 value = values == Values::Random ? quint16(random.generate())
                                                            : quint16(1000 + 4 * r + 3 * c + (r * c) / 64);
            bytes.append(char(value & 0xFF));
            bytes.append(char(value >> 8));
        }
    }
    return bytes;
}

// The surface or chart of a side x side map of such values, repainted
// through its canvas at the window's first size, as the user waits for it.
// Arguments: map side, values (Values).
void renderValues(benchmark::State& state, bool surface)
{
    const int side = int(state.range(0));
    const QByteArray bytes = mapBytes(side, Values(state.range(1)));
    if (bytes.isEmpty()) {
        state.SkipWithError("the real MSS54 dump is absent");
        return;
    }
    QList<quint16> values;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        values.append(quint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    MapDefinition definition;
    definition.name = QStringLiteral("Mappa");
    definition.rows = side;
    definition.columns = side;
    definition.mapOffset = 0;
    MapWindow window(side, side, QList<quint16>(), QList<quint16>(), QList<quint16>(), values, bytes, 0, -1, -1,
                     -1, nullptr, definition.name, &definition);
    MapPlotCanvas* widget = surface ? window.surfaceCanvas() : window.chartCanvas();
    widget->resize(defaultCanvas);
    QImage image(defaultCanvas, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        widget->render(&image);
}

void BM_MapSurfaceCanvasRenderValues(benchmark::State& state)
{
    renderValues(state, true);
}
BENCHMARK(BM_MapSurfaceCanvasRenderValues)
    ->Args({32, 1})->Args({64, 1})->Args({128, 1})->Args({256, 1})
    ->Args({32, 2})->Args({64, 2})->Args({128, 2})->Args({256, 2})
    ->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapChartCanvasRenderValues(benchmark::State& state)
{
    renderValues(state, false);
}
BENCHMARK(BM_MapChartCanvasRenderValues)
    ->Args({256, 0})->Args({256, 1})->Args({256, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapChartCanvasRenderAllSelected(benchmark::State& state)
{
    renderLoop(state, false, Selection::All);
}
BENCHMARK(BM_MapChartCanvasRenderAllSelected)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapChartCanvasRenderNothingSelected(benchmark::State& state)
{
    renderLoop(state, false, Selection::None);
}
BENCHMARK(BM_MapChartCanvasRenderNothingSelected)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapSurfaceCanvasRenderAllSelected(benchmark::State& state)
{
    renderLoop(state, true, Selection::All);
}
BENCHMARK(BM_MapSurfaceCanvasRenderAllSelected)->Args({256, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
