// The driver scan spread over threads gives exactly what the plain scan
// gives, entry after entry on one thread: the same items, totals and log
// lines, whichever entries compete for the same bytes.
#include "drivers/DriverScanner.h"
#include "support/DriverFixtures.h"
#include "support/GeneratedScanCases.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

using namespace DriverFixtures;

namespace {

// Every field of the result, doubles to the last bit.
QStringList described(const DriverScanResult& r)
{
    const auto bits = [](double v) { return QString::number(v, 'g', 17); };
    QStringList lines;
    lines << QStringLiteral("entries %1 recognised %2 average %3")
                 .arg(r.entryCount)
                 .arg(r.recognisedCount)
                 .arg(bits(r.averageConfidence));
    for (const DriverScanItem& i : r.items) {
        lines << QStringList{i.identifier,
                             i.description,
                             i.unit,
                             i.compuMethod,
                             i.displayName,
                             QString::number(i.category),
                             QString::number(i.autoLoad),
                             QString::number(i.excluded),
                             QString::number(i.referenceZ),
                             QString::number(i.referenceX),
                             QString::number(i.referenceY),
                             QString::number(i.foundZ),
                             QString::number(i.foundX),
                             QString::number(i.foundY),
                             QString::number(i.rows),
                             QString::number(i.columns),
                             QString::number(i.zElementSize),
                             QString::number(i.xElementSize),
                             QString::number(i.yElementSize),
                             bits(i.confidence),
                             QString::number(i.zFound),
                             QString::number(i.xFound),
                             QString::number(i.yFound),
                             QString::number(i.recognised),
                             i.status}
                     .join(QLatin1Char('|'));
    }
    return lines;
}

struct Scanned
{
    QStringList result;
    QStringList log;
    DriverScanner::ScanStatistics statistics;
};

Scanned scanWith(const ScanCase& c, int threads, bool recogniseAllFirst)
{
    LogCapture capture;
    DriverScanner::ScanSchedule schedule;
    schedule.threads = threads;
    schedule.recogniseAllFirst = recogniseAllFirst;
    Scanned s;
    s.result = described(DriverScanner::scanCancellable(c.image, c.driver, {}, schedule, &s.statistics));
    s.log = capture.take();
    return s;
}

// Scans the case entry after entry on one thread (`plain`), then on the
// scan's pool as the editor runs it, and with every entry recognised
// before any result is taken, on the scanning thread alone (`allFirst`) and
// on the pool: each later result taken is out of date wherever an earlier
// entry reserved bytes its search looked at, and is recognised again. Every
// scan gives the plain scan's items, totals and log lines.
void scanOnEverySchedule(const ScanCase& c, Scanned& plain, Scanned& allFirst)
{
    plain = scanWith(c, 1, false);
    allFirst = scanWith(c, 1, true);
    QCOMPARE(allFirst.result, plain.result);
    QCOMPARE(allFirst.log, plain.log);
    for (const auto& [threads, recogniseAllFirst] : {std::pair{-1, false}, std::pair{4, true}, std::pair{3, false}}) {
        const Scanned other = scanWith(c, threads, recogniseAllFirst);
        QCOMPARE(other.result, plain.result);
        QCOMPARE(other.log, plain.log);
    }
}

// A driver made from a real image the way one is made from a reference:
// blocks all over it read as maps of assorted sizes and element widths, with
// their axes just before them. Every fourth block is claimed once more by an
// entry whose values start half a row later (the two compete for the same
// bytes), and some entries are found by raw axis values or at an absolute
// address instead.
Driver driverFromRealImage(const QByteArray& reference, int blocks)
{
    Driver driver;
    const qint64 stride = (reference.size() / (blocks + 1)) & ~qint64(3);
    for (int i = 0; i < blocks; ++i) {
        Map m;
        m.rows = 3 + (i * 5) % 12;
        m.columns = 3 + (i * 7) % 14;
        m.zSize = m.xSize = m.ySize = i % 5 == 0 ? 1 : 2;
        m.littleEndian = i % 3 != 0;
        m.hasX = i % 6 != 5;
        m.hasY = i % 4 != 3;
        m.yAt = m.hasY ? 0x100 + qint64(i) * stride : -1;
        m.xAt = m.hasX ? 0x100 + qint64(i) * stride + (m.hasY ? m.yBytes() : 0) : -1;
        m.zAt = 0x100 + qint64(i) * stride + (m.hasY ? m.yBytes() : 0) + (m.hasX ? m.xBytes() : 0);
        DriverEntry e = entryFor(reference, m, QStringLiteral("r%1").arg(i));
        e.category = i % 20;
        if (i % 7 == 2 && m.hasX) {
            e.hasV5Data = false;
            e.rawXEnabled = true;
            for (int c = 0; c < m.columns; ++c)
                e.rawXValues.append(DriverScanner::readValue(reference, m.xAt + qint64(c) * m.xSize, m.xSize,
                                                             m.littleEndian));
        } else if (i % 7 == 4) {
            e.hasV5Data = i % 2 == 0;
            e.manualAbsolute = true;
            e.manualZ = m.zAt;
            e.manualX = m.xAt;
            e.manualY = m.yAt;
        }
        driver.entries.append(e);
        if (i % 4 == 1) {
            Map later = m;
            later.zAt += qint64(m.zSize) * m.columns / 2;
            DriverEntry twin = entryFor(reference, later, QStringLiteral("r%1-bis").arg(i));
            twin.xOffsetFromZ = m.hasX ? m.xAt - later.zAt : 0;
            twin.yOffsetFromZ = m.hasY ? m.yAt - later.zAt : 0;
            driver.entries.append(twin);
        }
    }
    return driver;
}

} // namespace

