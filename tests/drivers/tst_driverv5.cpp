#include "drivers/DriverScanner.h"
#include "support/DriverFixtures.h"

#include <QtTest>

using namespace DriverFixtures;

using Ranges = QList<QPair<qint64, qint64>>;

namespace {

// A reference image with an 8 x 8 map, and the entry made from it with only
// the sources of candidate regions that a test asks for.
struct Reference
{
    QByteArray image = noise(0x10000, 21);
    Map map = makeMap(8, 8, 5);
    DriverEntry entry;
    explicit Reference(qint64 yAt = 0x4000)
    {
        plant(image, map, yAt);
        entry = entryFor(image, map);
    }
    // Only the reference address proposes a region.
    DriverEntry referenceOnly() const
    {
        DriverEntry e = entry;
        e.anchors.clear();
        e.xSignature.clear();
        e.ySignature.clear();
        return e;
    }
};

// The same bytes with the map's blocks (and `before` bytes ahead of them) moved by `shift`.
QByteArray moved(const Reference& r, qint64 shift, qint64 before = 16)
{
    QByteArray image = noise(r.image.size(), 77);
    const qint64 start = r.map.yAt - before;
    const qint64 length = before + r.map.yBytes() + r.map.xBytes() + r.map.zBytes();
    image.replace(start + shift, length, r.image.mid(start, length));
    return image;
}

} // namespace

class TestDriverV5 : public QObject
{
    Q_OBJECT

private slots:
    void regionsMergeWithin64Bytes();
    void regionListIsCapped();
    void signatureHits();
    void signatureHitsInLargeImages();
    void refusals();
    void findsTheMapWhereItMoved_data();
    void findsTheMapWhereItMoved();
    void onlyAlignedAddresses();
    void acceptedRangesAreSkipped_data();
    void acceptedRangesAreSkipped();
    void severalAcceptedRanges_data();
    void severalAcceptedRanges();
    void strongestRegionFirst();
    void otherByteOrder();
    void neighbourGeometries();
};

void TestDriverV5::regionsMergeWithin64Bytes()
{
    QList<CandidateRegion> regions;
    DriverScanner::addCandidateRegion(regions, 1000, 1, 0, 0.5);
    DriverScanner::addCandidateRegion(regions, 1064, 1, 2, 0.25);
    QCOMPARE(regions.size(), 1);
    QCOMPARE(regions[0].offset, qint64(1032));
    QCOMPARE(regions[0].anchorVotes, 2);
    QCOMPARE(regions[0].axisVotes, 2);
    QCOMPARE(regions[0].score, 0.5);
    DriverScanner::addCandidateRegion(regions, 1032 + 65, 0, 1, 1.0);
    QCOMPARE(regions.size(), 2);
    DriverScanner::addCandidateRegion(regions, 1033, 0, 0, 0.0);
    QCOMPARE(regions[0].offset, qint64(1032)); // (1032 + 1033) / 2, truncated
    DriverScanner::addCandidateRegion(regions, -1, 5, 5, 9.0);
    QCOMPARE(regions.size(), 2);
}

void TestDriverV5::regionListIsCapped()
{
    QList<CandidateRegion> regions;
    for (int i = 0; i < 145; ++i)
        DriverScanner::addCandidateRegion(regions, qint64(i) * 1000, 1, 0, 1.0);
    QCOMPARE(regions.size(), 144);
    QCOMPARE(regions.last().offset, qint64(143000));
    DriverScanner::addCandidateRegion(regions, 143010, 1, 0, 1.0);
    QCOMPARE(regions.size(), 144);
    QCOMPARE(regions.last().anchorVotes, 2);
}

void TestDriverV5::signatureHits()
{
    const QByteArray image("xaaaaxyzaa");
    QCOMPARE(DriverScanner::findSignatureHits(image, "aa", 10), (QList<qint64>{1, 2, 3, 8}));
    QCOMPARE(DriverScanner::findSignatureHits(image, "aa", 2), (QList<qint64>{1, 2}));
    QCOMPARE(DriverScanner::findSignatureHits(image, "a", 10), (QList<qint64>{1, 2, 3, 4, 8, 9}));
    QCOMPARE(DriverScanner::findSignatureHits(image, "q", 10), QList<qint64>());
    QCOMPARE(DriverScanner::findSignatureHits(image, QByteArray(), 10), QList<qint64>());
    QCOMPARE(DriverScanner::findSignatureHits(QByteArray(), "a", 10), QList<qint64>());
    QCOMPARE(DriverScanner::findSignatureHits(image, "xaaaaxyzaab", 10), QList<qint64>());
}

