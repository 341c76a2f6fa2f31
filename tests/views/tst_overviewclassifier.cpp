// The overview strip's column classifier on small byte patterns, and its
// cached form against the rule computed from scratch.
#include "views/OverviewClassifier.h"

#include <QColor>
#include <QRandomGenerator>
#include <QtTest>

namespace {

using Colours = QVector<QRgb>;

// An image of `columns` slices of `slice` bytes, each filled by `fill(column, index)`.
template <typename Fill>
QByteArray slices(int columns, int slice, Fill fill)
{
    QByteArray bytes(columns * slice, Qt::Uninitialized);
    for (int c = 0; c < columns; ++c)
        for (int i = 0; i < slice; ++i)
            bytes[c * slice + i] = char(fill(c, i));
    return bytes;
}

// Noise: every eight bytes hold 0x00, 0xFF and 0x80 (the period of three
// also lets the sampled statistics see all three values).
int noise(int, int i)
{
    static const int pattern[] = {0x00, 0xFF, 0x80};
    return pattern[i % 3];
}

bool painted(QRgb colour)
{
    return colour != OverviewClassifier::NoColour;
}

// Whether `colour` is opaque and within one level a channel of `expected`
// (what the HSV to RGB conversion may round differently).
bool close(QRgb colour, const QColor& expected)
{
    return qAlpha(colour) == 255 && qAbs(qRed(colour) - expected.red()) <= 1
        && qAbs(qGreen(colour) - expected.green()) <= 1 && qAbs(qBlue(colour) - expected.blue()) <= 1;
}

} // namespace

class TestOverviewClassifier : public QObject
{
    Q_OBJECT

private slots:
    void columnBytes_data();
    void columnBytes();
    void candidates_data();
    void candidates();
    void colourFollowsLevelAndSpread();
    void oneByteColumnsStayDark();
    void noisyNeighbourhood();
    void smoothIslandInNoise();
    void elementFormatDecidesRoughness_data();
    void elementFormatDecidesRoughness();
    void cachedMatchesScratch_data();
    void cachedMatchesScratch();
};

void TestOverviewClassifier::columnBytes_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("begin");
    QTest::addColumn<qint64>("end");
    QTest::newRow("even split") << 3 << 10 << qint64(1000) << qint64(300) << qint64(400);
    QTest::newRow("last column") << 9 << 10 << qint64(1000) << qint64(900) << qint64(1000);
    QTest::newRow("more columns than bytes, first") << 0 << 20 << qint64(10) << qint64(0) << qint64(1);
    QTest::newRow("more columns than bytes, shared") << 1 << 20 << qint64(10) << qint64(0) << qint64(1);
    QTest::newRow("more columns than bytes, last") << 19 << 20 << qint64(10) << qint64(9) << qint64(10);
    QTest::newRow("uneven") << 1 << 3 << qint64(10) << qint64(3) << qint64(6);
}

void TestOverviewClassifier::columnBytes()
{
    QFETCH(int, column);
    QFETCH(int, columns);
    QFETCH(qint64, size);
    QFETCH(qint64, begin);
    QFETCH(qint64, end);
    const auto r = OverviewClassifier::columnBytes(column, columns, size);
    QCOMPARE(r.begin, begin);
    QCOMPARE(r.end, end);
}

