// The WinOLS reader: container checks, embedded firmware, byte order, the
// shared text helpers, the conversion-method records, a real project, and
// damaged files.
#include "importers/OLSParser.h"
#include "importers/OlsRecordReaders.h"
#include "importers/OlsWideScan.h"
#include "support/TestPaths.h"

#include "OlsFixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

namespace {

// One record of the conversion-method layout: a label, the record name, the
// dimensions, "Conversion method", unit, scaling, data range, and optional
// axis descriptors.
struct CmRecord
{
    // Written before the record when not empty; it becomes the map's name.
    QByteArray label = "Anticipo accensione";
    // Becomes the map's compuMethod, and its name when there is no label.
    QByteArray name = "KFZW_MAIN";
    quint32 columns = 16;
    quint32 rows = 1;
    QByteArray unit = "Grad";
    // Read back unchanged as the map's factor and offset.
    double factor = 0.75;
    double offset = -48.0;
    // end - start is the data length; over the default 16 x 1 cells, 0x20 bytes gives 2 bytes per
    // cell.
    quint32 start = 0x400;
    quint32 end = 0x420;
    // When set, an X or a Y descriptor follows the data range; conversionMethodRecords checks what
    // each becomes.
    bool xDescriptor = true;
    bool yDescriptor = false;
};

void writeCmRecord(OlsBytesWriter& w, const CmRecord& r)
{
    // Left out when empty, for a record with no label of its own.
    if (!r.label.isEmpty())
        w.text(r.label);
    w.zeros(8);
    w.text(r.name, false);
    w.u32(r.columns).u32(r.rows).zeros(16);
    // The marker text, closed by a zero byte.
    w.raw("Conversion method").byte(0);
    w.text(r.unit);
    w.f64(r.factor).f64(r.offset).u32(r.start).u32(r.end);
    // X descriptor: name, unit, factor, offset, a zero, address 0x600 and a final 2, expected back
    // as xAxisOffset 0x600 and xElementSize 2.
    if (r.xDescriptor)
        w.text("Drehzahl").text("1/min").f64(40.0).f64(0.0).u32(0).u32(0x600).u32(2);
    // Y descriptor in the same layout: address 0x640 and a final 1, expected back as yAxisOffset
    // and yElementSize 1.
    if (r.yDescriptor)
        w.text("Last").text("%").f64(0.5).f64(1.0).u32(0).u32(0x640).u32(1);
    w.zeros(32);
}

// Parses the bytes from a real file in a temporary directory; the default name gives the project
// name "project" that containerChecks expects.
OLSParser::Result parseBytes(const QByteArray& bytes, const QString& name = QStringLiteral("project.ols"))
{
    QTemporaryDir dir;
    const QString path = writeTempFile(dir, name, bytes);
    if (path.isEmpty())
        qFatal("cannot write fixture");
    return OLSParser::parse(path);
}

// Reads count 16-bit words high byte first from offset, with no bounds check: callers pass axis
// offsets the parser reported.
QList<quint16> bigEndianWords(const QByteArray& firmware, int offset, int count)
{
    QList<quint16> words;
    for (int i = 0; i < count; ++i)
        words.append(qFromBigEndian<quint16>(firmware.constData() + offset + 2 * i));
    return words;
}

const QString realProject = QStringLiteral("bmw_mss60_winols/BMW M3 - SIEMENS MSS60.ols");

} // namespace

class TestOlsParser : public QObject
{
    Q_OBJECT

private slots:
    void containerChecks_data();
    void containerChecks();
    void unreadablePaths();
    void makerAndByteOrder_data();
    void makerAndByteOrder();
    void firmwareIsTheEndOfTheFile();
    void isPlausibleName_data();
    void isPlausibleName();
    void readLengthPrefixedString_data();
    void readLengthPrefixedString();
    void findNameBefore_data();
    void findNameBefore();
    void conversionNames();
    void conversionDisplayName_data();
    void conversionDisplayName();
    void conversionNamesArePerThread();
    void conversionMethodRecords_data();
    void conversionMethodRecords();
    void conversionMethodRejectsGiveNoError();
    void conversionMethodDescriptorsBoundedByNextRecord();
    void realProjectWholeFile();
    void realProjectSpotChecks();
    void realProjectOnWorkerThread();
    void truncatedFilesNeverFail();
    void corruptedFilesNeverFail();
};

