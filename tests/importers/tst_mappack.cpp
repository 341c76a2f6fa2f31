/*
 * Tests the map pack format. writeMapPack stores a list of map definitions with the firmware's
 * size and SHA-256 as compact JSON. readMapPack checks the magic text and the format version
 * before it fills a MapPack, and mapPackMatchesFirmware compares a read pack against firmware
 * bytes. Every file lives in m_dir: write() puts raw fixture bytes there so that read errors can
 * be provoked, and FileSizeLimit provokes write errors. Data-driven rows reuse one file name, each
 * write replacing the last.
 */
#include "importers/MapPack.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestMapPack : public QObject
{
    Q_OBJECT

private:
    // Created once for the test object; its files go when it is destroyed.
    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // WriteOnly truncates an existing file; a fixture that cannot be written ends the run,
        // since no later check would mean anything.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture");
        f.write(content);
        return path;
    }

    static QList<MapDefinition> twoMaps()
    {
        MapDefinition a;
        a.name = QStringLiteral("Limitatore");
        a.rows = 1;
        a.columns = 8;
        a.mapOffset = 0x100;
        // Set to 1 here, but writeAndRead expects 0 after reading back, so this field does not
        // survive the pack.
        a.importSource = 1;
        MapDefinition b;
        b.name = QStringLiteral("Anticipo");
        b.rows = 16;
        b.columns = 16;
        b.mapOffset = 0x2000;
        b.xAxis = {1, 2, 3};
        return {a, b};
    }

private slots:
    void writeAndRead();
    void compactFormat();
    void emptyListReadsBack();
    void readFailures_data();
    void readFailures();
    void mixedMapsArray();
    void firmwareSizeValues_data();
    void firmwareSizeValues();
    void matchesOnlyItsFirmware();
    void overwriteReplaces();
    void writeFailures();
};

