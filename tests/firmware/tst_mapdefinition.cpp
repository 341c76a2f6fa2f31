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

QTEST_GUILESS_MAIN(TestMapDefinition)
#include "tst_mapdefinition.moc"