void TestOlsParser::containerChecks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isWinOls");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("firmwareSize");

    const QString tooSmall = QStringLiteral("File OLS troppo piccolo.");
    const QString badSignature = QStringLiteral("Firma OLS non valida.");
    const QString notWinOls = QStringLiteral("Il file non è un progetto WinOLS valido.");
    const QString noSize =
        QStringLiteral("Impossibile determinare la dimensione del firmware incorporato nel progetto OLS.");
    const QString noRecords = QStringLiteral("Progetto WinOLS riconosciuto, ma nessun record mappa trovato.");

    // The container starts with a u32 length and that many bytes of signature text, as the rows
    // below build it; fewer than 16 bytes are refused before the signature is read.
    QTest::newRow("empty") << QByteArray() << false << tooSmall << 0;
    QTest::newRow("15 bytes") << olsSignature() << false << tooSmall << 0;
    // Lengths 0, 65 and 2^32-1 fail the length check; 12 and 64 pass it and fail only on the text.
    QTest::newRow("16 bytes, length 0") << QByteArray(16, '\0') << false << badSignature << 0;
    {
        OlsBytesWriter w;
        w.u32(65).raw("WinOLS File").zeros(60);
        QTest::newRow("length 65") << w.bytes << false << badSignature << 0;
    }
    {
        OlsBytesWriter w;
        w.u32(0xFFFFFFFF).zeros(20);
        QTest::newRow("length 2^32-1") << w.bytes << false << badSignature << 0;
    }
    {
        OlsBytesWriter w;
        w.u32(11).raw("winols file").zeros(10);
        // The signature text is matched case-sensitively.
        QTest::newRow("lower case signature") << w.bytes << false << notWinOls << 0;
    }
    {
        OlsBytesWriter w;
        w.u32(12).raw("WinOLS File!").zeros(10);
        QTest::newRow("length 12") << w.bytes << false << notWinOls << 0;
    }
    {
        OlsBytesWriter w;
        w.u32(64).raw("WinOLS File").zeros(5);
        // A length of 64 still passes the length check in a 20-byte file.
        QTest::newRow("length 64 in 20 bytes") << w.bytes << false << notWinOls << 0;
    }
    {
        OlsBytesWriter w;
        w.raw(olsSignature()).byte(0);
        // The signature alone is a project, but no firmware size can be found in it.
        QTest::newRow("signature only") << w.bytes << true << noSize << 0;
    }
    {
        OlsBytesWriter w;
        // Firmware sizes are hexadecimal digit texts and the firmware is the file's last bytes:
        // 800000 (8 MiB) cannot fit in 3 MiB, so 200000 (2 MiB) is used.
        w.raw(olsSignature()).zeros(100).raw("200000").zeros(100).raw("800000");
        w.padTo(3 * 1024 * 1024);
        QTest::newRow("200000 and 800000 in 3 MiB") << w.bytes << true << noRecords << 0x200000;
    }
    {
        OlsBytesWriter w;
        // The 1 MiB value exceeds the 0x90005-byte file; an unprefixed 80000 placed at 0x90000 is
        // still found.
        w.raw(olsSignature()).zeros(100).raw("100000");
        w.padTo(0x90000).raw("80000");
        QTest::newRow("100000 too large, 80000 after the header") << w.bytes << true << noRecords << 0x80000;
    }
    {
        OlsBytesWriter w;
        // 800000 is too large for the file, but its first five digits form 80000, which fits.
        w.raw(olsSignature()).zeros(100).raw("800000");
        w.padTo(0x90000);
        QTest::newRow("80000 inside a too large 800000") << w.bytes << true << noRecords << 0x80000;
    }
    {
        OlsBytesWriter w;
        // The size 0x280000 is taken from inside a longer digit run.
        w.raw(olsSignature()).zeros(100).raw("12800000000");
        w.padTo(0x290000);
        QTest::newRow("280000 inside a run of zeros") << w.bytes << true << noRecords << 0x280000;
    }
    {
        OlsBytesWriter w;
        // A length-prefixed value equal to the file size: the whole file counts as firmware.
        w.raw(olsSignature()).zeros(4).text("10000");
        w.padTo(0x10000);
        QTest::newRow("length-prefixed 10000 in 64 KiB") << w.bytes << true << noRecords << 0x10000;
    }
    {
        OlsBytesWriter w;
        w.raw(olsSignature()).zeros(4).text("10000");
        // One byte short of that value, no size fits.
        w.padTo(0xFFFF);
        QTest::newRow("10000 larger than the file") << w.bytes << true << noSize << 0;
    }
    {
        OlsBytesWriter w;
        // Of two values that fit, the larger is taken, and hex digits of either case are read.
        w.raw(olsSignature()).zeros(4).text("2aB00").text("12000");
        w.padTo(0x30000);
        QTest::newRow("largest header number, mixed case") << w.bytes << true << noRecords << 0x2AB00;
    }
    {
        OlsBytesWriter w;
        // 0x12345 is refused because its low byte is not zero; the rows after it show that a size
        // needs more than four digits, a value above 0xFFFF and hex digits only.
        w.raw(olsSignature()).zeros(4).text("12345");
        w.padTo(0x20000);
        QTest::newRow("12345: low byte not zero") << w.bytes << true << noSize << 0;
    }
    {
        OlsBytesWriter w;
        w.raw(olsSignature()).zeros(4).text("FFFF");
        w.padTo(0x20000);
        QTest::newRow("FFFF: four digits") << w.bytes << true << noSize << 0;
    }
    {
        OlsBytesWriter w;
        w.raw(olsSignature()).zeros(4).text("0FF00");
        w.padTo(0x20000);
        QTest::newRow("0FF00: not above 0xFFFF") << w.bytes << true << noSize << 0;
    }
    {
        OlsBytesWriter w;
        w.raw(olsSignature()).zeros(4).text("1G000");
        w.padTo(0x20000);
        QTest::newRow("1G000: not hexadecimal") << w.bytes << true << noSize << 0;
    }
    {
        OlsBytesWriter w;
        // Placed at 4100 bytes, a length-prefixed value is no longer found.
        w.raw(olsSignature()).padTo(4100).text("10000");
        w.padTo(0x20000);
        QTest::newRow("10000 after the header") << w.bytes << true << noSize << 0;
    }
    {
        OlsBytesWriter w;
        // Digit texts behind a prefix of 2^32-1 or of 9 give no size.
        w.raw(olsSignature()).zeros(4).u32(0xFFFFFFFF).raw("10000").u32(9).raw("100000000");
        w.padTo(0x10000);
        QTest::newRow("huge and nine-digit prefixes") << w.bytes << true << noSize << 0;
    }
}

void TestOlsParser::containerChecks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isWinOls);
    QFETCH(QString, error);
    QFETCH(int, firmwareSize);

    const OLSParser::Result r = parseBytes(bytes);
    QCOMPARE(r.isWinOls, isWinOls);
    QCOMPARE(r.error, error);
    QCOMPARE(r.firmware.size(), qsizetype(firmwareSize));
    // No row holds a record, so none yields maps.
    QVERIFY(r.maps.isEmpty());
    if (firmwareSize > 0) {
        // A found size means the firmware is exactly the file's last firmwareSize bytes, and the
        // project name is the file name without .ols.
        QCOMPARE(r.firmware, bytes.right(firmwareSize));
        QCOMPARE(r.projectName, QStringLiteral("project"));
    } else {
        QVERIFY(r.projectName.isEmpty());
    }
    // Without a container the byte order defaults to little-endian, marked unknown, with no maker.
    if (!isWinOls) {
        QVERIFY(!r.byteOrderKnown);
        QVERIFY(r.littleEndian);
        QVERIFY(r.manufacturer.isEmpty());
    }
}

void TestOlsParser::unreadablePaths()
{
    QTemporaryDir dir;
    const OLSParser::Result missing = OLSParser::parse(dir.filePath(QStringLiteral("missing.ols")));
    QVERIFY(!missing.isWinOls);
    QCOMPARE(missing.error, QStringLiteral("Impossibile aprire il file OLS."));

    // A directory gets the same message as a missing file.
    const OLSParser::Result folder = OLSParser::parse(dir.path());
    QVERIFY(!folder.isWinOls);
    QCOMPARE(folder.error, QStringLiteral("Impossibile aprire il file OLS."));

#ifdef Q_OS_LINUX
    // A device has no end: it is refused instead of being read forever.
    const OLSParser::Result device = OLSParser::parse(QStringLiteral("/dev/zero"));
    QVERIFY(!device.isWinOls);
    QCOMPARE(device.error, QStringLiteral("Impossibile aprire il file OLS."));
#endif
}

