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

// What a map window does to a member. Its properties dialog and its axis
// commands make choices, which a document takes from the window; the `Kept`
// members (geometry, header, the axes' data organisation, the COMPU_METHODs,
// the limits) stay as the document holds them. Most choices set one member
// (`Own`); "Organizzazione dati" sets the data type, element size and byte
// order of the values together (`Organisation`); an axis's source and its
// address (typed, or taken from the hex cursor) set both together (`XAxis`,
// `YAxis`), and the axis values are what the window reads with them
// (`XAxisValues`, `YAxisValues`).
enum MemberUse { Kept, Own, Organisation, XAxis, XAxisValues, YAxis, YAxisValues };

// The choice an axis's values go with: the source and the address they were read with.
MemberUse choiceOf(MemberUse use)
{
    return use == XAxisValues ? XAxis : use == YAxisValues ? YAxis : use;
}

bool readByChoice(MemberUse use)
{
    return use == XAxisValues || use == YAxisValues;
}

// Calls f(key, pointer to member, use) for each of the 50 stored members, in
// their order.
template <typename F>
void forEachStoredMember(F&& f)
{
    f("name", &MapDefinition::name, Own);
    f("description", &MapDefinition::description, Own);
    f("comment", &MapDefinition::comment, Own);
    f("characteristicType", &MapDefinition::characteristicType, Kept);
    f("recordLayout", &MapDefinition::recordLayout, Kept);
    f("zColumnMajor", &MapDefinition::zColumnMajor, Kept);
    f("rows", &MapDefinition::rows, Kept);
    f("columns", &MapDefinition::columns, Kept);
    f("mapOffset", &MapDefinition::mapOffset, Kept);
    f("xAxisOffset", &MapDefinition::xAxisOffset, XAxis);
    f("yAxisOffset", &MapDefinition::yAxisOffset, YAxis);
    f("headerOffset", &MapDefinition::headerOffset, Kept);
    f("xAxis", &MapDefinition::xAxis, XAxisValues);
    f("yAxis", &MapDefinition::yAxis, YAxisValues);
    f("dataType", &MapDefinition::dataType, Organisation);
    f("xDataType", &MapDefinition::xDataType, Kept);
    f("yDataType", &MapDefinition::yDataType, Kept);
    f("xAxisSource", &MapDefinition::xAxisSource, XAxis);
    f("yAxisSource", &MapDefinition::yAxisSource, YAxis);
    f("littleEndian", &MapDefinition::littleEndian, Organisation);
    f("xLittleEndian", &MapDefinition::xLittleEndian, Kept);
    f("yLittleEndian", &MapDefinition::yLittleEndian, Kept);
    f("zElementSize", &MapDefinition::zElementSize, Organisation);
    f("xElementSize", &MapDefinition::xElementSize, Kept);
    f("yElementSize", &MapDefinition::yElementSize, Kept);
    f("factor", &MapDefinition::factor, Own);
    f("offset", &MapDefinition::offset, Own);
    f("decimals", &MapDefinition::decimals, Own);
    f("unit", &MapDefinition::unit, Own);
    f("compuMethod", &MapDefinition::compuMethod, Kept);
    f("xAxisName", &MapDefinition::xAxisName, Own);
    f("xAxisDescription", &MapDefinition::xAxisDescription, Kept);
    f("xUnit", &MapDefinition::xUnit, Own);
    f("xCompuMethod", &MapDefinition::xCompuMethod, Kept);
    f("xFactor", &MapDefinition::xFactor, Own);
    f("xOffsetFactor", &MapDefinition::xOffsetFactor, Own);
    f("xDecimals", &MapDefinition::xDecimals, Own);
    f("yAxisName", &MapDefinition::yAxisName, Own);
    f("yAxisDescription", &MapDefinition::yAxisDescription, Kept);
    f("yUnit", &MapDefinition::yUnit, Own);
    f("yCompuMethod", &MapDefinition::yCompuMethod, Kept);
    f("yFactor", &MapDefinition::yFactor, Own);
    f("yOffsetFactor", &MapDefinition::yOffsetFactor, Own);
    f("yDecimals", &MapDefinition::yDecimals, Own);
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
    // A choice of several members counts as made when any member it sets
    // changed, and is then taken whole. The values of an axis go with its
    // choice; alone (read again where the window reads the axis) only onto
    // a map that reads the axis there too.
    unsigned made = 0;
    unsigned heldOtherwise = 0;
    forEachStoredMember([&](const char*, auto member, MemberUse use) {
        if (readByChoice(use))
            return;
        if (after.*member != before.*member)
            made |= 1u << use;
        if (this->*member != after.*member)
            heldOtherwise |= 1u << use;
    });
    bool changed = false;
    forEachStoredMember([&](const char*, auto member, MemberUse use) {
        const unsigned choice = 1u << choiceOf(use);
        const bool edited = after.*member != before.*member;
        bool taken = false;
        if (use == Own)
            taken = edited;
        else if (readByChoice(use))
            taken = (made & choice) || (edited && !(heldOtherwise & choice));
        else if (use != Kept)
            taken = made & choice;
        if (!taken || this->*member == after.*member)
            return;
        this->*member = after.*member;
        changed = true;
    });
    return changed;
}