void TestMapPack::writeAndRead()
{
    // The explicit length keeps the zero byte and everything after it: 13 bytes, the size checked
    // after reading.
    const QByteArray firmware("\x00\x01\x02\xFF firmware", 13);
    const QString path = m_dir.filePath(QStringLiteral("a.mpk"));
    // A sentinel: a successful write must leave the error string as it was.
    QString error = QStringLiteral("untouched");
    QVERIFY(writeMapPack(path, twoMaps(), firmware, &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    MapPack pack;
    QVERIFY(readMapPack(path, &pack));
    QVERIFY(pack.error.isEmpty());
    QCOMPARE(pack.formatVersion, 1);
    QCOMPARE(pack.firmwareSize, qint64(13));
    // The raw digest, 32 bytes, not its hex text.
    QCOMPARE(pack.firmwareSha256.size(), 32);
    QCOMPARE(pack.maps.size(), 2);
    QCOMPARE(pack.maps[0].name, QStringLiteral("Limitatore"));
    QCOMPARE(pack.maps[0].importSource, 0);
    QCOMPARE(pack.maps[1].xAxis, (QList<quint16>{1, 2, 3}));
    QVERIFY(mapPackMatchesFirmware(pack, firmware));
}

void TestMapPack::compactFormat()
{
    const QString path = m_dir.filePath(QStringLiteral("c.mpk"));
    // A null error pointer is allowed.
    QVERIFY(writeMapPack(path, twoMaps(), QByteArray("abc"), nullptr));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // No newline anywhere: the JSON is written compact.
    QVERIFY(!text.contains('\n'));
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    // Exactly five top-level keys; four of them are checked by value below.
    QCOMPARE(root.size(), 5);
    QCOMPARE(root.value(QLatin1String("magic")).toString(), QStringLiteral("TORVANE_MAP_PACK"));
    QCOMPARE(root.value(QLatin1String("formatVersion")).toInt(), 1);
    // The SHA-256 of "abc" in hex, the same value matchesOnlyItsFirmware gets from sha256Bytes.
    QCOMPARE(root.value(QLatin1String("firmwareSha256")).toString(),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QCOMPARE(root.value(QLatin1String("maps")).toArray().size(), 2);
}

void TestMapPack::emptyListReadsBack()
{
    const QString path = m_dir.filePath(QStringLiteral("e.mpk"));
    // An empty list still writes a pack that reads back with no maps.
    QVERIFY(writeMapPack(path, {}, QByteArray("x"), nullptr));
    MapPack pack;
    QVERIFY(readMapPack(path, &pack));
    QVERIFY(pack.maps.isEmpty());
}

void TestMapPack::readFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("formatVersion");
    const QString invalid = QStringLiteral("Pacchetto mappe non valido o danneggiato.");
    const QString unsupported = QStringLiteral("Versione del pacchetto mappe non supportata.");
    // An empty file and non-JSON text give the same message; a JSON array, not an object, gives
    // its own.
    QTest::newRow("empty file") << QByteArray() << invalid << 0;
    QTest::newRow("not json") << QByteArray("hello") << invalid << 0;
    QTest::newRow("array") << QByteArray("[1,2]") << QStringLiteral("Formato pacchetto mappe non valido.") << 0;
    // The magic is compared case-sensitively, and a wrong magic or an absent one gives the same
    // message.
    QTest::newRow("magic case") << QByteArray(R"({"magic":"torvane_map_pack","formatVersion":1})")
                                << QStringLiteral("Il file non è un pacchetto mappe Torvane.") << 0;
    QTest::newRow("magic missing") << QByteArray(R"({"formatVersion":1})")
                                   << QStringLiteral("Il file non è un pacchetto mappe Torvane.") << 0;
    // Only this row records the version read; a version given as text or left out leaves
    // formatVersion 0 with the unsupported message.
    QTest::newRow("version 2") << QByteArray(R"({"magic":"TORVANE_MAP_PACK","formatVersion":2})") << unsupported << 2;
    QTest::newRow("version text") << QByteArray(R"({"magic":"TORVANE_MAP_PACK","formatVersion":"1"})") << unsupported
                                  << 0;
    QTest::newRow("version missing") << QByteArray(R"({"magic":"TORVANE_MAP_PACK"})") << unsupported << 0;
}

void TestMapPack::readFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(int, formatVersion);
    MapPack pack;
    // A stale entry shows that a failed read empties maps.
    pack.maps.append(MapDefinition());
    QVERIFY(!readMapPack(write(QStringLiteral("f.mpk"), content), &pack));
    QCOMPARE(pack.error, message);
    QCOMPARE(pack.formatVersion, formatVersion);
    QVERIFY(pack.maps.isEmpty());

    MapPack missing;
    // A file that does not exist fails at opening, with a message of its own.
    QVERIFY(!readMapPack(m_dir.filePath(QStringLiteral("nope.mpk")), &missing));
    QCOMPARE(missing.error, QStringLiteral("Impossibile aprire il pacchetto mappe."));
}

void TestMapPack::mixedMapsArray()
{
    const QByteArray content =
        R"({"magic":"TORVANE_MAP_PACK","formatVersion":1,"maps":[1,{"name":"A"},"x",{"rows":4},null]})";
    MapPack pack;
    QVERIFY(readMapPack(write(QStringLiteral("m.mpk"), content), &pack));
    QCOMPARE(pack.maps.size(), 2);
    QCOMPARE(pack.maps[0].name, QStringLiteral("A"));
    QCOMPARE(pack.maps[0].mapOffset, -1);
    QCOMPARE(pack.maps[1].rows, 4);
    // No firmwareSize key leaves 0, and with it no firmware matches.
    QCOMPARE(pack.firmwareSize, qint64(0));
    QVERIFY(!mapPackMatchesFirmware(pack, QByteArray("abc")));
}

void TestMapPack::firmwareSizeValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("expected");
    // The size is read as a JSON number: a fraction is cut to its integer part, 2^53 is still
    // exact, and anything larger, negative or given as text reads as 0.
    QTest::newRow("whole") << QByteArray("524288") << qint64(524288);
    QTest::newRow("fraction truncated") << QByteArray("10.9") << qint64(10);
    QTest::newRow("2^53") << QByteArray("9007199254740992") << qint64(9007199254740992LL);
    QTest::newRow("above 2^53") << QByteArray("1e300") << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << qint64(0);
    QTest::newRow("string") << QByteArray("\"12\"") << qint64(0);
}

