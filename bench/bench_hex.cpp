// The hex table on an 8 MB image: cell texts and per-cell queries of one
// screen, edits, and (with the viewer) painting, scrolling and select-all.
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int ImageSize = 8 * 1024 * 1024;
constexpr int SavedMapCount = 10000;
constexpr int ScreenRows = 40;

QByteArray variedImage(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator rng(seed);
    for (int i = 0; i < size; i += 4) {
        const quint32 v = rng.generate();
        for (int k = 0; k < 4 && i + k < size; ++k)
            bytes[i + k] = char(v >> (8 * k));
    }
    return bytes;
}

// Saved maps as an A2L import gives them: spread over the image, each with
// axes and a header next to its values.
void addSavedMaps(HexModel& model, int count)
{
    const int stride = ImageSize / count;
    for (int i = 0; i < count; ++i) {
        HexModel::SavedMapRegion r;
        const int base = i * stride;
        r.headerStart = base;
        r.headerEnd = base + 3;
        r.xStart = base + 4;
        r.xEnd = base + 4 + 31;
        r.yStart = base + 36;
        r.yEnd = base + 36 + 15;
        r.zStart = base + 52;
        r.zEnd = base + 52 + 16 * 8 * 2 - 1;
        model.addSavedMap(r);
    }
}

enum Mode { Hex8, Dec8, Hex16, Dec16, Hex32, Dec32, Float32, FloatHex, Percent, Original };

void applyMode(HexModel& model, Mode mode)
{
    switch (mode) {
    case Hex8: break;
    case Dec8: model.setDecimalMode(true); break;
    case Hex16: model.setDataWidth(1); break;
    case Dec16: model.setDataWidth(1); model.setDecimalMode(true); break;
    case Hex32: model.setDataWidth(2); break;
    case Dec32: model.setDataWidth(2); model.setDecimalMode(true); break;
    case Float32: model.setDataWidth(2); model.setFloat32(true); model.setDecimalMode(true); break;
    case FloatHex: model.setDataWidth(2); model.setFloat32(true); break;
    case Percent: model.setDataWidth(1); model.setPercentMode(true); break;
    case Original: model.setShowOriginal(true); break;
    }
}

struct Fixture
{
    HexModel model;
    Fixture(Mode mode)
    {
        model.loadData(variedImage(ImageSize, 1));
        // Every byte differs from the original (a compare of two images).
        model.setCurrentData(variedImage(ImageSize, 2));
        addSavedMaps(model, SavedMapCount);
        applyMode(model, mode);
        model.setSelection(ImageSize / 3, ImageSize / 3 + 4096);
        model.setActiveMapOffset(model.savedMaps().at(SavedMapCount - 1).zStart);
    }
};

// data() for a 40 x 8 screen of value cells plus its address and text cells,
// at the top, in the middle and at the end of the image.
void BM_HexModelScreenTexts(benchmark::State& state, Mode mode)
{
    Fixture f(mode);
    HexModel& m = f.model;
    const int rows = m.rowCount();
    const int columns = m.columnCount();
    const int tops[] = {0, rows / 2, rows - ScreenRows};
    int which = 0;
    for (auto _ : state) {
        const int top = tops[which++ % 3];
        for (int r = top; r < top + ScreenRows; ++r) {
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(m.data(m.index(r, c)));
        }
    }
    state.SetItemsProcessed(state.iterations() * ScreenRows * columns);
}
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, hex8, Hex8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, dec8, Dec8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, hex16, Hex16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, dec16, Dec16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, hex32, Hex32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, dec32, Dec32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, float32, Float32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, float32hex, FloatHex)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, percent16, Percent)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenTexts, original, Original)->Unit(benchmark::kMicrosecond);

