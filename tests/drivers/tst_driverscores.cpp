/*
 * Unit tests for the scoring pieces of the driver scanner: reading one element, block statistics
 * read whole or kept up to date while a block slides, axis direction, 16-level profiles and their
 * similarity, the physical range check, the axis search, and the candidate check that combines
 * them. The small helpers build byte images from value lists. Planted puts one known map into
 * noise and builds its entry from the same bytes, so each refusal case changes a single thing in
 * an otherwise accepted setup and expects one reason.
 */
#include "drivers/DriverScanner.h"
#include "drivers/SlidingStatistics.h"
#include "support/DriverFixtures.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace DriverFixtures;

namespace {

// Turns a hex string into raw bytes; "112233445566" gives the six bytes 0x11 to 0x66 that every
// readValue row reads from.
QByteArray hexBytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Packs the values as elements of `size` bytes in the chosen byte order into a buffer sized
// exactly values.size() * size, so {0, 10} as little-endian words gives 00 00 0a 00 and nothing
// more.
QByteArray words(const QList<quint32>& values, bool littleEndian = true, int size = 2)
{
    QByteArray out(values.size() * size, '\0');
    putValues(out, 0, values, size, littleEndian);
    return out;
}

// Only the vote counts are set; checkCandidate adds 2 confidence per vote, up to 8 for anchor
// votes and 4 for axis votes, as the acceptedCandidate and refusals sums show.
CandidateRegion region(int anchorVotes = 1, int axisVotes = 0)
{
    CandidateRegion r;
    r.anchorVotes = anchorVotes;
    r.axisVotes = axisVotes;
    return r;
}

// A 64 KB image with an 8 x 8 map (Y axis, X axis, values) planted at 0x1000.
struct Planted
{
    QByteArray image = noise(0x10000, 7);
    Map map = makeMap(8, 8, 3);
    DriverEntry entry;
    // The map is planted before entryFor reads the image, so the entry's fingerprints, statistics
    // and addresses describe the planted bytes rather than the noise underneath.
    Planted()
    {
        plant(image, map, 0x1000);
        entry = entryFor(image, map);
    }
};

} // namespace

class TestDriverScores : public QObject
{
    Q_OBJECT

private slots:
    void readValue_data();
    void readValue();
    void statistics();
    void movingBlockStatistics();
    void direction_data();
    void direction();
    void profiles();
    void quantizeAndSimilarity();
    void fingerprintInEitherByteOrder();
    void rangeWithinProfile_data();
    void rangeWithinProfile();
    void axisSearch();
    void axisRunsLonger_data();
    void axisRunsLonger();
    void acceptedCandidate();
    void refusals_data();
    void refusals();
    void blockAtTheEndOfTheImage();
    void zeroRatioRule();
    void constantReference();
    void axisWithoutFingerprint();
};

void TestDriverScores::readValue_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("byte") << qint64(1) << 1 << true << quint32(0x22);
    // Offset 0 as a little-endian word takes 0x11 as the low byte and 0x22 as the high byte,
    // giving 0x2211.
    QTest::newRow("word low first") << qint64(0) << 2 << true << quint32(0x2211);
    QTest::newRow("word high first") << qint64(0) << 2 << false << quint32(0x1122);
    QTest::newRow("long low first") << qint64(1) << 4 << true << quint32(0x55443322);
    QTest::newRow("long high first") << qint64(1) << 4 << false << quint32(0x22334455);
    // Bytes 4 and 5 end exactly at the end of the six-byte image and are still read.
    QTest::newRow("last word") << qint64(4) << 2 << true << quint32(0x6655);
    // Offset 5 with size 2 would need a seventh byte, so the read gives 0 instead of a partial
    // value.
    QTest::newRow("past the end") << qint64(5) << 2 << true << quint32(0);
    QTest::newRow("negative offset") << qint64(-1) << 1 << true << quint32(0);
    // Only element sizes 1, 2 and 4 are read; 3, 0 and 8 all give 0.
    QTest::newRow("size 3") << qint64(0) << 3 << true << quint32(0);
    QTest::newRow("size 0") << qint64(0) << 0 << true << quint32(0);
    QTest::newRow("size 8") << qint64(0) << 8 << true << quint32(0);
    // Offset plus size would overflow qint64 here; the read must still give 0.
    QTest::newRow("huge offset") << std::numeric_limits<qint64>::max() << 4 << true << quint32(0);
}

