/*
 * Tests MapDefinition: its defaults, its JSON form and how fromJson falls back on missing or
 * mistyped members, its axis value conversion, its copy and meta-type behaviour, and how takeEdits
 * merges a window's edits into a map that may have changed since the window opened. The
 * anonymous-namespace helpers build a fully set definition, change one member through its JSON
 * form, and list the window choices whose members takeEdits takes as a group. Most comparisons go
 * through toJson, so they cover every stored member but never importSource, which toJson does not
 * write.
 */
#include "firmware/MapDefinition.h"

#include <QJsonDocument>
#include <QMetaType>
#include <QtTest>

namespace {

// Members get values away from the defaults checked in defaults(), e.g. dataType 2 against 1 and
// littleEndian false against true, so a member dropped back to its default shows up. importSource
// 2 shows whether it survives a copy (it does) or a round trip (it does not).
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
    // X covers both ends of quint16; Y has one entry while rows is 12, since axis lengths are not
    // tied to rows or columns.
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
    // Comparing the JSON forms checks all stored members at once; on a mismatch QCOMPARE records
    // the failure and returns from this helper only, so the calling test goes on.
    QCOMPARE(a.toJson(), b.toJson());
}

// The stored member `key` of `d` set to another value of its kind.
MapDefinition withMemberChanged(const MapDefinition& d, const QString& key)
{
    // Working on the JSON form lets one helper change any member by its JSON type alone.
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
    // fromJson leaves importSource at 0 because it is not in the JSON; copying it back keeps the
    // change to the one key.
    changed.importSource = d.importSource;
    return changed;
}

// The choices a map window makes (its properties dialog, its axis commands),
// each with the stored members it sets: most set one member; "Organizzazione
// dati" sets the values' data type, element size and byte order; an axis's
// source and address set both, with the axis values read there.
const QList<QStringList> windowChoices = {
    {"name"}, {"description"}, {"comment"}, {"unit"}, {"factor"}, {"offset"}, {"decimals"},
    {"dataType", "zElementSize", "littleEndian"},
    {"xAxisName"}, {"xUnit"}, {"xFactor"}, {"xOffsetFactor"}, {"xDecimals"}, {"xAxisSource", "xAxisOffset", "xAxis"},
    {"yAxisName"}, {"yUnit"}, {"yFactor"}, {"yOffsetFactor"}, {"yDecimals"}, {"yAxisSource", "yAxisOffset", "yAxis"}};

// The members of the choice that sets `key`; none for a member no window edits.
QStringList choiceOf(const QString& key)
{
    // Each key appears in at most one choice, so the order of the search does not change the
    // result.
    for (const QStringList& choice : windowChoices) {
        if (choice.contains(key))
            return choice;
    }
    // E.g. "rows", "xDataType" or "compuMethod": an empty result means takeEdits is expected to
    // ignore a change to that member.
    return {};
}

// A map's values organisation as a window's "Organizzazione dati" stores it.
MapDefinition organised(MapDefinition d, int dataType, int elementSize, bool littleEndian)
{
    d.dataType = dataType;
    d.zElementSize = elementSize;
    d.littleEndian = littleEndian;
    return d;
}

// A map's X axis as a window stores it: numbered (source 0) or read from the
// image at `address` (source 1), with the values shown.
MapDefinition withXAxis(MapDefinition d, int source, int address, const QList<quint16>& values)
{
    d.xAxisSource = source;
    d.xAxisOffset = address;
    d.xAxis = values;
    return d;
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the test
// of the same name.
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
    void laterChoiceIsTakenWhole_data();
    void laterChoiceIsTakenWhole();
};

void TestMapDefinition::defaults()
{
    const MapDefinition d;
    QCOMPARE(d.importSource, 0);
    // Offsets default to -1 rather than 0, and defaults() pins each fallback that fromJson must
    // reproduce.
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
    // An empty object must yield exactly the defaults, so each missing member falls back as in
    // defaults(); mapOffset is checked on its own because its default is -1, not 0.
    compareAll(MapDefinition::fromJson(QJsonObject()), MapDefinition());
    QCOMPARE(MapDefinition::fromJson(QJsonObject()).mapOffset, -1);
}