void TestOlsParser::makerAndByteOrder_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<QString>("error");

    const QString boschEmpty = QStringLiteral("Progetto Bosch riconosciuto, ma nessuna mappa valida trovata.");
    const QString otherEmpty = QStringLiteral("Progetto WinOLS riconosciuto, ma nessun record mappa trovato.");
    // The first maker name sets little-endian and a maker-specific empty-project message; the
    // second sets big-endian.
    QTest::newRow("Bosch") << QByteArray("ECU Bosch EDC17") << "Bosch" << true << true << boschEmpty;
    QTest::newRow("Marelli") << QByteArray("Magneti Marelli IAW") << "Marelli" << true << false << otherEmpty;
    // With both names present, the big-endian maker is chosen.
    QTest::newRow("both: Marelli wins") << QByteArray("Bosch / Marelli") << "Marelli" << true << false
                                        << otherEmpty;
    // An unknown name, or a lower-case one, leaves the order unknown and little-endian.
    QTest::newRow("none") << QByteArray("Siemens") << QString() << false << true << otherEmpty;
    QTest::newRow("lower case is not the maker") << QByteArray("bosch") << QString() << false << true
                                                 << otherEmpty;
}

void TestOlsParser::makerAndByteOrder()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, manufacturer);
    QFETCH(bool, known);
    QFETCH(bool, littleEndian);
    QFETCH(QString, error);

    // Built with this header text and an empty 64-byte body; the firmware is always the fixture's
    // size.
    const OLSParser::Result r = parseBytes(olsProject(header, QByteArray(64, '\0')));
    QVERIFY(r.isWinOls);
    QCOMPARE(r.manufacturer, manufacturer);
    QCOMPARE(r.byteOrderKnown, known);
    QCOMPARE(r.littleEndian, littleEndian);
    QCOMPARE(r.error, error);
    QCOMPARE(r.firmware.size(), qsizetype(fixtureFirmwareSize));

    // The maker's name counts only inside the first 4096 bytes.
    OlsBytesWriter late;
    late.padTo(4200).raw(header);
    // The same text, now in the body at offset 4200.
    const OLSParser::Result beyond = parseBytes(olsProject(QByteArray(), late.bytes));
    QVERIFY(beyond.manufacturer.isEmpty());
    QVERIFY(!beyond.byteOrderKnown);
}

void TestOlsParser::firmwareIsTheEndOfTheFile()
{
    const QByteArray firmware = firmwareBytes(fixtureFirmwareSize);
    const QByteArray bytes = olsProject("Bosch", QByteArray(300, 'x'), firmware);
    // Only the last suffix is removed: Golf.stage1.ols becomes Golf.stage1.
    const OLSParser::Result r = parseBytes(bytes, QStringLiteral("Golf.stage1.ols"));
    QCOMPARE(r.firmware, firmware);
    QCOMPARE(r.projectName, QStringLiteral("Golf.stage1"));
}

void TestOlsParser::isPlausibleName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("plausible");
    // The rows show the rules: 2 to 300 bytes, at least one letter, and every byte printable ASCII
    // from space to tilde; a tab or any byte above 0x7E is refused.
    QTest::newRow("one letter") << QByteArray("A") << false;
    QTest::newRow("two letters") << QByteArray("AB") << true;
    QTest::newRow("digits only") << QByteArray("1234") << false;
    QTest::newRow("digit and letter") << QByteArray("1a") << true;
    QTest::newRow("300 bytes") << QByteArray(299, '_') + "x" << true;
    QTest::newRow("301 bytes") << QByteArray(300, '_') + "x" << false;
    QTest::newRow("tab") << QByteArray("AB\tC") << false;
    QTest::newRow("Latin-1 letter") << QByteArray("Z\xFCnd") << false;
    QTest::newRow("tilde and space") << QByteArray("a ~") << true;
}

void TestOlsParser::isPlausibleName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, plausible);
    QCOMPARE(OLSParser::isPlausibleName(bytes), plausible);
}

void TestOlsParser::readLengthPrefixedString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("posAfter");

    // Builds the prefix bytes, a u32 count, then the rest.
    auto lp = [](const QByteArray& prefix, quint32 n, const QByteArray& rest) {
        OlsBytesWriter w;
        w.raw(prefix).u32(n).raw(rest);
        return w.bytes;
    };
    // From position 2 the count takes 4 bytes and the text 3, ending at 9; the zero byte after it
    // is skipped too, so the position ends at 10.
    QTest::newRow("zero byte skipped") << lp("xx", 3, QByteArray("abc\0q", 5)) << qint64(2) << true << "abc"
                                       << qint64(10);
    // A byte other than zero after the text is not consumed: 0 + 4 + 3 = 7.
    QTest::newRow("no zero byte") << lp("", 3, "abcq") << qint64(0) << true << "abc" << qint64(7);
    QTest::newRow("ends at the end") << lp("", 3, "abc") << qint64(0) << true << "abc" << qint64(7);
    // An empty text still skips the zero after it, ending at 5.
    QTest::newRow("empty text") << lp("", 0, QByteArray("\0", 1)) << qint64(0) << true << "" << qint64(5);
    QTest::newRow("UTF-8") << lp("", 3, "\xC2\xB0" "C") << qint64(0) << true << QString::fromUtf8("\xC2\xB0" "C")
                           << qint64(7);
    // Bytes that are not valid UTF-8 are read as Latin-1.
    QTest::newRow("Latin-1, not UTF-8") << lp("", 2, "\xB0" "C") << qint64(0) << true
                                        << QString::fromLatin1("\xB0" "C") << qint64(6);
    // When the text runs past the end the call fails, but the position has already moved past the
    // count, to 4.
    QTest::newRow("longer than the file") << lp("", 4, "abc") << qint64(0) << false << "" << qint64(4);
    QTest::newRow("2^32-1") << lp("", 0xFFFFFFFF, "abc") << qint64(0) << false << "" << qint64(4);
    // A negative position, or a count cut off, leaves the position unchanged.
    QTest::newRow("negative position") << lp("", 1, "a") << qint64(-1) << false << "" << qint64(-1);
    QTest::newRow("count cut off") << QByteArray("\x01\x00\x00", 3) << qint64(0) << false << "" << qint64(0);
}

void TestOlsParser::readLengthPrefixedString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, pos);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(qint64, posAfter);

    QString out;
    qint64 p = pos;
    QCOMPARE(OLSParser::readLengthPrefixedString(bytes, p, out), ok);
    // The position is checked on failure too.
    QCOMPARE(p, posAfter);
    if (ok)
        QCOMPARE(out, text);
}

