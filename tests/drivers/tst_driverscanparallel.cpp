// The driver scan spread over threads gives exactly what the plain scan
// gives, entry after entry on one thread: the same items, totals and log
// lines, whichever entries compete for the same bytes.
#include "drivers/DriverScanner.h"
#include "support/DriverFixtures.h"
#include "support/GeneratedScanCases.h"
#include "support/LogCapture.h"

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

Scanned scanWith(const ScanCase& c, int helpers, bool recogniseAllFirst)
{
    LogCapture capture;
    DriverScanner::ScanSchedule schedule;
    schedule.helpers = helpers;
    schedule.recogniseAllFirst = recogniseAllFirst;
    Scanned s;
    s.result = described(DriverScanner::scanCancellable(c.image, c.driver, {}, schedule, &s.statistics));
    s.log = capture.take();
    return s;
}

} // namespace

class TestDriverScanParallel : public QObject
{
    Q_OBJECT

private slots:
    void sameAsOneEntryAfterTheOther_data();
    void sameAsOneEntryAfterTheOther();
    void competingEntriesKeepTheirOrder();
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

    const Scanned plain = scanWith(c, 0, false);
    QCOMPARE(plain.statistics.threads, 1);
    QCOMPARE(plain.statistics.rechecked, qsizetype(0));
    QVERIFY(!plain.log.isEmpty());

    // On the pool's threads, as the editor runs it.
    const Scanned pooled = scanWith(c, -1, false);
    QCOMPARE(pooled.result, plain.result);
    QCOMPARE(pooled.log, plain.log);

    // Every entry recognised before any result is taken: each result taken
    // is out of date wherever an earlier entry reserved bytes its search
    // looked at, and is recognised again.
    const Scanned allFirst = scanWith(c, 0, true);
    QCOMPARE(allFirst.result, plain.result);
    QCOMPARE(allFirst.log, plain.log);
    QVERIFY(allFirst.statistics.rechecked > 0);

    const Scanned allFirstPooled = scanWith(c, 3, true);
    QCOMPARE(allFirstPooled.result, plain.result);
    QCOMPARE(allFirstPooled.log, plain.log);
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
    const Scanned plain = scanWith(c, 0, false);
    const Scanned allFirst = scanWith(c, 2, true);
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

void TestDriverScanParallel::nestedInABusyPool()
{
    // The scan runs as a task of the global pool, as the editor starts it,
    // while every other thread of the pool is taken: it must neither wait for
    // helpers that cannot start nor give another result.
    const ScanCase c = generatedScanCase(7, 16, 0x20000);
    const Scanned plain = scanWith(c, 0, false);

    QThreadPool* pool = QThreadPool::globalInstance();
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
    QFuture<QStringList> future = QtConcurrent::run(pool, [&c, &statistics] {
        return described(DriverScanner::scanCancellable(c.image, c.driver, {}, DriverScanner::ScanSchedule(),
                                                        &statistics));
    });
    const QStringList nested = future.result();
    release.release(others);
    pool->waitForDone();
    QCOMPARE(nested, plain.result);

    // With the pool free again, the same scan may take helpers.
    QFuture<QStringList> again = QtConcurrent::run(pool, [&c, &statistics] {
        return described(DriverScanner::scanCancellable(c.image, c.driver, {}, DriverScanner::ScanSchedule(),
                                                        &statistics));
    });
    QCOMPARE(again.result(), plain.result);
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
        for (const int helpers : {0, 3}) {
            int asked = 0;
            bool elsewhere = false;
            DriverScanner::ScanSchedule schedule;
            schedule.helpers = helpers;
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
