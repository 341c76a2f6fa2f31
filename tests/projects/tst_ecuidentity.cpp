/*
 * Tests extractEcuIdentity(), which scans a firmware image for runs of printable text and fills
 * eight identity slots from the patterns each run matches. imageOf() wraps raw bytes in a
 * Firmware. slotsOf() flattens the result in slot order, so each data row states the whole
 * expected identity at once. Small synthetic images pin down how runs are split and which patterns
 * count; real dumps, when present, check the same rules against actual files.
 */
#include "firmware/Firmware.h"
#include "projects/EcuIdentity.h"
#include "support/TestPaths.h"

#include <QtTest>

namespace {

// An image of the given text pieces; "\x01" style control bytes separate runs.
Firmware imageOf(const QByteArray& bytes)
{
    Firmware firmware;
    firmware.setData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return firmware;
}

QStringList slotsOf(const EcuIdentity& identity)
{
    return {identity.ecuFamily,     identity.softwareNumber, identity.hardwareNumber, identity.calibration,
            identity.upgrade,       identity.ecuPartNumber,  identity.reserved,       identity.engineCode};
}

} // namespace

class TestEcuIdentity : public QObject
{
    Q_OBJECT

private slots:
    void patterns_data();
    void patterns();
    void earliestRunWins();
    void emptyImage();
    void realImages_data();
    void realImages();
};

void TestEcuIdentity::patterns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Slots: family, software, hardware, calibration, upgrade, part number, reserved, engine code.
    QTest::addColumn<QStringList>("expected");
    // Eight empty strings; with() copies them and fills one slot.
    const QStringList none(8);
    auto with = [&none](int slot, const QString& value) {
        QStringList result = none;
        result[slot] = value;
        return result;
    };

    // Lengths are given because the images contain NUL bytes; each run is framed by NULs, which
    // end it.
    QTest::newRow("family") << QByteArray("\x00" "EDC17C46 \x00", 11) << with(0, "EDC17C46");
    // A family must start a word: a letter glued in front of it stops the match.
    QTest::newRow("family glued to a letter") << QByteArray("\x00xEDC17C46 \x00", 12) << none;
    QTest::newRow("family with dots") << QByteArray("\x00MED17.5.25 \x00", 13) << with(0, "MED17.5.25");
    QTest::newRow("MEVD17") << QByteArray("\x00MEVD17.1.6 \x00", 14) << with(0, "MEVD17.1.6");
    QTest::newRow("ME7") << QByteArray("\x00" "ME7.5.10\x00", 10) << with(0, "ME7.5.10");
    QTest::newRow("MG1") << QByteArray("\x00MG1CS001\x00", 10) << with(0, "MG1CS001");
    QTest::newRow("MD1") << QByteArray("\x00MD1CP004\x00", 10) << with(0, "MD1CP004");
    QTest::newRow("EDC15") << QByteArray("\x00" "EDC15C2 \x00", 10) << with(0, "EDC15C2");
    QTest::newRow("MED91 is no family") << QByteArray("\x00MED91 x\x00", 9) << none;
    // "EDC17" alone is five characters and is skipped; the same family followed by a blank is six
    // characters and is found.
    QTest::newRow("run of five never tried") << QByteArray("\x00" "EDC17\x00", 7) << none;
    QTest::newRow("run of six tried") << QByteArray("\x00" "EDC17 \x00", 8) << with(0, "EDC17");
    // With no byte after it, the last run is never closed, so it is never examined.
    QTest::newRow("text at the end never tried") << QByteArray("\x00" "EDC17C46 ", 10) << none;
    // The tab ends the run, leaving "EDC" and "17C46 ", and neither is a family on its own.
    QTest::newRow("control byte splits a run") << QByteArray("\x00" "EDC\x09" "17C46 \x00", 12) << none;
    // The line feed splits the text into two runs, and the second one gives the engine code ABCD.
    QTest::newRow("line feed splits a run") << QByteArray("\x00MED17.5\x0A" "ABCD xx\x00", 17)
                                            << [&] {
                                                   QStringList r = with(0, "MED17.5");
                                                   r[7] = "ABCD";
                                                   return r;
                                               }();
    // The 0xFF byte ends the run just as a NUL does.
    QTest::newRow("high byte ends a run") << QByteArray("\x00" "EDC16C39\xFF", 10) << with(0, "EDC16C39");

    QStringList software = none;
    software[1] = "1037123456";
    software[3] = "PABCDEFGH";
    // One run fills two slots: "1037" and six digits make the software number, and the P-word
    // after it the calibration.
    QTest::newRow("software and calibration") << QByteArray("\x00" "1037123456PABCDEFGH\x00", 21) << software;
    QStringList inWord = none;
    inWord[1] = "1037654321";
    inWord[3] = "P1234567";
    // Both numbers are still found inside a longer word.
    QTest::newRow("software inside a longer word") << QByteArray("\x00xx1037654321P1234567yy\x00", 24) << inWord;

    // After 0261 come six digits here, and after 0281 eight; nine digits after 0261 match nothing.
    QTest::newRow("hardware 0261 six digits") << QByteArray("\x00" "0261123456 \x00", 13) << with(2, "0261123456");
    QTest::newRow("hardware 0281 eight digits") << QByteArray("\x00" "028112345678\x00", 14)
                                                << with(2, "028112345678");
    QTest::newRow("hardware with nine digits") << QByteArray("\x00" "0261123456789\x00", 15) << none;

    // Digits after a blank are kept as part of the part number.
    QTest::newRow("part number with digits") << QByteArray("\x00" "03G906021AB 1234\x00", 18)
                                             << with(5, "03G906021AB 1234");
    QTest::newRow("part number alone") << QByteArray("\x00" "03L906018JL\x00", 13) << with(5, "03L906018JL");

    // Only the free-standing word of four capitals is taken; the two-letter words around it are
    // not, and five capitals are one too many.
    QTest::newRow("engine code") << QByteArray("\x00" "AB ABCD EF\x00", 12) << with(7, "ABCD");
    QTest::newRow("five capitals are no engine code") << QByteArray("\x00" "ABCDE xx\x00", 10) << none;
}

