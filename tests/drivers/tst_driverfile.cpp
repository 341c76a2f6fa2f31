/*
 * Checks DriverFile's reader and writer against a driver format encoded by hand. Bytes appends
 * big-endian integers, doubles by their bit pattern, UTF-16 texts and byte arrays prefixed by
 * their length. header and entryBytes lay down the fields in file order, adding the blocks that
 * versions 3 to 9 carry. fullEntry sets every field to a distinct value, expectedFor keeps only
 * what a given version stores, and previous() is the driver that a refused load must keep or a
 * damaged one must clear. The tests cover saved bytes, every readable version, rejected, damaged
 * and truncated input, tolerant reads, failed saves, listing and large files.
 */
#include "drivers/DriverFile.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

// Driver file bytes written by hand, field by field in file order, so the
// reader and the writer are checked against the format itself.
class Bytes
{
public:
    // Each writer appends to m_data and returns *this, so fields chain in file order. i32 and u32
    // both write four big-endian bytes; u32 takes lengths such as 0xFFFFFFFF without a cast.
    Bytes& i32(qint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        m_data.append(b, 4);
        return *this;
    }
    Bytes& u32(quint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        m_data.append(b, 4);
        return *this;
    }
    Bytes& i64(qint64 v)
    {
        char b[8];
        qToBigEndian(v, b);
        m_data.append(b, 8);
        return *this;
    }
    // The double's bits are copied into a quint64 and written big-endian, so 1.0 becomes
    // 3FF0000000000000.
    Bytes& f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToBigEndian(bits, b);
        m_data.append(b, 8);
        return *this;
    }
    // A bool is written as one byte, 0 or 1. byte() can write other values, which tolerantReads
    // uses for 2, 7 and 255.
    Bytes& b(bool v) { return byte(v ? 1 : 0); }
    Bytes& byte(int v)
    {
        m_data.append(char(v));
        return *this;
    }
    // The length counts bytes, two per UTF-16 unit with the high byte first, so "ab" is 00000004
    // 0061 0062.
    Bytes& str(const QString& s)
    {
        u32(quint32(s.size() * 2));
        for (QChar c : s) {
            m_data.append(char(c.unicode() >> 8));
            m_data.append(char(c.unicode() & 0xFF));
        }
        return *this;
    }
    // All-ones length with nothing after it. save writes this for a null text, as headerText3
    // shows.
    Bytes& nullText() { return u32(0xFFFFFFFFu); }
    Bytes& bytes(const QByteArray& a)
    {
        u32(quint32(a.size()));
        m_data.append(a);
        return *this;
    }
    // The prefix counts values, not bytes; each value then takes eight bytes.
    Bytes& list(const QList<double>& l)
    {
        u32(quint32(l.size()));
        for (double v : l)
            f64(v);
        return *this;
    }
    // No length prefix, for the partial or filler data that damaged files need.
    Bytes& raw(const QByteArray& a)
    {
        m_data.append(a);
        return *this;
    }
    QByteArray data() const { return m_data; }

private:
    QByteArray m_data;
};

// entryCount is passed apart from d so that damaged files can claim counts unrelated to the
// entries that follow.
void header(Bytes& out, qint32 version, const Driver& d, qint32 entryCount)
{
    out.i32(0x45435544).i32(version);
    out.str(d.headerText1).str(d.headerText2).str(d.headerText3).str(d.headerText4).str(d.headerText5);
    out.i64(d.headerValue).i32(entryCount);
}