void TestDriverScores::readValue()
{
    QFETCH(qint64, offset);
    QFETCH(int, size);
    QFETCH(bool, littleEndian);
    QFETCH(quint32, expected);
    QCOMPARE(DriverScanner::readValue(hexBytes("112233445566"), offset, size, littleEndian), expected);
}

void TestDriverScores::statistics()
{
    const QByteArray block = words({0, 10, 20, 0, 50});
    // Five words 0, 10, 20, 0, 50: the mean is 80 / 5 = 16, and two zeros out of five give the
    // zero ratio 0.4.
    BlockStatistics s = DriverScanner::zStatistics(block, 0, 5, 2, true);
    QVERIFY(s.valid);
    QCOMPARE(s.min, 0.0);
    QCOMPARE(s.max, 50.0);
    QCOMPARE(s.mean, 16.0);
    QCOMPARE(s.zeroRatio, 0.4);
    QVERIFY(!DriverScanner::zStatistics(block, 2, 5, 2, true).valid);  // one byte beyond
    QVERIFY(DriverScanner::zStatistics(block, 2, 4, 2, true).valid);   // ends exactly at the end
    // A negative offset, a zero count and a zero element size each make the block invalid.
    QVERIFY(!DriverScanner::zStatistics(block, -2, 1, 2, true).valid);
    QVERIFY(!DriverScanner::zStatistics(block, 0, 0, 2, true).valid);
    QVERIFY(!DriverScanner::zStatistics(block, 0, 2, 0, true).valid);
    // Elements of another size read as all zero.
    s = DriverScanner::zStatistics(block, 0, 3, 3, true);
    // Three elements of 3 bytes fit in the 10 bytes, so the block is valid, but readValue rejects
    // size 3 and every element reads as 0, giving max 0 and zero ratio 1.
    QVERIFY(s.valid);
    QCOMPARE(s.max, 0.0);
    QCOMPARE(s.zeroRatio, 1.0);
}

void TestDriverScores::movingBlockStatistics()
{
    // A block moved forward a few elements at a time, jumping now and then,
    // changing its size or byte order: the statistics kept up to date are
    // those of the block read whole, to the last bit.
    QByteArray image = noise(0x4000, 3);
    image.replace(0x1000, 0x300, QByteArray(0x300, '\0')); // a zero run, and blocks of one value
    image.replace(0x2000, 0x100, QByteArray(0x100, '\x7f'));
    // The seed is fixed, so the 4000-step walk is the same on every run.
    QRandomGenerator random(11);
    SlidingStatistics sliding;
    qint64 offset = 0;
    int count = 16;
    int size = 2;
    bool littleEndian = true;
    for (int step = 0; step < 4000; ++step) {
        // Out of 100: 70 step forward by one to three elements, 10 jump anywhere, 8 pick a new
        // count from 1 to 300, 6 pick a new element size and 6 flip the byte order.
        const int move = random.bounded(100);
        if (move < 70)
            offset += size * random.bounded(1, 4);
        else if (move < 80)
            offset = random.bounded(image.size());
        else if (move < 88)
            count = 1 + random.bounded(300);
        else if (move < 94)
            size = QList<int>{1, 2, 4}[random.bounded(3)];
        else
            littleEndian = !littleEndian;
        // An offset past the end restarts within the first 64 bytes; offsets near the end combined
        // with large counts still produce blocks that run past the image, so the invalid case is
        // compared as well.
        if (offset >= image.size())
            offset = random.bounded(64);
        const BlockStatistics expected = DriverScanner::zStatistics(image, offset, count, size, littleEndian);
        // The sliding statistics are asked right after the previous step, so they must match
        // zStatistics whether the block moved a little, jumped or changed its shape.
        const BlockStatistics kept = sliding.at(image, offset, count, size, littleEndian);
        QCOMPARE(kept.valid, expected.valid);
        QCOMPARE(kept.min, expected.min);
        QCOMPARE(kept.max, expected.max);
        QCOMPARE(kept.mean, expected.mean);
        QCOMPARE(kept.zeroRatio, expected.zeroRatio);
    }
}