void TestOlsParser::findNameBefore_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("label");

    // Eight zero bytes, then each text as written by text(t, false) with gapAfter zero bytes
    // behind it.
    auto texts = [](const QList<QByteArray>& list, int gapAfter = 4) {
        OlsBytesWriter w;
        w.zeros(8);
        for (const QByteArray& t : list)
            w.text(t, false).zeros(gapAfter);
        return w.bytes;
    };
    // The text is trimmed, and the fallback is not returned when a label exists.
    QTest::newRow("one label, trimmed") << texts({"  Anticipo base  "}) << qint64(0) << "KFZW" << "Anticipo base";
    QTest::newRow("the later one wins") << texts({"Prima", "Seconda"}) << qint64(0) << "" << "Seconda";
    // A text equal to the fallback is skipped; otherwise the later candidate wins.
    QTest::newRow("the fallback itself is skipped") << texts({"Prima", "KFZW"}) << qint64(0) << "KFZW" << "Prima";
    // "no comment." is passed over only when there is no fallback; with one, it is returned.
    QTest::newRow("no comment. without fallback") << texts({"Prima", "no comment."}) << qint64(0) << ""
                                                  << "Prima";
    QTest::newRow("no comment. with fallback") << texts({"Prima", "no comment."}) << qint64(0) << "KFZW"
                                               << "no comment.";
    // Reserved words and digit-only texts are skipped.
    QTest::newRow("reserved words") << texts({"Prima", "Conversion method", "Hexdump", "Original"}) << qint64(0)
                                    << "" << "Prima";
    QTest::newRow("digits only") << texts({"Prima", "12345"}) << qint64(0) << "" << "Prima";
    // A Latin-1 letter counts as the needed letter here, unlike in isPlausibleName; a control byte
    // such as 0x85 rejects the text.
    QTest::newRow("Latin-1 letter counts") << texts({"Prima", "12\xC4"}) << qint64(0) << ""
                                           << QString::fromLatin1("12\xC4");
    QTest::newRow("control byte 0x85") << texts({"Prima", "Sec\x85nda"}) << qint64(0) << "" << "Prima";
    // A text needs at least three bytes here.
    QTest::newRow("two bytes are too short") << texts({"Prima", "ab"}) << qint64(0) << "" << "Prima";
    // A text must end no more than 320 bytes before the end of the window: 330 trailing zero bytes
    // lose it, 320 keep it.
    QTest::newRow("ends more than 320 bytes before the end") << texts({"Prima"}, 330) << qint64(0) << "" << "";
    QTest::newRow("ends exactly 320 bytes before the end") << texts({"Prima"}, 320) << qint64(0) << "" << "Prima";
    // start 9 lies past the first text's start at offset 8, so only the second text is in the
    // window.
    QTest::newRow("starts before the window") << texts({"Prima", "Seconda"}) << qint64(9) << "" << "Seconda";
    QTest::newRow("prefix before the window") << texts({"Prima"}) << qint64(9) << "" << "";
    // Three bytes cannot hold a count, so nothing is found.
    QTest::newRow("window too small") << QByteArray("\x05\x00\x00", 3) << qint64(0) << "" << "";
    {
        // A text whose length runs past the end of the window is refused.
        OlsBytesWriter w;
        w.zeros(4).text("Prima", false).u32(10).raw("Seco");
        QTest::newRow("runs past the end") << w.bytes << qint64(0) << "" << "Prima";
    }
}

void TestOlsParser::findNameBefore()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, start);
    QFETCH(QString, fallback);
    QFETCH(QString, label);
    // The window runs from start to the end given, here the data's own end.
    QCOMPARE(OLSParser::findNameBefore(bytes, bytes.size(), start, fallback), label);
    // The end bounds the window: nothing is read beyond it.
    QCOMPARE(OLSParser::findNameBefore(bytes + QByteArray("\x03\x00\x00\x00" "Zed", 7), bytes.size(), start,
                                       fallback),
             label);
    // An end past the data is cut to the data's size, giving the same label.
    QCOMPARE(OLSParser::findNameBefore(bytes, bytes.size() + 1000, start, fallback), label);
}

void TestOlsParser::conversionNames()
{
    OlsBytesWriter w;
    // label, then the conversion record u32 10, u32, length, identifier
    w.text("Regime motore").zeros(12).u32(10).u32(0).text("RATIONALFUNCTION_7");
    w.zeros(16).text("RATIONALFUNCTION_label").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_8");
    w.zeros(16).text("Pressione").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_7");
    // An identifier of 161 bytes gets no label, and neither does the one-byte identifier below.
    w.zeros(16).text("Temperatura").zeros(4).u32(10).u32(0).u32(161).raw(QByteArray(161, 'T'));
    w.zeros(16).text("Carico").zeros(4).u32(10).u32(0).text("X");
    // Fills the calling thread's table from these bytes.
    OLSParser::collectConversionNames(w.bytes);

    QCOMPARE(OLSParser::conversionDisplayName(QStringLiteral("RATIONALFUNCTION_7"), QString()),
             QStringLiteral("Regime motore")); // the first label stays
    // A label that is itself an identifier is not stored.
    QCOMPARE(OLSParser::conversionDisplayName(QStringLiteral("RATIONALFUNCTION_8"), QString()), QString());
    QCOMPARE(OLSParser::conversionDisplayName(QString::fromLatin1(QByteArray(161, 'T')), QString()), QString());
    QCOMPARE(OLSParser::conversionDisplayName(QStringLiteral("X"), QString()), QString());

    // Every parse rebuilds the table.
    OLSParser::collectConversionNames(QByteArray());
    QCOMPARE(OLSParser::conversionDisplayName(QStringLiteral("RATIONALFUNCTION_7"), QString()), QString());
}

void TestOlsParser::conversionDisplayName_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("name");
    // A known identifier gives its label; an unknown one gives the fallback.
    QTest::newRow("known identifier") << "RATIONALFUNCTION_3" << "Asse" << "Giri motore";
    QTest::newRow("unknown, plain fallback") << "RATIONALFUNCTION_4" << "Asse" << "Asse";
    QTest::newRow("empty id, plain fallback") << "" << "Motordrehzahl" << "Motordrehzahl";
    // A fallback that is an identifier or "Conversion method", in any letter case, gives an empty
    // name instead of itself.
    QTest::newRow("identifier fallback") << "" << "RATIONALFUNCTION_9" << "";
    QTest::newRow("identifier fallback, lower case") << "" << "rationalfunction_9" << "";
    QTest::newRow("Conversion method fallback") << "" << "conversion METHOD" << "";
    QTest::newRow("nothing") << "" << "" << "";
}

