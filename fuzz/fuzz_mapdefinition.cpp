// The JSON form of a map definition, read from any JSON text.
//
// Promises checked: reading never fails and starts from the defaults (the
// import source is 0); an axis has as many values as its array has elements;
// a whole number within the 32-bit range is taken as it is; the written form
// holds the 50 stored members; what is written reads back equal, as an object
// and through its JSON text.

#include "firmware/MapDefinition.h"
#include "fuzz/FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(FuzzSupport::bytes(data, size));
    const QJsonObject object = document.object(); // empty for anything but an object

    const MapDefinition map = MapDefinition::fromJson(object);
    FUZZ_CHECK(map.importSource == 0);
    for (const char* key : {"xAxis", "yAxis"}) {
        const QJsonValue axis = object.value(QLatin1String(key));
        const QList<quint16>& values = key[0] == 'x' ? map.xAxis : map.yAxis;
        FUZZ_CHECK(values.size() == (axis.isArray() ? axis.toArray().size() : 0));
    }
    const QJsonValue rows = object.value(QLatin1String("rows"));
    if (rows.isDouble()) {
        const double d = rows.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0)
            FUZZ_CHECK(map.rows == int(d));
        else
            FUZZ_CHECK(map.rows == 0);
    }
    const QJsonValue mapOffset = object.value(QLatin1String("mapOffset"));
    if (!mapOffset.isDouble())
        FUZZ_CHECK(map.mapOffset == -1);

    const QJsonObject written = map.toJson();
    FUZZ_CHECK(written.size() == 50);
    FUZZ_CHECK(!written.contains(QLatin1String("importSource")));
    FUZZ_CHECK(MapDefinition::fromJson(written).toJson() == written);

    // Through the text a map pack or a project keeps.
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    const QJsonDocument reread = QJsonDocument::fromJson(text);
    FUZZ_CHECK(reread.isObject());
    FUZZ_CHECK(MapDefinition::fromJson(reread.object()).toJson() == written);
    return 0;
}
