#include "firmware/OffsetText.h"

#include <QtTest>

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
    QTest::newRow("digits") << "1a2B" << true << qint64(0x1A2B);
    QTest::newRow("with 0x") << "0x1A2B" << true << qint64(0x1A2B);
    QTest::newRow("with 0X and blanks") << "  0X00001a2b \t" << true << qint64(0x1A2B);
    QTest::newRow("as the views write it") << OffsetText::hex8(0x1FFF0) << true << qint64(0x1FFF0);
    QTest::newRow("past 32 bits") << "1FFFFFFFF" << true << qint64(0x1FFFFFFFF);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("0x alone") << "0x" << false << qint64(0);
    QTest::newRow("not hexadecimal") << "12G4" << false << qint64(0);
    QTest::newRow("negative") << "-10" << true << qint64(-16);
    QTest::newRow("decimal point") << "10.5" << false << qint64(0);
}

void TestOffsetText::parseHex()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(qint64, offset);
    qint64 parsed = -7;
    QCOMPARE(OffsetText::parseHex(typed, &parsed), valid);
    QCOMPARE(parsed, valid ? offset : qint64(-7));
}

QTEST_GUILESS_MAIN(TestOffsetText)
#include "tst_offsettext.moc"