void TestOlsParser::conversionDisplayName()
{
    QFETCH(QString, id);
    QFETCH(QString, fallback);
    QFETCH(QString, name);
    OlsBytesWriter w;
    w.text("Giri motore").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_3");
    OLSParser::collectConversionNames(w.bytes);
    QCOMPARE(OLSParser::conversionDisplayName(id, fallback), name);
}

void TestOlsParser::conversionNamesArePerThread()
{
    OlsBytesWriter here;
    here.text("Qui").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_1");
    OLSParser::collectConversionNames(here.bytes);

    // A private pool, so the job runs on a thread other than the test's.
    QThreadPool pool;
    QString seenThere;
    QFuture<void> job = QtConcurrent::run(&pool, [&seenThere] {
        OlsBytesWriter there;
        there.text("Altrove").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_1");
        OLSParser::collectConversionNames(there.bytes);
        seenThere = OLSParser::conversionDisplayName(QStringLiteral("RATIONALFUNCTION_1"), QString());
    });
    job.waitForFinished();
    // Each thread sees only the table it built: the worker's collect does not replace the one
    // built here.
    QCOMPARE(seenThere, QStringLiteral("Altrove"));
    QCOMPARE(OLSParser::conversionDisplayName(QStringLiteral("RATIONALFUNCTION_1"), QString()),
             QStringLiteral("Qui"));
}

void TestOlsParser::conversionMethodRecords_data()
{
    QTest::addColumn<QByteArray>("maker");
    QTest::addColumn<quint32>("columns");
    QTest::addColumn<quint32>("rows");
    QTest::addColumn<quint32>("length");
    QTest::addColumn<bool>("yDescriptor");
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<int>("dataType");

    // Element size is length / (columns * rows): 32 / 16 = 2, 32 / 32 = 1, 32 / 8 = 4, 2 / 1 = 2,
    // 1024 / 1024 = 1. Data type 0 is bytes and 3 is longs; words are 1 without a maker and 2 with
    // the big-endian one.
    QTest::newRow("16 x 1 words, Marelli") << QByteArray("Marelli") << 16u << 1u << 32u << false << 2 << 2;
    QTest::newRow("16 x 1 words, no maker") << QByteArray() << 16u << 1u << 32u << false << 2 << 1;
    QTest::newRow("8 x 4 bytes, Marelli") << QByteArray("Marelli") << 8u << 4u << 32u << true << 1 << 0;
    QTest::newRow("4 x 2 longs") << QByteArray() << 4u << 2u << 32u << true << 4 << 3;
    QTest::newRow("1 x 1 word, Marelli") << QByteArray("Marelli") << 1u << 1u << 2u << false << 2 << 2;
    // 1024 columns is still accepted; 1025 is refused in conversionMethodRejectsGiveNoError.
    QTest::newRow("1024 x 1 bytes") << QByteArray() << 1024u << 1u << 1024u << false << 1 << 0;
}

void TestOlsParser::conversionMethodRecords()
{
    QFETCH(QByteArray, maker);
    QFETCH(quint32, columns);
    QFETCH(quint32, rows);
    QFETCH(quint32, length);
    QFETCH(bool, yDescriptor);
    QFETCH(int, elementSize);
    QFETCH(int, dataType);

    CmRecord rec;
    rec.columns = columns;
    rec.rows = rows;
    // start stays 0x400, the mapOffset checked below.
    rec.end = rec.start + length;
    rec.yDescriptor = yDescriptor;
    OlsBytesWriter body;
    writeCmRecord(body, rec);
    const OLSParser::Result r = parseBytes(olsProject(maker, body.bytes));
    QVERIFY(r.error.isEmpty());
    QCOMPARE(r.maps.size(), 1);
    // Only a project with no maker is little-endian here.
    const bool littleEndian = maker.isEmpty();
    const MapDefinition& m = r.maps.first();
    QCOMPARE(m.importSource, 2);
    // The label becomes the name, and the record name the conversion method.
    QCOMPARE(m.name, QStringLiteral("Anticipo accensione"));
    QCOMPARE(m.compuMethod, QStringLiteral("KFZW_MAIN"));
    QVERIFY(m.description.isEmpty());
    QVERIFY(m.characteristicType.isEmpty());
    QCOMPARE(m.columns, int(columns));
    QCOMPARE(m.rows, int(rows));
    QCOMPARE(m.mapOffset, 0x400);
    QCOMPARE(m.zElementSize, elementSize);
    QCOMPARE(m.dataType, dataType);
    QCOMPARE(m.unit, QStringLiteral("Grad"));
    QCOMPARE(m.factor, 0.75);
    QCOMPARE(m.offset, -48.0);
    QCOMPARE(m.littleEndian, littleEndian);
    // These records have no header, so headerOffset stays -1.
    QCOMPARE(m.headerOffset, -1);

    if (columns > 1) {
        QCOMPARE(m.xAxisOffset, 0x600);
        QCOMPARE(m.xAxisName, QStringLiteral("Drehzahl"));
        // The axis description repeats the descriptor's name.
        QCOMPARE(m.xAxisDescription, QStringLiteral("Drehzahl"));
        QCOMPARE(m.xUnit, QStringLiteral("1/min"));
        QCOMPARE(m.xFactor, 40.0);
        QCOMPARE(m.xElementSize, 2);
        // The X data type follows the project's byte order, as the map's does.
        QCOMPARE(m.xDataType, littleEndian ? 1 : 2);
        QCOMPARE(m.xLittleEndian, littleEndian);
    } else {
        QCOMPARE(m.xAxisOffset, -1); // a descriptor follows, but a single column has no X axis
    }
    // A Y axis needs both more than one row and a descriptor.
    if (rows > 1 && yDescriptor) {
        QCOMPARE(m.yAxisOffset, 0x640);
        QCOMPARE(m.yAxisName, QStringLiteral("Last"));
        QCOMPARE(m.yUnit, QStringLiteral("%"));
        QCOMPARE(m.yFactor, 0.5);
        QCOMPARE(m.yOffsetFactor, 1.0);
        QCOMPARE(m.yElementSize, 1);
        QCOMPARE(m.yDataType, 0);
    } else {
        QCOMPARE(m.yAxisOffset, -1);
    }
}