// The version-3 block sits between compuMethod and referenceZ. Blocks 4 to 9 follow the signatures
// in order. reservedValue and signaturesValid, one double and one bool (9 bytes), always close the
// entry, which is why damaged rows chop 9.
void entryBytes(Bytes& o, const DriverEntry& e, int version)
{
    o.str(e.identifier).str(e.description).str(e.unit).str(e.compuMethod);
    if (version >= 3)
        o.str(e.displayName).i32(e.category).b(e.autoLoad).b(e.excluded).str(e.note);
    o.i64(e.referenceZ).i64(e.referenceX).i64(e.referenceY).i64(e.xOffsetFromZ).i64(e.yOffsetFromZ);
    o.b(e.hasXAxis).b(e.hasYAxis);
    o.i32(e.rows).i32(e.columns).i32(e.zElementSize).i32(e.xElementSize).i32(e.yElementSize);
    o.bytes(e.zHeadSignature).bytes(e.zTailSignature).bytes(e.xSignature).bytes(e.ySignature);
    if (version >= 4) {
        o.bytes(e.anchorSignature1).bytes(e.anchorSignature2).i64(e.anchorSignature1Delta).i64(e.anchorSignature2Delta);
        o.b(e.useAnchorSignature1).b(e.useAnchorSignature2);
        o.bytes(e.zFingerprint).bytes(e.xFingerprint).bytes(e.yFingerprint);
        o.i32(e.anchorSignature1ExpectedHits).i32(e.anchorSignature2ExpectedHits);
    }
    if (version >= 5) {
        // Byte order, then three factor and offset pairs, then the anchor count as i32 and each
        // anchor.
        o.i32(e.byteOrder).f64(e.zFactor).f64(e.zOffset).f64(e.xFactor).f64(e.xOffset).f64(e.yFactor).f64(e.yOffset);
        o.i32(qint32(e.anchors.size()));
        for (const DriverAnchor& a : e.anchors)
            o.bytes(a.bytes).i64(a.delta).i32(a.expectedHits).i32(a.reserved);
        o.bytes(e.rowProfile).bytes(e.columnProfile);
        o.f64(e.zMin).f64(e.zMax).f64(e.zMean).f64(e.zZeroRatio).f64(e.xMin).f64(e.xMax).f64(e.yMin).f64(e.yMax);
        o.i32(e.xDirection).i32(e.yDirection).b(e.hasV5Data);
    }
    if (version >= 6) {
        o.b(e.manualProfileEnabled).i32(e.manualClass).b(e.manualCheckX).b(e.manualCheckY);
        o.i32(e.manualWideWindowMinVotes).i64(e.manualScanWindow).i64(e.manualAxisWindow);
        o.f64(e.manualZFingerprintThreshold).f64(e.manualRowProfileThreshold).f64(e.manualColumnProfileThreshold);
        o.f64(e.manualAxisThreshold).f64(e.manualConfidenceThreshold);
        o.b(e.manualZRangeEnabled).f64(e.manualZMin).f64(e.manualZMax);
        o.b(e.manualXRangeEnabled).f64(e.manualXMin).f64(e.manualXMax);
        o.b(e.manualYRangeEnabled).f64(e.manualYMin).f64(e.manualYMax);
        o.f64(e.manualRangeTolerance);
    }
    if (version >= 7) {
        o.b(e.rawXEnabled).list(e.rawXValues).f64(e.rawXFactor).f64(e.rawXOffset).f64(e.rawXTolerance);
        o.b(e.rawYEnabled).list(e.rawYValues).f64(e.rawYFactor).f64(e.rawYOffset).f64(e.rawYTolerance);
    }
    if (version >= 8)
        o.b(e.manualAbsolute).i64(e.manualZ).i64(e.manualX).i64(e.manualY);
    if (version >= 9)
        o.i32(e.rowsOverride).i32(e.columnsOverride);
    o.f64(e.reservedValue).b(e.signaturesValid);
}

// The count comes from d.entries, so the header always matches the entries written.
QByteArray fileBytes(const Driver& d, int version)
{
    Bytes out;
    header(out, version, d, qint32(d.entries.size()));
    for (const DriverEntry& e : d.entries)
        entryBytes(out, e, version);
    return out.data();
}

// Every field away from its default, each with its own value.
DriverEntry fullEntry(int seed)
{
    DriverEntry e;
    // Seed-based fields differ between entries, so swapped or repeated entries fail the
    // comparison.
    const QString s = QString::number(seed);
    e.identifier = QStringLiteral("ID_KF_%1").arg(s);
    // Non-ASCII characters check the UTF-16 encoding both ways.
    e.description = QStringLiteral("Limitazione coppia à %1").arg(s);
    e.unit = QStringLiteral("Nm");
    e.compuMethod = QStringLiteral("CM_%1").arg(s);
    e.displayName = QStringLiteral("Coppia massima %1").arg(s);
    e.category = 2 + seed;
    e.autoLoad = true;
    e.excluded = true;
    e.note = QStringLiteral("nota €");
    e.referenceZ = 0x1234 + seed;
    e.referenceX = 0x1200 + seed;
    e.referenceY = 0x11F0 + seed;
    e.xOffsetFromZ = -0x34;
    e.yOffsetFromZ = -0x44;
    e.hasXAxis = true;
    e.hasYAxis = true;
    e.rows = 12;
    e.columns = 16;
    e.zElementSize = 2;
    e.xElementSize = 4;
    e.yElementSize = 1;
    e.byteOrder = 2;
    e.zFactor = 0.1;
    e.zOffset = -40.5;
    e.xFactor = 0.25;
    e.xOffset = 3.5;
    e.yFactor = 7.0;
    e.yOffset = -1.25;
    // The explicit length keeps the embedded zero byte; the char* constructor alone would stop
    // before it.
    e.zHeadSignature = QByteArray("\x01\x02\x03\x00\xFF", 5);
    e.zTailSignature = QByteArray("tail");
    e.xSignature = QByteArray("xsig");
    e.ySignature = QByteArray("ysignature");
    e.anchorSignature1 = QByteArray("anchor-1");
    e.anchorSignature2 = QByteArray("anchor-2");
    e.anchorSignature1Delta = 0x40;
    // A delta beyond 32 bits checks that all eight bytes survive.
    e.anchorSignature2Delta = -0x7FFFFFFFFFLL;
    e.useAnchorSignature1 = true;
    e.useAnchorSignature2 = true;
    e.zFingerprint = QByteArray("\x00\x01\x0F\x08", 4);
    e.xFingerprint = QByteArray("\x02\x03", 2);
    e.yFingerprint = QByteArray("\x0E", 1);
    e.anchorSignature1ExpectedHits = 3;
    e.anchorSignature2ExpectedHits = 4;
    DriverAnchor a;
    a.bytes = QByteArray("first");
    a.delta = 100;
    a.expectedHits = 2;
    a.reserved = 77;
    DriverAnchor b;
    b.bytes = QByteArray("\x00\x00", 2);
    b.delta = -5;
    b.expectedHits = 0;
    b.reserved = -1;
    e.anchors = {a, b};
    e.rowProfile = QByteArray("\x01\x02\x03", 3);
    e.columnProfile = QByteArray("\x04\x05", 2);
    e.zMin = 1.5;
    e.zMax = 900.0;
    e.zMean = 321.25;
    e.zZeroRatio = 0.125;
    e.xMin = 600;
    e.xMax = 6000;
    e.yMin = 10;
    e.yMax = 90;
    e.xDirection = 1;
    e.yDirection = -1;
    e.hasV5Data = true;
    e.manualProfileEnabled = true;
    e.manualClass = 3;
    e.manualCheckX = true;
    e.manualCheckY = true;
    e.manualWideWindowMinVotes = 5;
    e.manualScanWindow = 4096;
    e.manualAxisWindow = 128;
    e.manualZFingerprintThreshold = 70;
    e.manualRowProfileThreshold = 60;
    e.manualColumnProfileThreshold = 61;
    e.manualAxisThreshold = 62;
    e.manualConfidenceThreshold = 80;
    e.manualZRangeEnabled = true;
    e.manualZMin = -10;
    e.manualZMax = 500;
    e.manualXRangeEnabled = true;
    e.manualXMin = 1;
    e.manualXMax = 2;
    e.manualYRangeEnabled = true;
    e.manualYMin = 3;
    e.manualYMax = 4;
    e.manualRangeTolerance = 12.5;
    e.rawXEnabled = true;
    e.rawXValues = {600, 800, 1000.5};
    e.rawXFactor = 0.5;
    e.rawXOffset = 2;
    e.rawXTolerance = 3;
    e.rawYEnabled = true;
    e.rawYValues = {10, 20};
    e.rawYFactor = 2;
    e.rawYOffset = -3;
    e.rawYTolerance = 7;
    e.manualAbsolute = true;
    e.manualZ = 0x8000;
    e.manualX = 0x7FC0;
    e.manualY = -1;
    e.rowsOverride = 13;
    e.columnsOverride = 17;
    e.reservedValue = 42.75;
    e.signaturesValid = true;
    return e;
}

