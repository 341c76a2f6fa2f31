/*
 * Tests Firmware, which loads an image as the raw bytes of a file or, for the extensions hex and
 * ihx in any letter case, as Intel HEX text; it also remembers the path and saves the bytes back.
 * Fixtures are written into one temporary folder by write(). Intel HEX lines come from record()
 * and linearBase(), which compute a correct checksum, except in rows that spell a line out by
 * hand. Failure tests first put known bytes in with setData, then expect a failed load or save to
 * leave those bytes, and the file on disk, as they were. The last three slots run on real files
 * and skip when those are absent.
 */
#include "firmware/Firmware.h"
#include "support/FileSizeLimit.h"
#include "support/TestPaths.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#endif

using Bytes = std::vector<std::uint8_t>;
// Lets Bytes serve as a column type in a QtTest data table.
Q_DECLARE_METATYPE(Bytes)

namespace {

// Each int is cut to its low 8 bits, so 255 and 0xAA give the bytes FF and AA.
Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// One Intel HEX record line with a correct checksum.
QByteArray record(int type, quint16 address, const QByteArray& data)
{
    // The fields in order are the data count, the address high and low byte, the record type, the
    // data, then a checksum that makes all bytes sum to 0 modulo 256. Example: record(1, 0, {})
    // sums 00+00+00+01 = 1, so the checksum is 0xFF and the line is ":00000001FF".
    QByteArray raw;
    // Precondition: at most 255 data bytes, since the count is a single byte.
    raw.append(char(data.size()));
    raw.append(char(address >> 8));
    raw.append(char(address & 0xFF));
    raw.append(char(type));
    raw.append(data);
    quint8 sum = 0;
    for (char c : raw)
        sum += quint8(c);
    // When the sum is already 0, the result 0x100 truncates to 0x00 in a quint8.
    raw.append(char(quint8(0x100 - sum)));
    // Upper-case hex after a colon, one record per line, each ending in a line feed.
    return ":" + raw.toHex().toUpper() + "\n";
}

QByteArray linearBase(quint16 upper)
{
    // Type-4 record whose two data bytes are the upper half of the 32-bit address. For 0x0800 the
    // number gives the text "800", padded to "0800", which becomes the bytes 08 00.
    return record(4, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
}

} // namespace

class TestFirmware : public QObject
{
    Q_OBJECT

private:
    // One folder serves all slots. Rows reuse names such as t.hex, and opening with WriteOnly
    // truncates what was there.
    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // Without its fixture no check that follows could mean anything, so the whole run stops.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture");
        f.write(content);
        return path;
    }

private slots:
    void pathParts_data();
    void pathParts();
    void rawLoadAndSave();
    void rawLoadWithUtf8Name();
    void emptyRawFile();
    void rawLoadReadsToTheEnd_data();
    void rawLoadReadsToTheEnd();
    void missingFileKeepsBytes();
    void extensionChoosesReader_data();
    void extensionChoosesReader();
    void intelHex_data();
    void intelHex();
    void intelHexFailuresKeepBytes_data();
    void intelHexFailuresKeepBytes();
    void intelHexStopsAtEndRecord();
    void intelHexOriginAt80000000();
    void intelHexHugeSpanRefused();
    void saveFailureKeepsOldFile();
    void setDataWithOwnBytes();
    void bytesAreShared();
    void realHexMatchesObjcopy_data();
    void realHexMatchesObjcopy();
    void realAsamDemoRefusedQuickly();
    void realRawFilesWithOddExtensions();
};

// The file name is taken after the last / or \, whichever comes later. The extension is everything
// after the last dot of the whole path, even when that dot lies in a folder name, as "dot in
// folder only" shows.
void TestFirmware::pathParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("extension");
    QTest::newRow("unix") << "/a/b/ecu.bin" << "ecu.bin" << "bin";
    QTest::newRow("windows") << "C:\\dumps\\ecu.Original" << "ecu.Original" << "Original";
    QTest::newRow("mixed, backslash last") << "/a/b\\c.hex" << "c.hex" << "hex";
    QTest::newRow("bare") << "ecu" << "ecu" << "";
    QTest::newRow("dot in folder only") << "/a.d/ecu" << "ecu" << "d/ecu";
    QTest::newRow("two dots") << "x.tar.HEX" << "x.tar.HEX" << "HEX";
}