void TestDriverScores::direction_data()
{
    QTest::addColumn<QList<quint32>>("values");
    QTest::addColumn<int>("expected");
    // Equal neighbours do not break a rise: 1, 2, 2, 9 still counts as rising.
    QTest::newRow("rising") << QList<quint32>{1, 2, 2, 9} << 1;
    QTest::newRow("falling") << QList<quint32>{9, 5, 5, 1} << -1;
    QTest::newRow("constant") << QList<quint32>{4, 4, 4} << 0;
    // A change of direction gives 0, just as a constant run or a single element does.
    QTest::newRow("up and down") << QList<quint32>{1, 3, 2} << 0;
    QTest::newRow("one element") << QList<quint32>{1} << 0;
}

void TestDriverScores::direction()
{
    QFETCH(QList<quint32>, values);
    QFETCH(int, expected);
    QCOMPARE(DriverScanner::axisDirection(words(values), 0, int(values.size()), 2, true), expected);
    // The same values written high byte first and read that way give the same direction.
    QCOMPARE(DriverScanner::axisDirection(words(values, false), 0, int(values.size()), 2, false), expected);
}

void TestDriverScores::profiles()
{
    // 1000 elements rising by one: 128 samples, the first and the last included.
    QList<quint32> ramp;
    for (quint32 i = 0; i < 1000; ++i)
        ramp.append(i);
    const QByteArray image = words(ramp);
    // The length is given in bytes: 2000 bytes of words are the 1000 elements of the ramp.
    const QByteArray p = DriverScanner::extractProfile(image, 0, 2000, 2, true);
    // At most 128 samples are taken, however long the block is.
    QCOMPARE(p.size(), 128);
    QCOMPARE(int(p.front()), 0);
    // The smallest value maps to level 0 and the largest to level 15.
    QCOMPARE(int(p.back()), 15);
    // Sample 64 is element 64 * 999 / 127 = 503: level (503 * 15 + 499) / 999 = 8.
    QCOMPARE(int(p[64]), 8);

    // Fewer elements than 128 give one sample per element, and a constant block sits on the middle
    // level 8 throughout.
    QCOMPARE(DriverScanner::extractProfile(words({7, 7, 7, 7}), 0, 8, 2, true), QByteArray(4, 8));
    // A single element is constant too, so it also gives level 8, whatever its value.
    QCOMPARE(DriverScanner::extractProfile(words({300}), 0, 2, 2, true), QByteArray(1, 8));
    // Rounding to the nearest level: (v - 0) * 15 + 5 over 10.
    QCOMPARE(DriverScanner::extractProfile(words({0, 1, 3, 10}), 0, 8, 2, true), hexBytes("0002050f"));
    // A trailing odd byte is not an element; unreadable blocks give nothing.
    QCOMPARE(DriverScanner::extractProfile(words({0, 10}), 0, 3, 2, true).size(), 1);
    QVERIFY(DriverScanner::extractProfile(words({0, 10}), 0, 5, 2, true).isEmpty());
    QVERIFY(DriverScanner::extractProfile(words({0, 10}), -1, 2, 2, true).isEmpty());
    // One byte is shorter than one element, so there is nothing to sample, while 3 bytes above
    // gave one element.
    QVERIFY(DriverScanner::extractProfile(words({0, 10}), 0, 1, 2, true).isEmpty());
}

void TestDriverScores::quantizeAndSimilarity()
{
    // Scaled on the 0..10 range as (v * 15 + 5) / 10: 1 gives 20 / 10 = 2, 2 gives 35 / 10 = 3 and
    // 10 gives 155 / 10 = 15.
    QCOMPARE(DriverScanner::quantizeProfile({0, 1, 2, 10}), hexBytes("0002030f"));
    QCOMPARE(DriverScanner::quantizeProfile({5, 5}), QByteArray(2, 8));
    QVERIFY(DriverScanner::quantizeProfile({}).isEmpty());

    QCOMPARE(DriverScanner::profileSimilarity(hexBytes("00050f"), hexBytes("00050f")), 100.0);
    // Every sample is as far apart as the levels allow, 0 against 15, so the similarity is 0.
    QCOMPARE(DriverScanner::profileSimilarity(QByteArray(6, 0), QByteArray(6, 15)), 0.0);
    // One sample of two differs by 3: the mean difference of 1.5 is 10 % of the 15-level span,
    // which gives 90.
    QCOMPARE(DriverScanner::profileSimilarity(hexBytes("0000"), hexBytes("0003")), 90.0);
    // Profiles of different lengths score 0 rather than being compared over their common part.
    QCOMPARE(DriverScanner::profileSimilarity(hexBytes("00"), hexBytes("0000")), 0.0);
    // Two empty profiles score 0, not 100.
    QCOMPARE(DriverScanner::profileSimilarity(QByteArray(), QByteArray()), 0.0);
}