Driver fullDriver()
{
    Driver d;
    d.headerText1 = QStringLiteral("EDC17C46");
    d.headerText2 = QStringLiteral("VAG");
    // A null text, written with the null length, that must load back equal.
    d.headerText3 = QString();
    d.headerText4 = QStringLiteral("note");
    d.headerText5 = QStringLiteral("ß");
    // A negative 64-bit value checks sign handling across all eight bytes.
    d.headerValue = -123456789012LL;
    d.entries = {fullEntry(1), fullEntry(2)};
    return d;
}

// The entry a reader makes of fullEntry when the file has the given version.
DriverEntry expectedFor(const DriverEntry& f, int version)
{
    DriverEntry e;
    e.identifier = f.identifier;
    e.description = f.description;
    e.unit = f.unit;
    e.compuMethod = f.compuMethod;
    if (version >= 3) {
        e.displayName = f.displayName;
        e.category = f.category;
        e.autoLoad = f.autoLoad;
        e.excluded = f.excluded;
        e.note = f.note;
    }
    e.referenceZ = f.referenceZ;
    e.referenceX = f.referenceX;
    e.referenceY = f.referenceY;
    e.xOffsetFromZ = f.xOffsetFromZ;
    e.yOffsetFromZ = f.yOffsetFromZ;
    e.hasXAxis = f.hasXAxis;
    e.hasYAxis = f.hasYAxis;
    e.rows = f.rows;
    e.columns = f.columns;
    e.zElementSize = f.zElementSize;
    e.xElementSize = f.xElementSize;
    e.yElementSize = f.yElementSize;
    e.zHeadSignature = f.zHeadSignature;
    e.zTailSignature = f.zTailSignature;
    e.xSignature = f.xSignature;
    e.ySignature = f.ySignature;
    if (version >= 4) {
        e.anchorSignature1 = f.anchorSignature1;
        e.anchorSignature2 = f.anchorSignature2;
        e.anchorSignature1Delta = f.anchorSignature1Delta;
        e.anchorSignature2Delta = f.anchorSignature2Delta;
        e.useAnchorSignature1 = f.useAnchorSignature1;
        e.useAnchorSignature2 = f.useAnchorSignature2;
        e.zFingerprint = f.zFingerprint;
        e.xFingerprint = f.xFingerprint;
        e.yFingerprint = f.yFingerprint;
        e.anchorSignature1ExpectedHits = f.anchorSignature1ExpectedHits;
        e.anchorSignature2ExpectedHits = f.anchorSignature2ExpectedHits;
    }
    if (version >= 5) {
        e.byteOrder = f.byteOrder;
        e.zFactor = f.zFactor;
        e.zOffset = f.zOffset;
        e.xFactor = f.xFactor;
        e.xOffset = f.xOffset;
        e.yFactor = f.yFactor;
        e.yOffset = f.yOffset;
        e.anchors = f.anchors;
        e.rowProfile = f.rowProfile;
        e.columnProfile = f.columnProfile;
        e.zMin = f.zMin;
        e.zMax = f.zMax;
        e.zMean = f.zMean;
        e.zZeroRatio = f.zZeroRatio;
        e.xMin = f.xMin;
        e.xMax = f.xMax;
        e.yMin = f.yMin;
        e.yMax = f.yMax;
        e.xDirection = f.xDirection;
        e.yDirection = f.yDirection;
        e.hasV5Data = f.hasV5Data;
    }
    if (version >= 6) {
        e.manualProfileEnabled = f.manualProfileEnabled;
        e.manualClass = f.manualClass;
        e.manualCheckX = f.manualCheckX;
        e.manualCheckY = f.manualCheckY;
        e.manualWideWindowMinVotes = f.manualWideWindowMinVotes;
        e.manualScanWindow = f.manualScanWindow;
        e.manualAxisWindow = f.manualAxisWindow;
        e.manualZFingerprintThreshold = f.manualZFingerprintThreshold;
        e.manualRowProfileThreshold = f.manualRowProfileThreshold;
        e.manualColumnProfileThreshold = f.manualColumnProfileThreshold;
        e.manualAxisThreshold = f.manualAxisThreshold;
        e.manualConfidenceThreshold = f.manualConfidenceThreshold;
        e.manualZRangeEnabled = f.manualZRangeEnabled;
        e.manualZMin = f.manualZMin;
        e.manualZMax = f.manualZMax;
        e.manualXRangeEnabled = f.manualXRangeEnabled;
        e.manualXMin = f.manualXMin;
        e.manualXMax = f.manualXMax;
        e.manualYRangeEnabled = f.manualYRangeEnabled;
        e.manualYMin = f.manualYMin;
        e.manualYMax = f.manualYMax;
        e.manualRangeTolerance = f.manualRangeTolerance;
    }
    if (version >= 7) {
        e.rawXEnabled = f.rawXEnabled;
        e.rawXValues = f.rawXValues;
        e.rawXFactor = f.rawXFactor;
        e.rawXOffset = f.rawXOffset;
        e.rawXTolerance = f.rawXTolerance;
        e.rawYEnabled = f.rawYEnabled;
        e.rawYValues = f.rawYValues;
        e.rawYFactor = f.rawYFactor;
        e.rawYOffset = f.rawYOffset;
        e.rawYTolerance = f.rawYTolerance;
    }
    if (version >= 8) {
        e.manualAbsolute = f.manualAbsolute;
        e.manualZ = f.manualZ;
        e.manualX = f.manualX;
        e.manualY = f.manualY;
    }
    if (version >= 9) {
        e.rowsOverride = f.rowsOverride;
        e.columnsOverride = f.columnsOverride;
    }
    e.reservedValue = f.reservedValue;
    e.signaturesValid = f.signaturesValid;
    return e;
}