void TestOlsParser::conversionMethodRejectsGiveNoError()
{
    // Every record fails a test: the project is read, with no map and no error.
    QList<CmRecord> records(6);
    records[0].end = records[0].start + 48;  // 3 bytes per cell
    records[1].columns = 1025;               // too many columns
    records[2].start = 0x500;                // start after end
    records[3].end = fixtureFirmwareSize + 2; // beyond the firmware
    records[4].end = records[4].start;       // no data
    // No rows, so no cells.
    records[5].rows = 0;
    OlsBytesWriter body;
    for (const CmRecord& rec : records)
        writeCmRecord(body, rec);
    const OLSParser::Result r = parseBytes(olsProject("Marelli", body.bytes));
    QVERIFY(r.isWinOls);
    QCOMPARE(r.firmware.size(), qsizetype(fixtureFirmwareSize));
    QVERIFY(r.maps.isEmpty());
    // Unlike an empty project, records that are all refused add no error message.
    QVERIFY(r.error.isEmpty());
}

void TestOlsParser::conversionMethodDescriptorsBoundedByNextRecord()
{
    // The second record's descriptors are not the first one's axes, and a
    // record without a label takes its own name.
    CmRecord first;
    first.xDescriptor = false;
    CmRecord second;
    second.label.clear();
    second.name = "KFMIOP";
    second.start = 0x800;
    second.end = 0x820;
    OlsBytesWriter body;
    writeCmRecord(body, first);
    // 600 zero bytes between the records; the first has no X descriptor, so the second record's
    // one at 0x600 must not be taken for it.
    body.zeros(600);
    writeCmRecord(body, second);
    const OLSParser::Result r = parseBytes(olsProject(QByteArray(), body.bytes));
    QCOMPARE(r.maps.size(), 2);
    QCOMPARE(r.maps[0].xAxisOffset, -1);
    QCOMPARE(r.maps[1].name, QStringLiteral("KFMIOP"));
    // The second record still finds its own X descriptor.
    QCOMPARE(r.maps[1].xAxisOffset, 0x600);
}

void TestOlsParser::realProjectWholeFile()
{
    REALDATA_OR_SKIP(path, "bmw_mss60_winols/BMW M3 - SIEMENS MSS60.ols");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Kept to compare the parsed firmware with the file's tail.
    const QByteArray bytes = file.readAll();

    const OLSParser::Result r = OLSParser::parse(path);
    QVERIFY(r.isWinOls);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.firmware.size(), qsizetype(2228224)); // the header's "220000"
    QCOMPARE(r.firmware, bytes.right(2228224));
    QCOMPARE(r.projectName, QStringLiteral("BMW M3 - SIEMENS MSS60"));
    QVERIFY(r.manufacturer.isEmpty()); // "Siemens" is neither maker, and no "Conversion method": wide scan
    QCOMPARE(r.maps.size(), 3041);

    // The image is high byte first; the first record, an 8-bit value, does not decide that.
    QVERIFY(r.byteOrderKnown);
    QVERIFY(!r.littleEndian);

    int values = 0, curves = 0, maps = 0;
    for (const MapDefinition& m : r.maps) {
        QCOMPARE(m.importSource, 2);
        QVERIFY(m.mapOffset >= 0);
        // Every map's data must lie inside the firmware; 64-bit arithmetic keeps the product from
        // overflowing.
        QVERIFY(qint64(m.mapOffset) + qint64(m.rows) * m.columns * m.zElementSize <= r.firmware.size());
        // Every 16-bit map in this image is a big-endian word.
        if (m.zElementSize == 2)
            QCOMPARE(m.dataType, 2);
        QVERIFY(!m.littleEndian);
        if (m.characteristicType == QLatin1String("VALUE"))
            ++values;
        else if (m.characteristicType == QLatin1String("CURVE"))
            ++curves;
        else if (m.characteristicType == QLatin1String("MAP"))
            ++maps;
        if (m.columns > 1)
            QVERIFY2(m.xAxisOffset >= 0, qPrintable(m.name)); // every curve and map found its X axis
        if (m.rows > 1)
            QVERIFY2(m.yAxisOffset >= 0, qPrintable(m.name));
    }
    // 2763 + 165 + 113 = 3041, so every map is one of the three kinds.
    QCOMPARE(values, 2763);
    QCOMPARE(curves, 165);
    QCOMPARE(maps, 113);
}