void TestDriverScores::fingerprintInEitherByteOrder()
{
    const QByteArray bigEndian = words({10, 300, 20, 4000}, false);
    const QByteArray fingerprint = DriverScanner::extractProfile(bigEndian, 0, 8, 2, false);
    // Reading big-endian words as little-endian gives a different profile.
    QVERIFY(DriverScanner::profileSimilarity(fingerprint, DriverScanner::extractProfile(bigEndian, 0, 8, 2, true))
            < 100.0);
    // fingerprintSimilarity takes no byte order, yet it scores 100 against the fingerprint taken
    // in big-endian order.
    QCOMPARE(DriverScanner::fingerprintSimilarity(bigEndian, 0, 8, 2, fingerprint), 100.0);
    // An empty fingerprint scores 0, so it never matches.
    QCOMPARE(DriverScanner::fingerprintSimilarity(bigEndian, 0, 8, 2, QByteArray()), 0.0);
}

void TestDriverScores::rangeWithinProfile_data()
{
    QTest::addColumn<double>("rawMin");
    QTest::addColumn<double>("rawMax");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<bool>("expected");
    // Band 100..200, margin 100 x tolerance %.
    QTest::newRow("inside") << 120.0 << 150.0 << 1.0 << 0.0 << true;
    QTest::newRow("above") << 210.0 << 300.0 << 1.0 << 0.0 << false;
    // The range only has to reach into the widened band: a 10 % margin of 100 lets the band run up
    // to 210, which the range 210..300 touches.
    QTest::newRow("above, within tolerance") << 210.0 << 300.0 << 1.0 << 10.0 << true;
    QTest::newRow("below") << 10.0 << 80.0 << 1.0 << 0.0 << false;
    // A factor of -1 turns -150..-120 into 150..120, which is put in order as 120..150 and so lies
    // inside the band.
    QTest::newRow("negative factor puts it in order") << -150.0 << -120.0 << -1.0 << 0.0 << true;
    // A negative tolerance is clamped to 0, so 201 stays just past the band's upper end of 200.
    QTest::newRow("negative tolerance counts as 0") << 201.0 << 300.0 << 1.0 << -50.0 << false;
}

void TestDriverScores::rangeWithinProfile()
{
    QFETCH(double, rawMin);
    QFETCH(double, rawMax);
    QFETCH(double, factor);
    QFETCH(double, tolerance);
    QFETCH(bool, expected);
    QCOMPARE(DriverScanner::rangeWithinProfile(rawMin, rawMax, factor, 0.0, 200.0, 100.0, tolerance), expected);
}