void TestOverviewClassifier::candidates_data()
{
    QTest::addColumn<QByteArray>("slice");
    QTest::addColumn<bool>("isPainted");
    auto alternating = [](int a, int b, int length) {
        QByteArray s(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            s[i] = char(i % 2 ? b : a);
        return s;
    };
    auto rampOf = [](int length, int stepValue) {
        QByteArray s(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            s[i] = char(i * stepValue);
        return s;
    };
    QTest::newRow("0xFF fill") << QByteArray(48, char(0xFF)) << false;
    QTest::newRow("zeros") << QByteArray(48, '\0') << false;
    QTest::newRow("0x00/0x10, two values spread 16") << alternating(0x00, 0x10, 16) << false;
    QTest::newRow("0x00/0x40, spread 64") << alternating(0x00, 0x40, 16) << true;
    QTest::newRow("four values spread 13") << QByteArray::fromHex("00050A0D00050A0D") << true;
    QTest::newRow("three values spread 13") << QByteArray::fromHex("00050D00050D") << false;
    QTest::newRow("ramp") << rampOf(48, 3) << true;
    QTest::newRow("flat but one byte") << QByteArray::fromHex("1010101010101090") << true;
}

void TestOverviewClassifier::candidates()
{
    QFETCH(QByteArray, slice);
    QFETCH(bool, isPainted);
    // One column: it has no neighbourhood to be silenced by.
    const Colours c = OverviewClassifier::classify(slice, 1, 1, true);
    QCOMPARE(c.size(), 1);
    QCOMPARE(painted(c.at(0)), isPainted);
}

void TestOverviewClassifier::colourFollowsLevelAndSpread()
{
    auto hueOf = [](const QByteArray& slice) {
        const Colours c = OverviewClassifier::classify(slice, 1, 1, true);
        return QColor::fromRgba(c.at(0)).hsvHueF();
    };
    // Low, narrow data is blue-violet; high or wide data is red.
    const QByteArray lowSlice = QByteArray::fromHex("00400040004000400040004000400040");
    const QByteArray wideSlice = QByteArray::fromHex("00FF00FF00FF00FF00FF00FF00FF00FF");
    const float low = hueOf(lowSlice);
    const float wide = hueOf(wideSlice);
    QVERIFY2(low > 0.4f && low <= 0.72f, qPrintable(QString::number(low)));
    QVERIFY2(wide < 0.15f, qPrintable(QString::number(wide)));
    QCOMPARE(qAlpha(OverviewClassifier::classify(QByteArray::fromHex("0040004000400040"), 1, 1, true).at(0)), 255);
    // 0x00 and 0x40 (mean 32, spread 64): level 32 / 255 x 0.35 + 64 / 255 x 0.65 = 0.2071,
    // raised to 0.72: 0.3218; hue (1 - 0.3218) x 0.72 = 175.8 degrees, saturation
    // 0.82 + 0.18 x 64 / 255 = 0.8652, value 0.88 + 0.12 x 64 / 255 = 0.9101.
    const QRgb lowColour = OverviewClassifier::classify(lowSlice, 1, 1, true).at(0);
    QVERIFY2(close(lowColour, QColor(31, 232, 218)), qPrintable(QColor::fromRgba(lowColour).name()));
    // 0x00 and 0xFF (mean 127.5, spread 255): level 0.825, raised to 0.72: 0.8707;
    // hue 33.5 degrees, saturation and value 1.
    const QRgb wideColour = OverviewClassifier::classify(wideSlice, 1, 1, true).at(0);
    QVERIFY2(close(wideColour, QColor(255, 142, 0)), qPrintable(QColor::fromRgba(wideColour).name()));
}

void TestOverviewClassifier::oneByteColumnsStayDark()
{
    const QByteArray bytes = QByteArray::fromHex("00FF10E020D030C040B0");
    const Colours c = OverviewClassifier::classify(bytes, 100, 1, true);
    QCOMPARE(c.size(), 100);
    for (QRgb colour : c)
        QVERIFY(!painted(colour));
}

void TestOverviewClassifier::noisyNeighbourhood()
{
    const QByteArray bytes = slices(64, 64, noise);
    const Colours c = OverviewClassifier::classify(bytes, 64, 1, true);
    // Near the ends fewer than seven neighbours exist: candidates stay painted.
    QVERIFY(painted(c.at(0)));
    QVERIFY(painted(c.at(1)));
    QVERIFY(painted(c.at(62)));
    QVERIFY(painted(c.at(63)));
    for (int column = 2; column <= 61; ++column)
        QVERIFY2(!painted(c.at(column)), qPrintable(QString::number(column)));
}

void TestOverviewClassifier::smoothIslandInNoise()
{
    // Columns 30 to 33 hold a gentle ramp, everything else noise.
    const QByteArray bytes = slices(64, 64, [](int c, int i) { return c >= 30 && c <= 33 ? 0x20 + i : noise(c, i); });
    const Colours c = OverviewClassifier::classify(bytes, 64, 1, true);
    for (int column = 30; column <= 33; ++column)
        QVERIFY(painted(c.at(column)));
    // Column 27 sees seven rough neighbours (23 to 29); column 28 only six.
    QVERIFY(!painted(c.at(27)));
    QVERIFY(painted(c.at(28)));
    QVERIFY(painted(c.at(35)));
    QVERIFY(!painted(c.at(36)));
}

void TestOverviewClassifier::elementFormatDecidesRoughness_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<bool>("middlePainted");
    QTest::newRow("bytes: noise") << 1 << true << false;
    QTest::newRow("16 bit low first: 0x4000 / 0x40FF, smooth") << 2 << true << true;
    QTest::newRow("16 bit high first: 0x0040 / 0xFF40, noise") << 2 << false << false;
    QTest::newRow("32 bit: parts too short to count") << 4 << true << true;
}

void TestOverviewClassifier::elementFormatDecidesRoughness()
{
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QFETCH(bool, middlePainted);
    // Words with a low byte of 0x00 or 0xFF in turn and a high byte of 0x40.
    const QByteArray bytes = slices(64, 48, [](int, int i) { return i % 2 ? 0x40 : ((i / 2) % 2 ? 0xFF : 0x00); });
    const Colours c = OverviewClassifier::classify(bytes, 64, elementSize, littleEndian);
    for (int column = 8; column < 56; ++column)
        QCOMPARE(painted(c.at(column)), middlePainted);
}

void TestOverviewClassifier::cachedMatchesScratch_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::newRow("bytes") << 1 << true;
    QTest::newRow("16 bit high first") << 2 << false;
    QTest::newRow("32 bit") << 4 << true;
}