void TestOlsParser::realProjectSpotChecks()
{
    REALDATA_OR_SKIP(path, "bmw_mss60_winols/BMW M3 - SIEMENS MSS60.ols");
    const OLSParser::Result r = OLSParser::parse(path);
    // Finds the first map with this conversion method; when none has it, a static empty definition
    // is returned, so the checks after it fail instead of reading out of range.
    const auto record = [&r](const char* name) -> const MapDefinition& {
        static const MapDefinition none;
        for (const MapDefinition& m : r.maps) {
            if (m.compuMethod == QLatin1String(name))
                return m;
        }
        return none;
    };

    // Checked by hand against the bytes of the project.
    const MapDefinition& abgas = r.maps[0];
    QCOMPARE(abgas.compuMethod, QStringLiteral("cfg.abgas"));
    QCOMPARE(abgas.name, QStringLiteral("Konfigurationsparameter: ABGAS-Variante"));
    QCOMPARE(abgas.characteristicType, QStringLiteral("VALUE"));
    QCOMPARE(abgas.mapOffset, 0x69ECD);
    QCOMPARE(abgas.zElementSize, 1);
    QCOMPARE(abgas.dataType, 0);
    QCOMPARE(abgas.unit, QStringLiteral("-"));

    const MapDefinition& vorst = record("GKF_VR_VORST_BAS");
    QCOMPARE(vorst.compuMethod, QStringLiteral("GKF_VR_VORST_BAS"));
    QCOMPARE(vorst.name, QStringLiteral("Basisvorsteuereung der Erfassungstufe."));
    QCOMPARE(vorst.characteristicType, QStringLiteral("MAP"));
    QCOMPARE(vorst.rows, 16);
    QCOMPARE(vorst.columns, 10);
    QCOMPARE(vorst.mapOffset, 0x6AF1E);
    QCOMPARE(vorst.zElementSize, 2);
    QCOMPARE(vorst.dataType, 2);
    QCOMPARE(vorst.factor, 0.001953125);
    QCOMPARE(vorst.unit, QStringLiteral("*"));
    QCOMPARE(vorst.xAxisOffset, 0x6357A);
    QCOMPARE(vorst.xAxisName, QStringLiteral("relative Fuellung Mittel zwischen Bank 1 und 2"));
    QCOMPARE(vorst.xUnit, QStringLiteral("-"));
    QCOMPARE(vorst.xFactor, 0.0001);
    QCOMPARE(vorst.xDataType, 2);
    QCOMPARE(vorst.yAxisOffset, 0x6353E);
    QCOMPARE(vorst.yAxisName, QStringLiteral("Motordrehzahl"));
    QCOMPARE(vorst.yUnit, QStringLiteral("Upm"));
    QCOMPARE(vorst.yFactor, 1.0);
    // Read high byte first, the axes are rising engine speeds and fillings.
    QCOMPARE(bigEndianWords(r.firmware, vorst.yAxisOffset, 16),
             (QList<quint16>{830, 1000, 1500, 2000, 2500, 3000, 3400, 3800, 4500, 5000, 5500, 6000, 6500, 7000,
                             7500, 8000}));
    QCOMPARE(bigEndianWords(r.firmware, vorst.xAxisOffset, 10),
             (QList<quint16>{0, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 11000}));

    const MapDefinition& rfMin = record("GKL_KR_RF_MIN");
    QCOMPARE(rfMin.compuMethod, QStringLiteral("GKL_KR_RF_MIN"));
    QCOMPARE(rfMin.characteristicType, QStringLiteral("CURVE"));
    QCOMPARE(rfMin.rows, 1);
    QCOMPARE(rfMin.columns, 12);
    QCOMPARE(rfMin.mapOffset, 0x64874);
    QCOMPARE(rfMin.factor, 0.0001);
    QCOMPARE(rfMin.xAxisOffset, 0x63524);
    QCOMPARE(rfMin.yAxisOffset, -1);
    QCOMPARE(bigEndianWords(r.firmware, rfMin.xAxisOffset, 12),
             (QList<quint16>{830, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 5000, 6000, 7000, 8000}));

    // An axis unit stored as Windows text ("\xB0" "C").
    const MapDefinition& tkorr = record("KL_TZ_TKORR_F");
    QCOMPARE(tkorr.compuMethod, QStringLiteral("KL_TZ_TKORR_F"));
    QCOMPARE(tkorr.xAxisOffset, 0x6AC46);
    QCOMPARE(tkorr.xAxisName, QStringLiteral("Motortemperatur-Kuehlwasser"));
    QCOMPARE(tkorr.xUnit, QStringLiteral("°C"));
    QCOMPARE(tkorr.xFactor, 0.1);

    const MapDefinition& a0 = record("K_AFZ_A0");
    QCOMPARE(a0.compuMethod, QStringLiteral("K_AFZ_A0"));
    QCOMPARE(a0.name, QStringLiteral("applizierbarer Adaptionswert"));
    QCOMPARE(a0.mapOffset, 0x602A6);
    QCOMPARE(a0.unit, QStringLiteral("m/(s*s)"));
    QCOMPARE(a0.factor, 0.06840471540178572);

    // Records whose unit is Windows text ("\xB0" "KW", "\xB0" "C", "m\xB2") are kept.
    const MapDefinition& knock = record("GKF_KR_KNOCK_LAENGE");
    QCOMPARE(knock.name, QStringLiteral("Laenge des Klopffensters."));
    QCOMPARE(knock.unit, QStringLiteral("°KW"));
    QCOMPARE(knock.characteristicType, QStringLiteral("MAP"));
    QCOMPARE(knock.rows, 16);
    QCOMPARE(knock.columns, 10);
    QCOMPARE(knock.mapOffset, 0x64A12);
    QCOMPARE(knock.xAxisOffset, 0x6357A);
    const MapDefinition& evap = record("K_ED_RBM_EVAP_MAX");
    QCOMPARE(evap.unit, QStringLiteral("°C"));
    QCOMPARE(evap.mapOffset, 0x61966);
    QCOMPARE(evap.factor, 0.1);
    QCOMPARE(evap.offset, -273.2);
    int degrees = 0;
    int notAscii = 0;
    for (const MapDefinition& m : r.maps) {
        degrees += m.unit.contains(u'°') ? 1 : 0;
        notAscii += std::any_of(m.unit.cbegin(), m.unit.cend(), [](QChar c) { return c.unicode() > 0x7E; }) ? 1 : 0;
    }
    // 158 units contain a degree sign and 165 contain some character above 0x7E, which leaves 7
    // units with other non-ASCII characters.
    QCOMPARE(degrees, 158);
    QCOMPARE(notAscii, 165);
}

void TestOlsParser::realProjectOnWorkerThread()
{
    REALDATA_OR_SKIP(path, "bmw_mss60_winols/BMW M3 - SIEMENS MSS60.ols");
    // As the import command runs it: on the global pool, two at once.
    QFuture<OLSParser::Result> a = QtConcurrent::run(QThreadPool::globalInstance(), OLSParser::parse, path);
    QFuture<OLSParser::Result> b = QtConcurrent::run(QThreadPool::globalInstance(), OLSParser::parse, path);
    // result() waits for each parse to finish.
    const OLSParser::Result ra = a.result();
    const OLSParser::Result rb = b.result();
    QCOMPARE(ra.maps.size(), 3041);
    QCOMPARE(rb.maps.size(), 3041);
    // Every map's JSON must match between the two concurrent parses.
    for (int i = 0; i < ra.maps.size(); ++i)
        QCOMPARE(ra.maps[i].toJson(), rb.maps[i].toJson());
}

