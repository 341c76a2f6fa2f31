#include "firmware/MapDefinition.h"

#include <QJsonDocument>
#include <QMetaType>
#include <QtTest>

namespace {

MapDefinition fullyFilled()
{
    MapDefinition d;
    d.importSource = 2;
    d.name = QStringLiteral("Coppia massima");
    d.description = QStringLiteral("desc àè");
    d.comment = QStringLiteral("nota");
    d.characteristicType = QStringLiteral("MAP");
    d.recordLayout = QStringLiteral("Kf_Xs16_Ys16_Ws16");
    d.zColumnMajor = true;
    d.rows = 12;
    d.columns = 16;
    d.mapOffset = 0x1234;
    d.xAxisOffset = 0x1000;
    d.yAxisOffset = 0x1020;
    d.headerOffset = 0x0FFC;
    d.xAxis = {0, 1, 65535};
    d.yAxis = {7};
    d.dataType = 2;
    d.xDataType = 0;
    d.yDataType = 3;
    d.xAxisSource = 0;
    d.yAxisSource = 0;
    d.littleEndian = false;
    d.xLittleEndian = false;
    d.yLittleEndian = false;
    d.zElementSize = 4;
    d.xElementSize = 1;
    d.yElementSize = 4;
    d.factor = 0.01;
    d.offset = -40.5;
    d.decimals = 2;
    d.unit = QStringLiteral("Nm");
    d.compuMethod = QStringLiteral("CM_TQ");
    d.xAxisName = QStringLiteral("rpm");
    d.xAxisDescription = QStringLiteral("giri");
    d.xUnit = QStringLiteral("1/min");
    d.xCompuMethod = QStringLiteral("CM_N");
    d.xFactor = 0.25;
    d.xOffsetFactor = 3;
    d.xDecimals = 1;
    d.yAxisName = QStringLiteral("load");
    d.yAxisDescription = QStringLiteral("carico");
    d.yUnit = QStringLiteral("%");
    d.yCompuMethod = QStringLiteral("CM_L");
    d.yFactor = 0.5;
    d.yOffsetFactor = -1;
    d.yDecimals = 3;
    d.minimum = -10;
    d.maximum = 500;
    d.xMinimum = 1;
    d.xMaximum = 2;
    d.yMinimum = 3;
    d.yMaximum = 4;
    return d;
}

void compareAll(const MapDefinition& a, const MapDefinition& b)
{
    QCOMPARE(a.toJson(), b.toJson());
}

// The stored member `key` of `d` set to another value of its kind.
MapDefinition withMemberChanged(const MapDefinition& d, const QString& key)
{
    QJsonObject o = d.toJson();
    const QJsonValue value = o.value(key);
    if (value.isString()) {
        o.insert(key, value.toString() + QStringLiteral(" cambiato"));
    } else if (value.isBool()) {
        o.insert(key, !value.toBool());
    } else if (value.isArray()) {
        QJsonArray array = value.toArray();
        array.append(42);
        o.insert(key, array);
    } else {
        o.insert(key, value.toDouble() + 3);
    }
    MapDefinition changed = MapDefinition::fromJson(o);
    changed.importSource = d.importSource;
    return changed;
}

// The members a map window edits (its properties dialog, its axis commands).
const QStringList windowEdited = {
    "name", "description", "comment", "unit", "factor", "offset", "decimals",
    "dataType", "zElementSize", "littleEndian",
    "xAxisName", "xUnit", "xFactor", "xOffsetFactor", "xDecimals", "xAxisOffset", "xAxisSource", "xAxis",
    "yAxisName", "yUnit", "yFactor", "yOffsetFactor", "yDecimals", "yAxisOffset", "yAxisSource", "yAxis"};

} // namespace

class TestMapDefinition : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void emptyObjectReadsDefaults();
    void roundTrip();
    void fiftyKeys();
    void mistypedMembers_data();
    void mistypedMembers();
    void axisValues();
    void copiesAreIndependent();
    void registeredMetaType();
    void editsTakeOnlyTheMembersAWindowEdits_data();
    void editsTakeOnlyTheMembersAWindowEdits();
    void editsLeaveWhatDidNotChange();
};

