/*
 * Tests DriverScanner through its public static functions. `scan` runs every driver entry over an
 * image of bytes and returns one item per entry plus totals. The helpers it relies on are also
 * called directly: profile extraction, anchor and head-signature scoring, axis location and
 * big-endian reads. Each test builds an image from the noise fixture, plants maps or signature
 * bytes at chosen offsets and builds DriverEntry values. It then checks the recognised flag,
 * addresses, confidence, status text and the log lines gathered by LogCapture. Together the tests
 * pin down the paths an entry may take (automatic, raw, stored addresses, anchor-signature and
 * head-signature fallbacks), which entries get which path, how bytes are reserved, and that
 * cancellation and thread-pool runs match the plain scan.
 */
#include "drivers/DriverScanner.h"
#include "support/DriverFixtures.h"
#include "support/LogCapture.h"

#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <QtTest>

using namespace DriverFixtures;

namespace {

// Lower-case hexadecimal with no prefix, as in the scanner's Z=0x%1 log fields. Because the value
// is signed, -1 is written as "-1", which the log expectations rely on when an axis address is
// absent.
QString hex(qint64 v)
{
    return QString::number(v, 16);
}

// An entry that only the stored absolute addresses can place.
DriverEntry absoluteEntry(const QString& name, qint64 z, int rows = 4, int columns = 4)
{
    // Two-byte elements throughout, so the default 4 x 4 block spans 4 * 4 * 2 = 32 bytes. With
    // manualAbsolute set, manualZ is the address the stored-address path checks against the image
    // size and the bytes other entries have reserved.
    DriverEntry e;
    e.identifier = name;
    e.rows = rows;
    e.columns = columns;
    e.zElementSize = 2;
    e.xElementSize = 2;
    e.yElementSize = 2;
    e.manualAbsolute = true;
    e.manualZ = z;
    return e;
}

// Values 0, 17, 34 ... 255 of one byte: profile levels 0 to 15.
QByteArray rampBlock()
{
    // Zero-filled, so every byte is written by the loop below; the last value is 17 * 15 = 255,
    // which still fits one byte.
    QByteArray b(16, '\0');
    for (int i = 0; i < 16; ++i)
        b[i] = char(17 * i);
    return b;
}

// Starts from the identity profile 0, 1, ... 15, which rampBlock's bytes match exactly, then swaps
// the given position pairs. Each swap lowers the similarity to the ramp: one swap of 3 and 15
// gives 90, and the three swaps 1-15, 2-14 and 3-13 give 70, the values the fallback tests use.
QByteArray levels(std::initializer_list<std::pair<int, int>> swaps)
{
    QByteArray p(16, '\0');
    for (int i = 0; i < 16; ++i)
        p[i] = char(i);
    for (const auto& s : swaps)
        std::swap(p[s.first], p[s.second]);
    return p;
}

// An old entry (no V5 data) of a 4 x 4 block of bytes, without axes.
DriverEntry signatureEntry(const QString& name)
{
    DriverEntry e;
    e.identifier = name;
    e.rows = 4;
    e.columns = 4;
    e.zElementSize = 1;
    // signaturesValid is what lets the entry reach the fallback phases;
    // fallbacksOnlyForEntriesWithoutV5 shows that clearing it blocks them.
    e.signaturesValid = true;
    return e;
}

// `count` maps planted in `image` 0x1000 bytes apart from 0x1000 on, and
// the driver with one entry per map.
Driver plantedDriver(QByteArray& image, int count)
{
    Driver driver;
    for (int i = 0; i < count; ++i) {
        // The first argument of makeMap is the row count, so each map has a different number of
        // rows and the same 6 columns.
        Map m = makeMap(5 + i, 6, quint32(i + 1));
        plant(image, m, 0x1000 + i * 0x1000);
        // entryFor reads the planted bytes, so it must come after plant; each entry is named m0,
        // m1 and so on.
        driver.entries.append(entryFor(image, m, QStringLiteral("m%1").arg(i)));
    }
    return driver;
}

} // namespace

// Qt Test fixture. Each private slot is one test run by QTEST_GUILESS_MAIN, and each slot with a
// _data twin runs once per row that the twin adds.
class TestDriverScan : public QObject
{
    Q_OBJECT

private slots:
    void emptyInputs();
    void automaticPath();
    void entryWithoutAnyPath();
    void absoluteAddresses_data();
    void absoluteAddresses();
    void earlierEntryWinsTheRegion();
    void rawPath();
    void xFoundNeedsAnXAxis();
    void averageConfidence();
    void recognisedGeometryIsReserved();
    void runsOnThePool();
    void anchorSignatureFallback_data();
    void anchorSignatureFallback();
    void pairedBestIsNotRetriedAlone();
    void headSignatureFallback_data();
    void headSignatureFallback();
    void headSearchLooksAtFirst128();
    void headFallbackOnlyWithoutAnchorFallback();
    void fallbacksMayShareBytes();
    void fallbacksOnlyForEntriesWithoutV5();
    void signatureOperations();
    void headSignatureLookups();
    void singleEntryScanEqualsItsPlainForm();
    void fallbacksRefuseMapsThatCannotExist();
    void scanStopsBetweenEntries();
};

void TestDriverScan::emptyInputs()
{
    Driver driver;
    driver.entries = {absoluteEntry("a", 0), absoluteEntry("b", 8)};
    // An empty image still reports entryCount 2 but yields no items. With nothing recognised,
    // recognisedCount and averageConfidence both stay 0 rather than dividing by zero.
    DriverScanResult r = DriverScanner::scan(QByteArray(), driver);
    QCOMPARE(r.entryCount, 2);
    QVERIFY(r.items.isEmpty());
    QCOMPARE(r.recognisedCount, 0);
    QCOMPARE(r.averageConfidence, 0.0);
    // A driver with no entries gives entryCount 0 and no items, even though there are bytes to
    // scan.
    r = DriverScanner::scan(QByteArray(100, 'x'), Driver());
    QCOMPARE(r.entryCount, 0);
    QVERIFY(r.items.isEmpty());
}