void TestDriverScores::axisSearch()
{
    // An axis of 4 words at 0x100 in an image of 0xFF bytes: any position
    // that takes in a background word has a range far too wide.
    QByteArray image(0x400, char(0xFF));
    const QList<quint32> axis{1000, 2000, 3000, 4000};
    putValues(image, 0x100, axis, 2, true);
    const QByteArray fingerprint = DriverScanner::extractProfile(image, 0x100, 8, 2, true);

    // Expected 10 bytes away: found with base 100 and the distance term 18 x (1 - 10/96).
    AxisMatch m = DriverScanner::scoreAxis(image, 0x10A, 4, 2, fingerprint, 1000, 4000, 1.0, 0.0, 1, true, 96);
    // The search starts at 0x10A, 10 bytes past the planted axis, and finds it at 0x100.
    QCOMPARE(m.offset, qint64(0x100));
    QCOMPARE(m.candidateOffset, qint64(0x100));
    QCOMPARE(m.distance, qint64(10));
    QCOMPARE(m.direction, 1);
    QVERIFY(m.plausible);
    QCOMPARE(m.baseScore, 100.0);
    QCOMPARE(m.fingerprintScore, 100.0);
    // With base and fingerprint scores both at 100, the rest of the score is 82, and the closeness
    // term falls linearly to 0 at 96 bytes: 18 * (1 - 10 / 96) = 16.125, for a total of 98.125.
    QCOMPARE(m.score, 82.0 + 18.0 * (1.0 - 10.0 / 96.0));

    // More than 96 bytes away it is never chosen, whatever the window.
    m = DriverScanner::scoreAxis(image, 0x100 + 98, 4, 2, fingerprint, 1000, 4000, 1.0, 0.0, 1, true, 400);
    // The axis is 98 bytes away, which is past the 96-byte limit, and a window of 400 does not
    // lift that limit.
    QCOMPARE(m.offset, qint64(-1));

    // A perfect profile with a physical range far too narrow is never chosen.
    QByteArray narrow(0x400, char(0xFF));
    putValues(narrow, 0x100, {1000, 1010, 1020, 1030}, 2, true);
    m = DriverScanner::scoreAxis(narrow, 0x100, 4, 2, fingerprint, 1000, 4000, 1.0, 0.0, 1, true, 96);
    // The values 1000..1030 cover only a sliver of the expected 1000..4000, so the perfect profile
    // is not enough: no offset and a score of 0.
    QCOMPARE(m.offset, qint64(-1));
    QCOMPARE(m.score, 0.0);

    // Two equal axes at the same distance: the lower one wins.
    QByteArray twice(0x400, char(0xFF));
    putValues(twice, 0x100, axis, 2, true);
    putValues(twice, 0x120, axis, 2, true);
    m = DriverScanner::scoreAxis(twice, 0x110, 4, 2, fingerprint, 1000, 4000, 1.0, 0.0, 1, true, 96);
    // Both axes lie 16 bytes from 0x110; the tie goes to the lower address.
    QCOMPARE(m.offset, qint64(0x100));

    // Nothing is searched for an invalid start or count.
    QCOMPARE(DriverScanner::scoreAxis(image, -1, 4, 2, fingerprint, 1000, 4000, 1, 0, 1, true, 96).offset, qint64(-1));
    QCOMPARE(DriverScanner::scoreAxis(image, 0x100, 0, 2, fingerprint, 1000, 4000, 1, 0, 1, true, 96).offset,
             qint64(-1));
}

void TestDriverScores::axisRunsLonger_data()
{
    QTest::addColumn<QList<quint32>>("values");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("expected");
    // Steps of 10: tolerance 40.
    QTest::newRow("two more after the end") << QList<quint32>{90, 10, 20, 30, 40, 50, 60} << 1 << 4 << 1 << true;
    // Only 50 continues the run before 0 breaks it; one extra element is not enough.
    QTest::newRow("one more after the end") << QList<quint32>{90, 10, 20, 30, 40, 50, 0} << 1 << 4 << 1 << false;
    // The axis covers 20..50, and 10 and 0 continue it backwards before its start.
    QTest::newRow("two more before the start") << QList<quint32>{0, 10, 20, 30, 40, 50, 0} << 2 << 4 << 1 << true;
    // Extra elements on both sides add up: 10 before and 60 after make two.
    QTest::newRow("one on each side") << QList<quint32>{90, 10, 20, 30, 40, 50, 60, 0} << 2 << 4 << 1 << true;
    // Only 10 continues before the start and 0 follows the end, so there is just one extra
    // element.
    QTest::newRow("one before only") << QList<quint32>{90, 10, 20, 30, 40, 50, 0, 0} << 2 << 4 << 1 << false;
    // After 40 comes 95, a jump of 55, which exceeds the tolerance of 40.
    QTest::newRow("jump too large") << QList<quint32>{90, 10, 20, 30, 40, 95, 150} << 1 << 4 << 1 << false;
    QTest::newRow("falling") << QList<quint32>{0, 90, 80, 70, 60, 50, 40} << 1 << 4 << -1 << true;
    QTest::newRow("direction differs") << QList<quint32>{90, 10, 20, 30, 40, 50, 60} << 1 << 4 << -1 << false;
    // The same values that run on with a count of 4 give false with a count of 3.
    QTest::newRow("three elements") << QList<quint32>{90, 10, 20, 30, 40, 50, 60} << 1 << 3 << 1 << false;
    QTest::newRow("constant") << QList<quint32>{5, 5, 5, 5, 5, 5, 5} << 1 << 4 << 1 << false;
    // A direction of 0 never runs on, even over values that do.
    QTest::newRow("no direction") << QList<quint32>{90, 10, 20, 30, 40, 50, 60} << 1 << 4 << 0 << false;
}

