// The value search without a window: reading the typed number, the byte
// pattern, the start position and the aligned forward and backward finds.
#include "firmware/ValueSearch.h"

#include <QtTest>

#include <vector>

using Result = ValueSearch::ParseResult;
// Registered so ParseResult can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(ValueSearch::ParseResult)

namespace {

// Builds a zero-filled image of size bytes with a copy of pattern at each offset in at; where
// copies overlap, later ones win. Each offset plus the pattern length must stay within size, which
// every row below keeps.
std::vector<std::uint8_t> bytesWith(int size, const QByteArray& pattern, const QList<int>& at)
{
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size), 0);
    for (int offset : at) {
        for (int i = 0; i < pattern.size(); ++i)
            bytes[size_t(offset + i)] = std::uint8_t(pattern.at(i));
    }
    return bytes;
}

} // namespace

class TestValueSearch : public QObject
{
    Q_OBJECT

private slots:
    void parseValue_data();
    void parseValue();
    void pattern_data();
    void pattern();
    void startPosition_data();
    void startPosition();
    void find_data();
    void find();
    void findOnTheCellGrid_data();
    void findOnTheCellGrid();
    void rangesClippedToTheImage();
};

// Rows hold the typed text, whether it is read as hexadecimal, the value size in bytes (1, 2 or
// 4), the expected result and, for Ok, the value. Text of blanks only is Empty, not Invalid. A
// sign, an inner blank, a 0x prefix in decimal, or letters in decimal are Invalid. A number above
// the size's maximum is TooLarge, even one that does not fit 64 bits.
void TestValueSearch::parseValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hexadecimal");
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<ValueSearch::ParseResult>("result");
    QTest::addColumn<quint64>("value");
    QTest::newRow("empty") << "" << true << 1 << Result::Empty << quint64(0);
    QTest::newRow("blanks") << "   " << false << 1 << Result::Empty << quint64(0);
    QTest::newRow("hex") << " 1a " << true << 1 << Result::Ok << quint64(0x1A);
    QTest::newRow("0x") << "0x1A" << true << 1 << Result::Ok << quint64(0x1A);
    QTest::newRow("0X") << "0XfF" << true << 1 << Result::Ok << quint64(0xFF);
    QTest::newRow("prefix alone") << "0x" << true << 1 << Result::Invalid << quint64(0);
    QTest::newRow("prefix in decimal") << "0x10" << false << 1 << Result::Invalid << quint64(0);
    QTest::newRow("letters in decimal") << "1A" << false << 2 << Result::Invalid << quint64(0);
    QTest::newRow("not hex") << "12g" << true << 2 << Result::Invalid << quint64(0);
    QTest::newRow("minus") << "-5" << false << 2 << Result::Invalid << quint64(0);
    QTest::newRow("plus") << "+5" << false << 2 << Result::Invalid << quint64(0);
    QTest::newRow("inner blank") << "1 2" << false << 2 << Result::Invalid << quint64(0);
    // Two decimal digits outside ASCII: digits in Unicode, yet the parse rejects them.
    QTest::newRow("other digits") << QStringLiteral("\u0661\u0662") << false << 2 << Result::Invalid << quint64(0);
    QTest::newRow("255") << "255" << false << 1 << Result::Ok << quint64(255);
    QTest::newRow("300 in 8 bit") << "300" << false << 1 << Result::TooLarge << quint64(0);
    QTest::newRow("FFFF") << "FFFF" << true << 2 << Result::Ok << quint64(0xFFFF);
    QTest::newRow("10000 in 16 bit") << "10000" << true << 2 << Result::TooLarge << quint64(0);
    QTest::newRow("32 bit max") << "4294967295" << false << 4 << Result::Ok << quint64(0xFFFFFFFF);
    // 4294967296 is one past the 32-bit maximum, so four bytes report TooLarge rather than
    // wrapping to 0.
    QTest::newRow("32 bit max + 1") << "4294967296" << false << 4 << Result::TooLarge << quint64(0);
    QTest::newRow("beyond 64 bit") << "99999999999999999999999" << false << 4 << Result::TooLarge << quint64(0);
    QTest::newRow("beyond 64 bit hex") << "1FFFFFFFFFFFFFFFFF" << true << 4 << Result::TooLarge << quint64(0);
}