// What the delegate asks per value cell of the same screen: modified mark,
// comparison, saved map, active frame, selection.
void BM_HexModelScreenCellQueries(benchmark::State& state, Mode mode)
{
    Fixture f(mode);
    HexModel& m = f.model;
    const int rows = m.rowCount();
    const int columns = m.columnsPerRow();
    const int size = m.bytesPerValue();
    // The last saved map's screen, so every cell meets maps.
    const int mapRow = m.cellIndexForOffset(m.savedMaps().at(SavedMapCount - 1).headerStart).row();
    const int tops[] = {0, rows / 2, std::min(mapRow, rows - ScreenRows)};
    int which = 0;
    for (auto _ : state) {
        const int top = tops[which++ % 3];
        for (int r = top; r < top + ScreenRows; ++r) {
            for (int c = 1; c <= columns; ++c) {
                const int off = m.offsetForIndex(m.index(r, c));
                benchmark::DoNotOptimize(m.isModified(off, size));
                benchmark::DoNotOptimize(m.compareWithOriginal(off, size));
                benchmark::DoNotOptimize(m.overlapsSavedMap(off, size));
                benchmark::DoNotOptimize(m.savedMapAt(off, size));
                benchmark::DoNotOptimize(m.savedMapEdgesAt(off, size).inMap);
                benchmark::DoNotOptimize(m.isSelected(off, size));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * ScreenRows * columns);
}
BENCHMARK_CAPTURE(BM_HexModelScreenCellQueries, hex8, Hex8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenCellQueries, hex16, Hex16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HexModelScreenCellQueries, dec32, Dec32)->Unit(benchmark::kMicrosecond);

// One typed-size edit with its dataModified, the receiver keeping the buffer
// (as the main window and the 2D view do).
void BM_HexModelEdit(benchmark::State& state)
{
    Fixture f(Hex8);
    HexModel& m = f.model;
    QByteArray received;
    QObject::connect(&m, &HexModel::dataModified, [&received](const QByteArray& data) { received = data; });
    int offset = 0;
    const QByteArray bytes = QByteArray::fromHex("1234");
    for (auto _ : state) {
        m.applyEdit(offset, bytes);
        offset = (offset + 4099) % (ImageSize - 2);
    }
    benchmark::DoNotOptimize(received.size());
}
BENCHMARK(BM_HexModelEdit)->Unit(benchmark::kMicrosecond);

// 10,000 saved maps given to the model, then the first lookup (index build).
void BM_HexModelAddSavedMaps(benchmark::State& state)
{
    for (auto _ : state) {
        HexModel m;
        m.loadData(QByteArray(ImageSize, '\0'));
        addSavedMaps(m, SavedMapCount);
        benchmark::DoNotOptimize(m.savedMapAt(ImageSize / 2, 1));
    }
}
BENCHMARK(BM_HexModelAddSavedMaps)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The viewer on an 8 MB image with 10,000 saved maps.

std::unique_ptr<HexViewer> openViewer(const QByteArray& image)
{
    auto viewer = std::make_unique<HexViewer>();
    viewer->resize(1000, 840);
    viewer->show();
    viewer->loadData(image);
    addSavedMaps(*viewer->model(), SavedMapCount);
    // The table lays out its rows and scroll bars in the event loop.
    QCoreApplication::processEvents();
    return viewer;
}

// Opening: the viewer is built, takes the bytes and the maps, and paints once.
void BM_HexViewerOpen(benchmark::State& state)
{
    const QByteArray image = variedImage(ImageSize, 3);
    for (auto _ : state) {
        auto viewer = openViewer(image);
        benchmark::DoNotOptimize(viewer->grab().cacheKey());
    }
}
BENCHMARK(BM_HexViewerOpen)->Unit(benchmark::kMillisecond);

// One painted screen (table and scroll bar) at a position in the middle.
void BM_HexViewerPaintScreen(benchmark::State& state)
{
    auto viewer = openViewer(variedImage(ImageSize, 3));
    viewer->model()->setDataWidth(state.range(0));
    QScrollBar* bar = viewer->table()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(viewer->grab().cacheKey());
}
BENCHMARK(BM_HexViewerPaintScreen)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Scrolling from top to bottom in 100 steps, painting the table at each one.
void BM_HexViewerScrollTopToBottom(benchmark::State& state)
{
    auto viewer = openViewer(variedImage(ImageSize, 3));
    QScrollBar* bar = viewer->table()->verticalScrollBar();
    QWidget* viewport = viewer->table()->viewport();
    for (auto _ : state) {
        for (int step = 0; step <= 100; ++step) {
            bar->setValue(int(qint64(bar->maximum()) * step / 100));
            benchmark::DoNotOptimize(viewport->grab().cacheKey());
        }
    }
}
BENCHMARK(BM_HexViewerScrollTopToBottom)->Unit(benchmark::kMillisecond);

// The scroll bar with its byte strip.
void BM_HexViewerByteStrip(benchmark::State& state)
{
    auto viewer = openViewer(variedImage(ImageSize, 3));
    QScrollBar* bar = viewer->table()->verticalScrollBar();
    for (auto _ : state)
        benchmark::DoNotOptimize(bar->grab().cacheKey());
    state.counters["stripRows"] = bar->isVisible() ? bar->height() : 0;
}
BENCHMARK(BM_HexViewerByteStrip)->Unit(benchmark::kMicrosecond);

// Select all, then copy the selection as hexadecimal text (what "Copy" does).
void BM_HexViewerSelectAllCopy(benchmark::State& state)
{
    auto viewer = openViewer(variedImage(ImageSize, 3));
    for (auto _ : state) {
        viewer->model()->setSelection(-1, -1);
        viewer->model()->setSelection(0, ImageSize - 1);
        const QString text = QString::fromLatin1(viewer->selectedBytes().toHex(' '));
        benchmark::DoNotOptimize(text.size());
        benchmark::DoNotOptimize(viewer->table()->viewport()->grab().cacheKey());
    }
}
BENCHMARK(BM_HexViewerSelectAllCopy)->Unit(benchmark::kMillisecond);

// Select all, then a value command ("+1", or percent) with its dataModified
// taken by a receiver, and the repaint.
void BM_HexViewerSelectAllCommand(benchmark::State& state)
{
    auto viewer = openViewer(variedImage(ImageSize, 3));
    HexModel* model = viewer->model();
    model->setDataWidth(state.range(0));
    QByteArray received;
    QObject::connect(model, &HexModel::dataModified, [&received](const QByteArray& data) { received = data; });
    for (auto _ : state) {
        model->setSelection(-1, -1);
        model->setSelection(0, ImageSize - 1);
        viewer->incrementSelection();
        benchmark::DoNotOptimize(viewer->table()->viewport()->grab().cacheKey());
    }
    benchmark::DoNotOptimize(received.size());
}
BENCHMARK(BM_HexViewerSelectAllCommand)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