// A driver that a failed load must leave untouched.
Driver previous()
{
    Driver d;
    // Different from fullDriver, so any leftover or partial change is caught.
    d.headerText1 = QStringLiteral("prima");
    d.headerValue = 7;
    d.entries = {fullEntry(9)};
    return d;
}

} // namespace

class TestDriverFile : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests. The counter names fixtures d1, d2 and so on, so rows never overwrite
    // each other's files.
    QTemporaryDir m_dir;
    int m_counter = 0;

    QString write(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("d%1.ecudrv").arg(++m_counter));
        QFile f(path);
        // Stops the run at once, rather than testing against a short fixture.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write fixture");
        return path;
    }

private slots:
    void saveWritesTheFormatAndLoadsBack();
    void olderVersionsLoadWithDefaults_data();
    void olderVersionsLoadWithDefaults();
    void versionTwoEntryDefaults();
    void versionSixEntryDefaults();
    void notADriverLeavesDriverUntouched_data();
    void notADriverLeavesDriverUntouched();
    void damagedFilesLeaveDriverEmpty_data();
    void damagedFilesLeaveDriverEmpty();
    void everyTruncationIsRefused();
    void tolerantReads();
    void saveFailures();
    void listsDriverFiles();
    void largeFilesLoadWhole();
};