void TestDriverScan::automaticPath()
{
    QByteArray image = noise(0x10000, 51);
    Map m = makeMap(8, 8, 2);
    plant(image, m, 0x3000);
    DriverEntry e = entryFor(image, m, QStringLiteral("Coppia"));
    e.description = QStringLiteral("descr");
    e.unit = QStringLiteral("Nm");
    e.compuMethod = QStringLiteral("CM");
    e.category = 2;
    // excluded does not stop the scan; it is copied into the item, as checked below.
    e.excluded = true;
    // The manual profile is switched off for the check: a strict one changes nothing.
    e.manualProfileEnabled = true;
    e.manualConfidenceThreshold = 99.9;
    e.manualZRangeEnabled = true;
    e.manualZMax = 1;
    Driver driver;
    driver.entries = {e};
    LogCapture log;
    // The capture must exist before the scan so that its single log line is recorded.
    const DriverScanResult r = DriverScanner::scan(image, driver);
    QCOMPARE(r.entryCount, 1);
    QCOMPARE(r.recognisedCount, 1);
    const DriverScanItem& item = r.items.at(0);
    QVERIFY(item.recognised);
    QCOMPARE(item.status, QStringLiteral("AUTO: mappa riconosciuta"));
    QCOMPARE(item.foundZ, m.zAt);
    QCOMPARE(item.foundX, m.xAt);
    QCOMPARE(item.foundY, m.yAt);
    QVERIFY(item.zFound && item.xFound && item.yFound);
    // 92 + 2 for the anchor + 4 for the two axis signatures.
    QCOMPARE(item.confidence, 98.0);
    QCOMPARE(r.averageConfidence, 98.0);
    QCOMPARE(item.rows, 8);
    QCOMPARE(item.columns, 8);
    QCOMPARE(item.identifier, QStringLiteral("Coppia"));
    QCOMPARE(item.displayName, QStringLiteral("Coppia"));
    QCOMPARE(item.description, QStringLiteral("descr"));
    QCOMPARE(item.unit, QStringLiteral("Nm"));
    QCOMPARE(item.compuMethod, QStringLiteral("CM"));
    QCOMPARE(item.category, 2);
    // A recognised automatic result is expected to carry autoLoad, which this entry never set.
    QVERIFY(item.autoLoad);
    QVERIFY(item.excluded);
    // The item's reference addresses match the addresses where the map was planted.
    QCOMPARE(item.referenceZ, m.zAt);
    QCOMPARE(item.referenceX, m.xAt);
    QCOMPARE(item.zElementSize, 2);
    // One line per entry: the identifier (the same as displayName here), the three found addresses
    // in hex, then the confidence and the five component similarities, each to one decimal place.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[DriverScanner V8] Coppia -> OK | Z=0x%1 X=0x%2 Y=0x%3 "
                                                     "conf=98.0 zfp=100.0 row=100.0 col=100.0 x=100.0 y=100.0")
                                          .arg(hex(m.zAt), hex(m.xAt), hex(m.yAt))});
}

void TestDriverScan::entryWithoutAnyPath()
{
    // The stored-address flag is cleared, and the raw path is enabled without values.
    DriverEntry e = absoluteEntry("nothing", 0);
    e.manualAbsolute = false;
    e.rawXEnabled = true; // enabled without values
    // V5 data is claimed without any profiles, so none of the paths has anything to work from.
    e.hasV5Data = true;   // without profiles
    Driver driver;
    driver.entries = {e};
    LogCapture log;
    const DriverScanResult r = DriverScanner::scan(noise(4096), driver);
    QCOMPARE(r.items.size(), 1);
    QVERIFY(!r.items[0].recognised);
    // An entry that no path tried leaves the status empty and writes no log line, unlike entries
    // that fail a path, which log NON TROVATA.
    QVERIFY(r.items[0].status.isEmpty());
    // -1 is the not-found address in every item field.
    QCOMPARE(r.items[0].foundZ, qint64(-1));
    QVERIFY(log.lines().isEmpty());
}

void TestDriverScan::absoluteAddresses_data()
{
    // An x or y of -1 means no axis address, and a rowsOverride of 0 keeps the entry's 4 rows.
    QTest::addColumn<qint64>("z");
    QTest::addColumn<qint64>("x");
    QTest::addColumn<qint64>("y");
    QTest::addColumn<int>("rowsOverride");
    QTest::addColumn<bool>("accepted");
    // The image has 4096 bytes; the block is 4 x 4 words (32 bytes) unless overridden.
    QTest::newRow("fits") << qint64(0x100) << qint64(0xF0) << qint64(0xE0) << 0 << true;
    // 4096 - 32 = 4064, so the block's last word occupies bytes 4094 and 4095, the final two.
    QTest::newRow("ends at the last byte") << qint64(4096 - 32) << qint64(-1) << qint64(-1) << 0 << true;
    QTest::newRow("one byte beyond") << qint64(4096 - 31) << qint64(-1) << qint64(-1) << 0 << false;
    // The X axis is 4 columns of 2 bytes, so 8 bytes long: it fits from 4088 but not from 4089.
    QTest::newRow("X reaching beyond") << qint64(0x100) << qint64(4096 - 7) << qint64(-1) << 0 << false;
    QTest::newRow("X ending at the last byte") << qint64(0x100) << qint64(4096 - 8) << qint64(-1) << 0 << true;
    // The Y axis is 4 rows of 2 bytes, checked the same way as X.
    QTest::newRow("Y reaching beyond") << qint64(0x100) << qint64(-1) << qint64(4096 - 7) << 0 << false;
    // 8 rows of 4 two-byte words make 64 bytes, so the override, not rows, sizes the block.
    QTest::newRow("rows override") << qint64(4096 - 64) << qint64(-1) << qint64(-1) << 8 << true;
    QTest::newRow("rows override beyond") << qint64(4096 - 63) << qint64(-1) << qint64(-1) << 8 << false;
    // z + 32 lies past the qint64 range here, and the row still expects the address to be rejected
    // rather than accepted after wrapping.
    QTest::newRow("huge address") << std::numeric_limits<qint64>::max() - 4 << qint64(-1) << qint64(-1) << 0 << false;
}

void TestDriverScan::absoluteAddresses()
{
    QFETCH(qint64, z);
    QFETCH(qint64, x);
    QFETCH(qint64, y);
    QFETCH(int, rowsOverride);
    QFETCH(bool, accepted);
    DriverEntry e = absoluteEntry("abs", z);
    e.displayName = QStringLiteral("Assoluta");
    // Both axis flags are on, so a non-negative manualX or manualY is reported as found, which
    // gives xFound == (x >= 0).
    e.hasXAxis = true;
    e.hasYAxis = true;
    e.manualX = x;
    e.manualY = y;
    e.rowsOverride = rowsOverride;
    Driver driver;
    driver.entries = {e};
    LogCapture log;
    const DriverScanResult r = DriverScanner::scan(noise(4096), driver);
    const DriverScanItem& item = r.items.at(0);
    QCOMPARE(item.recognised, accepted);
    if (accepted) {
        // The axis step runs first and always adds its note, even with nothing configured; the
        // stored-address verdict is appended after it with " | ".
        QCOMPARE(item.status,
                 QStringLiteral("MANUAL_AXIS: nessuna firma RAW X/Y configurata | MANUAL_ABSOLUTE: ACCETTATA"));
        QCOMPARE(item.confidence, 100.0);
        QCOMPARE(item.foundZ, z);
        QCOMPARE(item.foundX, x);
        QCOMPARE(item.foundY, y);
        QCOMPARE(item.xFound, x >= 0);
        QCOMPARE(item.rows, rowsOverride ? rowsOverride : 4);
        // Stored addresses give confidence 100, yet every similarity component is 0.0, since no
        // profile or axis was compared.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("[DriverScanner V8] Assoluta -> OK | Z=0x%1 X=0x%2 Y=0x%3 "
                                                         "conf=100.0 zfp=0.0 row=0.0 col=0.0 x=0.0 y=0.0")
                                              .arg(hex(z), hex(x), hex(y))});
    } else {
        // When rejected, the status keeps only the axis note, foundZ stays -1, confidence is 0 and
        // the log reports NON TROVATA.
        QCOMPARE(item.status, QStringLiteral("MANUAL_AXIS: nessuna firma RAW X/Y configurata"));
        QCOMPARE(item.foundZ, qint64(-1));
        QCOMPARE(item.confidence, 0.0);
        QCOMPARE(log.lines(), QStringList{QStringLiteral("[DriverScanner V8] Assoluta -> NON TROVATA")});
    }
}

