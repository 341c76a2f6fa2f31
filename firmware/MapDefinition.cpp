#include "firmware/MapDefinition.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Registered once with the meta-type system under its own name, so that it
// travels by value through queued signals and QVariant.
const int mapDefinitionMetaType = qRegisterMetaType<MapDefinition>("MapDefinition");

// A whole number within the signed 32-bit range; anything else gives the fallback.
int readInt(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(d);
}

double readDouble(const QJsonValue& value, double fallback)
{
    return value.isDouble() ? value.toDouble() : fallback;
}

bool readBool(const QJsonValue& value, bool fallback)
{
    return value.isBool() ? value.toBool() : fallback;
}

QString readString(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

QJsonArray axisToJson(const QList<quint16>& axis)
{
    QJsonArray array;
    for (quint16 v : axis)
        array.append(static_cast<int>(v));
    return array;
}

QList<quint16> readAxis(const QJsonValue& value)
{
    return value.isArray() ? axisValuesFromJson(value.toArray()) : QList<quint16>();
}

} // namespace

QList<quint16> axisValuesFromJson(const QJsonArray& array)
{
    QList<quint16> values;
    values.reserve(array.size());
    for (const QJsonValue& element : array)
        values.append(static_cast<quint16>(static_cast<unsigned>(readInt(element, 0)) & 0xFFFFu));
    return values;
}

QJsonObject MapDefinition::toJson() const
{
    Q_UNUSED(mapDefinitionMetaType);
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("description"), description);
    o.insert(QStringLiteral("comment"), comment);
    o.insert(QStringLiteral("characteristicType"), characteristicType);
    o.insert(QStringLiteral("recordLayout"), recordLayout);
    o.insert(QStringLiteral("zColumnMajor"), zColumnMajor);
    o.insert(QStringLiteral("rows"), rows);
    o.insert(QStringLiteral("columns"), columns);
    o.insert(QStringLiteral("mapOffset"), mapOffset);
    o.insert(QStringLiteral("xAxisOffset"), xAxisOffset);
    o.insert(QStringLiteral("yAxisOffset"), yAxisOffset);
    o.insert(QStringLiteral("headerOffset"), headerOffset);
    o.insert(QStringLiteral("xAxis"), axisToJson(xAxis));
    o.insert(QStringLiteral("yAxis"), axisToJson(yAxis));
    o.insert(QStringLiteral("dataType"), dataType);
    o.insert(QStringLiteral("xDataType"), xDataType);
    o.insert(QStringLiteral("yDataType"), yDataType);
    o.insert(QStringLiteral("xAxisSource"), xAxisSource);
    o.insert(QStringLiteral("yAxisSource"), yAxisSource);
    o.insert(QStringLiteral("littleEndian"), littleEndian);
    o.insert(QStringLiteral("xLittleEndian"), xLittleEndian);
    o.insert(QStringLiteral("yLittleEndian"), yLittleEndian);
    o.insert(QStringLiteral("zElementSize"), zElementSize);
    o.insert(QStringLiteral("xElementSize"), xElementSize);
    o.insert(QStringLiteral("yElementSize"), yElementSize);
    o.insert(QStringLiteral("factor"), factor);
    o.insert(QStringLiteral("offset"), offset);
    o.insert(QStringLiteral("decimals"), decimals);
    o.insert(QStringLiteral("unit"), unit);
    o.insert(QStringLiteral("compuMethod"), compuMethod);
    o.insert(QStringLiteral("xAxisName"), xAxisName);
    o.insert(QStringLiteral("xAxisDescription"), xAxisDescription);
    o.insert(QStringLiteral("xUnit"), xUnit);
    o.insert(QStringLiteral("xCompuMethod"), xCompuMethod);
    o.insert(QStringLiteral("xFactor"), xFactor);
    o.insert(QStringLiteral("xOffsetFactor"), xOffsetFactor);
    o.insert(QStringLiteral("xDecimals"), xDecimals);
    o.insert(QStringLiteral("yAxisName"), yAxisName);
    o.insert(QStringLiteral("yAxisDescription"), yAxisDescription);
    o.insert(QStringLiteral("yUnit"), yUnit);
    o.insert(QStringLiteral("yCompuMethod"), yCompuMethod);
    o.insert(QStringLiteral("yFactor"), yFactor);
    o.insert(QStringLiteral("yOffsetFactor"), yOffsetFactor);
    o.insert(QStringLiteral("yDecimals"), yDecimals);
    o.insert(QStringLiteral("minimum"), minimum);
    o.insert(QStringLiteral("maximum"), maximum);
    o.insert(QStringLiteral("xMinimum"), xMinimum);
    o.insert(QStringLiteral("xMaximum"), xMaximum);
    o.insert(QStringLiteral("yMinimum"), yMinimum);
    o.insert(QStringLiteral("yMaximum"), yMaximum);
    return o;
}