void TestValueSearch::parseValue()
{
    QFETCH(QString, text);
    QFETCH(bool, hexadecimal);
    QFETCH(int, valueSize);
    QFETCH(ValueSearch::ParseResult, result);
    QFETCH(quint64, value);
    // 12345 matches no row's value, so a write on any result other than Ok shows up in the else
    // branch.
    quint64 parsed = 12345;
    QCOMPARE(ValueSearch::parseValue(text, hexadecimal, valueSize, &parsed), result);
    if (result == Result::Ok)
        QCOMPARE(parsed, value);
    else
        QCOMPARE(parsed, quint64(12345));
}

// The pattern is the low valueSize bytes of the value, least significant first unless bigEndian.
// For example, 0x1234 in two bytes gives 34 12 little endian and 12 34 big endian.
void TestValueSearch::pattern_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("8 bit") << quint64(0xAB) << 1 << false << QByteArray::fromHex("ab");
    QTest::newRow("16 bit little") << quint64(0x1234) << 2 << false << QByteArray::fromHex("3412");
    QTest::newRow("16 bit big") << quint64(0x1234) << 2 << true << QByteArray::fromHex("1234");
    QTest::newRow("32 bit little") << quint64(0x01020304) << 4 << false << QByteArray::fromHex("04030201");
    QTest::newRow("32 bit big") << quint64(0xDEADBEEF) << 4 << true << QByteArray::fromHex("deadbeef");
}

void TestValueSearch::pattern()
{
    QFETCH(quint64, value);
    QFETCH(int, valueSize);
    QFETCH(bool, bigEndian);
    QFETCH(QByteArray, bytes);
    // Compared as hex text so that a failure prints readable bytes.
    QCOMPARE(ValueSearch::pattern(value, valueSize, bigEndian).toHex(), bytes.toHex());
    // maximumValue is 2^(8 x valueSize) - 1 for each of the three sizes: 255, 65535 and
    // 4294967295.
    QCOMPARE(ValueSearch::maximumValue(valueSize), quint64(valueSize == 1 ? 255u : valueSize == 2 ? 65535u : 4294967295u));
}

// The anchor is rounded down to a multiple of the value size and clamped into the image. Below 0
// it becomes 0. Past the end it becomes the last whole value. An image too short for one value
// gives -1.
void TestValueSearch::startPosition_data()
{
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<qint64>("pos");
    QTest::newRow("aligned") << qint64(8) << qint64(64) << 2 << qint64(8);
    QTest::newRow("rounded down") << qint64(7) << qint64(64) << 4 << qint64(4);
    QTest::newRow("negative") << qint64(-3) << qint64(64) << 2 << qint64(0);
    // 10 bytes hold whole 4-byte values at 0 and 4 only; one at 8 would need bytes up to 11, so
    // the start is 4.
    QTest::newRow("past the end") << qint64(1000) << qint64(10) << 4 << qint64(4);
    QTest::newRow("last byte") << qint64(63) << qint64(64) << 1 << qint64(63);
    QTest::newRow("shorter than a value") << qint64(0) << qint64(1) << 2 << qint64(-1);
}

void TestValueSearch::startPosition()
{
    QFETCH(qint64, anchor);
    QFETCH(qint64, size);
    QFETCH(int, valueSize);
    QFETCH(qint64, pos);
    QCOMPARE(ValueSearch::startPosition(anchor, size, valueSize), pos);
}