void TestDriverScan::earlierEntryWinsTheRegion()
{
    QByteArray image = noise(0x10000, 52);
    Map m = makeMap(8, 8, 3);
    plant(image, m, 0x3000);
    const DriverEntry e = entryFor(image, m, QStringLiteral("Prima"));
    // A copy of the first entry would find the same block. Its displayName is cleared so the log
    // falls back to the identifier.
    DriverEntry second = e;
    second.displayName.clear();
    second.identifier = QStringLiteral("SECONDA_ID");
    // A third entry whose stored addresses overlap the first map's last byte,
    // and a fourth just after it.
    DriverEntry third = absoluteEntry("terza", m.zAt + m.zBytes() - 1);
    DriverEntry fourth = absoluteEntry("quarta", m.zAt + m.zBytes());
    // The failed automatic path, then the stored addresses.
    DriverEntry fifth = second;
    fifth.identifier = QStringLiteral("quinta");
    fifth.manualAbsolute = true;
    fifth.manualZ = 0x100;
    Driver driver;
    driver.entries = {e, second, third, fourth, fifth};
    LogCapture log;
    const DriverScanResult r = DriverScanner::scan(image, driver);
    QVERIFY(r.items[0].recognised);
    QCOMPARE(r.items[0].foundZ, m.zAt);
    // The second entry loses the region to the first. Its failed automatic attempt opens its
    // status, then the axis note follows.
    QVERIFY(!r.items[1].recognised);
    QCOMPARE(r.items[1].status,
             QStringLiteral("AUTO: fallito | MANUAL_AXIS: nessuna firma RAW X/Y configurata"));
    // Sharing only the map's last byte is enough to refuse the third entry, while the fourth,
    // starting right after the map, is accepted.
    QVERIFY(!r.items[2].recognised);
    QVERIFY(r.items[3].recognised);
    QVERIFY(r.items[4].recognised);
    QCOMPARE(r.items[4].confidence, 100.0);
    // fifth copies second, so it keeps the map's 8 rows instead of absoluteEntry's default of 4.
    QCOMPARE(r.items[4].rows, 8);
    QCOMPARE(r.items[4].status, QStringLiteral("AUTO: fallito | MANUAL_AXIS: nessuna firma RAW X/Y configurata | "
                                               "MANUAL_ABSOLUTE: ACCETTATA"));
    // Entries 0, 3 and 4 are recognised.
    QCOMPARE(r.recognisedCount, 3);
    // All five entries were tried, so there are five log lines, failures included.
    QCOMPARE(log.lines().size(), 5);
    QCOMPARE(log.lines()[1], QStringLiteral("[DriverScanner V8] SECONDA_ID -> NON TROVATA"));
    QCOMPARE(log.lines()[2], QStringLiteral("[DriverScanner V8] terza -> NON TROVATA"));
}

void TestDriverScan::rawPath()
{
    QByteArray image = noise(0x10000, 53);
    Map m = makeMap(6, 10, 4);
    plant(image, m, 0x5000);
    DriverEntry e = entryFor(image, m, QStringLiteral("Raw"));
    // Without V5 data no AUTO part appears in the status; the raw X sequence has to place the map.
    e.hasV5Data = false;
    e.rawXEnabled = true;
    for (quint32 v : m.x)
        e.rawXValues.append(v);
    Driver driver;
    driver.entries = {e};
    LogCapture log;
    const DriverScanResult r = DriverScanner::scan(image, driver);
    const DriverScanItem& item = r.items[0];
    QVERIFY(item.recognised);
    QCOMPARE(item.foundZ, m.zAt);
    QCOMPARE(item.foundX, m.xAt);
    QCOMPARE(item.foundY, m.yAt);
    // 99 when all ten raw values match; averageConfidence shows that seven of ten give 98.4.
    QCOMPARE(item.confidence, 99.0);
    QVERIFY(item.status.startsWith(QStringLiteral("RAW_ASSISTITO: sequenza RAW TROVATA a 0x%1").arg(hex(m.xAt))));
    QVERIFY(item.status.endsWith(QStringLiteral("ACCETTATA")));
    // Only the x component is non-zero, as the raw path compared nothing else.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[DriverScanner V8] Raw -> OK | Z=0x%1 X=0x%2 Y=0x%3 conf=99.0 "
                                                     "zfp=0.0 row=0.0 col=0.0 x=100.0 y=0.0")
                                          .arg(hex(m.zAt), hex(m.xAt), hex(m.yAt))});
}

void TestDriverScan::xFoundNeedsAnXAxis()
{
    // hasXAxis is not set here, so the X address is passed through but not flagged as found.
    DriverEntry e = absoluteEntry("senza asse", 0x40);
    e.manualX = 0x20;
    e.manualY = -5; // a negative address means none, whatever its value
    e.hasYAxis = true;
    Driver driver;
    driver.entries = {e};
    LogCapture log;
    const DriverScanResult r = DriverScanner::scan(noise(4096), driver);
    const DriverScanItem& item = r.items[0];
    QVERIFY(item.recognised);
    QCOMPARE(item.foundX, qint64(0x20));
    QVERIFY(!item.xFound);
    QCOMPARE(item.foundY, qint64(-1));
    QVERIFY(!item.yFound);
    // The log prints the signed -1 after the literal 0x prefix.
    QVERIFY(log.lines().at(0).contains(QStringLiteral("Z=0x40 X=0x20 Y=0x-1 ")));
}

void TestDriverScan::averageConfidence()
{
    // Stored addresses (100), a raw axis matching 7 of 10 values (98.4) and
    // a head and tail signature at the reference address (80).
    QByteArray image = noise(0x10000, 54);
    Map m = makeMap(4, 10, 7);
    plant(image, m, 0x6000);
    // Keeps the first seven X values and replaces the last three with 60000.
    QList<quint32> seven = m.x;
    seven[7] = seven[8] = seven[9] = 60000;
    DriverEntry raw = entryFor(image, m, QStringLiteral("raw"));
    raw.hasV5Data = false;
    // With signaturesValid off, the fallback phases cannot take this entry, so only the raw path
    // can place it.
    raw.signaturesValid = false;
    raw.rawXEnabled = true;
    for (quint32 v : m.x)
        raw.rawXValues.append(v);
    // Written after entryFor, so the entry still holds the original ten values while the image has
    // only seven of them.
    putValues(image, m.xAt, seven, 2, true);

    DriverEntry head = signatureEntry(QStringLiteral("head"));
    head.referenceZ = 0x1000;
    // The head and tail cover the 16-byte block of 4 x 4 one-byte elements at 0x1000. At the
    // reference address this scores 35 + 25 + 10 + 10 = 80, with no axes.
    head.zHeadSignature = image.mid(0x1000, 8);
    head.zTailSignature = image.mid(0x1000 + 16 - 8, 8);

    Driver driver;
    driver.entries = {absoluteEntry("abs", 0x100), raw, head};
    const DriverScanResult r = DriverScanner::scan(image, driver);
    QCOMPARE(r.items[0].confidence, 100.0);
    QCOMPARE(r.items[1].confidence, 98.4);
    QCOMPARE(r.items[2].confidence, 80.0);
    QCOMPARE(r.recognisedCount, 3);
    // (100 + 98.4 + 80) / 3 = 92.8.
    QCOMPARE(r.averageConfidence, 92.8);
}