void TestDriverFile::saveWritesTheFormatAndLoadsBack()
{
    const Driver driver = fullDriver();
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.ecudrv"));
    // The preset text shows that a successful save or load leaves the error string alone.
    QString error = QStringLiteral("untouched");
    QVERIFY(DriverFile::save(driver, path, &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // Same bytes as the format written by hand (a null text is written with the null length).
    Bytes expected;
    // save writes version 9, the newest that load accepts; version 10 is refused.
    expected.i32(0x45435544).i32(9);
    expected.str(driver.headerText1).str(driver.headerText2).nullText().str(driver.headerText4).str(driver.headerText5);
    expected.i64(driver.headerValue).i32(2);
    for (const DriverEntry& e : driver.entries)
        entryBytes(expected, e, 9);
    // The magic and then version 9, both big-endian.
    QCOMPARE(written.left(8).toHex(), QByteArray("4543554400000009"));
    QCOMPARE(written.size(), expected.data().size());
    QVERIFY(written == expected.data());

    Driver loaded;
    QVERIFY(DriverFile::load(path, loaded, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(loaded.entries.size(), 2);
    QCOMPARE(loaded.entries[0].rowsOverride, 13);
    QCOMPARE(loaded.entries[1].anchors.size(), 2);
    QCOMPARE(loaded.entries[1].anchorSignature2Delta, -0x7FFFFFFFFFLL);
    QCOMPARE(loaded.entries[0].rawXValues, (QList<double>{600, 800, 1000.5}));
    QVERIFY(loaded == driver);

    // An empty driver and one without texts round-trip too.
    Driver empty;
    // A null error pointer is accepted.
    QVERIFY(DriverFile::save(empty, path, nullptr));
    // back starts full, so a successful load must replace every entry and text rather than merge
    // them.
    Driver back = driver;
    QVERIFY(DriverFile::load(path, back, nullptr));
    QVERIFY(back == empty);
}

void TestDriverFile::olderVersionsLoadWithDefaults_data()
{
    QTest::addColumn<int>("version");
    // 2 is the oldest accepted version (1 is refused) and 9 the newest.
    for (int v = 2; v <= 9; ++v)
        QTest::addRow("version %d", v) << v;
}

void TestDriverFile::olderVersionsLoadWithDefaults()
{
    QFETCH(int, version);
    const Driver full = fullDriver();
    const QString path = write(fileBytes(full, version));
    // Starting from previous() checks that success replaces everything.
    Driver loaded = previous();
    QString error;
    QVERIFY2(DriverFile::load(path, loaded, &error), qPrintable(error));
    Driver fromMemory;
    // The in-memory overload must give the same driver as the file.
    QVERIFY(DriverFile::load(fileBytes(full, version), fromMemory, nullptr));
    QVERIFY(fromMemory == loaded);
    QCOMPARE(loaded.headerText1, full.headerText1);
    QCOMPARE(loaded.headerValue, full.headerValue);
    QCOMPARE(loaded.entries.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const DriverEntry expected = expectedFor(full.entries[i], version);
        const DriverEntry& got = loaded.entries[i];
        QCOMPARE(got.identifier, expected.identifier);
        QCOMPARE(got.category, expected.category);
        QCOMPARE(got.byteOrder, expected.byteOrder);
        QCOMPARE(got.anchors.size(), expected.anchors.size());
        QCOMPARE(got.rawXTolerance, expected.rawXTolerance);
        QCOMPARE(got.manualZ, expected.manualZ);
        QCOMPARE(got.columnsOverride, expected.columnsOverride);
        QCOMPARE(got.reservedValue, expected.reservedValue);
        // Compares every field, so defaults for missing blocks are checked as well as the sampled
        // ones above.
        QVERIFY(got == expected);
    }
}

void TestDriverFile::versionTwoEntryDefaults()
{
    const QString path = write(fileBytes(fullDriver(), 2));
    Driver loaded;
    QVERIFY(DriverFile::load(path, loaded, nullptr));
    // Version 2 has no block from 3 on, so these are the reader's defaults. The tolerance is 25
    // here, not the 12.5 that fullEntry sets.
    const DriverEntry& e = loaded.entries[0];
    QVERIFY(e.displayName.isEmpty());
    QCOMPARE(e.category, -1);
    QVERIFY(!e.autoLoad);
    QVERIFY(!e.excluded);
    QCOMPARE(e.byteOrder, 1);
    QCOMPARE(e.zFactor, 1.0);
    QCOMPARE(e.xFactor, 1.0);
    QCOMPARE(e.yFactor, 1.0);
    QVERIFY(e.anchors.isEmpty());
    QVERIFY(e.zFingerprint.isEmpty());
    QVERIFY(!e.hasV5Data);
    QCOMPARE(e.manualRangeTolerance, 25.0);
    QCOMPARE(e.manualScanWindow, qint64(-1));
    // Fields every version carries keep their values.
    QCOMPARE(e.xOffsetFromZ, qint64(-0x34));
    QCOMPARE(e.ySignature, QByteArray("ysignature"));
    QVERIFY(e.signaturesValid);
}

// Version 6 stores the range tolerance, so 12.5 arrives. The version-7 raw blocks, the version-8
// positions and the version-9 overrides fall back to 5, 1, -1 and 0.
void TestDriverFile::versionSixEntryDefaults()
{
    const QString path = write(fileBytes(fullDriver(), 6));
    Driver loaded;
    QVERIFY(DriverFile::load(path, loaded, nullptr));
    const DriverEntry& e = loaded.entries[0];
    QCOMPARE(e.manualRangeTolerance, 12.5);
    QVERIFY(!e.rawXEnabled);
    QCOMPARE(e.rawXTolerance, 5.0);
    QCOMPARE(e.rawYTolerance, 5.0);
    QCOMPARE(e.rawXFactor, 1.0);
    QVERIFY(!e.manualAbsolute);
    QCOMPARE(e.manualZ, qint64(-1));
    QCOMPARE(e.manualX, qint64(-1));
    QCOMPARE(e.rowsOverride, 0);
    QCOMPARE(e.columnsOverride, 0);
}

void TestDriverFile::notADriverLeavesDriverUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    const QString notDriver = QStringLiteral("File non riconosciuto come driver Torvane.");
    const QString badVersion = QStringLiteral("Versione driver non supportata.");
    const QByteArray good = fileBytes(fullDriver(), 9);
    QTest::newRow("empty file") << QByteArray() << notDriver;
    // The magic without a whole version field is still judged not a driver, so fewer than eight
    // bytes never reach the version check.
    QTest::newRow("seven bytes with the magic") << good.left(7) << notDriver;
    QTest::newRow("four bytes: the magic alone") << good.left(4) << notDriver;
    QTest::newRow("other magic") << Bytes().i32(0x45435545).i32(9).data() << notDriver;
    // The same magic in reversed byte order is refused: it is read big-endian only.
    QTest::newRow("little-endian magic") << QByteArray::fromHex("4455434509000000") << notDriver;
    QTest::newRow("version 1") << Bytes().i32(0x45435544).i32(1).data() << badVersion;
    QTest::newRow("version 10") << Bytes().i32(0x45435544).i32(10).data() << badVersion;
    QTest::newRow("negative version") << Bytes().i32(0x45435544).i32(-3).data() << badVersion;
    // Version 0 is refused as unsupported although nothing follows, so the version is checked
    // before any further read.
    QTest::newRow("version 0, rest missing") << Bytes().i32(0x45435544).i32(0).data() << badVersion;
}

void TestDriverFile::notADriverLeavesDriverUntouched()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = write(content);
    Driver driver = previous();
    QString error;
    QVERIFY(!DriverFile::load(path, driver, &error));
    QCOMPARE(error, message);
    // Rejected at the magic or version, the driver keeps its previous contents.
    QVERIFY(driver == previous());
}

void TestDriverFile::damagedFilesLeaveDriverEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    Driver d;
    d.headerText1 = QStringLiteral("h");
    const DriverEntry e = fullEntry(1);

    // A version-9 header with headerText1 "h" and the chosen count, then the body bytes.
    const auto withEntry = [&](qint32 count, const std::function<void(Bytes&)>& body) {
        Bytes out;
        header(out, 9, d, count);
        body(out);
        return out.data();
    };
    QTest::newRow("negative entry count") << withEntry(-1, [](Bytes&) {});
    QTest::newRow("entry count beyond the data") << withEntry(3, [&](Bytes& o) { entryBytes(o, e, 9); });
    // One entry under the largest count: the reader must fail when the data runs out, not rely on
    // the count.
    QTest::newRow("huge entry count") << withEntry(0x7FFFFFFF, [&](Bytes& o) { entryBytes(o, e, 9); });
    QTest::newRow("text length beyond the data") << withEntry(1, [](Bytes& o) { o.u32(0x7FFFFFF0u).raw("abcd"); });
    // One below the null length, with only four bytes after it.
    QTest::newRow("largest text length") << withEntry(1, [](Bytes& o) { o.u32(0xFFFFFFFEu).raw("abcd"); });
    // An odd byte length cannot be whole UTF-16 units. The 600 zero bytes show that the refusal is
    // not due to missing data.
    QTest::newRow("odd text length") << withEntry(1, [](Bytes& o) {
        o.u32(3).raw("abc");
        o.raw(QByteArray(600, '\0'));
    });
    QTest::newRow("byte array length beyond the data") << withEntry(1, [](Bytes& o) {
        // A hand-written version-9 entry up to zHeadSignature: four texts, the version-3 block,
        // five positions, two flags and five sizes.
        o.str("a").str("b").str("c").str("d").str("e").i32(1).b(true).b(false).str("n");
        o.i64(0).i64(0).i64(0).i64(0).i64(0).b(true).b(true).i32(1).i32(1).i32(1).i32(1).i32(1);
        o.u32(0xFFFFFFF0u).raw("xyz");
    });
    QTest::newRow("anchor count negative") << withEntry(1, [&](Bytes& o) {
        DriverEntry copy = e;
        copy.anchors.clear();
        Bytes full;
        entryBytes(full, copy, 9);
        // Replace the anchor count (after the v5 factors) by -2: build up to it by hand.
        Bytes head;
        // The version-4 form minus its closing 9 bytes equals a version-9 entry up to the start of
        // the version-5 block.
        entryBytes(head, copy, 4);
        QByteArray prefix = head.data();
        prefix.chop(9); // reservedValue and signaturesValid are written last by the version-4 form
        // Byte order, six factors and offsets, then a count of -2, followed by 400 zero bytes so
        // that shortage is not the cause.
        o.raw(prefix).i32(copy.byteOrder).f64(1).f64(0).f64(1).f64(0).f64(1).f64(0).i32(-2);
        o.raw(QByteArray(400, '\0'));
    });
    QTest::newRow("anchor count beyond the data") << withEntry(1, [&](Bytes& o) {
        Bytes head;
        entryBytes(head, e, 4);
        QByteArray prefix = head.data();
        prefix.chop(9);
        // The largest anchor count with only one anchor written.
        o.raw(prefix).i32(1).f64(1).f64(0).f64(1).f64(0).f64(1).f64(0).i32(0x7FFFFFFF);
        o.bytes("anchor").i64(1).i32(1).i32(0);
    });
    QTest::newRow("value list count beyond the data") << withEntry(1, [&](Bytes& o) {
        Bytes head;
        entryBytes(head, e, 6);
        QByteArray prefix = head.data();
        prefix.chop(9);
        // The version-7 block opens with 0x20000000 values, which at 8 bytes each needs 4 GiB;
        // only two follow.
        o.raw(prefix).b(true).u32(0x20000000u).f64(1).f64(2);
    });
    // The second text claims 8 bytes but only 2 follow.
    QTest::newRow("cut inside the header texts") << Bytes().i32(0x45435544).i32(9).str("abc").u32(8).raw("ab").data();
    // Five texts and the header value, but no entry count.
    QTest::newRow("cut before the entry count") << Bytes().i32(0x45435544).i32(9).str("a").str("b").str("c").str("d")
                                                         .str("e").i64(1).data();
}

void TestDriverFile::damagedFilesLeaveDriverEmpty()
{
    QFETCH(QByteArray, content);
    const QString path = write(content);
    Driver driver = previous();
    QString error;
    QVERIFY(!DriverFile::load(path, driver, &error));
    QCOMPARE(error, QStringLiteral("Driver danneggiato o incompleto."));
    // Once past the magic and version, a failed read clears the driver to an empty one instead of
    // keeping previous().
    QVERIFY(driver == Driver());

    // The same bytes read from memory (a download) fail the same way.
    Driver fromMemory = previous();
    QString memoryError;
    QVERIFY(!DriverFile::load(content, fromMemory, &memoryError));
    QCOMPARE(memoryError, error);
    QVERIFY(fromMemory == Driver());
}

// Every prefix of a valid file, from empty to one byte short, is refused, by both the file and the
// memory reader.
void TestDriverFile::everyTruncationIsRefused()
{
    const QByteArray good = fileBytes(fullDriver(), 9);
    const QString path = m_dir.filePath(QStringLiteral("cut.ecudrv"));
    for (qsizetype length = 0; length < good.size(); ++length) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good.left(length));
        f.close();
        Driver driver = previous();
        QString error;
        QVERIFY2(!DriverFile::load(path, driver, &error), qPrintable(QString::number(length)));
        Driver fromMemory = previous();
        QString memoryError;
        QVERIFY2(!DriverFile::load(good.left(length), fromMemory, &memoryError), qPrintable(QString::number(length)));
        QCOMPARE(memoryError, error);
        QVERIFY(fromMemory == driver);
        // Below 8 bytes the magic or version is incomplete, so the file is not a driver and the
        // driver is untouched. From 8 bytes on, the file is damaged and the driver is cleared.
        if (length < 8) {
            QCOMPARE(error, QStringLiteral("File non riconosciuto come driver Torvane."));
            QVERIFY(driver == previous());
        } else {
            QCOMPARE(error, QStringLiteral("Driver danneggiato o incompleto."));
            QVERIFY(driver == Driver());
        }
    }
}