void TestMapPack::firmwareSizeValues()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, expected);
    const QByteArray content = R"({"magic":"TORVANE_MAP_PACK","formatVersion":1,"firmwareSize":)" + value + "}";
    MapPack pack;
    QVERIFY(readMapPack(write(QStringLiteral("s.mpk"), content), &pack));
    QCOMPARE(pack.firmwareSize, expected);
}

void TestMapPack::matchesOnlyItsFirmware()
{
    // 4096 identical bytes: changing one byte or appending one must each break the match, so both
    // the size and the hash are compared.
    QByteArray firmware(4096, '\x11');
    const QString path = m_dir.filePath(QStringLiteral("fw.mpk"));
    QVERIFY(writeMapPack(path, twoMaps(), firmware, nullptr));
    MapPack pack;
    QVERIFY(readMapPack(path, &pack));
    QVERIFY(mapPackMatchesFirmware(pack, firmware));
    QByteArray changed = firmware;
    changed[100] = '\x12';
    QVERIFY(!mapPackMatchesFirmware(pack, changed));
    QVERIFY(!mapPackMatchesFirmware(pack, firmware + '\x11'));
    // sha256Bytes returns the raw digest; its hex form is the value compactFormat expects in the
    // file.
    QCOMPARE(sha256Bytes(QByteArray("abc")).toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

void TestMapPack::overwriteReplaces()
{
    // A 100000-byte file, much longer than the pack written over it; the read succeeds only if
    // none of the old bytes remain after the new ones.
    const QString path = write(QStringLiteral("o.mpk"), QByteArray(100000, 'z'));
    QVERIFY(writeMapPack(path, {}, QByteArray("x"), nullptr));
    MapPack pack;
    QVERIFY(readMapPack(path, &pack));
}

void TestMapPack::writeFailures()
{
    QString error;
    // The directory none does not exist, so the file cannot be created.
    QVERIFY(!writeMapPack(m_dir.filePath(QStringLiteral("none/x.mpk")), twoMaps(), QByteArray("x"), &error));
    QCOMPARE(error, QStringLiteral("Impossibile creare il pacchetto mappe."));

    const QByteArray old = R"({"magic":"TORVANE_MAP_PACK","formatVersion":1,"maps":[]})";
    const QString path = write(QStringLiteral("keep.mpk"), old);
    QList<MapDefinition> many;
    // 400 maps, far beyond the 2000-byte limit set below.
    for (int i = 0; i < 200; ++i)
        many.append(twoMaps());
    {
        // The limit holds only for this block; where it cannot be set the test is skipped, which
        // also covers the second limited block below.
        FileSizeLimit limit(2000);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        QVERIFY(!writeMapPack(path, many, QByteArray("x"), &error));
    }
    QCOMPARE(error, QStringLiteral("Errore durante la scrittura del pacchetto mappe."));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The failed write left the earlier file exactly as it was.
    QCOMPARE(f.readAll(), old);
    f.close();

    // A small pack, which fits in a write buffer, fails the same way.
    error.clear();
    {
        FileSizeLimit limit(200);
        QVERIFY(!writeMapPack(path, twoMaps(), QByteArray("x"), &error));
    }
    QCOMPARE(error, QStringLiteral("Errore durante la scrittura del pacchetto mappe."));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Again the old contents, byte for byte.
    QCOMPARE(f.readAll(), old);
}

QTEST_GUILESS_MAIN(TestMapPack)
#include "tst_mappack.moc"