void TestDriverScan::recognisedGeometryIsReserved()
{
    // An entry that says 12 rows for a map of 13 is recognised with 13 rows,
    // and the 13th row is reserved for it.
    QByteArray image = noise(0x10000, 31);
    Map tall = makeMap(13, 12, 9);
    // Z, X and Y are planted at explicit, separate addresses.
    plantAt(image, tall, 0x3000, 0x2F00, 0x2E00);
    DriverEntry e = entryFor(image, tall, QStringLiteral("alta"));
    e.rows = 12;
    e.anchors.clear();
    e.xSignature.clear();
    e.ySignature.clear();
    // 0x3000 + 12 rows * 12 columns * 2 bytes = 0x3000 + 0x120, the first byte of row 13.
    const qint64 lastRow = 0x3000 + 12 * 12 * 2;
    Driver driver;
    // sopra is one 12-word row lying exactly on row 13; dopo starts 24 bytes (one row) later, just
    // past the real map.
    driver.entries = {e, absoluteEntry("sopra", lastRow, 1, 12), absoluteEntry("dopo", lastRow + 24, 1, 12)};
    const DriverScanResult r = DriverScanner::scan(image, driver);
    QVERIFY(r.items[0].recognised);
    // The scanner reports the real 13 rows, and that extra row is what refuses sopra while dopo
    // passes.
    QCOMPARE(r.items[0].rows, 13);
    QCOMPARE(r.items[0].columns, 12);
    QVERIFY(!r.items[1].recognised);
    QVERIFY(r.items[2].recognised);
}

void TestDriverScan::runsOnThePool()
{
    QByteArray image = noise(0x10000, 55);
    const Driver driver = plantedDriver(image, 6);
    // As the scan job runs it: copies of the bytes and the driver, result by value.
    QFuture<DriverScanResult> future =
        QtConcurrent::run(QThreadPool::globalInstance(), &DriverScanner::scan, image, driver);
    const DriverScanResult fromPool = future.result();
    const DriverScanResult direct = DriverScanner::scan(image, driver);
    // All six planted maps are found, and the pool run is expected to match the direct run item by
    // item.
    QCOMPARE(fromPool.recognisedCount, 6);
    QCOMPARE(fromPool.items.size(), direct.items.size());
    for (qsizetype i = 0; i < direct.items.size(); ++i) {
        QCOMPARE(fromPool.items[i].foundZ, direct.items[i].foundZ);
        QCOMPARE(fromPool.items[i].confidence, direct.items[i].confidence);
    }
}

void TestDriverScan::anchorSignatureFallback_data()
{
    QTest::addColumn<bool>("useFirst");
    QTest::addColumn<bool>("useSecond");
    QTest::addColumn<QByteArray>("fingerprint");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<double>("confidence");
    const QByteArray exact = levels({});
    const QByteArray ninety = levels({{3, 15}});                     // similarity 90
    const QByteArray seventy = levels({{1, 15}, {2, 14}, {3, 13}}); // similarity 70
    // Both signatures on one address: 55 + 2 x 22.5 + 8, capped at 100; needs 72 and 72.
    QTest::newRow("paired") << true << true << exact << true << 100.0;
    // The score 38.5 + 45 + 8 = 91.5 clears 72, but a fingerprint similarity of 70 is below its
    // own limit of 72.
    QTest::newRow("paired, fingerprint 70") << true << true << seventy << false << 0.0;
    // One signature: 55 + 22.5 + 8 = 85.5; needs 82 and a fingerprint of 86.
    QTest::newRow("first alone") << true << false << exact << true << 85.5;
    QTest::newRow("second alone") << false << true << exact << true << 85.5;
    // 55 * 0.9 + 22.5 + 8 = 80, below 82, even though the fingerprint clears 86.
    QTest::newRow("alone, fingerprint 90") << true << false << ninety << false << 0.0;
}

void TestDriverScan::anchorSignatureFallback()
{
    QFETCH(bool, useFirst);
    QFETCH(bool, useSecond);
    QFETCH(QByteArray, fingerprint);
    QFETCH(bool, recognised);
    QFETCH(double, confidence);
    QByteArray image = noise(0x8000, 56);
    const qint64 z = 0x2000;
    // The 4 x 4 one-byte block at z holds the ramp. SIG-1! lies 0x40 before it and SIG-2! 0x80
    // before, matching the deltas, so both signatures point at z.
    image.replace(z, 16, rampBlock());
    image.replace(z - 0x40, 6, QByteArray("SIG-1!"));
    image.replace(z - 0x80, 6, QByteArray("SIG-2!"));
    DriverEntry e = signatureEntry(QStringLiteral("old"));
    e.zFingerprint = fingerprint;
    e.anchorSignature1 = QByteArray("SIG-1!");
    e.anchorSignature1Delta = 0x40;
    e.useAnchorSignature1 = useFirst;
    e.anchorSignature2 = QByteArray("SIG-2!");
    e.anchorSignature2Delta = 0x80;
    e.useAnchorSignature2 = useSecond;
    // The reference address differs from z, so the match must come from the anchors.
    e.referenceZ = 0x100;
    Driver driver;
    driver.entries = {e};
    LogCapture log;
    const DriverScanResult r = DriverScanner::scan(image, driver);
    const DriverScanItem& item = r.items[0];
    QCOMPARE(item.recognised, recognised);
    QCOMPARE(item.confidence, confidence);
    // Fallback results leave the status empty and write no log line.
    QVERIFY(item.status.isEmpty());
    QVERIFY(log.lines().isEmpty());
    if (recognised) {
        QCOMPARE(item.foundZ, z);
        QVERIFY(item.zFound);
        // No axes are configured, so X stays -1 and is not found.
        QCOMPARE(item.foundX, qint64(-1));
        QVERIFY(!item.xFound);
        QCOMPARE(r.averageConfidence, confidence);
    }
}