void TestFirmware::pathParts()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QString, extension);
    Firmware fw;
    fw.setFilePath(path.toStdString());
    QCOMPARE(QString::fromStdString(fw.fileName()), fileName);
    QCOMPARE(QString::fromStdString(fw.extension()), extension);
}

void TestFirmware::rawLoadAndSave()
{
    QByteArray content;
    // 70000 is above 65535, and i·7 cut to a byte runs through all 256 values, so a short read or
    // a misplaced block changes the comparison.
    for (int i = 0; i < 70000; ++i)
        content.append(char(i * 7));
    const QString in = write(QStringLiteral("in.bin"), content);
    Firmware fw;
    QVERIFY(fw.load(in.toStdString()));
    QCOMPARE(fw.size(), size_t(content.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(fw.data().data()), int(fw.size())), content);
    QCOMPARE(QString::fromStdString(fw.filePath()), in);

    const QString out = m_dir.filePath(QStringLiteral("out.bin"));
    QVERIFY(fw.save(out.toStdString()));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
}

void TestFirmware::rawLoadWithUtf8Name()
{
    // toStdString gives UTF-8, so load and save must open names with non-ASCII characters passed
    // in that form.
    const QString path = write(QStringLiteral("città.bin"), QByteArray("\x01\x02\x03", 3));
    Firmware fw;
    QVERIFY(fw.load(path.toStdString()));
    QCOMPARE(fw.data(), bytesOf({1, 2, 3}));
    QCOMPARE(QString::fromStdString(fw.fileName()), QStringLiteral("città.bin"));

    const QString out = m_dir.filePath(QStringLiteral("perché.bin"));
    QVERIFY(fw.save(out.toStdString()));
    QVERIFY(QFileInfo::exists(out));
}

void TestFirmware::emptyRawFile()
{
    const QString path = write(QStringLiteral("empty.bin"), QByteArray());
    Firmware fw;
    // An empty raw file is a successful load that replaces the earlier byte with an empty image.
    // An empty hex file fails instead (see intelHexFailuresKeepBytes).
    fw.setData(bytesOf({9}));
    QVERIFY(fw.load(path.toStdString()));
    QCOMPARE(fw.size(), size_t(0));
}

void TestFirmware::rawLoadReadsToTheEnd_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("a few bytes") << 5;
    QTest::newRow("more than a pipe holds at once") << 300000;
}

// A file whose size the system reports as 0 while it has content (a pipe)
// is read to its end, not taken as an empty image.
void TestFirmware::rawLoadReadsToTheEnd()
{
#ifdef Q_OS_UNIX
    QFETCH(int, size);
    const QString path = m_dir.filePath(QStringLiteral("pipe-%1").arg(size));
    // A named pipe: the system reports its size as 0 while a writer feeds it.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    // A reader that stops early must fail the test, not end the program.
    ::signal(SIGPIPE, SIG_IGN);
    QByteArray content(size, '\0');
    // The values cycle every 251 bytes, so a block taken from the wrong place shows different
    // bytes.
    for (int i = 0; i < size; ++i)
        content[i] = char(i % 251);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while load() reads.
    std::thread writer([&] {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(content);
    });
    Firmware fw;
    const bool loaded = fw.load(path.toStdString());
    // Joined only after load() has returned, so the writer has finished and closed its end before
    // the checks.
    writer.join();
    QVERIFY(loaded);
    QCOMPARE(fw.size(), size_t(size));
    QVERIFY(std::equal(fw.data().begin(), fw.data().end(), reinterpret_cast<const std::uint8_t*>(content.constData())));
#else
    QSKIP("pipes with a path are a Unix matter");
#endif
}

