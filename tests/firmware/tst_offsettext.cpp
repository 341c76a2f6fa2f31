/*
 * Checks OffsetText::parseHex on typed address text through one data-driven slot. Each row gives
 * the text, whether it parses, the 64-bit offset it yields and whether the same text also parses
 * into an int. The rows cover an optional 0x or 0X prefix, surrounding blanks, the text hex8
 * writes, a leading minus, and the edges of the int and 64-bit ranges. The test calls both
 * overloads on each row and checks that a failed parse leaves its output as it was.
 */
#include "firmware/OffsetText.h"

#include <QtTest>

#include <climits>

class TestOffsetText : public QObject
{
    Q_OBJECT

private slots:
    void parseHex_data();
    void parseHex();
};

void TestOffsetText::parseHex_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("fitsInt"); // read as an int too
    QTest::newRow("digits") << "1a2B" << true << qint64(0x1A2B) << true;
    QTest::newRow("with 0x") << "0x1A2B" << true << qint64(0x1A2B) << true;
    QTest::newRow("with 0X and blanks") << "  0X00001a2b \t" << true << qint64(0x1A2B) << true;
    QTest::newRow("as the views write it") << OffsetText::hex8(0x1FFF0) << true << qint64(0x1FFF0) << true;
    QTest::newRow("past 32 bits") << "1FFFFFFFF" << true << qint64(0x1FFFFFFFF) << false;
    QTest::newRow("one past 32 bits") << "100000000" << true << qint64(0x100000000) << false;
    QTest::newRow("largest int") << "7FFFFFFF" << true << qint64(INT_MAX) << true;
    QTest::newRow("one past the largest int") << "80000000" << true << qint64(0x80000000) << false;
    QTest::newRow("smallest int") << "-80000000" << true << qint64(INT_MIN) << true;
    // qint64(INT_MIN) - 1 is computed in 64 bits, so the expected offset is -0x80000001: within
    // the qint64 overload's range, one below what an int holds.
    QTest::newRow("below the smallest int") << "-80000001" << true << qint64(INT_MIN) - 1 << false;
    QTest::newRow("past 64 bits") << "10000000000000000" << false << qint64(0) << false;
    QTest::newRow("empty") << "" << false << qint64(0) << false;
    QTest::newRow("0x alone") << "0x" << false << qint64(0) << false;
    QTest::newRow("not hexadecimal") << "12G4" << false << qint64(0) << false;
    QTest::newRow("negative") << "-10" << true << qint64(-16) << true;
    QTest::newRow("decimal point") << "10.5" << false << qint64(0) << false;
}

void TestOffsetText::parseHex()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(qint64, offset);
    QFETCH(bool, fitsInt);
    // Seeded with -7, which no valid row expects, so the second compare tells a written result
    // from an untouched one.
    qint64 parsed = -7;
    QCOMPARE(OffsetText::parseHex(typed, &parsed), valid);
    QCOMPARE(parsed, valid ? offset : qint64(-7));

    // The same number as an int; one that does not fit leaves the int as it was.
    int narrow = -7;
    QCOMPARE(OffsetText::parseHex(typed, &narrow), fitsInt);
    // int(offset) is only taken when fitsInt holds, so the narrowing never loses bits in a
    // compared value.
    QCOMPARE(narrow, fitsInt ? int(offset) : -7);
}

QTEST_GUILESS_MAIN(TestOffsetText)
#include "tst_offsettext.moc"