void TestDriverScan::pairedBestIsNotRetriedAlone()
{
    // Both signatures point at a block whose fingerprint is weak; the first
    // also points at a perfect block elsewhere. The paired address is the
    // best, fails 72 / 72, and the single addresses are not tried.
    QByteArray image = noise(0x8000, 57);
    image.replace(0x2000, 16, rampBlock());
    image.replace(0x2000 - 0x40, 6, QByteArray("SIG-1!"));
    QByteArray weak = rampBlock();
    // These three swaps give the weak block the similarity-70 pattern of levels({{1, 15}, {2, 14},
    // {3, 13}}).
    std::swap(weak[1], weak[15]);
    std::swap(weak[2], weak[14]);
    std::swap(weak[3], weak[13]);
    image.replace(0x5000, 16, weak);
    image.replace(0x5000 - 0x40, 6, QByteArray("SIG-1!"));
    // At 0x5000 both signatures lie at their deltas; at 0x2000 only SIG-1! does.
    image.replace(0x5000 - 0x80, 6, QByteArray("SIG-2!"));
    DriverEntry e = signatureEntry(QStringLiteral("old"));
    e.zFingerprint = levels({});
    e.anchorSignature1 = QByteArray("SIG-1!");
    e.anchorSignature1Delta = 0x40;
    e.useAnchorSignature1 = true;
    e.anchorSignature2 = QByteArray("SIG-2!");
    e.anchorSignature2Delta = 0x80;
    e.useAnchorSignature2 = true;
    // 55 * 0.70 = 38.5, plus 22.5 for each of the two signatures, plus 8.
    QCOMPARE(DriverScanner::scoreAnchorCandidate(image, e, 0x5000, true, true).score, 38.5 + 45 + 8);
    Driver driver;
    driver.entries = {e};
    // The paired candidate at 0x5000 is the best, fails the fingerprint limit, and the entry ends
    // unrecognised even though 0x2000 would pass alone.
    QVERIFY(!DriverScanner::scan(image, driver).items[0].recognised);
    // Without the second signature the perfect block is taken.
    driver.entries[0].useAnchorSignature2 = false;
    const DriverScanItem item = DriverScanner::scan(image, driver).items[0];
    QVERIFY(item.recognised);
    QCOMPARE(item.foundZ, qint64(0x2000));

    // A candidate whose block does not fit in the image scores 0 and is never taken.
    QByteArray cut = image.left(0x2000 + 10);
    driver.entries[0].useAnchorSignature2 = false;
    // Only 10 of the block's 16 bytes remain after 0x2000, so the candidate cannot be taken.
    QVERIFY(!DriverScanner::scan(cut, driver).items[0].recognised);
    const AnchorCandidateScore s = DriverScanner::scoreAnchorCandidate(cut, e, 0x2000, true, false);
    QCOMPARE(s.score, 0.0);
    // A zero score also leaves the flag naming the signature that found the candidate cleared.
    QVERIFY(!s.fromAnchorSignature1);
}

void TestDriverScan::headSignatureFallback_data()
{
    QTest::addColumn<int>("headLength");
    QTest::addColumn<qint64>("shift");
    QTest::addColumn<bool>("axes");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<double>("confidence");
    // Head 35 + tail 25 + 10 + 10 for two axes without signatures.
    QTest::newRow("at the reference address") << 8 << qint64(0) << false << true << 80.0;
    QTest::newRow("7-byte head at the reference") << 7 << qint64(0) << false << true << 80.0;
    // A 7-byte head is accepted at the reference address, but the search elsewhere needs a head of
    // at least 8 bytes.
    QTest::newRow("7-byte head, moved: not searched") << 7 << qint64(0x900) << false << false << 0.0;
    QTest::newRow("8-byte head, moved: searched") << 8 << qint64(0x900) << false << true << 80.0;
    // With axis signatures near the values: 35 + 25 + 20 + 20.
    QTest::newRow("moved, with its axes") << 8 << qint64(-0x700) << true << true << 100.0;
}

void TestDriverScan::headSignatureFallback()
{
    QFETCH(int, headLength);
    QFETCH(qint64, shift);
    QFETCH(bool, axes);
    QFETCH(bool, recognised);
    QFETCH(double, confidence);
    QByteArray reference = noise(0x8000, 58);
    Map m = makeMap(4, 6, 8);
    plant(reference, m, 0x3000);
    DriverEntry e = entryFor(reference, m, QStringLiteral("testa"));
    // With no V5 data, fingerprint or anchors, only the head-signature fallback can place the map.
    e.hasV5Data = false;
    e.zFingerprint.clear();
    e.anchors.clear();
    // The head is the first headLength bytes of Z and the tail its last 8.
    e.zHeadSignature = reference.mid(m.zAt, headLength);
    e.zTailSignature = reference.mid(m.zAt + m.zBytes() - 8, 8);
    if (!axes) {
        e.xSignature.clear();
        e.ySignature.clear();
    }
    QByteArray image = noise(0x8000, 59);
    // Copies length bytes from m.yAt (the three block sizes added together) into a fresh noise
    // image, moved by shift.
    const qint64 length = m.yBytes() + m.xBytes() + m.zBytes();
    // With a shift of 0 the map sits at the reference address; otherwise the fallback must search
    // for it.
    image.replace(m.yAt + shift, length, reference.mid(m.yAt, length));
    Driver driver;
    driver.entries = {e};
    LogCapture log;
    const DriverScanResult r = DriverScanner::scan(image, driver);
    const DriverScanItem& item = r.items[0];
    QCOMPARE(item.recognised, recognised);
    QCOMPARE(item.confidence, confidence);
    QVERIFY(item.status.isEmpty());
    QVERIFY(log.lines().isEmpty());
    if (recognised) {
        QCOMPARE(item.foundZ, m.zAt + shift);
        QCOMPARE(item.xFound, axes);
        QCOMPARE(item.yFound, axes);
        // Without axis signatures the axes stay -1 and unflagged, although the bytes were copied.
        QCOMPARE(item.foundX, axes ? m.xAt + shift : qint64(-1));
        QCOMPARE(item.foundY, axes ? m.yAt + shift : qint64(-1));
    }
}

void TestDriverScan::headSearchLooksAtFirst128()
{
    // 130 copies of the head signature without their axes come first; the
    // map with its axes after them is not reached. With 100 copies it is.
    for (int decoys : {130, 100}) {
        QByteArray image = noise(0x80000, 60);
        Map m = makeMap(4, 6, 8);
        plant(image, m, 0x70000);
        DriverEntry e = entryFor(image, m, QStringLiteral("testa"));
        e.hasV5Data = false;
        e.zFingerprint.clear();
        e.anchors.clear();
        // No reference address and no tail, so only the head search over the image can find Z.
        e.referenceZ = -1;
        e.zTailSignature.clear();
        e.zHeadSignature = image.mid(m.zAt, 8);
        for (int i = 0; i < decoys; ++i)
            image.replace(0x1000 + i * 0xC00, 8, e.zHeadSignature);
        Driver driver;
        driver.entries = {e};
        const DriverScanItem item = DriverScanner::scan(image, driver).items[0];
        // With 130 decoys the real map is the 131st occurrence, past the first 128 examined; with
        // 100 it is the 101st and is reached.
        QCOMPARE(item.recognised, decoys == 100);
        if (item.recognised) {
            QCOMPARE(item.foundZ, m.zAt);
            QCOMPARE(item.confidence, 35.0 + 20 + 20); // head and both axes, no tail signature
        }
    }
}

