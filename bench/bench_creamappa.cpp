// "Crea mappa" on a large image: the axis search in front of a selected map
// (with and without a header to find) and the reading of its values; and the
// whole command on the 2D view of a document, up to its map window shown and
// painted in the document area.
#include "views/AxisDetection.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 ImageSize = 8 * 1024 * 1024;

// An 8 MB image with a side x side map at its middle; with `header` a
// layout-A axis header right before it.
QByteArray imageWithMap(int side, bool header, qint64* mapStart)
{
    QByteArray bytes(ImageSize, Qt::Uninitialized);
    for (qint64 i = 0; i < ImageSize; ++i)
        bytes[i] = char((i * 7) ^ (i >> 9));
    qint64 p = ImageSize / 2;
    auto put = [&](int value) {
        bytes[p] = char(value & 0xFF);
        bytes[p + 1] = char(value >> 8);
        p += 2;
    };
    if (header) {
        put(side);
        put(side);
        for (int i = 0; i < 2 * side; ++i)
            put(100 + 10 * (i % side));
    }
    *mapStart = p;
    return bytes;
}

void BM_AxisDetection(benchmark::State& state)
{
    const int side = int(state.range(0));
    qint64 start = 0;
    const QByteArray bytes = imageWithMap(side, state.range(1) != 0, &start);
    for (auto _ : state) {
        const AxisDetection::Result result = AxisDetection::detect(bytes, start, side, side, true);
        benchmark::DoNotOptimize(result);
        const QList<quint16> values = AxisDetection::readWords(bytes, start, qint64(side) * side, true);
        benchmark::DoNotOptimize(values.constData());
    }
}

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void BM_CreaMappaWindowShown(benchmark::State& state)
{
    const int side = int(state.range(0));
    qint64 start = 0;
    const QByteArray bytes = imageWithMap(side, state.range(1) != 0, &start);

    // A document of the document area, its 2D view holding the image, the map selected.
    QMdiArea area;
    area.resize(1400, 860);
    auto* document = new QWidget;
    auto* layout = new QVBoxLayout(document);
    auto* view = new Hex2DView(document);
    layout->addWidget(view);
    area.addSubWindow(document)->show();
    area.show();
    view->setData(bytes);
    view->setRowWidth(side);
    view->setSelection(int(start), int(start + 2 * qint64(side) * side - 1));
    QCoreApplication::processEvents();

    PaintCounter counter;
    qint64 windows = 0;
    for (auto _ : state) {
        view->createMapFromSelection();
        QMdiSubWindow* sub = area.activeSubWindow();
        auto* window = sub ? qobject_cast<MapWindow*>(sub->widget()) : nullptr;
        if (window) {
            ++windows;
            window->table()->viewport()->installEventFilter(&counter);
        }
        QCoreApplication::processEvents();

        state.PauseTiming();
        if (window) {
            delete sub;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            area.setActiveSubWindow(area.subWindowList().value(0));
        }
        state.ResumeTiming();
    }
    state.counters["windows"] = double(windows);
    state.counters["tablePaints"] = double(counter.paints);
}

} // namespace

// Arguments: side of the map, header present.
BENCHMARK(BM_AxisDetection)->Args({16, 1})->Args({16, 0})->Args({1024, 1})->Args({1024, 0});
BENCHMARK(BM_CreaMappaWindowShown)->Args({16, 1})->Args({256, 1})->Args({256, 0})->Unit(benchmark::kMillisecond);