void TestDriverV5::signatureHitsInLargeImages()
{
    // Large images are searched through the table of byte pairs: the hits
    // must be those of a plain search, in order, overlapping ones included.
    QByteArray image = noise(300000, 5);
    const QByteArray common = QByteArray::fromHex("0000");
    const QByteArray pattern = QByteArray::fromHex("00001234");
    for (qint64 at : {qint64(0), qint64(17), qint64(65536), qint64(150001), qint64(299996)})
        image.replace(at, pattern.size(), pattern);
    image.replace(200000, 6, QByteArray(6, '\0'));
    const auto plain = [&](const QByteArray& signature, int maxHits) {
        QList<qint64> hits;
        for (qint64 i = image.indexOf(signature); i >= 0 && hits.size() < maxHits; i = image.indexOf(signature, i + 1))
            hits.append(i);
        return hits;
    };
    for (const QByteArray& signature : {pattern, common, image.mid(123456, 8), QByteArray::fromHex("00000000"),
                                        QByteArray::fromHex("deadbeefcafe"), image.right(3)}) {
        QCOMPARE(DriverScanner::findSignatureHits(image, signature, 48), plain(signature, 48));
        QCOMPARE(DriverScanner::findSignatureHits(image, signature, 3), plain(signature, 3));
    }
    QCOMPARE(DriverScanner::findSignatureHits(image, pattern, 48).size(), 5);
}

void TestDriverV5::refusals()
{
    Reference r;
    DriverEntry e = r.entry;
    e.signaturesValid = false;
    RecognitionCandidate c = DriverScanner::validateV5(r.image, e, {});
    QCOMPARE(c.reason, QStringLiteral("firma driver non valida"));
    QCOMPARE(c.zStart, qint64(-1));
    QVERIFY(!c.accepted);

    e = r.entry;
    e.columns = 0;
    QCOMPARE(DriverScanner::validateV5(r.image, e, {}).reason, QStringLiteral("dimensioni mappa non valide"));

    e = r.referenceOnly();
    e.referenceZ = r.image.size();
    e.useAnchorSignature1 = true; // without a pattern it proposes nothing
    QCOMPARE(DriverScanner::validateV5(r.image, e, {}).reason,
             QStringLiteral("nessuna regione candidata dagli anchor/assi"));

    // A region whose whole window is reserved by an earlier map: nothing is checked.
    e = r.referenceOnly();
    QCOMPARE(DriverScanner::validateV5(r.image, e, {{0, r.image.size() - 1}}).reason,
             QStringLiteral("nessun candidato ha superato la validazione V5"));

    // A region where the map is not: the refusal of the most telling candidate.
    e = r.referenceOnly();
    c = DriverScanner::validateV5(moved(r, 0x3000), e, {});
    QVERIFY(!c.accepted);
    QVERIFY(!c.reason.isEmpty());
    QVERIFY(c.reason != QStringLiteral("nessun candidato ha superato la validazione V5"));
}

void TestDriverV5::findsTheMapWhereItMoved_data()
{
    QTest::addColumn<qint64>("shift");
    QTest::addColumn<bool>("anchors");
    QTest::addColumn<qint64>("anchorError");
    QTest::addColumn<bool>("found");
    // A region from the reference address alone is searched 1280 bytes either way.
    QTest::newRow("reference, 1000 bytes") << qint64(1000) << false << qint64(0) << true;
    QTest::newRow("reference, -1200 bytes") << qint64(-1200) << false << qint64(0) << true;
    QTest::newRow("reference, 2000 bytes") << qint64(2000) << false << qint64(0) << false;
    // An anchor points at the map wherever it lies; its region is searched 2304 bytes either way.
    QTest::newRow("anchor, 0x3000 bytes") << qint64(0x3000) << true << qint64(0) << true;
    QTest::newRow("anchor 2200 bytes off") << qint64(0x3000) << true << qint64(2200) << true;
    QTest::newRow("anchor 2400 bytes off") << qint64(0x3000) << true << qint64(2400) << false;
}

void TestDriverV5::findsTheMapWhereItMoved()
{
    QFETCH(qint64, shift);
    QFETCH(bool, anchors);
    QFETCH(qint64, anchorError);
    QFETCH(bool, found);
    Reference r;
    DriverEntry e = r.referenceOnly();
    if (anchors) {
        e.anchors = r.entry.anchors;
        e.anchors[0].delta += anchorError;
    }
    const QByteArray target = moved(r, shift);
    const RecognitionCandidate c = DriverScanner::validateV5(target, e, {});
    QCOMPARE(c.accepted, found);
    if (found) {
        QCOMPARE(c.zStart, r.map.zAt + shift);
        QCOMPARE(c.xStart, r.map.xAt + shift);
        QCOMPARE(c.yStart, r.map.yAt + shift);
        QCOMPARE(c.rows, 8);
        QCOMPARE(c.columns, 8);
        QCOMPARE(c.anchorVotes, anchors ? 1 : 0);
        QCOMPARE(c.confidence, anchors ? 94.0 : 92.0);
        QVERIFY(c.reason.isEmpty());
    } else {
        QVERIFY(!c.reason.isEmpty());
        QVERIFY(c.zStart != r.map.zAt + shift);
    }
}

