// The A2L / DAMOS reader, on any text.
//
// Promises checked: true exactly when maps were built, with no message, and
// false with a message otherwise; every map comes from the description file
// (import source 1), starts at an offset from 0 up, and each byte range it
// describes (values, axes read from the image, the axis header) has its last
// byte at or below INT_MAX, so that callers may compute those inclusive
// ranges in int. Strings without their closing quote are counted, and the
// lines of the first of them (at most ten) given in ascending order.

#include "fuzz/FuzzSupport.h"
#include "importers/A2LParser.h"

#include <climits>

namespace {

// A range of `count` elements of `elementSize` bytes from `offset` whose
// bytes may be numbered in int: from 0 up, its last byte at or below INT_MAX.
bool fitsInt(qint64 offset, qint64 count, qint64 elementSize)
{
    return offset >= 0 && count >= 0 && offset + count * qMax<qint64>(elementSize, 1) - 1 <= INT_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = FuzzSupport::writeScratch(QStringLiteral("description.a2l"), FuzzSupport::bytes(data, size));
    A2LParser::Result result;
    result.interleavedLeftOut = 3; // what was there before is not kept
    result.unclosedStrings = 5;
    const bool parsed = A2LParser::parse(path, result);
    FUZZ_CHECK(parsed == !result.maps.isEmpty());
    FUZZ_CHECK(parsed == result.error.isEmpty());
    FUZZ_CHECK(result.interleavedLeftOut >= 0);
    FUZZ_CHECK(result.unclosedStringLines.size() == qMin(result.unclosedStrings, 10));
    for (qsizetype i = 0; i < result.unclosedStringLines.size(); ++i)
        FUZZ_CHECK(result.unclosedStringLines.at(i) >= (i == 0 ? 1 : result.unclosedStringLines.at(i - 1)));
    for (const MapDefinition& map : result.maps) {
        FUZZ_CHECK(map.importSource == 1);
        FUZZ_CHECK(map.rows >= 0 && map.columns >= 0);
        FUZZ_CHECK(fitsInt(map.mapOffset, qint64(map.rows) * map.columns, map.zElementSize));
        if (map.xAxisOffset >= 0 && map.xAxisSource == 1)
            FUZZ_CHECK(fitsInt(map.xAxisOffset, map.columns, map.xElementSize));
        if (map.yAxisOffset >= 0 && map.yAxisSource == 1)
            FUZZ_CHECK(fitsInt(map.yAxisOffset, map.rows, map.yElementSize));
        if (map.headerOffset >= 0)
            FUZZ_CHECK(fitsInt(map.headerOffset, 2, map.zElementSize));
        FUZZ_CHECK(map.characteristicType == QLatin1String("VALUE") || map.characteristicType == QLatin1String("CURVE")
                   || map.characteristicType == QLatin1String("MAP"));
    }
    return 0;
}