void TestMapDefinition::roundTrip()
{
    const MapDefinition original = fullyFilled();
    // Going through compact text also exercises QJsonDocument's number parsing, so -40.5 and
    // 0x0FFC must come back exact.
    const QByteArray text = QJsonDocument(original.toJson()).toJson(QJsonDocument::Compact);
    const MapDefinition back = MapDefinition::fromJson(QJsonDocument::fromJson(text).object());
    // importSource is not written, so it returns as 0 while everything else matches.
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
    // Fifty stored members are written and importSource is not among them.
    QCOMPARE(o.size(), 50);
    QVERIFY(!o.contains(QLatin1String("importSource")));
    QCOMPARE(o.value(QLatin1String("rows")).toVariant().typeId(), QMetaType::LongLong); // whole number
    QCOMPARE(o.value(QLatin1String("xAxis")).toArray().size(), 3);
    QCOMPARE(o.value(QLatin1String("littleEndian")).type(), QJsonValue::Bool);
}

void TestMapDefinition::mistypedMembers_data()
{
    // Each row gives a JSON text, the member to read back, and its expected value as text.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("rows string") << R"({"rows":"12"})" << "rows" << "0";
    // A fraction, a string or a number beyond int gives rows its default 0, while 3.0 is whole and
    // reads as 3.
    QTest::newRow("rows fraction") << R"({"rows":3.5})" << "rows" << "0";
    QTest::newRow("rows 3.0") << R"({"rows":3.0})" << "rows" << "3";
    QTest::newRow("rows above int") << R"({"rows":3000000000})" << "rows" << "0";
    QTest::newRow("offset missing") << R"({})" << "mapOffset" << "-1";
    QTest::newRow("offset null") << R"({"mapOffset":null})" << "mapOffset" << "-1";
    // A number is not taken as a bool: 0 leaves the default true rather than becoming false.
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
    // The member is read back through toJson so that every type can be compared as text below.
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
    // Integers wrap modulo 65536 (-1 to 65535, 65536 to 0, 70000 − 65536 = 4464), while 2.5, "x"
    // and true each become 0.
    QCOMPARE(axisValuesFromJson(array), (QList<quint16>{1, 0, 0, 0, 65535, 4464, 0}));
    const MapDefinition d =
        MapDefinition::fromJson(QJsonDocument::fromJson(R"({"rows":1,"yAxis":[1,2,3]})").object());
    QCOMPARE(d.yAxis.size(), 3); // as many entries as the array, whatever rows says
}

void TestMapDefinition::copiesAreIndependent()
{
    // MapDefinition copies by value: b's new name and extra axis entry leave a untouched, and
    // importSource is copied even though JSON drops it.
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
    // QTest::addColumn<MapDefinition> and QFETCH in laterChoiceIsTakenWhole need the type known to
    // QMetaType by this name.
    const QMetaType type = QMetaType::fromName("MapDefinition");
    QVERIFY(type.isValid());
    QCOMPARE(type, QMetaType::fromType<MapDefinition>());
    const QVariant v = QVariant::fromValue(fullyFilled());
    QCOMPARE(v.value<MapDefinition>().name, QStringLiteral("Coppia massima"));
}

void TestMapDefinition::editsTakeOnlyTheMembersAWindowEdits_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("held"); // members the map holds as the window's copy did
    QTest::addColumn<QStringList>("taken");
    // One row per written key; checking 50 again makes a newly added member fail here until the
    // rows cover it.
    const QStringList keys = fullyFilled().toJson().keys();
    QCOMPARE(keys.size(), 50);
    for (const QString& key : keys) {
        // The values of an axis alone are only what the window read where it
        // reads that axis: the map, which reads it elsewhere, keeps its own.
        const bool axisValues = key == QLatin1String("xAxis") || key == QLatin1String("yAxis");
        // For a key in no window choice, taken is empty, so takeEdits must return false and leave
        // the map as it is.
        QTest::newRow(qPrintable(key)) << key << QStringList() << (axisValues ? QStringList() : choiceOf(key));
    }
    // When the map holds the axis's source and address as the window's copy did, the changed axis
    // values are taken alone.
    QTest::newRow("xAxis, read where the map reads it")
        << "xAxis" << QStringList{"xAxisSource", "xAxisOffset"} << QStringList{"xAxis"};
    QTest::newRow("yAxis, read where the map reads it")
        << "yAxis" << QStringList{"yAxisSource", "yAxisOffset"} << QStringList{"yAxis"};
}