void TestMapDefinition::defaults()
{
    const MapDefinition d;
    QCOMPARE(d.importSource, 0);
    QCOMPARE(d.mapOffset, -1);
    QCOMPARE(d.xAxisOffset, -1);
    QCOMPARE(d.yAxisOffset, -1);
    QCOMPARE(d.headerOffset, -1);
    QCOMPARE(d.dataType, 1);
    QCOMPARE(d.xDataType, 1);
    QCOMPARE(d.yDataType, 1);
    QCOMPARE(d.xAxisSource, 1);
    QCOMPARE(d.yAxisSource, 1);
    QVERIFY(d.littleEndian && d.xLittleEndian && d.yLittleEndian);
    QCOMPARE(d.zElementSize, 2);
    QCOMPARE(d.xElementSize, 2);
    QCOMPARE(d.yElementSize, 2);
    QCOMPARE(d.factor, 1.0);
    QCOMPARE(d.xFactor, 1.0);
    QCOMPARE(d.yFactor, 1.0);
    QCOMPARE(d.rows, 0);
    QCOMPARE(d.columns, 0);
    QVERIFY(!d.zColumnMajor);
    QVERIFY(d.name.isEmpty() && d.xAxis.isEmpty());
}

void TestMapDefinition::emptyObjectReadsDefaults()
{
    compareAll(MapDefinition::fromJson(QJsonObject()), MapDefinition());
    QCOMPARE(MapDefinition::fromJson(QJsonObject()).mapOffset, -1);
}

void TestMapDefinition::roundTrip()
{
    const MapDefinition original = fullyFilled();
    const QByteArray text = QJsonDocument(original.toJson()).toJson(QJsonDocument::Compact);
    const MapDefinition back = MapDefinition::fromJson(QJsonDocument::fromJson(text).object());
    QCOMPARE(back.importSource, 0);
    compareAll(back, original);
    QCOMPARE(back.name, original.name);
    QCOMPARE(back.xAxis, original.xAxis);
    QCOMPARE(back.offset, -40.5);
    QCOMPARE(back.zColumnMajor, true);
    QCOMPARE(back.headerOffset, 0x0FFC);
}

void TestMapDefinition::fiftyKeys()
{
    const QJsonObject o = fullyFilled().toJson();
    QCOMPARE(o.size(), 50);
    QVERIFY(!o.contains(QLatin1String("importSource")));
    QCOMPARE(o.value(QLatin1String("rows")).toVariant().typeId(), QMetaType::LongLong); // whole number
    QCOMPARE(o.value(QLatin1String("xAxis")).toArray().size(), 3);
    QCOMPARE(o.value(QLatin1String("littleEndian")).type(), QJsonValue::Bool);
}

void TestMapDefinition::mistypedMembers_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("rows string") << R"({"rows":"12"})" << "rows" << "0";
    QTest::newRow("rows fraction") << R"({"rows":3.5})" << "rows" << "0";
    QTest::newRow("rows 3.0") << R"({"rows":3.0})" << "rows" << "3";
    QTest::newRow("rows above int") << R"({"rows":3000000000})" << "rows" << "0";
    QTest::newRow("offset missing") << R"({})" << "mapOffset" << "-1";
    QTest::newRow("offset null") << R"({"mapOffset":null})" << "mapOffset" << "-1";
    QTest::newRow("endian number") << R"({"littleEndian":0})" << "littleEndian" << "true";
    QTest::newRow("endian false") << R"({"littleEndian":false})" << "littleEndian" << "false";
    QTest::newRow("factor string") << R"({"factor":"2"})" << "factor" << "1";
    QTest::newRow("factor number") << R"({"factor":0.5})" << "factor" << "0.5";
    QTest::newRow("name number") << R"({"name":5})" << "name" << "";
    QTest::newRow("axis not array") << R"({"xAxis":5})" << "xAxis" << "";
}