void TestDriverFile::tolerantReads()
{
    // A bool stored as 2 reads as true, a null text as empty, bytes after the
    // last entry are ignored, and an entry count of 0 gives no entries.
    DriverEntry e;
    e.identifier = QStringLiteral("X");
    Bytes out;
    Driver d;
    // A version-3 file: the entry ends with the closing two fields straight after ySignature.
    header(out, 3, d, 1);
    // A null identifier loads as an empty text.
    out.nullText().str("descr").str("u").str("cm");
    // Display name, category 4, autoLoad stored as 2, excluded as 0, and a null note.
    out.str("shown").i32(4).byte(2).byte(0).nullText();
    // hasXAxis stored as 7 reads as true.
    out.i64(10).i64(-1).i64(-1).i64(0).i64(0).byte(7).byte(0);
    out.i32(2).i32(3).i32(2).i32(2).i32(2);
    // The null length also marks an empty byte array, here xSignature.
    out.bytes("h").bytes("t").u32(0xFFFFFFFFu).bytes("y");
    // signaturesValid stored as 255 reads as true.
    out.f64(1.5).byte(255);
    out.raw("trailing bytes that are not read");
    const QString path = write(out.data());
    Driver loaded;
    QVERIFY(DriverFile::load(path, loaded, nullptr));
    QCOMPARE(loaded.entries.size(), 1);
    const DriverEntry& got = loaded.entries[0];
    QVERIFY(got.identifier.isEmpty());
    QCOMPARE(got.displayName, QStringLiteral("shown"));
    QVERIFY(got.autoLoad);
    QVERIFY(got.hasXAxis);
    QVERIFY(!got.hasYAxis);
    QVERIFY(got.xSignature.isEmpty());
    QVERIFY(got.note.isEmpty());
    QVERIFY(got.signaturesValid);
    QCOMPARE(got.reservedValue, 1.5);

    Bytes none;
    // Zero entries and null header texts load successfully, replacing previous()'s header text
    // with empty.
    header(none, 9, d, 0);
    Driver zero = previous();
    QVERIFY(DriverFile::load(write(none.data()), zero, nullptr));
    QVERIFY(zero.entries.isEmpty());
    QVERIFY(zero.headerText1.isEmpty());

    Driver missing = previous();
    QString error;
    // An unopenable file gives the open message and leaves the driver as it was.
    QVERIFY(!DriverFile::load(m_dir.filePath(QStringLiteral("missing.ecudrv")), missing, &error));
    QCOMPARE(error, QStringLiteral("Impossibile aprire il file driver."));
    QVERIFY(missing == previous());
    QVERIFY(!DriverFile::load(m_dir.filePath(QStringLiteral("missing.ecudrv")), missing, nullptr));
}

