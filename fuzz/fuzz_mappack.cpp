// The map-pack reader, on any file.
//
// Promises checked: a failed read says why in one of the reader's own
// messages and leaves the pack empty (only an unsupported version keeps the
// version read); a read pack has format 1, a size from 0 up and one map per
// object of its map array; a pack written with the maps read, for some bytes,
// reads back with the same maps and matches exactly those bytes; the ranges
// the hex table and the 2D graph highlight for the maps read lie inside the
// image they are shown on (or are absent).

#include "firmware/HexModel.h"
#include "fuzz/FuzzSupport.h"
#include "importers/MapPack.h"
#include "views/Hex2DView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <utility>

namespace {

bool sameMaps(const QList<MapDefinition>& a, const QList<MapDefinition>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].toJson() != b[i].toJson())
            return false;
    }
    return true;
}

// An inclusive range inside an image of `size` bytes, or absent (-1, -1).
bool insideOrAbsent(int start, int end, qint64 size)
{
    return (start == -1 && end == -1) || (start >= 0 && start <= end && end < size);
}

// The highlighted ranges of a map shown on an image of `size` bytes.
void checkRegions(const MapDefinition& map, qint64 size)
{
    const HexModel::SavedMapRegion table = HexModel::regionForMapPack(map, size);
    FUZZ_CHECK(table.zStart == map.mapOffset);
    FUZZ_CHECK(table.zEnd == -1 || (table.zStart >= 0 && table.zStart <= table.zEnd && table.zEnd < size));
    FUZZ_CHECK(insideOrAbsent(table.xStart, table.xEnd, size));
    FUZZ_CHECK(insideOrAbsent(table.yStart, table.yEnd, size));
    FUZZ_CHECK(table.headerStart == -1 && table.headerEnd == -1);

    // The graph marks a range only where it does not end before it starts.
    const Hex2DView::SavedMapRegion graph = Hex2DView::regionFromDefinition(map, size);
    FUZZ_CHECK(graph.zStart == map.mapOffset);
    for (const auto& [start, end] : {std::pair(graph.zStart, graph.zEnd), std::pair(graph.xStart, graph.xEnd),
                                     std::pair(graph.yStart, graph.yEnd)}) {
        if (start >= 0 && end >= start)
            FUZZ_CHECK(end < size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QString path = FuzzSupport::writeScratch(QStringLiteral("maps.mpk"), input);

    MapPack pack;
    pack.firmwareSize = 7; // whatever was there before is not kept
    const bool read = readMapPack(path, &pack);
    if (!read) {
        static const QStringList messages = {
            QStringLiteral("Impossibile aprire il pacchetto mappe."),
            QStringLiteral("Pacchetto mappe non valido o danneggiato."),
            QStringLiteral("Formato pacchetto mappe non valido."),
            QStringLiteral("Il file non è un pacchetto mappe Torvane."),
            QStringLiteral("Versione del pacchetto mappe non supportata."),
        };
        FUZZ_CHECK(messages.contains(pack.error));
        FUZZ_CHECK(pack.maps.isEmpty() && pack.firmwareSize == 0 && pack.firmwareSha256.isEmpty());
        FUZZ_CHECK(pack.formatVersion == 0 || pack.error == messages[4]);
        return 0;
    }
    FUZZ_CHECK(pack.error.isEmpty());
    FUZZ_CHECK(pack.formatVersion == 1);
    FUZZ_CHECK(pack.firmwareSize >= 0);
    const QJsonArray array = QJsonDocument::fromJson(input).object().value(QLatin1String("maps")).toArray();
    qsizetype objects = 0;
    for (const QJsonValue& element : array)
        objects += element.isObject() ? 1 : 0;
    FUZZ_CHECK(pack.maps.size() == objects);
    for (const MapDefinition& map : pack.maps) {
        FUZZ_CHECK(map.importSource == 0);
        checkRegions(map, qMax<qint64>(input.size(), 1));
    }

    // The maps go out again with the input as their firmware and come back the same.
    const QString again = FuzzSupport::scratchFolder() + QStringLiteral("/again.mpk");
    QString error;
    FUZZ_CHECK(writeMapPack(again, pack.maps, input, &error));
    MapPack reread;
    FUZZ_CHECK(readMapPack(again, &reread));
    FUZZ_CHECK(sameMaps(reread.maps, pack.maps));
    FUZZ_CHECK(reread.firmwareSize == input.size());
    FUZZ_CHECK(reread.firmwareSha256.size() == 32);
    FUZZ_CHECK(mapPackMatchesFirmware(reread, input));
    QByteArray other = input + 'x';
    FUZZ_CHECK(!mapPackMatchesFirmware(reread, other));
    if (!input.isEmpty()) {
        other = input;
        other[0] = char(other[0] ^ 1);
        FUZZ_CHECK(!mapPackMatchesFirmware(reread, other));
    }
    return 0;
}