void TestMapDefinition::mistypedMembers()
{
    QFETCH(QString, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const MapDefinition d = MapDefinition::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
    const QJsonValue v = d.toJson().value(field);
    QString actual;
    if (v.isBool())
        actual = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else if (v.isDouble())
        actual = QString::number(v.toDouble());
    else if (v.isArray())
        actual = QString();
    else
        actual = v.toString();
    QCOMPARE(actual, expected);
}

void TestMapDefinition::axisValues()
{
    const QJsonArray array = QJsonDocument::fromJson(R"([1, 2.5, "x", 65536, -1, 70000, true])").array();
    QCOMPARE(axisValuesFromJson(array), (QList<quint16>{1, 0, 0, 0, 65535, 4464, 0}));
    const MapDefinition d =
        MapDefinition::fromJson(QJsonDocument::fromJson(R"({"rows":1,"yAxis":[1,2,3]})").object());
    QCOMPARE(d.yAxis.size(), 3); // as many entries as the array, whatever rows says
}

void TestMapDefinition::copiesAreIndependent()
{
    MapDefinition a = fullyFilled();
    MapDefinition b = a;
    b.name = QStringLiteral("altro");
    b.xAxis.append(9);
    QCOMPARE(a.name, QStringLiteral("Coppia massima"));
    QCOMPARE(a.xAxis.size(), 3);
    QCOMPARE(b.importSource, 2);
}

void TestMapDefinition::registeredMetaType()
{
    const QMetaType type = QMetaType::fromName("MapDefinition");
    QVERIFY(type.isValid());
    QCOMPARE(type, QMetaType::fromType<MapDefinition>());
    const QVariant v = QVariant::fromValue(fullyFilled());
    QCOMPARE(v.value<MapDefinition>().name, QStringLiteral("Coppia massima"));
}

void TestMapDefinition::editsTakeOnlyTheMembersAWindowEdits_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("edited");
    const QStringList keys = fullyFilled().toJson().keys();
    QCOMPARE(keys.size(), 50);
    for (const QString& key : keys)
        QTest::newRow(qPrintable(key)) << key << windowEdited.contains(key);
}

void TestMapDefinition::editsTakeOnlyTheMembersAWindowEdits()
{
    QFETCH(QString, key);
    QFETCH(bool, edited);
    // A window's copy of the map changes in one member, while the map itself
    // has gone on elsewhere (every member differs from the window's copy).
    const MapDefinition before = fullyFilled();
    const MapDefinition after = withMemberChanged(before, key);
    QVERIFY(after.toJson().value(key) != before.toJson().value(key));
    MapDefinition map;
    for (const QString& other : before.toJson().keys())
        map = withMemberChanged(map, other);
    map.importSource = 1;
    const MapDefinition now = map;

    QCOMPARE(map.takeEdits(before, after), edited);
    const QJsonObject taken = map.toJson();
    for (const QString& other : taken.keys()) {
        const QJsonValue expected = other == key && edited ? after.toJson().value(other) : now.toJson().value(other);
        QVERIFY2(taken.value(other) == expected, qPrintable(other));
    }
    QCOMPARE(map.importSource, 1);
}

void TestMapDefinition::editsLeaveWhatDidNotChange()
{
    // The window changed nothing: the map stays as it is now.
    const MapDefinition copy = fullyFilled();
    MapDefinition map = withMemberChanged(withMemberChanged(copy, QStringLiteral("name")), QStringLiteral("factor"));
    const MapDefinition now = map;
    QVERIFY(!map.takeEdits(copy, copy));
    compareAll(map, now);

    // The window's change is what the map already holds: nothing changes.
    MapDefinition renamed = copy;
    renamed.name = now.name;
    QVERIFY(!map.takeEdits(copy, renamed));
    compareAll(map, now);

    // Several members at once, the later value of each.
    MapDefinition after = copy;
    after.factor = 0.75;
    after.description = QStringLiteral("mappa anticipo");
    after.xAxisOffset = 8;
    after.xAxis = {1, 2, 3};
    QVERIFY(map.takeEdits(copy, after));
    QCOMPARE(map.factor, 0.75);
    QCOMPARE(map.description, QStringLiteral("mappa anticipo"));
    QCOMPARE(map.xAxisOffset, 8);
    QCOMPARE(map.xAxis, (QList<quint16>{1, 2, 3}));
    QCOMPARE(map.name, now.name);
    QCOMPARE(map.yAxis, now.yAxis);
}

QTEST_GUILESS_MAIN(TestMapDefinition)
#include "tst_mapdefinition.moc"