void TestDriverScan::headFallbackOnlyWithoutAnchorFallback()
{
    // An entry that can take the anchor fallback does not get the head
    // fallback, even when the first fails and the second would accept.
    QByteArray image = noise(0x8000, 65);
    image.replace(0x2000, 16, rampBlock());
    image.replace(0x2000 - 0x40, 6, QByteArray("SIG-1!"));
    DriverEntry e = signatureEntry(QStringLiteral("old"));
    e.zFingerprint = levels({{1, 15}, {2, 14}, {3, 13}}); // similarity 70: the anchor fallback refuses
    e.anchorSignature1 = QByteArray("SIG-1!");
    e.anchorSignature1Delta = 0x40;
    e.useAnchorSignature1 = true;
    // The reference address is the block itself, so the head fallback would score there.
    e.referenceZ = 0x2000;
    e.zHeadSignature = rampBlock().left(8);
    e.zTailSignature = rampBlock().right(8);
    Driver driver;
    driver.entries = {e};
    // The anchor fallback refuses, and the head fallback is not tried for this entry.
    QVERIFY(!DriverScanner::scan(image, driver).items[0].recognised);
    // Without a usable anchor signature the head fallback takes it (35 + 25 + 10 + 10).
    driver.entries[0].useAnchorSignature1 = false;
    const DriverScanItem item = DriverScanner::scan(image, driver).items[0];
    QVERIFY(item.recognised);
    QCOMPARE(item.confidence, 80.0);
}

void TestDriverScan::fallbacksMayShareBytes()
{
    QByteArray image = noise(0x8000, 61);
    DriverEntry head = signatureEntry(QStringLiteral("testa"));
    head.referenceZ = 0x1000;
    // The head covers 0x1000..0x1007 and the tail 0x1008..0x100F, inside the 32 bytes that abs
    // takes.
    head.zHeadSignature = image.mid(0x1000, 8);
    head.zTailSignature = image.mid(0x1008, 8);
    Driver driver;
    driver.entries = {absoluteEntry("abs", 0x1000), head};
    LogCapture log;
    const DriverScanResult r = DriverScanner::scan(image, driver);
    QVERIFY(r.items[0].recognised);
    // The fallback match is accepted on bytes an earlier entry reserved.
    QVERIFY(r.items[1].recognised);
    QCOMPARE(r.items[1].foundZ, qint64(0x1000));
    QVERIFY(r.items[1].status.isEmpty());
    // Only the stored-address entry logs; the fallback result writes no line.
    QCOMPARE(log.lines().size(), 1);
}

void TestDriverScan::fallbacksOnlyForEntriesWithoutV5()
{
    // An entry with V5 data whose automatic path fails gets no fallback;
    // nor does one whose signatures are not valid.
    QByteArray image = noise(0x8000, 62);
    Map m = makeMap(6, 6, 9);
    plant(image, m, 0x2000);
    DriverEntry v5 = entryFor(image, m, QStringLiteral("v5"));
    v5.zFingerprint = QByteArray(v5.zFingerprint.size(), char(15)); // nothing matches it
    DriverEntry invalid = signatureEntry(QStringLiteral("invalida"));
    invalid.signaturesValid = false;
    invalid.referenceZ = 0x1000;
    invalid.zHeadSignature = image.mid(0x1000, 8);
    invalid.zTailSignature = image.mid(0x1008, 8);
    Driver driver;
    driver.entries = {v5, invalid};
    const DriverScanResult r = DriverScanner::scan(image, driver);
    // The V5 entry gets no fallback even though signaturesValid was never set on it; the invalid
    // entry is refused as well.
    QVERIFY(!r.items[0].recognised);
    QVERIFY(!r.items[1].recognised);
    // Called directly, scanEntryBySignatures checks signaturesValid too; setting the flag makes
    // the same entry match.
    QCOMPARE(DriverScanner::scanEntryBySignatures(image, invalid).recognised, false);
    invalid.signaturesValid = true;
    QCOMPARE(DriverScanner::scanEntryBySignatures(image, invalid).recognised, true);
}

void TestDriverScan::signatureOperations()
{
    const QByteArray image = QByteArray::fromHex("00000000000001020304050607");
    // Reads eight bytes big-endian: at offset 0 only the last two bytes, 01 02, are non-zero,
    // giving 0x0102 = 258.
    QCOMPARE(DriverScanner::readBigEndian64(image, 0), quint64(258));
    QCOMPARE(DriverScanner::readBigEndian64(image, 5), quint64(0x0001020304050607));
    // Offset 6 leaves only 7 bytes and offset -1 lies outside, and both give 0 rather than a
    // partial read.
    QCOMPARE(DriverScanner::readBigEndian64(image, 6), quint64(0));
    QCOMPARE(DriverScanner::readBigEndian64(image, -1), quint64(0));

    // The whole pattern must lie inside the image: at 12 only one byte remains, 13 is past the
    // end, and a negative offset or an empty pattern never matches.
    QVERIFY(DriverScanner::matchesAt(image, 11, QByteArray::fromHex("0607")));
    QVERIFY(!DriverScanner::matchesAt(image, 12, QByteArray::fromHex("0607")));
    QVERIFY(!DriverScanner::matchesAt(image, 13, QByteArray::fromHex("07")));
    QVERIFY(!DriverScanner::matchesAt(image, -1, QByteArray::fromHex("00")));
    QVERIFY(!DriverScanner::matchesAt(image, 0, QByteArray()));

    // Axes near the values: at their stored distance first, else the first
    // occurrence within 1024 bytes either way.
    QByteArray big = noise(0x4000, 63);
    big.replace(0x1000, 4, QByteArray("XSIG"));
    big.replace(0x1400, 4, QByteArray("XSIG"));
    big.replace(0x0C00, 4, QByteArray("YSIG"));
    DriverEntry e = signatureEntry(QStringLiteral("e"));
    e.hasXAxis = true;
    e.xSignature = QByteArray("XSIG");
    // 0x1000 + 0x400 = 0x1400 holds XSIG, so the stored distance is used.
    e.xOffsetFromZ = 0x400;
    qint64 x = 0;
    qint64 y = 0;
    // No Y signature, so y is -1 and the call still succeeds.
    QVERIFY(DriverScanner::locateAxesNearZ(big, 0x1000, e, x, y));
    QCOMPARE(x, qint64(0x1400));
    QCOMPARE(y, qint64(-1));
    // 0x1010 holds no XSIG, so the search from 0x1000 - 1024 = 0xC00 on finds the copy at 0x1000
    // first.
    e.xOffsetFromZ = 0x10;
    QVERIFY(DriverScanner::locateAxesNearZ(big, 0x1000, e, x, y));
    QCOMPARE(x, qint64(0x1000)); // the first occurrence from 0x1000 - 1024 on
    e.ySignature = QByteArray("YSIG");
    QVERIFY(DriverScanner::locateAxesNearZ(big, 0x1000, e, x, y));
    QCOMPARE(y, qint64(0x0C00));
    QVERIFY(!DriverScanner::locateAxesNearZ(big, 0x2000, e, x, y)); // neither lies near 0x2000
    QVERIFY(!DriverScanner::locateAxesNearZ(big, 0x1800, e, x, y)); // X does, Y not
    // x keeps the value found before the Y search failed.
    QCOMPARE(x, qint64(0x1400));
    e.xSignature.clear();
    e.ySignature.clear();
    // Without signatures there is nothing to find: the call succeeds with x at -1.
    QVERIFY(DriverScanner::locateAxesNearZ(big, 0x3000, e, x, y));
    QCOMPARE(x, qint64(-1));

    // The layout score: head 35, tail 25, each axis 20 when its signature
    // matches at the address, 10 when it has none.
    e.zHeadSignature = big.mid(0x2000, 4);
    e.zTailSignature = big.mid(0x2000 + 12, 4);
    e.xSignature = QByteArray("XSIG");
    // XSIG matches at 0x1000 for 20, and Y has no signature for 10.
    QCOMPARE(DriverScanner::scoreSignatureLayout(big, 0x2000, 0x1000, -1, e), 35.0 + 25 + 20 + 10);
    // A signature that does not match at its address scores 0, not the 10 given for having none.
    QCOMPARE(DriverScanner::scoreSignatureLayout(big, 0x2000, 0x1001, -1, e), 35.0 + 25 + 0 + 10);
    // At 0x2001 neither head nor tail matches, and X at -1 with a signature gets 0; only Y's 10
    // remains.
    QCOMPARE(DriverScanner::scoreSignatureLayout(big, 0x2001, -1, -1, e), 10.0);
}

