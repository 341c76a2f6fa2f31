// A word edit of the 2D view over a whole 8 MB image: "+1" on every 16-bit
// word, composed and sent as one edit, as the context menu runs it.
#include "views/Hex2DView.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace {

constexpr int ImageSize = 8 * 1024 * 1024;

QByteArray image()
{
    QByteArray bytes(ImageSize, Qt::Uninitialized);
    for (int i = 0; i < ImageSize; ++i)
        bytes[i] = char((i * 7) ^ (i >> 9));
    return bytes;
}

void BM_WordIncrementWholeImage(benchmark::State& state)
{
    Hex2DView view;
    view.setData(image());
    view.setSelection(0, ImageSize - 1);
    qint64 sent = 0;
    QObject::connect(&view, &Hex2DView::dataEditRequested,
                     [&sent](int, const QByteArray& bytes) { sent += bytes.size(); });
    for (auto _ : state)
        view.incrementSelection();
    benchmark::DoNotOptimize(sent);
    state.SetBytesProcessed(state.iterations() * qint64(ImageSize));
}

} // namespace

BENCHMARK(BM_WordIncrementWholeImage)->Unit(benchmark::kMillisecond);