MapDefinition MapDefinition::fromJson(const QJsonObject& o)
{
    MapDefinition d;
    const auto v = [&o](const char* key) { return o.value(QLatin1String(key)); };
    d.name = readString(v("name"));
    d.description = readString(v("description"));
    d.comment = readString(v("comment"));
    d.characteristicType = readString(v("characteristicType"));
    d.recordLayout = readString(v("recordLayout"));
    d.zColumnMajor = readBool(v("zColumnMajor"), d.zColumnMajor);
    d.rows = readInt(v("rows"), d.rows);
    d.columns = readInt(v("columns"), d.columns);
    d.mapOffset = readInt(v("mapOffset"), d.mapOffset);
    d.xAxisOffset = readInt(v("xAxisOffset"), d.xAxisOffset);
    d.yAxisOffset = readInt(v("yAxisOffset"), d.yAxisOffset);
    d.headerOffset = readInt(v("headerOffset"), d.headerOffset);
    d.xAxis = readAxis(v("xAxis"));
    d.yAxis = readAxis(v("yAxis"));
    d.dataType = readInt(v("dataType"), d.dataType);
    d.xDataType = readInt(v("xDataType"), d.xDataType);
    d.yDataType = readInt(v("yDataType"), d.yDataType);
    d.xAxisSource = readInt(v("xAxisSource"), d.xAxisSource);
    d.yAxisSource = readInt(v("yAxisSource"), d.yAxisSource);
    d.littleEndian = readBool(v("littleEndian"), d.littleEndian);
    d.xLittleEndian = readBool(v("xLittleEndian"), d.xLittleEndian);
    d.yLittleEndian = readBool(v("yLittleEndian"), d.yLittleEndian);
    d.zElementSize = readInt(v("zElementSize"), d.zElementSize);
    d.xElementSize = readInt(v("xElementSize"), d.xElementSize);
    d.yElementSize = readInt(v("yElementSize"), d.yElementSize);
    d.factor = readDouble(v("factor"), d.factor);
    d.offset = readDouble(v("offset"), d.offset);
    d.decimals = readInt(v("decimals"), d.decimals);
    d.unit = readString(v("unit"));
    d.compuMethod = readString(v("compuMethod"));
    d.xAxisName = readString(v("xAxisName"));
    d.xAxisDescription = readString(v("xAxisDescription"));
    d.xUnit = readString(v("xUnit"));
    d.xCompuMethod = readString(v("xCompuMethod"));
    d.xFactor = readDouble(v("xFactor"), d.xFactor);
    d.xOffsetFactor = readDouble(v("xOffsetFactor"), d.xOffsetFactor);
    d.xDecimals = readInt(v("xDecimals"), d.xDecimals);
    d.yAxisName = readString(v("yAxisName"));
    d.yAxisDescription = readString(v("yAxisDescription"));
    d.yUnit = readString(v("yUnit"));
    d.yCompuMethod = readString(v("yCompuMethod"));
    d.yFactor = readDouble(v("yFactor"), d.yFactor);
    d.yOffsetFactor = readDouble(v("yOffsetFactor"), d.yOffsetFactor);
    d.yDecimals = readInt(v("yDecimals"), d.yDecimals);
    d.minimum = readDouble(v("minimum"), d.minimum);
    d.maximum = readDouble(v("maximum"), d.maximum);
    d.xMinimum = readDouble(v("xMinimum"), d.xMinimum);
    d.xMaximum = readDouble(v("xMaximum"), d.xMaximum);
    d.yMinimum = readDouble(v("yMinimum"), d.yMinimum);
    d.yMaximum = readDouble(v("yMaximum"), d.yMaximum);
    return d;
}
