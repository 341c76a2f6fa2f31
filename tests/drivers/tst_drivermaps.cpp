/*
 * Tests the DriverMaps helpers, which decide whether a scanned driver item is loaded, turn it into
 * a map definition, build its label and format the scan summary. Every test starts from
 * recognisedItem, a fully found item, and changes only the fields it checks, so each result
 * depends on those fields alone. Each data-driven slot reads the columns filled by its matching
 * _data table, row by row.
 */
#include "drivers/DriverMaps.h"

#include <QtTest>

#include <climits>

namespace {

// Each field gets its own non-default value, so the definition tests can tell which map fields are
// copied from the item. The X and Y element sizes 4 and 1 differ from the map default of 2, which
// shows they are not carried over.
DriverScanItem recognisedItem()
{
    DriverScanItem item;
    item.identifier = QStringLiteral("KFMIRL");
    item.displayName = QStringLiteral("Carico richiesto");
    item.description = QStringLiteral("Riempimento relativo");
    item.unit = QStringLiteral("%");
    item.compuMethod = QStringLiteral("CM_PROZ");
    item.category = 6;
    item.autoLoad = true;
    item.foundZ = 0x1234;
    item.foundX = 0x1200;
    item.foundY = 0x11F0;
    item.rows = 8;
    item.columns = 12;
    item.zElementSize = 2;
    item.xElementSize = 4;
    item.yElementSize = 1;
    item.confidence = 97.5;
    // All three parts found and the item recognised: loads() holds unless a test clears one of
    // these flags.
    item.zFound = item.xFound = item.yFound = true;
    item.recognised = true;
    return item;
}

} // namespace

class TestDriverMaps : public QObject
{
    Q_OBJECT

private slots:
    void loadRule_data();
    void loadRule();
    void definition();
    void definitionOfSmallElementsAndNoAxes();
    void labels_data();
    void labels();
    void summary_data();
    void summary();
};

void TestDriverMaps::loadRule_data()
{
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<bool>("autoLoad");
    QTest::addColumn<bool>("excluded");
    QTest::addColumn<bool>("loads");
    // Only the first row loads: loading needs both recognised and autoLoad, and excluded vetoes it
    // even when both are set.
    QTest::newRow("recognised, to load") << true << true << false << true;
    QTest::newRow("not recognised") << false << true << false << false;
    QTest::newRow("not to load") << true << false << false << false;
    QTest::newRow("to load but excluded") << true << true << true << false;
    QTest::newRow("excluded only") << true << false << true << false;
}

void TestDriverMaps::loadRule()
{
    QFETCH(bool, recognised);
    QFETCH(bool, autoLoad);
    QFETCH(bool, excluded);
    QFETCH(bool, loads);
    DriverScanItem item = recognisedItem();
    item.recognised = recognised;
    item.autoLoad = autoLoad;
    item.excluded = excluded;
    QCOMPARE(DriverMaps::loads(item), loads);

    // Whatever else: an address or geometry no map of the editor can have is never loaded.
    if (loads) {
        DriverScanItem far = item;
        // One past INT_MAX: the address no longer fits the int offset of a map.
        far.foundZ = qint64(INT_MAX) + 1;
        QVERIFY(!DriverMaps::loads(far));
        DriverScanItem flat = item;
        // Zero rows gives an empty map, which is refused like the far address.
        flat.rows = 0;
        QVERIFY(!DriverMaps::loads(flat));
    }
}

void TestDriverMaps::definition()
{
    const MapDefinition map = DriverMaps::definition(recognisedItem());
    // Taken from the item.
    QCOMPARE(map.name, QStringLiteral("Carico richiesto"));
    QCOMPARE(map.description, QStringLiteral("Riempimento relativo"));
    QCOMPARE(map.unit, QStringLiteral("%"));
    QCOMPARE(map.compuMethod, QStringLiteral("CM_PROZ"));
    QCOMPARE(map.mapOffset, 0x1234);
    QCOMPARE(map.rows, 8);
    QCOMPARE(map.columns, 12);
    QCOMPARE(map.zElementSize, 2);
    QCOMPARE(map.xAxisOffset, 0x1200);
    QCOMPARE(map.yAxisOffset, 0x11F0);
    // Numbered axes; the addresses found stay for the map properties.
    QCOMPARE(map.xAxisSource, 0);
    QCOMPARE(map.yAxisSource, 0);
    // Everything else keeps the defaults: nothing of the entry's encoding.
    MapDefinition defaults;
    QCOMPARE(map.importSource, 0);
    QCOMPARE(map.dataType, defaults.dataType);
    QCOMPARE(map.xDataType, defaults.xDataType);
    QCOMPARE(map.yDataType, defaults.yDataType);
    QCOMPARE(map.littleEndian, true);
    QCOMPARE(map.xLittleEndian, true);
    QCOMPARE(map.yLittleEndian, true);
    // The item's X and Y element sizes (4 and 1) are ignored; the map keeps 2 for both axes.
    QCOMPARE(map.xElementSize, 2);
    QCOMPARE(map.yElementSize, 2);
    QCOMPARE(map.factor, 1.0);
    QCOMPARE(map.xFactor, 1.0);
    QCOMPARE(map.yFactor, 1.0);
    QCOMPARE(map.offset, 0.0);
    QCOMPARE(map.headerOffset, -1);
    QVERIFY(map.xAxis.isEmpty());
    QVERIFY(map.comment.isEmpty());
}

