#include "drivers/DriverScanner.h"
#include "support/DriverFixtures.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace DriverFixtures;

namespace {

QList<double> asValues(const QList<quint32>& values)
{
    QList<double> out;
    for (quint32 v : values)
        out.append(v);
    return out;
}

// The raw axis search done address by address, as plainly as it reads:
// every element-aligned address scored, those of 70 or more kept, the best
// 64 per role and byte order.
QList<RawHit> plainRawAxis(const QByteArray& image, const DriverEntry& e, bool littleEndian,
                           const QList<double>& values, double tolerance, bool givenAsX)
{
    QList<RawHit> hits;
    const qint64 n = values.size();
    if (n == 0)
        return hits;
    QList<QPair<int, int>> roles;
    if (e.hasXAxis && e.columns >= 1 && std::abs(n - e.columns) <= 1)
        roles.append({0, qMax(1, e.xElementSize)});
    if (e.hasYAxis && e.rows >= 1 && std::abs(n - e.rows) <= 1)
        roles.append({1, qMax(1, e.yElementSize)});
    for (const auto& role : roles) {
        QList<bool> orders{littleEndian};
        if (role.second > 1)
            orders.append(!littleEndian);
        for (bool order : orders) {
            QList<QPair<double, qint64>> found;
            for (qint64 p = 0; p <= image.size() - n * role.second; p += role.second) {
                const double s = DriverScanner::matchRawValues(image, p, int(n), role.second, order, values, tolerance);
                if (s >= 70)
                    found.append({s, p});
            }
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            for (qsizetype i = 0; i < qMin<qsizetype>(found.size(), 64); ++i) {
                RawHit h;
                h.offset = found[i].second;
                h.score = found[i].first;
                h.role = role.first;
                h.count = int(n);
                h.elementSize = role.second;
                h.littleEndian = order;
                h.givenAsX = givenAsX;
                h.valid = true;
                hits.append(h);
            }
        }
    }
    return hits;
}

bool sameHits(const QList<RawHit>& a, const QList<RawHit>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].score != b[i].score || a[i].role != b[i].role
            || a[i].count != b[i].count || a[i].elementSize != b[i].elementSize
            || a[i].littleEndian != b[i].littleEndian || a[i].givenAsX != b[i].givenAsX || !a[i].valid)
            return false;
    }
    return true;
}

// An entry with a raw X list made from a map planted in a noise image.
struct RawSetup
{
    QByteArray image = noise(0x20000, 41);
    Map map = makeMap(8, 10, 6);
    DriverEntry entry;
    explicit RawSetup(qint64 yAt = 0x8000)
    {
        plant(image, map, yAt);
        entry = entryFor(image, map);
        entry.hasV5Data = false;
        entry.rawXEnabled = true;
        entry.rawXValues = asValues(map.x);
    }
};

} // namespace

class TestDriverRaw : public QObject
{
    Q_OBJECT

private slots:
    void matchScores_data();
    void matchScores();
    void rolesAndByteOrders();
    void bestSixtyFourPerPass();
    void searchEqualsThePlainSearch();
    void zeroListOverZeros();
    void nothingConfigured();
    void notFound();
    void accepted();
    void listOneLongerThanTheColumns();
    void listMatchingTheOtherAxis();
    void sameAddressCountsOnce();
    void noUsableLayout_data();
    void noUsableLayout();
    void axisBeforeTheImageIsNone();
};