void TestOverviewClassifier::cachedMatchesScratch()
{
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QRandomGenerator rng(7);
    // A mixture of noise, ramps and fill, so that every kind of column occurs.
    const int n = 200000;
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        const int region = (i / 3000) % 4;
        bytes[i] = char(region == 0 ? rng.bounded(256) : region == 1 ? (i / 7) & 0x7F : region == 2 ? 0xFF : (i % 40) + 20);
    }

    OverviewClassifier cache;
    int columns = 700;
    QCOMPARE(cache.colours(bytes, columns, elementSize, littleEndian),
             OverviewClassifier::classify(bytes, columns, elementSize, littleEndian));
    for (int round = 0; round < 40; ++round) {
        const int edits = 1 + int(rng.bounded(3));
        for (int k = 0; k < edits; ++k) {
            const int begin = int(rng.bounded(n));
            const int length = 1 + int(rng.bounded(round % 5 == 0 ? 5000 : 20));
            const int end = std::min(begin + length, n);
            const int fill = int(rng.bounded(3));
            for (int i = begin; i < end; ++i)
                bytes[i] = char(fill == 0 ? rng.bounded(256) : fill == 1 ? 0 : i & 0x3F);
            cache.bytesChanged(begin, end);
        }
        if (round == 20)
            columns = 333; // the widget was resized
        if (round == 30)
            littleEndian = !littleEndian;
        const Colours expected = OverviewClassifier::classify(bytes, columns, elementSize, littleEndian);
        QVERIFY2(cache.colours(bytes, columns, elementSize, littleEndian) == expected,
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
    // A new image of the same size.
    bytes.fill('\x33');
    cache.reset();
    QCOMPARE(cache.colours(bytes, columns, elementSize, littleEndian),
             OverviewClassifier::classify(bytes, columns, elementSize, littleEndian));
}

QTEST_GUILESS_MAIN(TestOverviewClassifier)
#include "tst_overviewclassifier.moc"