void TestDriverScores::axisRunsLonger()
{
    QFETCH(QList<quint32>, values);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, direction);
    QFETCH(bool, expected);
    // Start is counted in elements and turned into a byte offset for 2-byte words.
    QCOMPARE(DriverScanner::axisRunsLonger(words(values), start * 2, count, 2, true, direction), expected);
}

void TestDriverScores::acceptedCandidate()
{
    Planted p;
    // The planted address with one anchor vote and one axis vote, in little-endian order.
    const RecognitionCandidate c = DriverScanner::checkCandidate(p.image, p.entry, p.map.zAt, region(1, 1), true);
    QVERIFY2(c.accepted, qPrintable(c.reason));
    QVERIFY(c.reason.isEmpty());
    QCOMPARE(c.zStart, p.map.zAt);
    QCOMPARE(c.xStart, p.map.xAt);
    QCOMPARE(c.yStart, p.map.yAt);
    QCOMPARE(c.rows, 0);
    QCOMPARE(c.columns, 0);
    QCOMPARE(c.fingerprintScore, 100.0);
    QCOMPARE(c.rowScore, 100.0);
    QCOMPARE(c.columnScore, 100.0);
    QCOMPARE(c.statisticsScore, 100.0);
    QCOMPARE(c.xScore, 100.0);
    QCOMPARE(c.yScore, 100.0);
    QCOMPARE(c.anchorVotes, 1);
    QCOMPARE(c.axisVotes, 1);
    // 34 + 15 + 15 + 8 + 10 + 10 + 2 (one anchor vote) + 2 (one axis vote).
    QCOMPARE(c.confidence, 96.0);
    // Votes are capped at 8 and 4.
    QCOMPARE(DriverScanner::checkCandidate(p.image, p.entry, p.map.zAt, region(9, 9), true).confidence, 100.0);
}

void TestDriverScores::refusals_data()
{
    // Each kind selects one change in the switch of refusals(), made to the otherwise accepted
    // Planted setup.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("negative address") << 0 << QStringLiteral("geometria Z non valida");
    QTest::newRow("no rows") << 1 << QStringLiteral("geometria Z non valida");
    QTest::newRow("beyond the image") << 2 << QStringLiteral("Z fuori firmware");
    QTest::newRow("all zero") << 3 << QStringLiteral("statistiche Z incompatibili");
    QTest::newRow("range too narrow") << 4 << QStringLiteral("statistiche Z incompatibili");
    QTest::newRow("other profile") << 5 << QStringLiteral("fingerprint Z bassa");
    QTest::newRow("row profile of another length") << 6 << QStringLiteral("profilo righe Z basso");
    QTest::newRow("column profile of another length") << 7 << QStringLiteral("profilo colonne Z basso");
    QTest::newRow("no X axis in range") << 8 << QStringLiteral("asse X incompatibile");
    QTest::newRow("no Y axis in range") << 9 << QStringLiteral("asse Y incompatibile");
    QTest::newRow("both axes run on") << 10
                                      << QStringLiteral("geometria 2D oltre +/-1: X e Y piu lunghi di almeno 2 elementi");
    QTest::newRow("X inside the values") << 11 << QStringLiteral("Z sovrapposta all'asse X");
    QTest::newRow("Y inside the values") << 12 << QStringLiteral("Z sovrapposta all'asse Y");
    QTest::newRow("axes on each other") << 13 << QStringLiteral("assi X/Y sovrapposti");
    QTest::newRow("X after the values in the reference") << 14 << QStringLiteral("ordine X/Z incoerente");
    QTest::newRow("Y after the values in the reference") << 15 << QStringLiteral("ordine Y/Z incoerente");
    QTest::newRow("no fingerprint") << 16 << QStringLiteral("confidence finale bassa");
}