void TestDriverRaw::matchScores_data()
{
    QTest::addColumn<QList<quint32>>("run");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("expected");
    QTest::newRow("exact") << QList<quint32>{10, 20, 30} << 3 << QList<double>{10, 20, 30} << 5.0 << 100.0;
    // A band of at most one raw unit counts as one: 11 for 10 scores 0.
    QTest::newRow("one unit off a small value") << QList<quint32>{11} << 1 << QList<double>{10} << 5.0 << 0.0;
    QTest::newRow("all one unit off") << QList<quint32>{11, 21, 16} << 3 << QList<double>{10, 20, 15} << 5.0 << 0.0;
    // 30 with 5 %: band 1.5, so 31 scores 100 - 100 / 1.5 and counts as matched.
    QTest::newRow("one unit off 30") << QList<quint32>{31} << 1 << QList<double>{30} << 5.0
                                     << 70.0 + 0.3 * (100.0 - 100.0 / 1.5);
    // 1000 with 5 %: band 50, 1025 scores 50; both match: 70 + 0.3 x 150 / 2.
    QTest::newRow("half the band") << QList<quint32>{1025, 2000} << 2 << QList<double>{1000, 2000} << 5.0 << 92.5;
    QTest::newRow("seven of ten") << QList<quint32>{1, 2, 3, 4, 5, 6, 7, 900, 900, 900} << 10
                                  << QList<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 5.0 << 70.0;
    QTest::newRow("list longer than the run") << QList<quint32>{10, 20} << 1 << QList<double>{10, 20} << 5.0 << 0.0;
    QTest::newRow("empty list") << QList<quint32>{10} << 1 << QList<double>{} << 5.0 << 0.0;
    QTest::newRow("no elements") << QList<quint32>{10} << 0 << QList<double>{10} << 5.0 << 0.0;
    QTest::newRow("run beyond the image") << QList<quint32>{10, 20} << 3 << QList<double>{10, 20, 30} << 5.0 << 0.0;
    // Run elements beyond a shorter list have nothing to match.
    QTest::newRow("list shorter than the run") << QList<quint32>{10, 20, 30, 40} << 4 << QList<double>{10, 20} << 5.0
                                               << 50.0;
    QTest::newRow("zero tolerance") << QList<quint32>{1000} << 1 << QList<double>{1000} << 0.0 << 100.0;
    QTest::newRow("undefined value") << QList<quint32>{1000, 5} << 2
                                     << QList<double>{std::numeric_limits<double>::quiet_NaN(), 5} << 5.0 << 0.0;
}

void TestDriverRaw::matchScores()
{
    QFETCH(QList<quint32>, run);
    QFETCH(int, count);
    QFETCH(QList<double>, values);
    QFETCH(double, tolerance);
    QFETCH(double, expected);
    QByteArray image(run.size() * 2, '\0');
    putValues(image, 0, run, 2, true);
    QCOMPARE(DriverScanner::matchRawValues(image, 0, count, 2, true, values, tolerance), expected);
    QCOMPARE(DriverScanner::matchRawValues(image, -2, count, 2, true, values, tolerance), 0.0);
    QCOMPARE(DriverScanner::matchRawValues(image, 0, count, 0, true, values, tolerance), 0.0);
}

void TestDriverRaw::rolesAndByteOrders()
{
    QByteArray image = noise(0x4000, 3);
    const QList<quint32> axis{700, 900, 1200, 1600, 2100, 2700};
    putValues(image, 0x100, axis, 2, true);
    putValues(image, 0x900, axis, 2, false);
    DriverEntry e;
    e.hasXAxis = true;
    e.hasYAxis = true;
    e.rows = 6;
    e.columns = 7; // the list is one shorter than the columns: still tried as X
    e.xElementSize = 2;
    e.yElementSize = 2;
    QList<RawHit> hits;
    DriverScanner::findRawAxis(image, e, true, asValues(axis), 5.0, true, hits);
    // X role low byte first, X high byte first, Y low byte first, Y high byte first.
    QCOMPARE(hits.size(), 4);
    QCOMPARE(hits[0].offset, qint64(0x100));
    QCOMPARE(hits[0].role, 0);
    QVERIFY(hits[0].littleEndian);
    QCOMPARE(hits[1].offset, qint64(0x900));
    QVERIFY(!hits[1].littleEndian);
    QCOMPARE(hits[2].role, 1);
    QCOMPARE(hits[2].offset, qint64(0x100));
    QCOMPARE(hits[3].offset, qint64(0x900));
    for (const RawHit& h : hits) {
        QCOMPARE(h.score, 100.0);
        QCOMPARE(h.count, 6);
        QVERIFY(h.givenAsX);
        QVERIFY(h.valid);
    }
    // One-byte axes are tried in their own byte order only.
    e.xElementSize = 1;
    e.hasYAxis = false;
    hits.clear();
    DriverScanner::findRawAxis(image, e, true, asValues(axis), 5.0, false, hits);
    QVERIFY(hits.isEmpty());
    // A list two longer than the columns is not tried.
    e.xElementSize = 2;
    e.columns = 4;
    DriverScanner::findRawAxis(image, e, true, asValues(axis), 5.0, true, hits);
    QVERIFY(hits.isEmpty());
}