void TestFirmware::missingFileKeepsBytes()
{
    // One name per reader: the .bin goes to the raw reader and the .hex to the hex one.
    for (const char* name : {"missing.bin", "missing.hex"}) {
        Firmware fw;
        fw.setData(bytesOf({1, 2}));
        const QString path = m_dir.filePath(QLatin1String(name));
        QVERIFY(!fw.load(path.toStdString()));
        QCOMPARE(fw.data(), bytesOf({1, 2}));
        QCOMPARE(QString::fromStdString(fw.filePath()), path); // the path is kept even on failure
    }
}

void TestFirmware::extensionChoosesReader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asHex");
    QTest::newRow("hex") << "a.hex" << true;
    QTest::newRow("HEX") << "a.HEX" << true;
    QTest::newRow("Ihx") << "a.Ihx" << true;
    QTest::newRow("hex2") << "a.hex2" << false;
    QTest::newRow("h86") << "a.h86" << false;
    QTest::newRow("no dot") << "hexfile" << false;
}

void TestFirmware::extensionChoosesReader()
{
    QFETCH(QString, name);
    QFETCH(bool, asHex);
    // Read as hex, the text is a valid two-byte image. Read raw, it gives the text's own bytes, so
    // the size shows which reader ran.
    const QByteArray text = record(0, 0, QByteArray::fromHex("0102")) + record(1, 0, {});
    const QString path = write(name, text);
    Firmware fw;
    QVERIFY(fw.load(path.toStdString()));
    if (asHex)
        QCOMPARE(fw.data(), bytesOf({1, 2}));
    else
        QCOMPARE(fw.size(), size_t(text.size()));
}

void TestFirmware::intelHex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Bytes>("expected");

    const QByteArray d1234 = record(0, 0, QByteArray::fromHex("01020304"));
    // The base record places the data at 0x08000000, yet the image still begins at the first byte
    // written.
    QTest::newRow("linear base 0800") << (linearBase(0x0800) + d1234 + record(1, 0, {})) << bytesOf({1, 2, 3, 4});
    // Checksum fields that do not match their lines are accepted as they are.
    QTest::newRow("checksums are not verified")
        << QByteArray(":020000040800F0\n:0400000001020304FF\n:00000001FF\n") << bytesOf({1, 2, 3, 4});
    // Bytes 4 to 7 are never written and become FF. The image ends after the last record, at 10
    // bytes.
    QTest::newRow("gap filled with FF")
        << (d1234 + record(0, 8, QByteArray::fromHex("AABB"))) << bytesOf({1, 2, 3, 4, 255, 255, 255, 255, 0xAA, 0xBB});
    // The record at address 1 overwrites bytes 1 and 2 of the first record.
    QTest::newRow("later record wins")
        << (d1234 + record(0, 1, QByteArray::fromHex("0909"))) << bytesOf({1, 9, 9, 4});
    // Lower-case digits and CR LF endings are read, and the non-digit "xx" in the checksum place
    // is not looked at.
    QTest::newRow("lower case and CRLF")
        << QByteArray(":04000000deadbeefxx\r\n:00000001FF\r\n") << bytesOf({0xDE, 0xAD, 0xBE, 0xEF});
    QTest::newRow("blank before colon is skipped")
        << (QByteArray(" ") + record(0, 0, QByteArray::fromHex("77")) + d1234) << bytesOf({1, 2, 3, 4});
    // left(15) keeps only three of the four data bytes, so that line is dropped. Had it loaded,
    // the image would have reached address 7.
    QTest::newRow("cut-off record dropped, others load")
        << (QByteArray(":0400040001020304\n").left(15) + "\n" + record(0, 0, QByteArray::fromHex("05")))
        << bytesOf({5});
    // Count 3 takes AA BB CC as data, and no checksum field is needed after them.
    QTest::newRow("count one too high takes checksum as data")
        << QByteArray(":03000000AABBCC\n") << bytesOf({0xAA, 0xBB, 0xCC});
    // The first line lacks its third data byte and is dropped; the second line loads on its own.
    QTest::newRow("count one too high, short line dropped")
        << QByteArray(":03000000AABB\n:0100000011EE\n") << bytesOf({0x11});
    // The data field "1G" yields 0x01: the hex digits are read up to the G.
    QTest::newRow("field read up to first non-digit")
        << QByteArray(":010000001G00\n") << bytesOf({0x01});
    // The image begins at the lowest address written, so the base drops out. The two bytes land at
    // 0 and 2 with FF between.
    QTest::newRow("segment base record")
        << (record(2, 0, QByteArray::fromHex("1000")) + record(0, 2, QByteArray::fromHex("01"))
            + record(0, 0, QByteArray::fromHex("02")))
        << bytesOf({2, 255, 1});
    // A type-4 record with count 1 changes nothing; the data stays at 0.
    QTest::newRow("base record with count 1 ignored")
        << (QByteArray(":01000004FF00\n") + record(0, 0, QByteArray::fromHex("42"))) << bytesOf({0x42});
    // Types 3 and 5 neither move nor add data.
    QTest::newRow("other record types ignored")
        << (record(3, 0, QByteArray::fromHex("00001234")) + record(5, 0, QByteArray::fromHex("00001234"))
            + record(0, 0, QByteArray::fromHex("07")))
        << bytesOf({7});
    // A data record without bytes neither extends the image nor sets its start, which is why the
    // single byte at address 1 becomes byte 0.
    QTest::newRow("zero count data line skipped")
        << (QByteArray(":00000500FB\n") + record(0, 1, QByteArray::fromHex("07"))) << bytesOf({7});
    QTest::newRow("short line skipped") << (QByteArray(":0100\n") + d1234) << bytesOf({1, 2, 3, 4});
    QTest::newRow("last line without line feed") << d1234.left(d1234.size() - 1) << bytesOf({1, 2, 3, 4});
    // Data exactly 16 MB above 0x80000000 no longer puts the image's start at 0x80000000 (contrast
    // intelHexOriginAt80000000).
    QTest::newRow("exactly 16 MB above 0x80000000 starts at the data")
        << (linearBase(0x8100) + record(0, 0, QByteArray::fromHex("0A0B"))) << bytesOf({10, 11});
}

