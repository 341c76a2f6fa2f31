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

// What a map window does to a member: its properties dialog and its axis
// commands change the `Edited` ones, which a document takes from the window;
// the rest (geometry, header, the axes' data organisation, the COMPU_METHODs,
// the limits) stay as the document holds them.
enum MemberUse { Kept, Edited };

// Calls f(key, pointer to member, use) for each of the 50 stored members, in
// their order.
template <typename F>
void forEachStoredMember(F&& f)
{
    f("name", &MapDefinition::name, Edited);
    f("description", &MapDefinition::description, Edited);
    f("comment", &MapDefinition::comment, Edited);
    f("characteristicType", &MapDefinition::characteristicType, Kept);
    f("recordLayout", &MapDefinition::recordLayout, Kept);
    f("zColumnMajor", &MapDefinition::zColumnMajor, Kept);
    f("rows", &MapDefinition::rows, Kept);
    f("columns", &MapDefinition::columns, Kept);
    f("mapOffset", &MapDefinition::mapOffset, Kept);
    f("xAxisOffset", &MapDefinition::xAxisOffset, Edited);
    f("yAxisOffset", &MapDefinition::yAxisOffset, Edited);
    f("headerOffset", &MapDefinition::headerOffset, Kept);
    f("xAxis", &MapDefinition::xAxis, Edited);
    f("yAxis", &MapDefinition::yAxis, Edited);
    f("dataType", &MapDefinition::dataType, Edited);
    f("xDataType", &MapDefinition::xDataType, Kept);
    f("yDataType", &MapDefinition::yDataType, Kept);
    f("xAxisSource", &MapDefinition::xAxisSource, Edited);
    f("yAxisSource", &MapDefinition::yAxisSource, Edited);
    f("littleEndian", &MapDefinition::littleEndian, Edited);
    f("xLittleEndian", &MapDefinition::xLittleEndian, Kept);
    f("yLittleEndian", &MapDefinition::yLittleEndian, Kept);
    f("zElementSize", &MapDefinition::zElementSize, Edited);
    f("xElementSize", &MapDefinition::xElementSize, Kept);
    f("yElementSize", &MapDefinition::yElementSize, Kept);
    f("factor", &MapDefinition::factor, Edited);
    f("offset", &MapDefinition::offset, Edited);
    f("decimals", &MapDefinition::decimals, Edited);
    f("unit", &MapDefinition::unit, Edited);
    f("compuMethod", &MapDefinition::compuMethod, Kept);
    f("xAxisName", &MapDefinition::xAxisName, Edited);
    f("xAxisDescription", &MapDefinition::xAxisDescription, Kept);
    f("xUnit", &MapDefinition::xUnit, Edited);
    f("xCompuMethod", &MapDefinition::xCompuMethod, Kept);
    f("xFactor", &MapDefinition::xFactor, Edited);
    f("xOffsetFactor", &MapDefinition::xOffsetFactor, Edited);
    f("xDecimals", &MapDefinition::xDecimals, Edited);
    f("yAxisName", &MapDefinition::yAxisName, Edited);
    f("yAxisDescription", &MapDefinition::yAxisDescription, Kept);
    f("yUnit", &MapDefinition::yUnit, Edited);
    f("yCompuMethod", &MapDefinition::yCompuMethod, Kept);
    f("yFactor", &MapDefinition::yFactor, Edited);
    f("yOffsetFactor", &MapDefinition::yOffsetFactor, Edited);
    f("yDecimals", &MapDefinition::yDecimals, Edited);
    f("minimum", &MapDefinition::minimum, Kept);
    f("maximum", &MapDefinition::maximum, Kept);
    f("xMinimum", &MapDefinition::xMinimum, Kept);
    f("xMaximum", &MapDefinition::xMaximum, Kept);
    f("yMinimum", &MapDefinition::yMinimum, Kept);
    f("yMaximum", &MapDefinition::yMaximum, Kept);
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
    forEachStoredMember([this, &o](const char* key, auto member, MemberUse) {
        o.insert(QLatin1String(key), toJsonValue(this->*member));
    });
    return o;
}

MapDefinition MapDefinition::fromJson(const QJsonObject& o)
{
    MapDefinition d;
    forEachStoredMember([&d, &o](const char* key, auto member, MemberUse) {
        readMember(o.value(QLatin1String(key)), d.*member);
    });
    return d;
}

bool MapDefinition::takeEdits(const MapDefinition& before, const MapDefinition& after)
{
    bool changed = false;
    forEachStoredMember([&](const char*, auto member, MemberUse use) {
        if (use != Edited || after.*member == before.*member || this->*member == after.*member)
            return;
        this->*member = after.*member;
        changed = true;
    });
    return changed;
}