void TestDriverScores::refusals()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    Planted p;
    DriverEntry& e = p.entry;
    // The planted values address unless the case moves it.
    qint64 z = p.map.zAt;
    switch (kind) {
    case 0:
        z = -1;
        break;
    case 1:
        e.rows = 0;
        break;
    case 2:
        // The block would then end one byte past the end of the image.
        z = p.image.size() - p.map.zBytes() + 1;
        break;
    case 3:
        // All values are zero while the reference has a real range, so the statistics no longer
        // fit.
        p.image.replace(z, p.map.zBytes(), QByteArray(p.map.zBytes(), '\0'));
        break;
    case 4: {
        // Same shape, a range 30 times narrower than the reference.
        QList<quint32> small;
        for (quint32 v : p.map.z)
            small.append(1000 + v / 30);
        putValues(p.image, z, small, 2, true);
        break;
    }
    case 5: {
        // Reversing the values keeps min, max, mean and zero ratio unchanged but turns the profile
        // around, so only the fingerprint check fails.
        QList<quint32> reversed(p.map.z.rbegin(), p.map.z.rend());
        putValues(p.image, z, reversed, 2, true);
        break;
    }
    case 6:
        // A row profile one sample shorter cannot match, since profiles of different lengths score
        // 0.
        e.rowProfile.chop(1);
        break;
    case 7:
        e.columnProfile.append(char(3));
        break;
    case 8:
        // An expected X range of 40000..60000, which the search has to find at the axis.
        e.xMin = 40000;
        e.xMax = 60000;
        break;
    case 9:
        e.yMin = 40000;
        e.yMax = 60000;
        break;
    case 10: {
        // Both axes with two more rising elements on each side, apart from the values.
        QByteArray image = noise(0x10000, 8);
        Map m = makeMap(6, 6, 3);
        // Two rising elements on each side, in steps of 100 for X and 20 for Y; writing 4 bytes
        // early lines up the middle of each run with the addresses plantAt then fills.
        QList<quint32> longX{m.x.front() - 200, m.x.front() - 100};
        longX += m.x;
        longX += {m.x.back() + 100, m.x.back() + 200};
        QList<quint32> longY{m.y.front() - 40, m.y.front() - 20};
        longY += m.y;
        longY += {m.y.back() + 20, m.y.back() + 40};
        putValues(image, 0x1000 - 4, longX, 2, true);
        putValues(image, 0x1100 - 4, longY, 2, true);
        plantAt(image, m, 0x1200, 0x1000, 0x1100);
        p.image = image;
        // The entry is rebuilt from the new image, so only the runs beyond the axes differ from a
        // normal plant.
        e = entryFor(image, m);
        z = m.zAt;
        break;
    }
    case 11:
        // Without an X fingerprint, the axis is taken at its stored distance, so an offset of 2
        // places it inside the values.
        e.xFingerprint.clear();
        e.xOffsetFromZ = 2;
        break;
    case 12:
        e.yFingerprint.clear();
        // Y is placed on the last word of the values.
        e.yOffsetFromZ = p.map.zBytes() - 2;
        break;
    case 13:
        e.xFingerprint.clear();
        e.yFingerprint.clear();
        // Without fingerprints, both axes are placed at their stored offsets, Y just 4 bytes
        // before X, so the two overlap.
        e.xOffsetFromZ = -16;
        e.yOffsetFromZ = -20;
        break;
    case 14:
        // The reference axis now lies after the reference values, an order the candidate's own
        // order does not follow.
        e.referenceX = e.referenceZ + 0x40;
        break;
    case 15:
        e.referenceY = e.referenceZ + 0x40;
        break;
    case 16:
        // Without a Z fingerprint, every check passes but its 34 points are missing from the
        // confidence.
        e.zFingerprint.clear();
        break;
    }
    const RecognitionCandidate c = DriverScanner::checkCandidate(p.image, e, z, region(4, 2), true);
    QCOMPARE(c.reason, reason);
    QVERIFY(!c.accepted);
    // A candidate refused before the end reports a confidence of 0; only the final refusal keeps
    // its sum.
    if (kind != 16)
        QCOMPARE(c.confidence, 0.0);
    else
        QCOMPARE(c.confidence, 70.0 - 0.0); // every other term at its best: 15 + 15 + 8 + 10 + 10 + 8 + 4
    // zStart is the asked address even when the candidate is refused, -1 included.
    QCOMPARE(c.zStart, z);
}