class TestDriverScanParallel : public QObject
{
    Q_OBJECT

private slots:
    void sameAsOneEntryAfterTheOther_data();
    void sameAsOneEntryAfterTheOther();
    void competingEntriesKeepTheirOrder();
    void realImages_data();
    void realImages();
    void nestedInABusyPool();
    void stopsBetweenEntriesWithHelpers();
};

void TestDriverScanParallel::sameAsOneEntryAfterTheOther_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("maps");
    QTest::addColumn<qint64>("imageSize");
    // Spread maps, and maps packed so densely that most windows of the
    // automatic path reach the maps of other entries.
    QTest::newRow("spread 1") << 1u << 18 << qint64(0x30000);
    QTest::newRow("spread 2") << 2u << 18 << qint64(0x30000);
    QTest::newRow("spread 3") << 3u << 18 << qint64(0x30000);
    QTest::newRow("packed 100") << 100u << 30 << qint64(0x10000);
    QTest::newRow("packed 101") << 101u << 30 << qint64(0x10000);
}

void TestDriverScanParallel::sameAsOneEntryAfterTheOther()
{
    QFETCH(quint32, seed);
    QFETCH(int, maps);
    QFETCH(qint64, imageSize);
    const ScanCase c = generatedScanCase(seed, maps, imageSize);
    QVERIFY(c.driver.entries.size() >= maps);

    Scanned plain;
    Scanned allFirst;
    scanOnEverySchedule(c, plain, allFirst);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(plain.statistics.threads, 1);
    QCOMPARE(plain.statistics.rechecked, qsizetype(0));
    QVERIFY(!plain.log.isEmpty());
    QVERIFY(allFirst.statistics.rechecked > 0);
}

void TestDriverScanParallel::competingEntriesKeepTheirOrder()
{
    // Three entries for one map (automatic path, raw axis values, absolute
    // addresses) and three for the map behind it: in a plain scan the first
    // of each group takes the map, and the others end elsewhere or nowhere.
    QByteArray image = noise(0x8000, 31);
    Map first = makeMap(6, 8, 3);
    const qint64 end = plant(image, first, 0x2000);
    Map second = makeMap(5, 7, 40);
    plant(image, second, end);
    Driver driver;
    for (const Map* m : {&first, &second}) {
        DriverEntry automatic = entryFor(image, *m, QStringLiteral("auto"));
        // Without valid signatures, so that no signature fallback places them.
        DriverEntry raw = automatic;
        raw.identifier = QStringLiteral("raw");
        raw.hasV5Data = false;
        raw.signaturesValid = false;
        raw.rawXEnabled = true;
        for (quint32 v : m->x)
            raw.rawXValues.append(v);
        DriverEntry absolute = automatic;
        absolute.identifier = QStringLiteral("absolute");
        absolute.hasV5Data = false;
        absolute.signaturesValid = false;
        absolute.manualAbsolute = true;
        absolute.manualZ = m->zAt;
        driver.entries << automatic << raw << absolute;
    }
    const ScanCase c{image, driver};
    const Scanned plain = scanWith(c, 1, false);
    const Scanned allFirst = scanWith(c, 3, true);
    QCOMPARE(allFirst.result, plain.result);
    QCOMPARE(allFirst.log, plain.log);
    QVERIFY(allFirst.statistics.rechecked > 0);

    const DriverScanResult r = DriverScanner::scan(image, driver);
    QVERIFY(r.items[0].recognised);
    QCOMPARE(r.items[0].foundZ, first.zAt);
    QVERIFY(r.items[3].recognised);
    QCOMPARE(r.items[3].foundZ, second.zAt);
    for (int i : {1, 2, 4, 5})
        QVERIFY(!r.items[i].recognised || (r.items[i].foundZ != first.zAt && r.items[i].foundZ != second.zAt));
}

void TestDriverScanParallel::realImages_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("target");
    // A driver made from an original, scanned on its tuned version; and one
    // made from a full flash image, scanned on another program's image.
    QTest::newRow("Z22SE stage 1") << QStringLiteral("opel_z22se_ori_mod/OpelAstraG_Z22SE_GMPT-E15_Stock.bin")
                                   << QStringLiteral("opel_z22se_ori_mod/OpelAstraG_Z22SE_GMPT-E15_Stage 1.bin");
    QTest::newRow("MSS54 other program") << QStringLiteral("bmw_mss54_full_dumps/Full 211322002801J429.bin")
                                         << QStringLiteral("bmw_mss54_full_dumps/Full 211323002001J424.bin");
}

