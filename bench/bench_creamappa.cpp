// "Crea mappa" on a large image: the axis search in front of a selected map
// (with and without a header to find) and the reading of its values.
#include "views/AxisDetection.h"

#include <QByteArray>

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

} // namespace

// Arguments: side of the map, header present.
BENCHMARK(BM_AxisDetection)->Args({16, 1})->Args({16, 0})->Args({1024, 1})->Args({1024, 0});