void TestDriverScan::headSignatureLookups()
{
    QByteArray image = noise(0x40000, 64);
    DriverEntry e = signatureEntry(QStringLiteral("e"));
    const qint64 at = 0x9000;
    e.zHeadSignature = image.mid(at, 8);
    e.zTailSignature = image.mid(at + 8, 8);
    e.referenceZ = at + 0x800;
    // Head 45, tail 30, 10 for a distance within 4096 bytes.
    QCOMPARE(DriverScanner::scoreHeadSignatureAt(image, at, e), 85.0);
    // A negative address scores 0.
    QCOMPARE(DriverScanner::scoreHeadSignatureAt(image, -1, e), 0.0);
    // The full search and the search around referenceZ both find the block 0x800 below the
    // reference.
    QCOMPARE(DriverScanner::findZByHeadSignature(image, e), at);
    QCOMPARE(DriverScanner::locateZNearReference(image, e), at);
    e.referenceZ = at;
    // A distance of 0 gives 15 instead of 10: 45 + 30 + 15.
    QCOMPARE(DriverScanner::scoreHeadSignatureAt(image, at, e), 90.0);
    e.referenceZ = at + 0x10000; // 64 KB away: 5
    QCOMPARE(DriverScanner::scoreHeadSignatureAt(image, at, e), 80.0);
    QCOMPARE(DriverScanner::locateZNearReference(image, e), at);
    e.referenceZ = at + 0x10001; // out of reach of the reference search
    // The reference search reaches exactly 0x10000 bytes and no further, while the full search
    // still finds the block.
    QCOMPARE(DriverScanner::locateZNearReference(image, e), qint64(-1));
    QCOMPARE(DriverScanner::findZByHeadSignature(image, e), at);
    e.zTailSignature = QByteArray("nowhere!");
    QCOMPARE(DriverScanner::findZByHeadSignature(image, e), qint64(-1)); // 45 alone is below 70
    // An empty image finds nothing.
    QCOMPARE(DriverScanner::findZByHeadSignature(QByteArray(), e), qint64(-1));

    // The single-entry scan takes the first of the best occurrences.
    DriverEntry two = signatureEntry(QStringLiteral("two"));
    two.zHeadSignature = QByteArray("HEADHEAD");
    two.zTailSignature = QByteArray("TAILTAIL");
    two.rows = 2;
    two.columns = 8;
    // Two identical 16-byte blocks for a 2 x 8 map of one-byte elements, where the head is the
    // first row and the tail the second.
    QByteArray block = two.zHeadSignature + two.zTailSignature;
    image.replace(0x20000, 16, block);
    image.replace(0x30000, 16, block);
    const DriverScanItem item = DriverScanner::scanEntryBySignatures(image, two);
    QVERIFY(item.recognised);
    // Equal scores keep the earlier occurrence.
    QCOMPARE(item.foundZ, qint64(0x20000));
    // 35 + 25 + 10 + 10, with no axes configured.
    QCOMPARE(item.confidence, 80.0);
    QVERIFY(item.status.isEmpty());
}

void TestDriverScan::singleEntryScanEqualsItsPlainForm()
{
    // Many occurrences of the head signature, axis signatures scattered near
    // some of them: the single-entry scan (which carries what one axis search
    // learnt over to the next) chooses as a plain pass over the occurrences does.
    QRandomGenerator random(77);
    int recognisedRounds = 0;
    for (int round = 0; round < 12; ++round) {
        QByteArray image = noise(0x20000, quint32(100 + round));
        DriverEntry e = signatureEntry(QStringLiteral("e"));
        e.zHeadSignature = QByteArray("HEAD");
        // The rounds vary the tail, the Y signature and whether there is an X axis, so different
        // scoring cases are mixed.
        e.zTailSignature = round % 2 ? QByteArray("TL") : QByteArray();
        e.xSignature = QByteArray("XAX");
        e.ySignature = round % 3 ? QByteArray("YAXIS") : QByteArray();
        e.hasXAxis = round % 4 != 0;
        e.xOffsetFromZ = -0x30;
        e.hasYAxis = true;
        e.yOffsetFromZ = 0x500;
        // 150 head copies at random offsets; about a third get TL at offset 14, the last two bytes
        // of the 16-byte block.
        for (int i = 0; i < 150; ++i) {
            const qint64 at = random.bounded(0x1FF00);
            image.replace(at, 4, e.zHeadSignature);
            if (random.bounded(3) == 0)
                image.replace(at + 16 - 2, 2, QByteArray("TL"));
        }
        for (int i = 0; i < 40; ++i)
            image.replace(random.bounded(0x1FF00), 3, e.xSignature);
        for (int i = 0; i < 30; ++i)
            image.replace(random.bounded(0x1FF00), 5, QByteArray("YAXIS"));

        // The plain form checks every occurrence, skips those where locateAxesNearZ fails, and
        // lets only a strictly higher layout score replace the best, so ties keep the first.
        double best = -1;
        qint64 bestZ = -1;
        qint64 bestX = -1;
        qint64 bestY = -1;
        for (qint64 at = image.indexOf(e.zHeadSignature); at >= 0; at = image.indexOf(e.zHeadSignature, at + 1)) {
            qint64 x = -1;
            qint64 y = -1;
            if (!DriverScanner::locateAxesNearZ(image, at, e, x, y))
                continue;
            const double score = DriverScanner::scoreSignatureLayout(image, at, x, y, e);
            if (score > best) {
                best = score;
                bestZ = at;
                bestX = x;
                bestY = y;
            }
        }
        const DriverScanItem item = DriverScanner::scanEntryBySignatures(image, e);
        // A best layout score of 70 is the acceptance limit.
        QCOMPARE(item.recognised, best >= 70);
        if (item.recognised) {
            ++recognisedRounds;
            QCOMPARE(item.foundZ, bestZ);
            QCOMPARE(item.foundX, bestX);
            QCOMPARE(item.foundY, bestY);
            QCOMPARE(item.confidence, best);
        }
    }
    // At least 4 of the 12 rounds must recognise, so the address comparisons are really exercised.
    QVERIFY(recognisedRounds >= 4);
}