void TestDriverV5::onlyAlignedAddresses()
{
    Reference r;
    DriverEntry e = r.referenceOnly();
    // The reference address is odd: the window starts at the even address below it.
    e.referenceZ = r.map.zAt + 101;
    RecognitionCandidate c = DriverScanner::validateV5(r.image, e, {});
    QVERIFY(c.accepted);
    QCOMPARE(c.zStart, r.map.zAt);
    // A map of 16-bit values at an odd address is not found.
    const QByteArray odd = moved(r, 1);
    e = r.referenceOnly();
    c = DriverScanner::validateV5(odd, e, {});
    QVERIFY(!c.accepted || c.zStart % 2 == 0);
    QVERIFY(c.zStart != r.map.zAt + 1);
}

void TestDriverV5::acceptedRangesAreSkipped_data()
{
    QTest::addColumn<qint64>("rangeStart");
    QTest::addColumn<bool>("found");
    // The span checked at an address is (8 + 1) x (8 + 1) elements of 2 bytes.
    const qint64 span = 9 * 9 * 2;
    QTest::newRow("range on the last byte of the span") << span - 1 << false;
    QTest::newRow("range just after the span") << span << true;
    QTest::newRow("range ending just before the values") << qint64(-10) << true;
    QTest::newRow("range ending on the first value byte") << qint64(-9) << false;
}

void TestDriverV5::acceptedRangesAreSkipped()
{
    QFETCH(qint64, rangeStart);
    QFETCH(bool, found);
    Reference r;
    const DriverEntry e = r.referenceOnly();
    const qint64 start = r.map.zAt + rangeStart;
    const RecognitionCandidate c = DriverScanner::validateV5(r.image, e, {{start, start + 9}});
    QCOMPARE(c.accepted && c.zStart == r.map.zAt, found);
}

void TestDriverV5::severalAcceptedRanges_data()
{
    // Ranges (start, end) relative to the values' address, in the order the
    // scan reserved them; the span checked at an address is 9 x 9 x 2 bytes.
    QTest::addColumn<Ranges>("ranges");
    QTest::addColumn<bool>("found");
    const qint64 span = 9 * 9 * 2;
    QTest::newRow("none touches, out of order") << Ranges{{span, span + 9}, {-30, -21}, {-200, -101}} << true;
    QTest::newRow("a long one from before the window over the values, then short ones")
        << Ranges{{-3000, span + 10}, {-20, -11}, {-40, -31}} << false;
    QTest::newRow("short ones, then a long one over the values")
        << Ranges{{-20, -11}, {-40, -31}, {-3000, span + 10}} << false;
    QTest::newRow("the touching one last of many")
        << Ranges{{-100, -91}, {-50, -41}, {span + 100, span + 109}, {span - 1, span + 8}} << false;
    QTest::newRow("one inside another, neither touching")
        << Ranges{{-400, -11}, {-300, -201}, {span + 1, span + 500}, {span + 100, span + 109}} << true;
}

void TestDriverV5::severalAcceptedRanges()
{
    QFETCH(Ranges, ranges);
    QFETCH(bool, found);
    Reference r;
    DriverScanner::AcceptedRanges accepted;
    for (const auto& range : std::as_const(ranges))
        accepted.append(qMakePair(r.map.zAt + range.first, r.map.zAt + range.second));
    const RecognitionCandidate c = DriverScanner::validateV5(r.image, r.referenceOnly(), accepted);
    QCOMPARE(c.accepted && c.zStart == r.map.zAt, found);
}

void TestDriverV5::strongestRegionFirst()
{
    // Two copies of the map: one at the reference address, one where an anchor
    // points. The anchor's region is searched first and keeps the result.
    Reference r;
    QByteArray target = r.image;
    const qint64 shift = 0x6000;
    const qint64 start = r.map.yAt - 16;
    const qint64 length = 16 + r.map.yBytes() + r.map.xBytes() + r.map.zBytes();
    target.replace(start + shift, length, r.image.mid(start, length));
    target.replace(r.map.yAt - 8, 8, QByteArray(8, char(0x5A))); // the anchor is gone from the original place
    DriverEntry e = r.referenceOnly();
    e.anchors = r.entry.anchors;
    RecognitionCandidate c = DriverScanner::validateV5(target, e, {});
    QVERIFY(c.accepted);
    QCOMPARE(c.zStart, r.map.zAt + shift);
    QCOMPARE(c.anchorVotes, 1);
    QCOMPARE(c.confidence, 94.0);
    // Without the anchor the reference copy is found.
    c = DriverScanner::validateV5(target, r.referenceOnly(), {});
    QCOMPARE(c.zStart, r.map.zAt);
    QCOMPARE(c.confidence, 92.0);
}