// find only looks at offsets that are multiples of the pattern size and never returns pos itself.
// With the last argument false, it searches from pos to the image's end in the chosen direction.
// With it true, it searches the other part, from the far end back toward pos. For example,
// backward from 30 with copies at 4, 20 and 40, the first part finds 20 and the second finds 40.
void TestValueSearch::find_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QList<int>>("places");
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qint64>("direct"); // before the wrap
    QTest::addColumn<qint64>("wrapped"); // after it
    const QByteArray word = QByteArray::fromHex("3412");
    QTest::newRow("forward skips odd offsets") << 64 << word << QList<int>{5, 10} << qint64(0) << true
                                               << qint64(10) << qint64(-1);
    QTest::newRow("forward never matches pos") << 64 << word << QList<int>{10} << qint64(10) << true << qint64(-1)
                                               << qint64(-1);
    QTest::newRow("forward wrap stops before pos") << 64 << word << QList<int>{4, 20} << qint64(20) << true
                                                   << qint64(-1) << qint64(4);
    // Backward from 30: below it the nearest copy is 20. On the wrapped side the search starts
    // from the image's end and meets 40 first.
    QTest::newRow("backward") << 64 << word << QList<int>{4, 20, 40} << qint64(30) << false << qint64(20)
                              << qint64(40);
    QTest::newRow("backward from the start") << 64 << word << QList<int>{0, 20, 40} << qint64(0) << false
                                             << qint64(-1) << qint64(40);
    // In 7 bytes the last whole 16-bit value starts at 4 and is found. In the next row the copy at
    // 5 fills bytes 5 and 6, off the grid.
    QTest::newRow("last aligned value") << 7 << word << QList<int>{4} << qint64(0) << true << qint64(4) << qint64(-1);
    QTest::newRow("odd tail not a value") << 7 << word << QList<int>{5} << qint64(0) << true << qint64(-1)
                                          << qint64(-1);
    // With a 1-byte pattern every offset counts; pos 3 itself is skipped, so forward finds 15.
    QTest::newRow("bytes") << 16 << QByteArray::fromHex("ab") << QList<int>{3, 15} << qint64(3) << true << qint64(15)
                           << qint64(-1);
    QTest::newRow("bytes backward wrap") << 16 << QByteArray::fromHex("ab") << QList<int>{3, 15} << qint64(3) << false
                                         << qint64(-1) << qint64(15);
    QTest::newRow("32 bit, partial match") << 32 << QByteArray::fromHex("deadbeef") << QList<int>{8, 16}
                                           << qint64(0) << true << qint64(8) << qint64(-1);
}

void TestValueSearch::find()
{
    QFETCH(int, size);
    QFETCH(QByteArray, pattern);
    QFETCH(QList<int>, places);
    QFETCH(qint64, pos);
    QFETCH(bool, forward);
    QFETCH(qint64, direct);
    QFETCH(qint64, wrapped);
    std::vector<std::uint8_t> bytes = bytesWith(size, pattern, places);
    // The 32-bit row gets a lone first pattern byte at the aligned offset 12, between its two
    // copies, so a match of the first byte alone must not count.
    if (QByteArray(QTest::currentDataTag()).startsWith("32 bit"))
        bytes[12] = 0xDE; // the first byte alone is no match
    QCOMPARE(ValueSearch::find(bytes.data(), size, pattern, pos, forward, false), direct);
    QCOMPARE(ValueSearch::find(bytes.data(), size, pattern, pos, forward, true), wrapped);
}