void TestDriverScan::fallbacksRefuseMapsThatCannotExist()
{
    // Each case: a geometry the fallback accepts (the control), then the same
    // entry with rows or columns below 1 or a block past the end of the image.

    // Head-signature fallback at the reference address: head 35 and both
    // axis signatures 20 each, 75 in all; no tail signature.
    QByteArray image = noise(0x8000, 70);
    // Head and axis signatures are copied from the image at and before z, so the fallback matches
    // wherever the geometry allows.
    const auto headEntry = [&image](qint64 z, int rows, int columns) {
        DriverEntry e = signatureEntry(QStringLiteral("testa"));
        e.rows = rows;
        e.columns = columns;
        e.zElementSize = 2;
        e.xElementSize = 2;
        e.yElementSize = 2;
        e.referenceZ = z;
        e.zHeadSignature = image.mid(z, 8);
        e.hasXAxis = true;
        e.xOffsetFromZ = -0x100;
        e.xSignature = image.mid(z - 0x100, 6);
        e.hasYAxis = true;
        e.yOffsetFromZ = -0x200;
        e.ySignature = image.mid(z - 0x200, 6);
        return e;
    };
    const auto scanOne = [](const QByteArray& bytes, const DriverEntry& e) {
        Driver driver;
        driver.entries = {e};
        return DriverScanner::scan(bytes, driver);
    };
    // A 1 x 6 block of two-byte words is 12 bytes and fits.
    QVERIFY(scanOne(image, headEntry(0x2000, 1, 6)).items[0].recognised);
    // Zero rows are refused by both the full scan and scanEntryBySignatures.
    const DriverScanResult noRows = scanOne(image, headEntry(0x2000, 0, 6));
    QVERIFY(!noRows.items[0].recognised);
    QCOMPARE(noRows.recognisedCount, 0);
    QVERIFY(!DriverScanner::scanEntryBySignatures(image, headEntry(0x2000, 0, 6)).recognised);
    // A 6 x 6 block of 72 bytes fits 72 bytes before the end, not 20 bytes before it.
    QVERIFY(scanOne(image, headEntry(image.size() - 72, 6, 6)).items[0].recognised);
    QVERIFY(!scanOne(image, headEntry(image.size() - 20, 6, 6)).items[0].recognised);
    QVERIFY(!DriverScanner::scanEntryBySignatures(image, headEntry(image.size() - 20, 6, 6)).recognised);
    // Found by the search instead of at the reference: the same rule.
    DriverEntry moved = headEntry(image.size() - 20, 6, 6);
    // The reference address no longer points at the head, so the search has to find it near the
    // end.
    moved.referenceZ = 0x100;
    QVERIFY(!scanOne(image, moved).items[0].recognised);

    // Anchor-signature fallback: fingerprint 55, one signature 22.5, no axes
    // 4 + 4: 85.5. Rows -2 and columns -3 make a "block" of 6 bytes too.
    QByteArray anchored = noise(0x8000, 71);
    const qint64 z = 0x2000;
    anchored.replace(z - 0x40, 6, QByteArray("SIG-1!"));
    const auto anchorEntry = [&anchored, z](int rows, int columns) {
        DriverEntry e = signatureEntry(QStringLiteral("ancora"));
        e.rows = rows;
        e.columns = columns;
        // The fingerprint is taken from the image at z, so the block there matches it exactly.
        e.zFingerprint = DriverScanner::extractProfile(anchored, z, 6, 1, true);
        e.anchorSignature1 = QByteArray("SIG-1!");
        e.anchorSignature1Delta = 0x40;
        e.useAnchorSignature1 = true;
        return e;
    };
    const DriverScanResult control = scanOne(anchored, anchorEntry(2, 3));
    QVERIFY(control.items[0].recognised);
    QCOMPARE(control.items[0].confidence, 85.5);
    // -2 * -3 = 6 bytes equals the control's block size, yet negative dimensions are refused and
    // score 0.
    QVERIFY(!scanOne(anchored, anchorEntry(-2, -3)).items[0].recognised);
    QCOMPARE(DriverScanner::scoreAnchorCandidate(anchored, anchorEntry(-2, -3), z, true, false).score, 0.0);
    // Zero rows with 6 columns are refused too.
    QVERIFY(!scanOne(anchored, anchorEntry(0, 6)).items[0].recognised);
}

void TestDriverScan::scanStopsBetweenEntries()
{
    QByteArray image = noise(0x10000, 73);
    const Driver driver = plantedDriver(image, 4);
    // Asked before every entry of the main loop and of both fallback phases;
    // never cancelled, the scan is the plain one.
    int asked = 0;
    const DriverScanResult whole = DriverScanner::scanCancellable(image, driver, [&asked] {
        ++asked;
        return false;
    });
    // 3 phases * 4 entries = 12 calls.
    QCOMPARE(asked, 3 * 4);
    const DriverScanResult plain = DriverScanner::scan(image, driver);
    QCOMPARE(whole.recognisedCount, 4);
    QCOMPARE(whole.averageConfidence, plain.averageConfidence);
    // An empty callback means the scan is never cancelled.
    QCOMPARE(DriverScanner::scanCancellable(image, driver, {}).recognisedCount, 4);

    // Cancelled before the third entry: the scan ends there.
    asked = 0;
    // The callback returns true on its third call, before the main loop's third entry, and is not
    // asked again.
    const DriverScanResult stopped = DriverScanner::scanCancellable(image, driver, [&asked] { return ++asked > 2; });
    QCOMPARE(asked, 3);
    // entryCount and items still cover all 4 entries; those not scanned stay unrecognised and are
    // not counted.
    QCOMPARE(stopped.entryCount, 4);
    QCOMPARE(stopped.items.size(), 4);
    QVERIFY(stopped.items[0].recognised);
    QVERIFY(stopped.items[1].recognised);
    QVERIFY(!stopped.items[2].recognised);
    QVERIFY(!stopped.items[3].recognised);
    QCOMPARE(stopped.recognisedCount, 2);
}

// Runs the tests with a QCoreApplication, without creating a GUI application.
QTEST_GUILESS_MAIN(TestDriverScan)
#include "tst_driverscan.moc"