void TestDriverV5::otherByteOrder()
{
    // The entry says low byte first, the image holds the map high byte first.
    // The values are made so that both readings rise alike (high byte k, low
    // byte k + 1): read the wrong way round the block passes every values
    // check, the X axis does not, and the re-check in the other byte order
    // accepts the address.
    QByteArray image(0x4000, '\0');
    Map m = makeMap(8, 8, 5);
    m.z.clear();
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const quint32 k = quint32(10 + r * 25 + c * 3);
            m.z.append(k * 256 + k + 1);
        }
    }
    m.littleEndian = false;
    plant(image, m, 0x1000);
    DriverEntry e = entryFor(image, m);
    e.byteOrder = 1;
    e.anchors.clear();
    e.xSignature.clear();
    e.ySignature.clear();
    CandidateRegion region;
    QCOMPARE(DriverScanner::checkCandidate(image, e, m.zAt, region, true).reason,
             QStringLiteral("asse X incompatibile"));
    QVERIFY(DriverScanner::checkGeometryNeighbours(image, e, m.zAt, region, false).accepted);

    const RecognitionCandidate c = DriverScanner::validateV5(image, e, {});
    QVERIFY2(c.accepted, qPrintable(c.reason));
    QCOMPARE(c.zStart, m.zAt);
    QCOMPARE(c.xStart, m.xAt);
    QCOMPARE(c.yStart, m.yAt);
    QCOMPARE(c.rows, 8);
    QCOMPARE(c.columns, 8);
}

void TestDriverV5::neighbourGeometries()
{
    Reference r;
    CandidateRegion region;
    // Own geometry accepted: returned as it is, with the entry's geometry.
    RecognitionCandidate c = DriverScanner::checkGeometryNeighbours(r.image, r.entry, r.map.zAt, region, true);
    QVERIFY(c.accepted);
    QCOMPARE(c.rows, 8);
    QCOMPARE(c.columns, 8);

    // A block of fewer than 128 elements tried with another element count has
    // a profile of another length and is refused on its fingerprint.
    RecognitionCandidate best;
    DriverScanner::checkWithGeometry(r.image, r.entry, r.map.zAt, region, true, 9, 8, best);
    QCOMPARE(best.reason, QStringLiteral("fingerprint Z bassa"));
    QCOMPARE(best.rows, 9);
    QCOMPARE(best.columns, 8);
    DriverScanner::checkWithGeometry(r.image, r.entry, r.map.zAt, region, true, 0, 8, best);
    QCOMPARE(best.rows, 9); // geometries below one are not tried

    // An entry that says 12 rows for a map of 13: its row profile and Y axis
    // still have 13 elements, so its own geometry is refused on the row
    // profile, and the geometry with one more row is taken (that row profile
    // and the Y fingerprint dropped, the Y axis at its stored distance).
    QByteArray image = noise(0x10000, 31);
    Map tall = makeMap(13, 12, 9);
    plantAt(image, tall, 0x3000, 0x2F00, 0x2E00);
    DriverEntry e = entryFor(image, tall);
    e.rows = 12;
    e.anchors.clear();
    e.xSignature.clear();
    e.ySignature.clear();
    QCOMPARE(DriverScanner::checkCandidate(image, e, 0x3000, region, true).reason,
             QStringLiteral("profilo righe Z basso"));
    c = DriverScanner::validateV5(image, e, {});
    QVERIFY2(c.accepted, qPrintable(c.reason));
    QCOMPARE(c.zStart, qint64(0x3000));
    QCOMPARE(c.rows, 13);
    QCOMPARE(c.columns, 12);
    QCOMPARE(c.xStart, qint64(0x2F00));
    QCOMPARE(c.yStart, qint64(0x2E00));
    QCOMPARE(c.rowScore, 0.0);
    QCOMPARE(c.yScore, 0.0);
    // 34 + 10 (no row profile) + 15 + 8 + 10 + 7 (Y not scored).
    QCOMPARE(c.confidence, 84.0);
}

QTEST_GUILESS_MAIN(TestDriverV5)
#include "tst_driverv5.moc"