void TestDriverFile::saveFailures()
{
    QString error;
    // A missing folder fails at open, with the open-for-writing message.
    QVERIFY(!DriverFile::save(fullDriver(), m_dir.filePath(QStringLiteral("no/such/folder/x.ecudrv")), &error));
    QCOMPARE(error, QStringLiteral("Impossibile aprire il file driver in scrittura."));

    // A write that fails on the way leaves the previous file whole.
    const QString path = m_dir.filePath(QStringLiteral("kept.ecudrv"));
    Driver small;
    small.headerText1 = QStringLiteral("piccolo");
    QVERIFY(DriverFile::save(small, path, nullptr));
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    Driver big = fullDriver();
    // 200 more full entries push the file far past 4096 bytes.
    for (int i = 0; i < 200; ++i)
        big.entries.append(fullEntry(i));
    {
        // The limit lives only in this block, so it affects just the failing save. Where it cannot
        // be set, the test is skipped.
        FileSizeLimit limit(4096);
        if (!limit.active())
            QSKIP("file size limit not available");
        error.clear();
        QVERIFY(!DriverFile::save(big, path, &error));
    }
    QCOMPARE(error, QStringLiteral("Errore durante il salvataggio del driver."));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The earlier file's bytes are unchanged and still load as the small driver.
    QCOMPARE(f.readAll(), before);
    Driver back;
    QVERIFY(DriverFile::load(path, back, nullptr));
    QCOMPARE(back.headerText1, QStringLiteral("piccolo"));
}