void TestFirmware::intelHex()
{
    QFETCH(QByteArray, text);
    QFETCH(Bytes, expected);
    const QString path = write(QStringLiteral("t.hex"), text);
    Firmware fw;
    // loadIntelHex is called directly, so the hex reader runs whatever the extension.
    QVERIFY(fw.loadIntelHex(path.toStdString()));
    QCOMPARE(fw.data(), expected);
}

void TestFirmware::intelHexFailuresKeepBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty file") << QByteArray();
    // Only a base record and an end record: no data at all, so the load fails.
    QTest::newRow("no data record") << (linearBase(0x10) + record(1, 0, {}));
    // Records after the end record are ignored, which leaves no data.
    QTest::newRow("end record first") << (record(1, 0, {}) + record(0, 0, QByteArray::fromHex("01")));
    // Base 0xFFFF0000 plus 0xFFFF is 0xFFFFFFFF, so the second byte would lie at 2^32.
    QTest::newRow("wrap past 2^32") << (linearBase(0xFFFF) + record(0, 0xFFFF, QByteArray::fromHex("0102")));
    QTest::newRow("only damaged lines") << QByteArray(":04000000010203\n:zz000000\nhello\n");
    QTest::newRow("negative field") << QByteArray(":-1000000AA\n");
}

void TestFirmware::intelHexFailuresKeepBytes()
{
    QFETCH(QByteArray, text);
    const QString path = write(QStringLiteral("bad.hex"), text);
    Firmware fw;
    fw.setData(bytesOf({1, 2, 3}));
    // load() rather than loadIntelHex, so the .hex name goes through the extension choice first.
    QVERIFY(!fw.load(path.toStdString()));
    QCOMPARE(fw.data(), bytesOf({1, 2, 3}));
}

void TestFirmware::intelHexStopsAtEndRecord()
{
    // Neither the data record after the end record nor the trailing 0x1A byte is used; only the
    // byte at 0 loads.
    const QByteArray text = record(0, 0, QByteArray::fromHex("01")) + record(1, 0, {})
                            + record(0, 1, QByteArray::fromHex("02")) + "\x1A";
    Firmware fw;
    QVERIFY(fw.loadIntelHex(write(QStringLiteral("end.hex"), text).toStdString()));
    QCOMPARE(fw.data(), bytesOf({1}));
}