void TestDriverRaw::bestSixtyFourPerPass()
{
    QByteArray image(0x4000, '\0');
    const QList<quint32> exact{500, 600, 700, 800};
    const QList<quint32> close{500, 600, 700, 810};
    for (int i = 0; i < 50; ++i)
        putValues(image, 0x100 + i * 16, close, 2, true);
    for (int i = 0; i < 50; ++i)
        putValues(image, 0x2000 + i * 16, exact, 2, true);
    DriverEntry e;
    e.hasXAxis = true;
    e.columns = 4;
    e.xElementSize = 2;
    QList<RawHit> hits;
    DriverScanner::findRawAxis(image, e, true, asValues(exact), 5.0, true, hits);
    QCOMPARE(hits.size(), 64);
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(hits[i].offset, qint64(0x2000 + i * 16));
        QCOMPARE(hits[i].score, 100.0);
    }
    QCOMPARE(hits[50].offset, qint64(0x100));
    QVERIFY(hits[50].score < 100.0);
    QCOMPARE(hits[63].offset, qint64(0x100 + 13 * 16));
}

void TestDriverRaw::searchEqualsThePlainSearch()
{
    // Random images and lists, element sizes 1, 2 and 4, both byte orders,
    // odd tolerances and values: the hits are those of the plain search.
    QRandomGenerator random(20240607);
    for (int round = 0; round < 120; ++round) {
        const int size = std::array<int, 3>{1, 2, 4}[round % 3];
        const bool littleEndian = round % 2 == 0;
        const qint64 imageSize = 3000 + random.bounded(3000);
        QByteArray image(imageSize, '\0');
        // Few distinct values, so that chance matches abound, or any byte
        // (where the value tables narrow the search down to a few addresses).
        const bool anyByte = (round / 3) % 2 == 1;
        const quint32 spread = anyByte ? 256 : size == 1 ? 12 : 40;
        for (qint64 i = 0; i < imageSize; ++i)
            image[i] = char(random.bounded(spread) + (size == 1 && !anyByte ? 100 : 0));
        const int n = 1 + int(random.bounded(12));
        QList<double> values;
        const qint64 at = random.bounded(int(imageSize - n * size)) / size * size;
        for (int i = 0; i < n; ++i)
            values.append(DriverScanner::readValue(image, at + i * size, size, littleEndian)
                          + (random.bounded(4) == 0 ? double(random.bounded(30)) : 0.0));
        if (round % 7 == 3)
            values[0] = std::numeric_limits<double>::quiet_NaN();
        if (round % 11 == 5)
            values[n - 1] = -values[n - 1];
        const double tolerances[] = {5.0, 0.0, 30.0, 150.0, 1e9, -3.0};
        const double tolerance = tolerances[round % 6];

        DriverEntry e;
        e.hasXAxis = true;
        e.hasYAxis = round % 4 == 0;
        e.columns = n;
        e.rows = n + 1;
        e.xElementSize = size;
        e.yElementSize = size;
        QList<RawHit> hits;
        DriverScanner::findRawAxis(image, e, littleEndian, values, tolerance, true, hits);
        const QList<RawHit> plain = plainRawAxis(image, e, littleEndian, values, tolerance, true);
        QVERIFY2(sameHits(hits, plain), qPrintable(QStringLiteral("round %1: %2 hits, plainly %3")
                                                       .arg(round)
                                                       .arg(hits.size())
                                                       .arg(plain.size())));
    }
    // An image shorter than the list gives nothing.
    DriverEntry e;
    e.hasXAxis = true;
    e.columns = 4;
    e.xElementSize = 2;
    QList<RawHit> hits;
    DriverScanner::findRawAxis(QByteArray(6, '\0'), e, true, {0, 0, 0, 0}, 5.0, true, hits);
    QVERIFY(hits.isEmpty());
}

void TestDriverRaw::zeroListOverZeros()
{
    // Every address of a zero image matches a list of zeros perfectly: the
    // lowest 64 addresses are the best of each byte order, as plainly found.
    const QByteArray image(0x40000, '\0');
    DriverEntry e;
    e.hasXAxis = true;
    e.columns = 8;
    e.xElementSize = 2;
    const QList<double> zeros(8, 0.0);
    QList<RawHit> hits;
    DriverScanner::findRawAxis(image, e, true, zeros, 5.0, true, hits);
    QVERIFY(sameHits(hits, plainRawAxis(image, e, true, zeros, 5.0, true)));
    QCOMPARE(hits.size(), 128);
    QCOMPARE(hits[63].offset, qint64(126));
    QCOMPARE(hits[64].offset, qint64(0));
    QVERIFY(!hits[64].littleEndian);
}