void TestDriverFile::listsDriverFiles()
{
    // A missing folder gives an empty list.
    QCOMPARE(DriverFile::listDriverFiles(m_dir.filePath(QStringLiteral("absent"))), QStringList());

    QTemporaryDir dir;
    const auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("b.ecudrv"));
    touch(QStringLiteral("a.ecudrv"));
    touch(QStringLiteral("C.ecudrv"));
    touch(QStringLiteral("notes.txt"));
    touch(QStringLiteral(".hidden.ecudrv"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.ecudrv")));
    const QString root = QFileInfo(dir.path()).absoluteFilePath();
    // Only regular, non-hidden files ending in .ecudrv are listed, as absolute paths. "C" comes
    // before "a" and "b", so the order compares code points and upper case sorts first.
    QCOMPARE(DriverFile::listDriverFiles(dir.path()),
             (QStringList{root + QStringLiteral("/C.ecudrv"), root + QStringLiteral("/a.ecudrv"),
                          root + QStringLiteral("/b.ecudrv")}));
}

void TestDriverFile::largeFilesLoadWhole()
{
    // Far larger than the reader's buffer, with fields across its edges and
    // texts, signatures and value lists longer than it, written by hand.
    Driver d = fullDriver();
    // Descriptions of 0 to 36 characters and fingerprints of 0 to 28 bytes shift every later
    // field's offset entry by entry.
    for (int i = 0; i < 1500; ++i) {
        DriverEntry e = fullEntry(100 + i);
        e.description = QString(i % 37, QChar(u'\u00e8'));
        e.zFingerprint = QByteArray(i % 29, char(i));
        d.entries.append(e);
    }
    DriverEntry big = fullEntry(7);
    // 150000 euro signs make 300000 bytes of text. The signature is 100001 bytes and the list
    // 20000 values (160000 bytes).
    big.note = QString(150000, QChar(u'\u20ac'));
    big.anchorSignature1 = QByteArray(100001, '\x5a');
    for (int i = 0; i < 20000; ++i)
        big.rawYValues.append(i * 0.25 - 3);
    // Inserted mid-file, so entries follow the long fields too.
    d.entries.insert(700, big);
    const QByteArray bytes = fileBytes(d, 9);
    // 8 × 64 KiB is 524288 bytes.
    QVERIFY(bytes.size() > 8 * 64 * 1024);
    Driver loaded;
    QString error;
    QVERIFY2(DriverFile::load(write(bytes), loaded, &error), qPrintable(error));
    QVERIFY(loaded == d);

    // Cut inside the long note: damaged.
    const qsizetype noteAt = bytes.indexOf(QByteArray("\x20\xac\x20\xac\x20\xac\x20\xac", 8));
    QVERIFY(noteAt > 0);
    Driver cut = previous();
    // Cut 1000 bytes into the note, well inside its declared length.
    QVERIFY(!DriverFile::load(write(bytes.left(noteAt + 1000)), cut, &error));
    QCOMPARE(error, QStringLiteral("Driver danneggiato o incompleto."));
    QVERIFY(cut == Driver());
}

QTEST_GUILESS_MAIN(TestDriverFile)
#include "tst_driverfile.moc"