void TestDriverScores::blockAtTheEndOfTheImage()
{
    Planted p;
    // The image cut right after the values: the block ends at the last byte.
    const QByteArray cut = p.image.left(p.map.zAt + p.map.zBytes());
    // A block that ends exactly on the last byte is still inside the image.
    RecognitionCandidate c = DriverScanner::checkCandidate(cut, p.entry, p.map.zAt, region(), true);
    QVERIFY2(c.accepted, qPrintable(c.reason));
    // One byte less and the last element no longer fits, which is the same refusal as kind 2.
    c = DriverScanner::checkCandidate(cut.left(cut.size() - 1), p.entry, p.map.zAt, region(), true);
    QCOMPARE(c.reason, QStringLiteral("Z fuori firmware"));
}

void TestDriverScores::zeroRatioRule()
{
    // A block of 10 elements, 7 of them zero.
    QByteArray image(64, '\0');
    putValues(image, 0, {0, 0, 0, 0, 0, 0, 0, 100, 200, 300}, 2, true);
    DriverEntry e;
    e.rows = 1;
    e.columns = 10;
    e.zElementSize = 2;
    e.zMin = 0;
    e.zMax = 300;
    // The block is 7/10 zero; a reference zero ratio of 0.1 refuses it, while 0.2 lets it pass.
    e.zZeroRatio = 0.1;
    QCOMPARE(DriverScanner::checkCandidate(image, e, 0, region(), true).reason,
             QStringLiteral("statistiche Z incompatibili"));
    e.zZeroRatio = 0.2;
    // Past the statistics: with no fingerprint the candidate ends on the final confidence.
    const RecognitionCandidate c = DriverScanner::checkCandidate(image, e, 0, region(), true);
    QCOMPARE(c.reason, QStringLiteral("confidence finale bassa"));
    // The statistics check passes in full once the reference ratio is 0.2.
    QCOMPARE(c.statisticsScore, 100.0);
}

void TestDriverScores::constantReference()
{
    QByteArray image(64, '\0');
    putValues(image, 0, {7, 7, 7, 7}, 2, true);
    putValues(image, 16, {7, 7, 7, 8}, 2, true);
    DriverEntry e;
    e.rows = 2;
    e.columns = 2;
    e.zElementSize = 2;
    e.zMin = 7;
    e.zMax = 7;
    e.zMean = 7;
    // With min, max and mean all 7, a block of four 7s fits the reference exactly.
    QCOMPARE(DriverScanner::checkCandidate(image, e, 0, region(), true).statisticsScore, 100.0);
    // A single 8 among the 7s already drops the statistics score to 0.
    QCOMPARE(DriverScanner::checkCandidate(image, e, 16, region(), true).statisticsScore, 0.0);
}

void TestDriverScores::axisWithoutFingerprint()
{
    // An X axis without fingerprint is taken at its stored distance, and not
    // refused when that lies outside the image; it counts 7 in the confidence.
    Planted p;
    p.entry.xFingerprint.clear();
    RecognitionCandidate c = DriverScanner::checkCandidate(p.image, p.entry, p.map.zAt, region(0, 0), true);
    QCOMPARE(c.xStart, p.map.xAt);
    QCOMPARE(c.xScore, 0.0);
    // The total is 89: the X term is 7 instead of the 10 a fingerprinted axis earns, and zero
    // votes add nothing.
    QCOMPARE(c.confidence, 34.0 + 15 + 15 + 8 + 7 + 10);
    // This offset puts X 10 bytes before the start of the image.
    p.entry.xOffsetFromZ = -p.map.zAt - 10;
    c = DriverScanner::checkCandidate(p.image, p.entry, p.map.zAt, region(0, 0), true);
    QVERIFY2(c.accepted, qPrintable(c.reason));
    // The candidate is still accepted, with no X address and the same confidence.
    QCOMPARE(c.xStart, qint64(-1));
    QCOMPARE(c.confidence, 34.0 + 15 + 15 + 8 + 7 + 10);
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication; the moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDriverScores)
#include "tst_driverscores.moc"