void TestDriverScanParallel::realImages()
{
    QFETCH(QString, reference);
    QFETCH(QString, target);
    const QString referencePath = realDataPath(reference);
    const QString targetPath = realDataPath(target);
    if (referencePath.isEmpty() || targetPath.isEmpty())
        QSKIP("real test data not present");
    QFile referenceFile(referencePath);
    QFile targetFile(targetPath);
    QVERIFY(referenceFile.open(QIODevice::ReadOnly));
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    const ScanCase c{targetFile.readAll(), driverFromRealImage(referenceFile.readAll(), 40)};

    Scanned plain;
    Scanned allFirst;
    scanOnEverySchedule(c, plain, allFirst);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(plain.result.size() > 40);
    // The entries that claim the same bytes did meet: results worked out
    // ahead were out of date and recognised again.
    QVERIFY(allFirst.statistics.rechecked > 0);
    QVERIFY(!plain.log.filter(QStringLiteral("-> OK")).isEmpty());
}

void TestDriverScanParallel::nestedInABusyPool()
{
    // The scan runs as a task of the global pool, as the editor starts it.
    // It recognises its entries on a pool of its own and takes nothing more
    // of the global one, which Qt's painting also uses: while every other
    // thread of the global pool is taken it still spreads its entries over
    // threads, and with the global pool free only its own task runs there.
    // Either way it gives the plain scan's result.
    const ScanCase c = generatedScanCase(7, 16, 0x20000);
    const Scanned plain = scanWith(c, 1, false);

    QThreadPool* pool = QThreadPool::globalInstance();
    DriverScanner::ScanSchedule schedule;
    schedule.threads = 4;
    // Runs the scan as a global pool task; `mostBusy` gets the most threads
    // of the global pool seen at work between two entries.
    const auto scanAsTask = [&](DriverScanner::ScanStatistics& statistics, int& mostBusy) {
        mostBusy = 0;
        const auto sample = [&mostBusy, pool] {
            mostBusy = qMax(mostBusy, pool->activeThreadCount());
            return false;
        };
        return QtConcurrent::run(pool, [&c, &statistics, &schedule, sample] {
                   return described(DriverScanner::scanCancellable(c.image, c.driver, sample, schedule, &statistics));
               })
            .result();
    };

    QSemaphore release;
    QSemaphore busy;
    const int others = pool->maxThreadCount() - 1;
    for (int i = 0; i < others; ++i) {
        pool->start([&] {
            busy.release();
            release.acquire();
        });
    }
    busy.acquire(others);
    DriverScanner::ScanStatistics statistics;
    int mostBusy = 0;
    const QStringList nested = scanAsTask(statistics, mostBusy);
    release.release(others);
    pool->waitForDone();
    QCOMPARE(nested, plain.result);
    QVERIFY(statistics.threads > 1);

    const QStringList alone = scanAsTask(statistics, mostBusy);
    QCOMPARE(alone, plain.result);
    QVERIFY(statistics.threads > 1);
    QCOMPARE(mostBusy, 1);
}

void TestDriverScanParallel::stopsBetweenEntriesWithHelpers()
{
    // Stopped before the fifth entry of the main loop, or before the third of
    // a fallback phase: the result is that of the plain scan stopped there,
    // whatever the helpers had worked out ahead; the stop is asked on the
    // scanning thread only, before each entry.
    const ScanCase c = generatedScanCase(5, 16, 0x20000);
    const qsizetype count = c.driver.entries.size();
    QVERIFY(count > 5);
    const QThread* scanning = QThread::currentThread();
    for (const int askedBeforeStop : {4, int(count) + 2, 2 * int(count) + 2}) {
        QStringList results;
        for (const int threads : {1, 4}) {
            int asked = 0;
            bool elsewhere = false;
            DriverScanner::ScanSchedule schedule;
            schedule.threads = threads;
            const DriverScanResult stopped = DriverScanner::scanCancellable(
                c.image, c.driver,
                [&] {
                    elsewhere = elsewhere || QThread::currentThread() != scanning;
                    return ++asked > askedBeforeStop;
                },
                schedule);
            QVERIFY(!elsewhere);
            QCOMPARE(asked, askedBeforeStop + 1);
            QCOMPARE(stopped.items.size(), count);
            results.append(described(stopped).join(QLatin1Char('\n')));
        }
        QCOMPARE(results[1], results[0]);
    }
    const DriverScanResult whole = DriverScanner::scan(c.image, c.driver);
    int asked = 0;
    const DriverScanResult early =
        DriverScanner::scanCancellable(c.image, c.driver, [&asked] { return ++asked > 4; });
    for (qsizetype i = 4; i < count; ++i) {
        QVERIFY(!early.items[i].recognised);
        QVERIFY(early.items[i].status.isEmpty());
    }
    QVERIFY(early.recognisedCount <= whole.recognisedCount);
}

QTEST_GUILESS_MAIN(TestDriverScanParallel)
#include "tst_driverscanparallel.moc"
