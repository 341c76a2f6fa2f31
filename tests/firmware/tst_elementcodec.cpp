// Elements by size and byte order: reading and writing at the ends of the
// image, every size and order, the float bits, and the element loop readers.
#include "firmware/ElementCodec.h"

#include "support/TestBytes.h"

#include <QtTest>

#include <cstring>
#include <limits>

namespace {

// Eight bytes 01 02 .. 08: every element shows where it was read.
QByteArray counting()
{
    // Returns a new array on each call, so write() below can use it both as the starting image and
    // as the untouched reference it compares against.
    return countingBytes(8, 1);
}

} // namespace

// Each _data slot fills a table that QtTest runs row by row through the slot of the same name,
// which takes the columns back with QFETCH.
class TestElementCodec : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void write_data();
    void write();
    void encodedAndMaximum_data();
    void encodedAndMaximum();
    void floatBits();
    void runFits_data();
    void runFits();
    void readerMatchesRead();
};

// The rows try each width at the first and last place it still fits, and one byte beyond, in both
// orders. Worked case "last whole long": offset 4, four bytes high first, gives 05 06 07 08 =
// 0x05060708. At offset 5 the fourth byte would be index 8, outside the 8 bytes, so the read gives
// 0.
void TestElementCodec::read_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("byte at the start") << qint64(0) << 1 << true << quint32(0x01);
    QTest::newRow("last byte") << qint64(7) << 1 << false << quint32(0x08);
    QTest::newRow("byte past the end") << qint64(8) << 1 << true << quint32(0);
    QTest::newRow("byte before the start") << qint64(-1) << 1 << true << quint32(0);
    QTest::newRow("word low first") << qint64(0) << 2 << true << quint32(0x0201);
    QTest::newRow("word high first") << qint64(0) << 2 << false << quint32(0x0102);
    QTest::newRow("last whole word") << qint64(6) << 2 << true << quint32(0x0807);
    QTest::newRow("word over the end") << qint64(7) << 2 << true << quint32(0);
    QTest::newRow("word over the start") << qint64(-1) << 2 << false << quint32(0);
    QTest::newRow("long low first") << qint64(0) << 4 << true << quint32(0x04030201);
    QTest::newRow("long high first") << qint64(0) << 4 << false << quint32(0x01020304);
    QTest::newRow("last whole long") << qint64(4) << 4 << false << quint32(0x05060708);
    QTest::newRow("long one byte over") << qint64(5) << 4 << true << quint32(0);
    QTest::newRow("long inside") << qint64(1) << 4 << true << quint32(0x05040302);
    // Offset plus width overflows a signed 64-bit sum here. The expected 0 shows that the range
    // check does not wrap round to a small offset.
    QTest::newRow("offset that would wrap") << std::numeric_limits<qint64>::max() << 4 << true << quint32(0);
    // A size of 3 is none of 1, 2 or 4 and is read as one byte, so offset 7 still fits and yields
    // the last byte.
    QTest::newRow("other size stands for a byte") << qint64(7) << 3 << true << quint32(0x08);
}

void TestElementCodec::read()
{
    QFETCH(qint64, offset);
    QFETCH(int, size);
    QFETCH(bool, littleEndian);
    QFETCH(quint32, expected);
    QCOMPARE(ElementCodec::read(counting(), offset, size, littleEndian), expected);
    // The in-range rule written out by hand. For width 4 the offsets 0 to 4 fit and 5 does not.
    // For the maximum offset the comparison fails on its own without any addition, so this
    // reference cannot overflow either.
    const bool inside = offset >= 0 && offset <= 8 - ElementCodec::width(size);
    QCOMPARE(ElementCodec::fits(8, offset, ElementCodec::width(size)), inside);
}

// Each in-range row writes bytes that differ from the counting pattern, which lets write() take
// "changed" to mean "written".
void TestElementCodec::write_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QByteArray>("expected");

    // 0x1FF stored in one byte keeps only its low byte, FF.
    QTest::newRow("byte, upper bits dropped") << qint64(7) << 1 << true << quint32(0x1FF)
                                              << QByteArray::fromHex("01020304050607FF");
    QTest::newRow("word low first") << qint64(0) << 2 << true << quint32(0xAABB)
                                    << QByteArray::fromHex("BBAA030405060708");
    QTest::newRow("word high first at the end") << qint64(6) << 2 << false << quint32(0xAABB)
                                                << QByteArray::fromHex("010203040506AABB");
    QTest::newRow("long low first") << qint64(4) << 4 << true << quint32(0x11223344)
                                    << QByteArray::fromHex("0102030444332211");
    QTest::newRow("long high first") << qint64(0) << 4 << false << quint32(0x11223344)
                                     << QByteArray::fromHex("1122334405060708");
    QTest::newRow("word over the end: unchanged") << qint64(7) << 2 << true << quint32(0xAABB) << counting();
    QTest::newRow("long over the end: unchanged") << qint64(6) << 4 << false << quint32(0xAABBCCDD) << counting();
    QTest::newRow("before the start: unchanged") << qint64(-2) << 2 << true << quint32(0xAABB) << counting();
}