void TestDriverRaw::nothingConfigured()
{
    RawSetup s;
    DriverEntry e = s.entry;
    e.rawXEnabled = false;
    e.rawYEnabled = true; // enabled, but without values
    const RecognitionCandidate c = DriverScanner::recognizeRawAssisted(s.image, e, {});
    QCOMPARE(c.detail, QStringLiteral("MANUAL_AXIS: nessuna firma RAW X/Y configurata"));
    QVERIFY(!c.accepted);
    QVERIFY(c.reason.isEmpty());
    QCOMPARE(c.zStart, qint64(-1));
}

void TestDriverRaw::notFound()
{
    RawSetup s;
    DriverEntry e = s.entry;
    e.rawXValues = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12345};
    const RecognitionCandidate c = DriverScanner::recognizeRawAssisted(s.image, e, {});
    QCOMPARE(c.detail, QStringLiteral("MANUAL_AXIS: firma RAW NON trovata nel firmware"));
    QVERIFY(!c.accepted);
}

void TestDriverRaw::accepted()
{
    RawSetup s;
    const RecognitionCandidate c = DriverScanner::recognizeRawAssisted(s.image, s.entry, {});
    QVERIFY(c.accepted);
    QCOMPARE(c.zStart, s.map.zAt);
    QCOMPARE(c.xStart, s.map.xAt);
    QCOMPARE(c.yStart, s.map.yAt);
    QCOMPARE(c.rows, 8);
    QCOMPARE(c.columns, 10);
    QVERIFY(!c.rawRoleSwapped);
    QCOMPARE(c.xScore, 100.0);
    QCOMPARE(c.yScore, 0.0);
    QCOMPARE(c.fingerprintScore, 0.0);
    QCOMPARE(c.confidence, 99.0);
    QVERIFY(c.reason.isEmpty());
    const QString z = QString::number(s.map.zAt, 16);
    QCOMPARE(c.detail, QStringLiteral("RAW_ASSISTITO: sequenza RAW TROVATA a 0x%1 (ruolo reale=X, punti asse=10, "
                                      "match=100.0%, candidati RAW=1). Z deterministica=0x%2, Z scelta=0x%2, "
                                      "geometria=10x8, byte Z=160. ACCETTATA")
                           .arg(QString::number(s.map.xAt, 16), z));

    // A run that matches 7 of its 10 values scores 70: confidence 97 + 0.02 x 70.
    QByteArray image = s.image;
    QList<quint32> worse = s.map.x;
    worse[0] = worse[1] = worse[2] = 60000;
    putValues(image, s.map.xAt, worse, 2, true);
    const RecognitionCandidate c70 = DriverScanner::recognizeRawAssisted(image, s.entry, {});
    QVERIFY(c70.accepted);
    QCOMPARE(c70.xScore, 70.0);
    QCOMPARE(c70.confidence, 98.4);
}

void TestDriverRaw::listOneLongerThanTheColumns()
{
    // The image holds an X axis of 11 elements and 8 x 11 values: the list
    // of 11 is tried as the X axis of the 10-column entry, and the map takes
    // its length as the column count; the blocks keep their reference gaps.
    RawSetup s;
    QByteArray image = noise(0x20000, 42);
    Map wide = makeMap(8, 11, 6);
    plant(image, wide, 0x9000);
    DriverEntry e = s.entry;
    e.rawXValues = asValues(wide.x);
    const RecognitionCandidate c = DriverScanner::recognizeRawAssisted(image, e, {});
    QVERIFY(c.accepted);
    QCOMPARE(c.columns, 11);
    QCOMPARE(c.rows, 8);
    QCOMPARE(c.xStart, wide.xAt);
    QCOMPARE(c.zStart, wide.zAt);
    QCOMPARE(c.yStart, wide.yAt);
    QVERIFY(c.detail.contains(QStringLiteral("geometria=11x8, byte Z=176")));
}

