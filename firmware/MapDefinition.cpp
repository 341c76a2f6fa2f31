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

// Calls f(key, member) for each of the 50 stored members, in their order.
template <typename Definition, typename F>
void forEachStoredMember(Definition& d, F&& f)
{
    f("name", d.name);
    f("description", d.description);
    f("comment", d.comment);
    f("characteristicType", d.characteristicType);
    f("recordLayout", d.recordLayout);
    f("zColumnMajor", d.zColumnMajor);
    f("rows", d.rows);
    f("columns", d.columns);
    f("mapOffset", d.mapOffset);
    f("xAxisOffset", d.xAxisOffset);
    f("yAxisOffset", d.yAxisOffset);
    f("headerOffset", d.headerOffset);
    f("xAxis", d.xAxis);
    f("yAxis", d.yAxis);
    f("dataType", d.dataType);
    f("xDataType", d.xDataType);
    f("yDataType", d.yDataType);
    f("xAxisSource", d.xAxisSource);
    f("yAxisSource", d.yAxisSource);
    f("littleEndian", d.littleEndian);
    f("xLittleEndian", d.xLittleEndian);
    f("yLittleEndian", d.yLittleEndian);
    f("zElementSize", d.zElementSize);
    f("xElementSize", d.xElementSize);
    f("yElementSize", d.yElementSize);
    f("factor", d.factor);
    f("offset", d.offset);
    f("decimals", d.decimals);
    f("unit", d.unit);
    f("compuMethod", d.compuMethod);
    f("xAxisName", d.xAxisName);
    f("xAxisDescription", d.xAxisDescription);
    f("xUnit", d.xUnit);
    f("xCompuMethod", d.xCompuMethod);
    f("xFactor", d.xFactor);
    f("xOffsetFactor", d.xOffsetFactor);
    f("xDecimals", d.xDecimals);
    f("yAxisName", d.yAxisName);
    f("yAxisDescription", d.yAxisDescription);
    f("yUnit", d.yUnit);
    f("yCompuMethod", d.yCompuMethod);
    f("yFactor", d.yFactor);
    f("yOffsetFactor", d.yOffsetFactor);
    f("yDecimals", d.yDecimals);
    f("minimum", d.minimum);
    f("maximum", d.maximum);
    f("xMinimum", d.xMinimum);
    f("xMaximum", d.xMaximum);
    f("yMinimum", d.yMinimum);
    f("yMaximum", d.yMaximum);
}

QJsonValue toJsonValue(const QList<quint16>& axis)
{
    QJsonArray array;
    for (quint16 v : axis)
        array.append(static_cast<int>(v));
    return array;
}

template <typename T>
QJsonValue toJsonValue(const T& member)
{
    return QJsonValue(member);
}

// A member read back: a missing or mistyped value keeps the default (texts
// and axes are empty by default).
void readMember(const QJsonValue& value, int& member)
{
    member = readInt(value, member);
}

void readMember(const QJsonValue& value, double& member)
{
    if (value.isDouble())
        member = value.toDouble();
}

void readMember(const QJsonValue& value, bool& member)
{
    if (value.isBool())
        member = value.toBool();
}

void readMember(const QJsonValue& value, QString& member)
{
    member = value.isString() ? value.toString() : QString();
}

void readMember(const QJsonValue& value, QList<quint16>& member)
{
    member = value.isArray() ? axisValuesFromJson(value.toArray()) : QList<quint16>();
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
    forEachStoredMember(*this, [&o](const char* key, const auto& member) {
        o.insert(QLatin1String(key), toJsonValue(member));
    });
    return o;
}

MapDefinition MapDefinition::fromJson(const QJsonObject& o)
{
    MapDefinition d;
    forEachStoredMember(d, [&o](const char* key, auto& member) { readMember(o.value(QLatin1String(key)), member); });
    return d;
}