void TestFirmware::intelHexOriginAt80000000()
{
    // Data 16 KB above 0x80000000: the image starts at 0x80000000 with 0xFF in front.
    const QByteArray text = linearBase(0x8000) + record(0, 0x4000, QByteArray::fromHex("A1A2"));
    Firmware fw;
    QVERIFY(fw.loadIntelHex(write(QStringLiteral("edc17.hex"), text).toStdString()));
    // 0x4000 bytes of FF fill the space from 0x80000000 up to the data, plus the data's two bytes:
    // 0x4002.
    QCOMPARE(fw.size(), size_t(0x4002));
    QCOMPARE(fw.data()[0], std::uint8_t(0xFF));
    QCOMPARE(fw.data()[0x3FFF], std::uint8_t(0xFF));
    QCOMPARE(fw.data()[0x4000], std::uint8_t(0xA1));
    QCOMPARE(fw.data()[0x4001], std::uint8_t(0xA2));
}

void TestFirmware::intelHexHugeSpanRefused()
{
    // Records at 0 and at 0xFFFF0000 would ask for a 4 GB image.
    const QByteArray text = record(0, 0, QByteArray::fromHex("01")) + linearBase(0xFFFF)
                            + record(0, 0x10, QByteArray::fromHex("02"));
    Firmware fw;
    fw.setData(bytesOf({5}));
    QVERIFY(!fw.loadIntelHex(write(QStringLiteral("huge.hex"), text).toStdString()));
    QCOMPARE(fw.data(), bytesOf({5}));

    // Just above the cap fails, the cap itself loads.
    const auto span = [&](quint32 end) {
        // A byte at 0 and one at end − 1 make an image of exactly `end` bytes. The base record
        // carries (end − 1) >> 16 and the data address carries (end − 1) & 0xFFFF.
        return record(0, 0, QByteArray::fromHex("01")) + linearBase(quint16((end - 1) >> 16))
               + record(0, quint16((end - 1) & 0xFFFF), QByteArray::fromHex("02"));
    };
    // A span 64 KiB above MaxImageSize is refused, while a span of exactly MaxImageSize loads with
    // 2 as its last byte.
    QVERIFY(!fw.loadIntelHex(write(QStringLiteral("over.hex"), span(Firmware::MaxImageSize + 0x10000)).toStdString()));
    // fw still holds {5} after the refused loads; this load replaces it.
    QVERIFY(fw.loadIntelHex(write(QStringLiteral("cap.hex"), span(Firmware::MaxImageSize)).toStdString()));
    QCOMPARE(fw.size(), size_t(Firmware::MaxImageSize));
    QCOMPARE(fw.data().back(), std::uint8_t(2));
}