void TestMapDefinition::editsTakeOnlyTheMembersAWindowEdits()
{
    QFETCH(QString, key);
    QFETCH(QStringList, held);
    QFETCH(QStringList, taken);
    // A window's copy of the map changes in one member, while the map itself
    // has gone on elsewhere (every member differs from the window's copy but
    // those it holds as the copy did).
    const MapDefinition before = fullyFilled();
    const MapDefinition after = withMemberChanged(before, key);
    QVERIFY(after.toJson().value(key) != before.toJson().value(key));
    // Starting from defaults with every member changed gives, e.g., dataType 4 in the map against
    // 2 in before and 5 in after.
    MapDefinition map;
    for (const QString& other : before.toJson().keys())
        map = withMemberChanged(map, other);
    QJsonObject holding = map.toJson();
    for (const QString& member : held)
        holding.insert(member, before.toJson().value(member));
    map = MapDefinition::fromJson(holding);
    // importSource 1 differs from before's 2; checking it afterwards shows takeEdits does not copy
    // it.
    map.importSource = 1;
    const MapDefinition now = map;

    // takeEdits reports true exactly when it takes some member.
    QCOMPARE(map.takeEdits(before, after), !taken.isEmpty());
    const QJsonObject result = map.toJson();
    for (const QString& other : result.keys()) {
        // Taken members must equal after and all others stay as now, so a choice is taken whole:
        // changing dataType also brings zElementSize 4 from after over the map's 5.
        const QJsonValue expected = taken.contains(other) ? after.toJson().value(other) : now.toJson().value(other);
        QVERIFY2(result.value(other) == expected, qPrintable(other));
    }
    QCOMPARE(map.importSource, 1);
}

void TestMapDefinition::laterChoiceIsTakenWhole_data()
{
    // Two windows of a map, both opened on `opened`: the first changes the
    // map to `first`, then the second changes its own copy to `second`; the
    // map ends as `result`.
    QTest::addColumn<MapDefinition>("opened");
    QTest::addColumn<MapDefinition>("first");
    QTest::addColumn<MapDefinition>("second");
    QTest::addColumn<MapDefinition>("result");
    const MapDefinition map = fullyFilled();
    const MapDefinition loHi = organised(map, 1, 2, true);
    const MapDefinition hiLo = organised(map, 2, 2, false);
    const MapDefinition bits8 = organised(map, 0, 1, true);
    const MapDefinition bits32 = organised(map, 3, 4, true);
    // The second copy changed data type and byte order but kept element size 2, yet the whole
    // choice is taken: the map gets size 2 from it, not 1 from the first window.
    QTest::newRow("8 bit, then 16 bit high byte first") << loHi << bits8 << hiLo << hiLo;
    QTest::newRow("16 bit high byte first, then 8 bit") << loHi << hiLo << bits8 << bits8;
    QTest::newRow("32 bit, then 16 bit high byte first") << loHi << bits32 << hiLo << hiLo;
    QTest::newRow("16 bit high byte first, then 32 bit") << loHi << hiLo << bits32 << bits32;
    // Byte order is false in all three copies, so only type and size move.
    QTest::newRow("8 bit, then 32 bit (byte order as opened)")
        << hiLo << organised(map, 0, 1, false) << organised(map, 3, 4, false) << organised(map, 3, 4, false);
    QTest::newRow("32 bit float, then 8 bit of a float map")
        << organised(map, 3, 4, true) << hiLo << bits8 << bits8;
    QTest::newRow("16 bit high byte first, then 8 bit of a double map")
        << organised(map, 1, 8, true) << hiLo << bits8 << bits8;
    // The second copy equals the one opened, so nothing is taken and the map keeps the first
    // window's 8 bit organisation.
    QTest::newRow("8 bit, the second window's copy as opened")
        << organised(map, 1, 2, false) << bits8 << organised(map, 1, 2, false) << bits8;

    const QList<quint16> read = {10, 20, 30};
    const QList<quint16> numbered = {1, 2, 3};
    const MapDefinition fromImage = withXAxis(map, 1, 0x40, read);
    // A change of the axis source or address takes the whole X choice, values included.
    QTest::newRow("X numbered, then from the hex cursor")
        << fromImage << withXAxis(map, 0, 0x40, numbered) << withXAxis(map, 1, 0x80, {7, 8, 9})
        << withXAxis(map, 1, 0x80, {7, 8, 9});
    QTest::newRow("X from the hex cursor, then numbered")
        << fromImage << withXAxis(map, 1, 0x80, {7, 8, 9}) << withXAxis(map, 0, 0x40, numbered)
        << withXAxis(map, 0, 0x40, numbered);
    // The second window only read new values at 0x40, but the map now numbers its axis (source 0),
    // so those values are not taken and the map stays as the first window left it.
    QTest::newRow("X numbered, then read again at its address")
        << fromImage << withXAxis(map, 0, 0x40, numbered) << withXAxis(map, 1, 0x40, {11, 21, 31})
        << withXAxis(map, 0, 0x40, numbered);
    // Likewise the map now reads at 0x80, not where the second window read.
    QTest::newRow("X at another address, then read again where it was")
        << fromImage << withXAxis(map, 1, 0x80, {7, 8, 9}) << withXAxis(map, 1, 0x40, {11, 21, 31})
        << withXAxis(map, 1, 0x80, {7, 8, 9});
    // The first window changed nothing, so the map still reads at 0x40 as the second window did,
    // and the new values are taken.
    QTest::newRow("X read again where the map reads it")
        << fromImage << fromImage << withXAxis(map, 1, 0x40, {11, 21, 31}) << withXAxis(map, 1, 0x40, {11, 21, 31});
}