void TestElementCodec::write()
{
    QFETCH(qint64, offset);
    QFETCH(int, size);
    QFETCH(bool, littleEndian);
    QFETCH(quint32, value);
    QFETCH(QByteArray, expected);
    QByteArray bytes = counting();
    // The return value tells whether anything was stored. The out-of-range rows expect false and
    // the array exactly as it was.
    const bool written = ElementCodec::write(bytes, offset, value, size, littleEndian);
    QCOMPARE(bytes, expected);
    QCOMPARE(written, bytes != counting());
    // A write never grows or shrinks the image, even when it starts past the end.
    QCOMPARE(bytes.size(), 8);
    // Reading the element back gives the value cut to the width; for the byte row that is 0x1FF &
    // 0xFF = 0xFF.
    if (written)
        QCOMPARE(ElementCodec::read(bytes, offset, size, littleEndian), value & ElementCodec::maximum(size));
}

// encoded() keeps only the low `size` bytes of 0x11223344, in the chosen order. Two bytes low
// first give 44 33 and high first give 33 44; size 0 is treated like 1.
void TestElementCodec::encodedAndMaximum_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<quint32>("maximum");

    QTest::newRow("1") << 1 << false << QByteArray::fromHex("44") << quint32(0xFF);
    QTest::newRow("2 low first") << 2 << true << QByteArray::fromHex("4433") << quint32(0xFFFF);
    QTest::newRow("2 high first") << 2 << false << QByteArray::fromHex("3344") << quint32(0xFFFF);
    QTest::newRow("4 low first") << 4 << true << QByteArray::fromHex("44332211") << quint32(0xFFFFFFFF);
    QTest::newRow("4 high first") << 4 << false << QByteArray::fromHex("11223344") << quint32(0xFFFFFFFF);
    QTest::newRow("0 stands for 1") << 0 << true << QByteArray::fromHex("44") << quint32(0xFF);
}

void TestElementCodec::encodedAndMaximum()
{
    QFETCH(int, size);
    QFETCH(bool, littleEndian);
    QFETCH(QByteArray, expected);
    QFETCH(quint32, maximum);
    QCOMPARE(ElementCodec::encoded(0x11223344u, size, littleEndian), expected);
    QCOMPARE(ElementCodec::maximum(size), maximum);
    // Decoding the encoded bytes again must give the value masked to the width, which ties
    // encoded, maximum and read together.
    QCOMPARE(ElementCodec::read(expected, 0, size, littleEndian), 0x11223344u & maximum);
}

void TestElementCodec::floatBits()
{
    // 1.5f is 3FC00000: the element's bits are the float's in either order.
    const float value = 1.5f;
    quint32 bits = 0;
    // memcpy moves the float's bit pattern into an integer without breaking aliasing rules; the
    // same is done in reverse below.
    std::memcpy(&bits, &value, sizeof bits);
    for (bool littleEndian : {true, false}) {
        const QByteArray bytes = ElementCodec::encoded(bits, 4, littleEndian);
        QCOMPARE(bytes, littleEndian ? QByteArray::fromHex("0000C03F") : QByteArray::fromHex("3FC00000"));
        const quint32 back = ElementCodec::read(bytes, 0, 4, littleEndian);
        float decoded = 0.0f;
        std::memcpy(&decoded, &back, sizeof decoded);
        QCOMPARE(decoded, value);
    }
}

// runFits(size, offset, count, stride) answers whether count elements spaced stride apart from
// offset stay in the image. "one word too many": 2 + 4·2 = 10 > 8. "stride of three": 2 + 2·3 = 8
// ends exactly at the end. A zero count fits at offset 8 but not at 9.
void TestElementCodec::runFits_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("stride");
    QTest::addColumn<bool>("expected");

    QTest::newRow("whole image of words") << qint64(0) << qint64(4) << qint64(2) << true;
    QTest::newRow("one word too many") << qint64(2) << qint64(4) << qint64(2) << false;
    QTest::newRow("none at the end") << qint64(8) << qint64(0) << qint64(4) << true;
    QTest::newRow("start past the end") << qint64(9) << qint64(0) << qint64(1) << false;
    QTest::newRow("negative start") << qint64(-1) << qint64(1) << qint64(1) << false;
    QTest::newRow("negative count") << qint64(0) << qint64(-1) << qint64(1) << false;
    // count·stride overflows qint64. The expected false shows that such a product is refused
    // rather than wrapping to a small size.
    QTest::newRow("count that would overflow") << qint64(0) << std::numeric_limits<qint64>::max() << qint64(4)
                                               << false;
    QTest::newRow("stride of three") << qint64(2) << qint64(2) << qint64(3) << true;
}

void TestElementCodec::runFits()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, count);
    QFETCH(qint64, stride);
    QFETCH(bool, expected);
    QCOMPARE(ElementCodec::runFits(8, offset, count, stride), expected);
}

// withReader hands the callback a reader for the chosen width and order. reader(k) must equal
// read() at byte k·size, over 8, 4 and 2 elements per pass.
void TestElementCodec::readerMatchesRead()
{
    const QByteArray bytes = counting();
    // The reader works on raw unsigned bytes; `bytes` outlives every call made through it.
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (int size : {1, 2, 4}) {
        for (bool littleEndian : {true, false}) {
            // The callback takes auto, so it compiles for whatever reader type withReader picks
            // for each width and order.
            ElementCodec::withReader(data, size, littleEndian, [&](auto reader) {
                for (qint64 k = 0; k < 8 / size; ++k)
                    QCOMPARE(reader(k), ElementCodec::read(bytes, k * size, size, littleEndian));
            });
        }
    }
}

QTEST_GUILESS_MAIN(TestElementCodec)
#include "tst_elementcodec.moc"