void TestFirmware::saveFailureKeepsOldFile()
{
    const QString path = write(QStringLiteral("keep.bin"), QByteArray("old"));
    Firmware fw;
    fw.setData(Bytes(64 * 1024, 0x5A));
    // A folder that does not exist: nothing is written.
    QVERIFY(!fw.save(m_dir.filePath(QStringLiteral("no/such/dir/x.bin")).toStdString()));

    // A write that fails half-way (the disk is "full"): false, and the old file stays whole;
    // also for an image small enough to be written in one go.
    Firmware small;
    small.setData(Bytes(4096, 0x5A));
    {
        // Both images, 64 KiB and 4 KiB, are larger than 1000 bytes, so each save runs into the
        // limit part of the way through.
        FileSizeLimit limit(1000);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        QVERIFY(!fw.save(path.toStdString()));
        QVERIFY(!small.save(path.toStdString()));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The target still holds "old", so neither failed save has cut the existing file short.
    QCOMPARE(f.readAll(), QByteArray("old"));
}

void TestFirmware::setDataWithOwnBytes()
{
    Firmware fw;
    fw.setData(bytesOf({1, 2, 3}));
    // bytes() hands back the image's own array, and feeding it back to setBytes must leave the
    // content intact.
    fw.setBytes(fw.bytes());
    QCOMPARE(fw.data(), bytesOf({1, 2, 3}));
}

void TestFirmware::bytesAreShared()
{
    Firmware fw;
    fw.setData(bytesOf({1, 2, 3}));
    // Handed on without a copy; a holder that changes its array parts from the image.
    QByteArray held = fw.bytes();
    // Copying a QByteArray shares its buffer. The write to held[0] then makes held detach onto a
    // buffer of its own.
    QCOMPARE(held.constData(), fw.bytes().constData());
    held[0] = char(9);
    QCOMPARE(fw.data(), bytesOf({1, 2, 3}));
    // Taken back without a copy.
    fw.setBytes(held);
    // setBytes takes over held's buffer rather than copying it.
    QCOMPARE(fw.bytes().constData(), held.constData());
    QCOMPARE(fw.data(), bytesOf({9, 2, 3}));
    QCOMPARE(fw.size(), std::size_t(3));
}

void TestFirmware::realHexMatchesObjcopy_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<quint32>("origin");
    // Rows come from whatever files lie in that folder, one per file whose name carries one of the
    // two markers. Other files are left out.
    const QString dir = realDataPath(QStringLiteral("vw_edc16_edc17_hex"));
    if (dir.isEmpty())
        QSKIP("real test data not present");
    QDirIterator it(dir, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (name.contains(QLatin1String("EDC16")))
            QTest::newRow("EDC16") << path << quint32(0);
        else if (name.contains(QLatin1String("EDC17")))
            QTest::newRow("EDC17") << path << quint32(0x80000000u);
    }
}

void TestFirmware::realHexMatchesObjcopy()
{
    QFETCH(QString, relative);
    QFETCH(quint32, origin);
    Q_UNUSED(origin);

    Firmware fw;
    QVERIFY(fw.load(relative.toStdString()));
    // More than 1 MiB, so a load that stopped early cannot pass.
    QVERIFY(fw.size() > 1024 * 1024);

    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    if (objcopy.isEmpty())
        QSKIP("objcopy not installed: no reference to compare with");
    const QString out = m_dir.filePath(QStringLiteral("objcopy.bin"));
    QProcess p;
    // objcopy turns the same HEX file into a flat binary with gaps filled with 0xFF, the fill the
    // loader uses, so the size and every byte must agree.
    p.start(objcopy, {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"), QStringLiteral("binary"),
                      QStringLiteral("--gap-fill"), QStringLiteral("0xff"), relative, out});
    // Up to 60 s for the conversion of a large file.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray reference = f.readAll();
    QCOMPARE(qsizetype(fw.size()), reference.size());
    QVERIFY(std::equal(fw.data().begin(), fw.data().end(), reinterpret_cast<const std::uint8_t*>(reference.constData())));
}

void TestFirmware::realAsamDemoRefusedQuickly()
{
    REALDATA_OR_SKIP(path, "asam_demo_v171/ASAP2_Demo_V171.hex");
    Firmware fw;
    fw.setData(bytesOf({1}));
    // Refused like the huge span above; the single byte stays.
    QVERIFY(!fw.load(path.toStdString())); // spans about 2 GiB
    QCOMPARE(fw.data(), bytesOf({1}));
}

void TestFirmware::realRawFilesWithOddExtensions()
{
    REALDATA_OR_SKIP(dir, "opel_z22se_ori_mod");
    int checked = 0;
    QDirIterator it(dir, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = QFileInfo(path).suffix();
        // Only files with these two suffixes. Neither suffix selects the hex reader, so both files
        // load raw.
        if (suffix != QLatin1String("Original") && suffix != QLatin1String("Stage1"))
            continue;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        Firmware fw;
        QVERIFY(fw.load(path.toStdString()));
        QCOMPARE(qsizetype(fw.size()), content.size());
        QVERIFY(std::equal(fw.data().begin(), fw.data().end(), reinterpret_cast<const std::uint8_t*>(content.constData())));
        ++checked;
    }
    // Exactly two such files are expected, so a folder that lacks one fails.
    QCOMPARE(checked, 2);
}

QTEST_GUILESS_MAIN(TestFirmware)
#include "tst_firmware.moc"