// Values laid out from a start that is no multiple of their size (rows that
// start between two values): only the values on that grid count, and the
// value holding the anchor may start before the image.
void TestValueSearch::findOnTheCellGrid_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QList<int>>("places");
    QTest::addColumn<qint64>("gridStart");
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<qint64>("direct"); // before the wrap
    QTest::addColumn<qint64>("wrapped"); // after it
    const QByteArray value = QByteArray::fromHex("7c440000");
    const QByteArray word = QByteArray::fromHex("0838");
    // Grid from 2 in 32 bit: values start at ..., -2, 2, 6, 10, 14, 18, .... Anchor 0 falls in the
    // value from -2, so the start is -2. The copy at 8 is off the grid, and the one at 18 is
    // found.
    QTest::newRow("32 bit from 2: the value of a cell") << 64 << value << QList<int>{8, 18} << qint64(2) << qint64(0)
                                                        << true << qint64(-2) << qint64(18) << qint64(-1);
    // Anchor 20 lies in the value from 18, which holds no copy. The copy at 40 spans two cells of
    // the grid (38 and 42), so nothing is found.
    QTest::newRow("32 bit from 2: across two cells") << 64 << value << QList<int>{8, 40} << qint64(2) << qint64(20)
                                                     << true << qint64(18) << qint64(-1) << qint64(-1);
    // -2 gives the same grid as 2, so anchor 7 rounds down to 6.
    QTest::newRow("32 bit from -2: the same grid") << 64 << value << QList<int>{8, 18} << qint64(-2) << qint64(7)
                                                   << true << qint64(6) << qint64(18) << qint64(-1);
    // A start of -2 does not hide the first whole cell at 2: the cell before the image is skipped,
    // and the search goes on from 2.
    QTest::newRow("32 bit from 2: first whole cell") << 64 << value << QList<int>{2} << qint64(2) << qint64(1) << true
                                                     << qint64(-2) << qint64(2) << qint64(-1);
    // In 64 bytes with values from 2, the last whole one starts at 58 (bytes 58..61). A value at
    // 62 would need bytes up to 65. Since 58 is pos itself, both parts find nothing.
    QTest::newRow("32 bit from 2: last whole cell") << 64 << value << QList<int>{58} << qint64(2) << qint64(1000)
                                                    << false << qint64(58) << qint64(-1) << qint64(-1);
    QTest::newRow("32 bit from 2: backward and wrap") << 64 << value << QList<int>{2, 30, 58} << qint64(2)
                                                      << qint64(31) << false << qint64(30) << qint64(2) << qint64(58);
    QTest::newRow("32 bit from 2: wrap stops before pos") << 64 << value << QList<int>{14, 42} << qint64(2)
                                                          << qint64(42) << true << qint64(42) << qint64(-1)
                                                          << qint64(14);
    // Grid from 1 in 16 bit: odd offsets. Anchor 2 rounds to 1. The copy at 4 is off the grid, and
    // the one at 9 is found.
    QTest::newRow("16 bit from 1") << 32 << word << QList<int>{4, 9} << qint64(1) << qint64(2) << true << qint64(1)
                                   << qint64(9) << qint64(-1);
    // The copy at 30 is off the odd grid. The value at 31 lacks its second byte, so nothing is
    // found. Anchor 0 here gives -1.
    QTest::newRow("16 bit from 1: tail byte no value") << 32 << word << QList<int>{30} << qint64(1) << qint64(0)
                                                       << true << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("16 bit from 0: as before") << 32 << word << QList<int>{5, 10} << qint64(0) << qint64(3) << true
                                              << qint64(2) << qint64(10) << qint64(-1);
}

void TestValueSearch::findOnTheCellGrid()
{
    QFETCH(int, size);
    QFETCH(QByteArray, pattern);
    QFETCH(QList<int>, places);
    QFETCH(qint64, gridStart);
    QFETCH(qint64, anchor);
    QFETCH(bool, forward);
    QFETCH(qint64, pos);
    QFETCH(qint64, direct);
    QFETCH(qint64, wrapped);
    const std::vector<std::uint8_t> bytes = bytesWith(size, pattern, places);
    const int valueSize = int(pattern.size());
    QCOMPARE(ValueSearch::startPosition(anchor, size, valueSize, gridStart), pos);
    QCOMPARE(ValueSearch::find(bytes.data(), size, pattern, pos, forward, false, gridStart), direct);
    QCOMPARE(ValueSearch::find(bytes.data(), size, pattern, pos, forward, true, gridStart), wrapped);
}

// firstIn and lastIn return the first and last aligned copy in the given range, clipped to the
// image. Over 8 bytes, -100..1000 finds the copies at 0 and 6. The range 1..5 holds aligned values
// at 2 and 4 only, both zero. A null or one-byte image gives -1, and so does an empty pattern.
void TestValueSearch::rangesClippedToTheImage()
{
    // 8 bytes with 34 12 at 0 and at 6, the first and the last 16-bit value.
    const std::vector<std::uint8_t> bytes = bytesWith(8, QByteArray::fromHex("3412"), {0, 6});
    const QByteArray word = QByteArray::fromHex("3412");
    QCOMPARE(ValueSearch::firstIn(bytes.data(), 8, word, -100, 1000), qint64(0));
    QCOMPARE(ValueSearch::lastIn(bytes.data(), 8, word, -100, 1000), qint64(6));
    QCOMPARE(ValueSearch::firstIn(bytes.data(), 8, word, 1, 5), qint64(-1));
    QCOMPARE(ValueSearch::lastIn(bytes.data(), 8, word, 1, 5), qint64(-1));
    QCOMPARE(ValueSearch::firstIn(nullptr, 0, word, 0, 10), qint64(-1));
    QCOMPARE(ValueSearch::lastIn(bytes.data(), 1, word, 0, 10), qint64(-1));
    QCOMPARE(ValueSearch::firstIn(bytes.data(), 8, QByteArray(), 0, 10), qint64(-1));
}

QTEST_GUILESS_MAIN(TestValueSearch)
#include "tst_valuesearch.moc"