void TestEcuIdentity::patterns()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QCOMPARE(slotsOf(extractEcuIdentity(imageOf(bytes))), expected);
}

void TestEcuIdentity::earliestRunWins()
{
    // Two runs with a family, a hardware number and an engine code each: the
    // first image text wins; one run fills several slots at once.
    const QByteArray bytes("\x00" "EDC16C8 0261111111 WXYZ\x00" "EDC17C46 0281222222 ABCD\x00", 50);
    const EcuIdentity identity = extractEcuIdentity(imageOf(bytes));
    QCOMPARE(identity.ecuFamily, QStringLiteral("EDC16C8"));
    QCOMPARE(identity.hardwareNumber, QStringLiteral("0261111111"));
    QCOMPARE(identity.engineCode, QStringLiteral("WXYZ"));
    // No pattern in these runs fills the upgrade or reserved slot.
    QVERIFY(identity.upgrade.isEmpty());
    QVERIFY(identity.reserved.isEmpty());
}

void TestEcuIdentity::emptyImage()
{
    QCOMPARE(slotsOf(extractEcuIdentity(Firmware())), QStringList(8));
    // An image of zeros has no runs at all, so every slot stays empty.
    QCOMPARE(slotsOf(extractEcuIdentity(imageOf(QByteArray(4096, '\0')))), QStringList(8));
}

void TestEcuIdentity::realImages_data()
{
    QTest::addColumn<QString>("file");
    // Family, software, hardware, calibration, part number; the engine-code
    // rule takes any free-standing four-letter word and is not checked here.
    QTest::addColumn<QStringList>("expected");
    // Paths are relative to the real data folder; an empty string marks a slot that must stay
    // empty.
    QTest::newRow("EDC17 Intel HEX") << "vw_edc16_edc17_hex/03G906013Q_4631_501961_P391_L30N_EDC17U01_4.41.hex"
                                     << QStringList{"EDC17", "1037501961", "", "P391L30N", ""};
    QTest::newRow("EDC16 Intel HEX") << "vw_edc16_edc17_hex/03G906016AA_5568_369103P379_U8592_EDC16U1_4.41.HEX"
                                     << QStringList{"EDC16.A000", "", "0281011728", "", "03G906016AA 5568"};
    QTest::newRow("Siemens dump without Bosch texts") << "bmw_mss54_full_dumps/Full 211323002001J424.bin"
                                                      << QStringList{"", "", "", "", ""};
}

void TestEcuIdentity::realImages()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    const QString path = realDataPath(file);
    // Without the real data, the case is skipped rather than failed.
    if (path.isEmpty())
        QSKIP("real test data not present");
    Firmware firmware;
    QVERIFY(firmware.load(path.toStdString()));
    const EcuIdentity identity = extractEcuIdentity(firmware);
    QCOMPARE((QStringList{identity.ecuFamily, identity.softwareNumber, identity.hardwareNumber, identity.calibration,
                          identity.ecuPartNumber}),
             expected);
    QVERIFY(identity.upgrade.isEmpty());
    QVERIFY(identity.reserved.isEmpty());
}

QTEST_GUILESS_MAIN(TestEcuIdentity)
#include "tst_ecuidentity.moc"