void TestDriverRaw::listMatchingTheOtherAxis()
{
    // The X list holds the Y axis values: it matches as the Y axis.
    RawSetup s;
    DriverEntry e = s.entry;
    e.rawXValues = asValues(s.map.y);
    const RecognitionCandidate c = DriverScanner::recognizeRawAssisted(s.image, e, {});
    QVERIFY(c.accepted);
    QVERIFY(c.rawRoleSwapped);
    QCOMPARE(c.yStart, s.map.yAt);
    QCOMPARE(c.zStart, s.map.zAt);
    QCOMPARE(c.yScore, 100.0);
    QCOMPARE(c.xScore, 0.0);
    QVERIFY(c.detail.contains(QStringLiteral("ruolo reale=Y, punti asse=8")));
    // Given as Y and matched as Y: not swapped.
    e.rawXEnabled = false;
    e.rawYEnabled = true;
    e.rawYValues = asValues(s.map.y);
    QVERIFY(!DriverScanner::recognizeRawAssisted(s.image, e, {}).rawRoleSwapped);
}

void TestDriverRaw::sameAddressCountsOnce()
{
    // Both lists match the X axis (rows equal columns, so the Y list is also
    // tried as X): the address counts once among the kept hits.
    QByteArray image = noise(0x20000, 43);
    Map square = makeMap(9, 9, 4);
    plant(image, square, 0x7000);
    DriverEntry e = entryFor(image, square);
    e.rawXEnabled = true;
    e.rawXValues = asValues(square.x);
    e.rawYEnabled = true;
    e.rawYValues = asValues(square.x);
    const RecognitionCandidate c = DriverScanner::recognizeRawAssisted(image, e, {});
    QVERIFY(c.accepted);
    QVERIFY(c.detail.contains(QStringLiteral("candidati RAW=1)")));
    QCOMPARE(c.zStart, square.zAt);
    QVERIFY(!c.rawRoleSwapped);
}

void TestDriverRaw::noUsableLayout_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("values before the start of the image") << 0;
    QTest::newRow("values beyond the end of the image") << 1;
    QTest::newRow("values on a map accepted earlier") << 2;
    QTest::newRow("axis inside the values") << 3;
}

void TestDriverRaw::noUsableLayout()
{
    QFETCH(int, kind);
    RawSetup s;
    DriverEntry e = s.entry;
    QByteArray image = s.image;
    DriverScanner::AcceptedRanges ranges;
    switch (kind) {
    case 0:
        e.xOffsetFromZ = 0x9000; // the values lie far before the X axis
        e.hasYAxis = false;
        break;
    case 1:
        e.xOffsetFromZ = -0x20000;
        e.hasYAxis = false;
        break;
    case 2:
        ranges = {{0, 0}, {s.map.zAt + s.map.zBytes() - 1, s.map.zAt + s.map.zBytes() + 100}};
        break;
    case 3:
        e.yOffsetFromZ = 2; // the Y axis lies inside the values
        e.hasXAxis = true;
        e.xOffsetFromZ = -s.map.xBytes();
        break;
    }
    const RecognitionCandidate c = DriverScanner::recognizeRawAssisted(image, e, ranges);
    QVERIFY(!c.accepted);
    QCOMPARE(c.zStart, qint64(-1));
    QCOMPARE(c.detail, QStringLiteral("RAW_ASSISTITO: sequenza RAW TROVATA a 0x%1 (ruolo provato=X, match=100.0%), "
                                      "ma il layout X/Y/Z deterministico non e' stato costruito")
                           .arg(QString::number(s.map.xAt, 16)));
}

void TestDriverRaw::axisBeforeTheImageIsNone()
{
    // The Y axis would start before the image: the map is placed, the Y
    // address reported as none (-1) rather than a negative address.
    QByteArray image = noise(0x4000, 44);
    Map m = makeMap(8, 10, 6);
    plant(image, m, 0x10);
    DriverEntry e = entryFor(image, m);
    e.rawXEnabled = true;
    e.rawXValues = asValues(m.x);
    e.yOffsetFromZ = -0x100; // with the reference gaps the Y axis starts below 0
    const RecognitionCandidate c = DriverScanner::recognizeRawAssisted(image, e, {});
    QVERIFY(c.accepted);
    QCOMPARE(c.zStart, m.zAt);
    QCOMPARE(c.xStart, m.xAt);
    QCOMPARE(c.yStart, qint64(-1));
}

QTEST_GUILESS_MAIN(TestDriverRaw)
#include "tst_driverraw.moc"
