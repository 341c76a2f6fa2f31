// The WinOLS project reader, on any file.
//
// The first input byte chooses the file: 0 takes the rest of the input as it
// is; any other value appends 64 KiB of firmware-like bytes, so that a small
// input can carry a header naming a firmware of 64 KiB (the length-prefixed
// size text "10000") and records pointing into it.
//
// Promises checked: a refused file carries only its reason; a project whose
// firmware was not found carries no maps; the firmware is the end of the
// file; the byte order is known unless no manufacturer or record told it;
// every map comes from WinOLS (import source 2), has rows and columns
// from 1 up, its values inside the firmware (the element size 1, 2 or 4), and
// each axis it reads from the image starts inside the firmware.

#include "fuzz/FuzzSupport.h"
#include "importers/OLSParser.h"

namespace {

QByteArray firmwareTail()
{
    QByteArray tail(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < tail.size(); ++i)
        tail[i] = char((i * 7 + (i >> 8)) & 0xFF);
    return tail;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    QByteArray file = FuzzSupport::bytes(data + 1, size - 1);
    if (data[0] != 0) {
        static const QByteArray tail = firmwareTail();
        file += tail;
    }
    const QString path = FuzzSupport::writeScratch(QStringLiteral("progetto.ols"), file);

    const OLSParser::Result result = OLSParser::parse(path);
    if (!result.isWinOls) {
        FUZZ_CHECK(!result.error.isEmpty());
        FUZZ_CHECK(result.firmware.isEmpty() && result.maps.isEmpty() && result.manufacturer.isEmpty());
        return 0;
    }
    if (result.firmware.isEmpty()) {
        FUZZ_CHECK(!result.error.isEmpty() && result.maps.isEmpty());
        return 0;
    }
    FUZZ_CHECK(file.endsWith(result.firmware));
    FUZZ_CHECK(result.projectName == QLatin1String("progetto"));
    FUZZ_CHECK(result.manufacturer.isEmpty() || result.manufacturer == QLatin1String("Bosch")
               || result.manufacturer == QLatin1String("Marelli"));
    // A byte order is known from the manufacturer or from the records the
    // wide scan found; only the scan, when it added maps, may turn a Marelli
    // project's high-byte-first order around.
    FUZZ_CHECK(result.byteOrderKnown || (result.littleEndian && result.manufacturer.isEmpty()));
    FUZZ_CHECK(result.manufacturer != QLatin1String("Marelli") || !result.littleEndian || !result.maps.isEmpty());
    const qint64 firmwareSize = result.firmware.size();
    for (const MapDefinition& map : result.maps) {
        FUZZ_CHECK(map.importSource == 2);
        FUZZ_CHECK(map.rows >= 1 && map.columns >= 1);
        FUZZ_CHECK(map.zElementSize == 1 || map.zElementSize == 2 || map.zElementSize == 4);
        FUZZ_CHECK(map.mapOffset >= 0);
        FUZZ_CHECK(qint64(map.mapOffset) + qint64(map.rows) * map.columns * map.zElementSize <= firmwareSize);
        FUZZ_CHECK(map.xAxisOffset == -1 || (map.xAxisOffset >= 0 && map.xAxisOffset < firmwareSize));
        FUZZ_CHECK(map.yAxisOffset == -1 || (map.yAxisOffset >= 0 && map.yAxisOffset < firmwareSize));
        FUZZ_CHECK(map.headerOffset == -1);
        FUZZ_CHECK(map.xAxisSource == 1 && map.yAxisSource == 1);
    }
    return 0;
}