void TestDriverMaps::definitionOfSmallElementsAndNoAxes()
{
    DriverScanItem item = recognisedItem();
    item.displayName.clear();
    // An element size of 0, and below -3, is raised to 1, while a valid size such as 4 passes
    // through unchanged.
    item.zElementSize = 0;
    // -1 marks an axis not found and reaches the map as offset -1 unchanged.
    item.foundX = -1;
    item.foundY = -1;
    MapDefinition map = DriverMaps::definition(item);
    QCOMPARE(map.zElementSize, 1);
    QCOMPARE(map.xAxisOffset, -1);
    QCOMPARE(map.yAxisOffset, -1);
    QVERIFY(map.name.isEmpty()); // the label has a fallback, the name does not
    item.zElementSize = -3;
    QCOMPARE(DriverMaps::definition(item).zElementSize, 1);
    item.zElementSize = 4;
    QCOMPARE(DriverMaps::definition(item).zElementSize, 4);
}

void TestDriverMaps::labels_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("description");
    QTest::addColumn<qint64>("address");
    QTest::addColumn<QString>("label");
    // Fallback order: display name, then description, then "MAP 0X" followed by the address in
    // upper-case hex, padded to at least 8 digits; 256 gives MAP 0X00000100.
    QTest::newRow("display name") << "Coppia max" << "Limitatore" << qint64(256) << "Coppia max";
    QTest::newRow("description") << "" << "Limitatore" << qint64(256) << "Limitatore";
    QTest::newRow("address") << "" << "" << qint64(256) << "MAP 0X00000100";
    QTest::newRow("hexadecimal letters upper-cased") << "" << "" << qint64(0xABCDEF) << "MAP 0X00ABCDEF";
    // Nine hex digits: the padding sets a minimum width and never truncates.
    QTest::newRow("more than 8 digits") << "" << "" << qint64(0x1ABCDEF01) << "MAP 0X1ABCDEF01";
}

void TestDriverMaps::labels()
{
    QFETCH(QString, displayName);
    QFETCH(QString, description);
    QFETCH(qint64, address);
    QFETCH(QString, label);
    DriverScanItem item = recognisedItem();
    item.displayName = displayName;
    item.description = description;
    item.foundZ = address;
    QCOMPARE(DriverMaps::label(item), label);
}

void TestDriverMaps::summary_data()
{
    QTest::addColumn<double>("average");
    QTest::addColumn<QString>("shown");
    // The average is shown with one decimal: 87.34 rounds to 87.3, while 100 and 0 still keep
    // their ".0".
    QTest::newRow("rounded") << 87.34 << "87.3";
    QTest::newRow("whole") << 100.0 << "100.0";
    QTest::newRow("none") << 0.0 << "0.0";
}

void TestDriverMaps::summary()
{
    QFETCH(double, average);
    QFETCH(QString, shown);
    DriverScanResult result;
    // The driver and recognised counts come from the result; the loaded count, 7, is passed
    // separately to summary().
    result.entryCount = 12;
    result.recognisedCount = 9;
    result.averageConfidence = average;
    // The percent sign follows the formatted average directly, with no space.
    QCOMPARE(DriverMaps::summary(result, 7),
             QStringLiteral("Scansione completata.\n\nMappe nel driver: 12\nMappe riconosciute: 9\nMappe caricate: 7\n"
                            "Confidence media: %1%")
                 .arg(shown));
}

QTEST_GUILESS_MAIN(TestDriverMaps)
#include "tst_drivermaps.moc"