void TestMapDefinition::laterChoiceIsTakenWhole()
{
    QFETCH(MapDefinition, opened);
    QFETCH(MapDefinition, first);
    QFETCH(MapDefinition, second);
    QFETCH(MapDefinition, result);
    MapDefinition map = opened;
    // The map still equals opened here, so it becomes the first copy whole.
    map.takeEdits(opened, first);
    compareAll(map, first);
    // The second window is compared against what it opened on, not against the map as the first
    // window left it.
    map.takeEdits(opened, second);
    compareAll(map, result);
}

void TestMapDefinition::editsLeaveWhatDidNotChange()
{
    // The window changed nothing: the map stays as it is now.
    const MapDefinition copy = fullyFilled();
    // The map differs from the copy in name (" cambiato" appended) and factor (0.01 + 3 = 3.01).
    MapDefinition map = withMemberChanged(withMemberChanged(copy, QStringLiteral("name")), QStringLiteral("factor"));
    const MapDefinition now = map;
    QVERIFY(!map.takeEdits(copy, copy));
    compareAll(map, now);

    // The window's change is what the map already holds: nothing changes.
    MapDefinition renamed = copy;
    renamed.name = now.name;
    // The window changed name, but the map already holds that name, so the result reports that the
    // map did not change.
    QVERIFY(!map.takeEdits(copy, renamed));
    compareAll(map, now);

    // Several members at once, the later value of each.
    MapDefinition after = copy;
    after.factor = 0.75;
    after.description = QStringLiteral("mappa anticipo");
    // xAxisOffset belongs to the X axis choice, so source, offset 8 and values {1, 2, 3} are taken
    // together from after.
    after.xAxisOffset = 8;
    after.xAxis = {1, 2, 3};
    QVERIFY(map.takeEdits(copy, after));
    QCOMPARE(map.factor, 0.75);
    QCOMPARE(map.description, QStringLiteral("mappa anticipo"));
    QCOMPARE(map.xAxisOffset, 8);
    QCOMPARE(map.xAxis, (QList<quint16>{1, 2, 3}));
    // after kept the copy's name, so the map keeps its own changed name.
    QCOMPARE(map.name, now.name);
    QCOMPARE(map.yAxis, now.yAxis);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMapDefinition)
#include "tst_mapdefinition.moc"