namespace {

// A project body that exercises every search path: conversion-method records
// and Bosch records of each kind.
QByteArray richBody(bool bosch)
{
    OlsBytesWriter w;
    // Without the maker flag the body holds a single 4 x 4 conversion-method record with both
    // descriptors; truncatedFilesNeverFail expects at least one map from it.
    if (!bosch) {
        CmRecord a;
        a.rows = 4;
        a.columns = 4;
        a.yDescriptor = true;
        writeCmRecord(w, a);
        return w.bytes;
    }
    // anchor record with axes
    w.text("Anticipo base").zeros(4);
    w.raw(QByteArray("\x02\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x0A\x00\x00\x00", 16));
    w.u32(0).text("KFZW");
    // 4 x 2 cells over 0x10 bytes: 2 bytes each.
    TailData t;
    t.columns = 4;
    t.rows = 2;
    t.unit = "Grad";
    t.start = 0x100;
    t.end = 0x110;
    writeShortTail(w, t);
    // Two untyped axes follow the tail, at 0x300 and 0x340.
    writeUntypedAxis(w, "Drehzahl", "1/min", 1.0, 0.0, 0x300, 2);
    writeUntypedAxis(w, "Last", "%", 1.0, 0.0, 0x340, 2);
    // extended record
    w.zeros(16).text("Coppia massima").zeros(4).u32(10).u32(0).text("KFMDMAX");
    TailData e;
    e.columns = 8;
    e.rows = 1;
    e.unit = "Nm";
    e.start = 0x400;
    e.end = 0x410;
    // 8 x 1 cells over 0x10 bytes, followed by a default typed axis.
    writeLongTail(w, e, 2);
    writeTypedAxis(w, TypedAxis());
    // generic record with typed axes
    w.zeros(16).text("Pressione rail").zeros(4).u32(10).u32(0).text("KFPRAIL", false);
    // Later fields sit at fixed distances from the end of the name: 117 and 133 bytes.
    const qint64 t0 = w.pos();
    w.padTo(t0 + 117).u32(6).u32(5).padTo(t0 + 133).u32(3).u32(7).raw("comment").i32(3).raw("bar");
    // Factor 0.1, offset 0, and data from 0x500 for 60 bytes.
    w.f64(0.1).f64(0.0).u32(0x500).u32(0x500 + 60);
    TypedAxis x;
    x.type = 3;
    x.address = 0x700;
    x.conversion = "RATIONALFUNCTION_2";
    x.byteOrder = 1;
    writeTypedAxis(w, x);
    TypedAxis y;
    y.type = 1;
    y.address = 0x740;
    writeTypedAxis(w, y);
    // DINH and DFC records (a DINH record after a "DFC_" text would be read as a DFC record)
    TailData d;
    d.start = 0x900;
    d.end = 0x902;
    // The two records use data at 0x900 and 0x800, two bytes each.
    w.zeros(16).u32(10).u32(0).text("DINH_FId.Inhibit");
    writeShortTail(w, d);
    w.zeros(16).raw("DFC_MisfireCyl1").zeros(8).u32(10).u32(0).text("DFC record");
    d.start = 0x800;
    d.end = 0x802;
    writeShortTail(w, d);
    w.zeros(64).raw("MD1CP");
    return w.bytes;
}

// Runs every reader on the bytes as they are, with a firmware of `firmwareSize`.
int runAllReaders(const QByteArray& bytes, quint32 firmwareSize)
{
    // One Result collects what every reader appends, so the count is the total over all readers.
    OLSParser::Result r;
    // Rebuilds this thread's conversion-name table from the same bytes before the readers run.
    OLSParser::collectConversionNames(bytes);
    OLSParser::readConversionMethodRecords(bytes, firmwareSize, r);
    OLSParser::readAnchorRecords(bytes, firmwareSize, r);
    OLSParser::readBoschExtendedRecords(bytes, firmwareSize, r);
    OLSParser::readGenericRecords(bytes, firmwareSize, r);
    OLSParser::readDfcRecords(bytes, firmwareSize, r);
    OLSParser::readDinhRecords(bytes, firmwareSize, r);
    OLSParser::completeMd1Axes(bytes, bytes.size() / 2, firmwareSize, r);
    OLSParser::wideRecordScan(bytes, firmwareSize, r);
    return int(r.maps.size());
}

} // namespace

void TestOlsParser::truncatedFilesNeverFail()
{
    // The readers on every prefix of a body with all record kinds.
    for (const bool bosch : {true, false}) {
        const QByteArray body = richBody(bosch);
        // The whole body yields at least 5 maps with the maker records and at least 1 without.
        QVERIFY(runAllReaders(body, 0x1000) >= (bosch ? 5 : 1));
        // Every prefix, down to empty; the counts are not checked, only that each reader returns.
        for (qsizetype n = 0; n < body.size(); ++n)
            runAllReaders(body.left(n), 0x1000);
    }

    // Whole projects cut at many points: a refusal or what could be read, never a failure.
    const QByteArray full = olsProject("Bosch", richBody(true));
    const OLSParser::Result whole = parseBytes(full);
    // When whole, the maker body gives exactly five maps.
    QCOMPARE(whole.maps.size(), 5);
    // Byte by byte through the first 600 bytes, then every 997 bytes to the end.
    for (qsizetype n = 0; n < full.size(); n += (n < 600 ? 1 : 997)) {
        const OLSParser::Result r = parseBytes(full.left(n));
        // Each cut gives a refusal with a message or at least one map, never an empty result
        // without a reason.
        QVERIFY(!r.error.isEmpty() || !r.maps.isEmpty());
        if (r.isWinOls && !r.firmware.isEmpty()) {
            for (const MapDefinition& m : r.maps)
                QVERIFY(m.mapOffset >= 0 && m.mapOffset < r.firmware.size());
        }
    }
}

void TestOlsParser::corruptedFilesNeverFail()
{
    // Random damage with a fixed seed: bytes flipped and numbers replaced by
    // boundary values, then every reader and the whole parse.
    QRandomGenerator random(20240611);
    // Values at the edges of counts, sizes and 32-bit ranges, each written over four bytes.
    const quint32 boundary[] = {0, 1, 2, 3, 10, 16, 255, 256, 300, 384, 4096, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                0xFFFFFFF0};
    const QByteArray bodies[] = {richBody(true), richBody(false)};
    for (int round = 0; round < 600; ++round) {
        QByteArray body = bodies[round % 2];
        // 1 to 8 damages per round, on a fresh copy of the body.
        const int damages = 1 + int(random.bounded(8));
        for (int i = 0; i < damages; ++i) {
            const qsizetype at = random.bounded(int(body.size()));
            // A single byte is replaced when fewer than four bytes remain, or on a coin toss;
            // otherwise a u32 is overwritten.
            if (random.bounded(2) == 0 || at + 4 > body.size())
                body[at] = char(random.bounded(256));
            else
                putU32(body, at, boundary[random.bounded(int(sizeof boundary / sizeof boundary[0]))]);
        }
        runAllReaders(body, 0x1000);
        // Once with a small firmware size and once with the largest a u32 holds.
        runAllReaders(body, 0xFFFFFFFF);
        // Every 20th round also parses the damaged body inside a whole project.
        if (round % 20 == 0) {
            const OLSParser::Result r = parseBytes(olsProject(round % 4 == 0 ? "Bosch" : "", body));
            QVERIFY(r.isWinOls);
            // Damage in the body leaves the container and its firmware size intact.
            QCOMPARE(r.firmware.size(), qsizetype(fixtureFirmwareSize));
        }
    }
}

QTEST_GUILESS_MAIN(TestOlsParser)
#include "tst_olsparser.moc"
