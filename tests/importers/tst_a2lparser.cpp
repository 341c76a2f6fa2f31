/*
 * Exercises the description-file parser through its public helpers and through whole parses of
 * small texts. Helper functions in the anonymous namespace assemble COMPU_METHOD, RECORD_LAYOUT,
 * AXIS_PTS, AXIS_DESCR, CHARACTERISTIC and MOD_COMMON blocks, and each test joins them into one
 * text. write stores that text as a new file in the test object's temporary folder, and
 * A2LParser::parse fills a Result whose maps and counters are compared field by field. Data-driven
 * slots pair with a _data slot, whose rows QtTest feeds one at a time through QFETCH. The
 * real-file tests read descriptions and images found through realDataPath and skip when these are
 * absent; two tests run parses on the global thread pool, one of them reading from a named pipe.
 */
#include "importers/A2LParser.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <algorithm>
#include <climits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using A2LParser::Result;

namespace {

// Small description-file pieces, written the way real files lay them out.
QByteArray compuMethod(const QByteArray& name, const QByteArray& type, const QByteArray& unit,
                       const QByteArray& lines = QByteArray())
{
    // Writes the header fields in order: name, an empty long identifier, the conversion type, a
    // fixed "%6.2" format and the quoted unit. `lines` (COEFFS, FORMULA and the like) go between
    // the header and the end keyword, so each caller ends its own lines with a newline.
    return "/begin COMPU_METHOD " + name + " \"\" " + type + " \"%6.2\" \"" + unit + "\"\n" + lines
         + "/end COMPU_METHOD\n";
}

// Each entry in `entries` must end with its own newline. An empty `entries` gives a layout block
// with no entries at all, which valueElementSize relies on for its name fallback.
QByteArray recordLayout(const QByteArray& name, const QByteArray& entries)
{
    return "/begin RECORD_LAYOUT " + name + "\n" + entries + "/end RECORD_LAYOUT\n";
}

// Fields follow the standard order: name, long identifier, address, input quantity, layout,
// maximum difference, conversion, point count, then the limits 0 and 8000. Callers often pass a
// layout name with a type word (RL_AX_UWORD) and define no matching RECORD_LAYOUT, so the expected
// element size comes from that name.
QByteArray axisPts(const QByteArray& name, const QByteArray& address, const QByteArray& layout,
                   const QByteArray& conversion, const QByteArray& count)
{
    return "/begin AXIS_PTS " + name + " \"axis\" " + address + " rpm " + layout + " 0 " + conversion + " " + count
         + " 0 8000\n/end AXIS_PTS\n";
}

// Writes attribute, input quantity, conversion, point count and the limits 0 100, indented as a
// block nested in a characteristic body. `lines` carry nested entries such as AXIS_PTS_REF or
// FIX_AXIS_PAR and must end with a newline.
QByteArray axisDescr(const QByteArray& attribute, const QByteArray& input, const QByteArray& conversion,
                     const QByteArray& count, const QByteArray& lines = QByteArray())
{
    return "  /begin AXIS_DESCR " + attribute + " " + input + " " + conversion + " " + count + " 0 100\n" + lines
         + "  /end AXIS_DESCR\n";
}

// The long identifier is always the name plus " description", which valueMapFields checks. The
// maximum difference is 0, the limits are 0 100, and `body` (FORMAT, BYTE_ORDER, AXIS_DESCR
// blocks) sits before the end keyword. The default conversion NO_COMPU_METHOD is never defined by
// any test text.
QByteArray characteristic(const QByteArray& name, const QByteArray& type, const QByteArray& address,
                          const QByteArray& layout, const QByteArray& conversion = "NO_COMPU_METHOD",
                          const QByteArray& body = QByteArray())
{
    return "/begin CHARACTERISTIC " + name + " \"" + name + " description\" " + type + " " + address + " " + layout
         + " 0 " + conversion + " 0 100\n" + body + "/end CHARACTERISTIC\n";
}

QByteArray modCommon(const QByteArray& order)
{
    // Only the BYTE_ORDER value varies; the block also always writes ALIGNMENT_BYTE 1.
    return "/begin MOD_COMMON \"\"\n  BYTE_ORDER " + order + "\n  ALIGNMENT_BYTE 1\n/end MOD_COMMON\n";
}

// The layout of a map with both axes in its own record.
const QByteArray kMapLayout = recordLayout("RL_MAP", "  NO_AXIS_PTS_X 1 UWORD\n  NO_AXIS_PTS_Y 2 UWORD\n"
                                                     "  AXIS_PTS_X 3 UWORD INDEX_INCR DIRECT\n"
                                                     "  AXIS_PTS_Y 4 UWORD INDEX_INCR DIRECT\n"
                                                     "  FNC_VALUES 5 UWORD COLUMN_DIR DIRECT\n");

// Linear search for the first map with exactly this name. The pointer points into r.maps, so it
// stays valid only while that Result lives and its list is left unchanged; callers check it with
// QVERIFY before using it.
const MapDefinition* findMap(const Result& r, const QString& name)
{
    for (const MapDefinition& m : r.maps) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable path gives an empty array, so a caller sees a size mismatch rather than an
    // error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// count bytes of an Intel HEX file from address (data and extended linear
// address records); 0xFF where the file holds none.
QByteArray intelHexBytes(const QString& path, quint32 address, int count)
{
    // Positions that no data record writes keep the value 0xFF.
    QByteArray out(count, '\xFF');
    quint32 base = 0;
    // Each line is handled on its own; lines without the ':' record mark, blank ones included, are
    // skipped.
    for (const QByteArray& rawLine : readAll(path).split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(':'))
            continue;
        // After ':' the hex text becomes bytes: byte 0 is the data length, bytes 1 and 2 the
        // big-endian 16-bit load offset, byte 3 the record type, then the data. A record shorter
        // than those 4 bytes plus its data plus one trailing byte is skipped.
        const QByteArray record = QByteArray::fromHex(line.mid(1));
        if (record.size() < 5 || record.size() < 5 + quint8(record.at(0)))
            continue;
        const int length = quint8(record.at(0));
        const quint32 offset = (quint8(record.at(1)) << 8) | quint8(record.at(2));
        const int type = quint8(record.at(3));
        // Type 4 with two data bytes sets the upper 16 bits for every later record; for example
        // data bytes 00 81 make the base 0x810000.
        if (type == 4 && length == 2)
            base = quint32((quint8(record.at(4)) << 8) | quint8(record.at(5))) << 16;
        // Only type 0 data records are copied; every other type is passed over after the base
        // update above.
        if (type != 0)
            continue;
        for (int i = 0; i < length; ++i) {
            // The index is computed in 64 bits so bytes that lie before `address` give a negative
            // index and are dropped instead of wrapping. For example base 0x810000, offset 0x0400
            // and i 3, with address 0x810400, land at index 3.
            const qint64 at = qint64(base) + offset + i - address;
            if (at >= 0 && at < count)
                out[int(at)] = record.at(4 + i);
        }
    }
    return out;
}

// The points of an axis as unsigned numbers.
QList<quint32> axisPoints(const QByteArray& image, int offset, int count, int elementSize, bool bigEndian)
{
    QList<quint32> points;
    for (int i = 0; i < count; ++i) {
        quint32 v = 0;
        for (int b = 0; b < elementSize; ++b) {
            const quint32 byte = quint8(image.at(offset + i * elementSize + b));
            // Big-endian puts the first byte highest, so bytes 12 34 read as 0x1234, while
            // little-endian reads them as 0x3412. Elements of up to 4 bytes fit the quint32.
            v |= byte << (8 * (bigEndian ? elementSize - 1 - b : b));
        }
        points.append(v);
    }
    return points;
}

} // namespace

// Every parse in a test goes through a new file in m_dir, so a later test never reads an earlier
// test's text; the folder and its files are removed when the test object is destroyed.
class TestA2LParser : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Counter for the file names f1.a2l, f2.a2l and so on; it is never reset, so every write gets
    // a fresh path.
    int m_files = 0;

    QString write(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.a2l").arg(++m_files));
        QFile f(path);
        // qFatal ends the whole run when a fixture cannot be written, because every check that
        // follows would test nothing.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write fixture");
        return path;
    }

    // Writes the text and parses it in one call. The boolean result reaches `ok` only when the
    // caller passes a pointer, and the Result is returned whether or not parsing succeeded, so
    // failure tests can inspect its error text and counters.
    Result parseBytes(const QByteArray& content, bool* ok = nullptr)
    {
        Result r;
        const bool parsed = A2LParser::parse(write(content), r);
        if (ok)
            *ok = parsed;
        return r;
    }

private slots:
    // Helpers
    void dataTypeSize_data();
    void dataTypeSize();
    void sizeAndTypeFromText_data();
    void sizeAndTypeFromText();
    void unsignedNumbers_data();
    void unsignedNumbers();
    void compuMethodLookup();
    void linearFormulas_data();
    void linearFormulas();

    // Reading and failures
    void unreadableFile();
    void resultIsReset();
    void notADescription_data();
    void notADescription();
    void oversizedFileRefusedUnread();
    void readFromPipe();

    // Rules of the passes
    void byteOrder_data();
    void byteOrder();
    void keywordCaseAndNameCase();
    void addressWindow_data();
    void addressWindow();
    void valueElementSize_data();
    void valueElementSize();
    void valueMapFields();
    void mapAxesInRecord();
    void mapAxesFromAxisPts();
    void curveAxisCases_data();
    void curveAxisCases();
    void rationalFunction_data();
    void rationalFunction();
    void laterBlockReplacesEarlier();
    void manyEntriesByName();

    // Faults mended
    void commentsBetweenFields();
    void lineEnds_data();
    void lineEnds();
    void quotesInsideStrings();
    void unclosedStrings_data();
    void unclosedStrings();
    void unclosedStringsReadOnce();
    void layoutKeywordsWholeWords();
    void axisPtsLayoutDecidesSizeAndStart();
    void axisNotStoredInRecordHasNoAddress();
    void axisReferencesPerDescription();
    void sharedAxisMapTakesLayoutOrder();
    void countsAndRangesBeyondInt_data();
    void countsAndRangesBeyondInt();
    void unterminatedBlocks();
    void utf8ByteOrderMark();
    void sharedAxisLayoutEntries_data();
    void sharedAxisLayoutEntries();
    void interleavedLayoutsLeftOut();
    void alignmentRules_data();
    void alignmentRules();

    // Concurrency
    void parallelParsesShareNothing();

    // Real files written by others
    void realFiles_data();
    void realFiles();
    void realBmwSpotChecks();
    void realBmwMapsLieInTheImage();
    void realBmwAxesRise();
    void realAsamDemoSpotChecks();
    void realBoschSpotChecks();
    void realFordSpotChecks();
};

// ---------------------------------------------------------------------------
// Helpers

void TestA2LParser::dataTypeSize_data()
{
    // The rows show exact keyword matching that ignores letter case, with 2 bytes for anything
    // unknown: a near miss such as UBYTES, an unlisted type and the empty text.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("size");
    QTest::newRow("UBYTE") << "UBYTE" << 1;
    QTest::newRow("sbyte lower case") << "sbyte" << 1;
    QTest::newRow("UWORD") << "UWORD" << 2;
    QTest::newRow("SWORD") << "SWORD" << 2;
    QTest::newRow("ULONG") << "ULONG" << 4;
    QTest::newRow("SLONG") << "SLONG" << 4;
    QTest::newRow("FLOAT32_IEEE") << "FLOAT32_IEEE" << 4;
    QTest::newRow("A_UINT64") << "A_UINT64" << 8;
    QTest::newRow("A_INT64") << "A_INT64" << 8;
    QTest::newRow("FLOAT64_IEEE") << "FLOAT64_IEEE" << 8;
    QTest::newRow("unknown") << "FLOAT16_IEEE" << 2;
    QTest::newRow("not exact") << "UBYTES" << 2;
    QTest::newRow("empty") << "" << 2;
}

void TestA2LParser::dataTypeSize()
{
    QFETCH(QString, keyword);
    QFETCH(int, size);
    QCOMPARE(A2LParser::a2lDataTypeSize(keyword), size);
}

void TestA2LParser::sizeAndTypeFromText_data()
{
    // Unlike the exact keyword lookup, these helpers search for a type word anywhere in a name
    // such as a layout name. The expected type codes are 0 for bytes, 1 for words and 3 for longs
    // and 32-bit floats. When a byte word and a long word both appear, the byte wins, and
    // FLOAT64_IEEE is not recognised in text, so it falls to the word default.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("type");
    QTest::newRow("ubyte") << "RL.FNC.UBYTE.ROW_DIR" << 1 << 0;
    QTest::newRow("sbyte lower case") << "rl_sbyte" << 1 << 0;
    QTest::newRow("ulong") << "SD_ULONG" << 4 << 3;
    QTest::newRow("slong") << "Kw_SLONG_x" << 4 << 3;
    QTest::newRow("float32") << "FD_FLOAT32_IEEE" << 4 << 3;
    QTest::newRow("byte wins over long") << "UBYTE_ULONG" << 1 << 0;
    QTest::newRow("word") << "SD_UWORD" << 2 << 1;
    QTest::newRow("float64") << "FLOAT64_IEEE" << 2 << 1;
    QTest::newRow("nothing known") << "KwUb" << 2 << 1;
}

void TestA2LParser::sizeAndTypeFromText()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(int, type);
    QCOMPARE(A2LParser::elementSizeFromText(text), size);
    QCOMPARE(A2LParser::dataTypeFromText(text), type);
}

void TestA2LParser::unsignedNumbers_data()
{
    // Accepted notations: hex with 0x or 0X and any number of leading zeros as long as the value
    // fits 32 bits, decimal up to 4294967295, and octal after a leading 0. Every rejected text
    // yields 0, including a bare prefix, a minus sign, a bad octal digit, a non-hex letter and a
    // run of 200 hex digits.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("hex") << "0x1B3E" << true << quint32(0x1B3E);
    QTest::newRow("hex upper prefix") << "0X80010000" << true << quint32(0x80010000u);
    QTest::newRow("hex many zeros") << "0x0000000000810000" << true << quint32(0x810000);
    QTest::newRow("hex largest") << "0xFFFFFFFF" << true << quint32(0xFFFFFFFFu);
    QTest::newRow("hex too wide") << "0x100000000" << false << quint32(0);
    QTest::newRow("decimal") << "4096" << true << quint32(4096);
    QTest::newRow("decimal largest") << "4294967295" << true << quint32(0xFFFFFFFFu);
    QTest::newRow("decimal too wide") << "4294967296" << false << quint32(0);
    QTest::newRow("octal") << "017" << true << quint32(15);
    QTest::newRow("octal bad digit") << "08" << false << quint32(0);
    QTest::newRow("zero") << "0" << true << quint32(0);
    QTest::newRow("trimmed") << "  0x10 \n" << true << quint32(16);
    QTest::newRow("prefix only") << "0x" << false << quint32(0);
    QTest::newRow("empty") << "" << false << quint32(0);
    QTest::newRow("negative") << "-1" << false << quint32(0);
    QTest::newRow("text") << "0x12G4" << false << quint32(0);
    QTest::newRow("very long") << "0x" + QString(200, QLatin1Char('F')) << false << quint32(0);
}

void TestA2LParser::unsignedNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint32, value);
    // Starting from the opposite of the expected flag proves that parseUnsigned writes the flag on
    // every path.
    bool parsedOk = !ok;
    QCOMPARE(A2LParser::parseUnsigned(text, &parsedOk), value);
    QCOMPARE(parsedOk, ok);
    // A null flag pointer must be accepted and must give the same value.
    QCOMPARE(A2LParser::parseUnsigned(text, nullptr), value);
}

void TestA2LParser::compuMethodLookup()
{
    // The table holds one RAT_FUNC entry with b = 4, c = 8 and f = 1, and one FORM entry with no
    // coefficients and an empty unit.
    QHash<QString, A2LParser::CompuMethod> table;
    A2LParser::CompuMethod linear;
    linear.conversionType = QStringLiteral("RAT_FUNC");
    linear.unit = QStringLiteral("bar");
    linear.b = 4;
    linear.c = 8;
    linear.f = 1;
    linear.hasCoeffs = true;
    table.insert(QStringLiteral("CM"), linear);
    A2LParser::CompuMethod form;
    form.conversionType = QStringLiteral("FORM");
    table.insert(QStringLiteral("EMPTY_UNIT"), form);

    // Seeded outputs make any unwanted write visible.
    QString unit = QStringLiteral("old");
    double factor = 3.0;
    double offset = 7.0;
    // An empty name, a name that differs only in letter case and an empty table are all misses,
    // and each miss leaves unit, factor and offset as they were.
    A2LParser::resolveCompuMethod(QString(), table, &unit, &factor, &offset);
    A2LParser::resolveCompuMethod(QStringLiteral("cm"), table, &unit, &factor, &offset);
    A2LParser::resolveCompuMethod(QStringLiteral("CM"), {}, &unit, &factor, &offset);
    QCOMPARE(unit, QStringLiteral("old"));
    QCOMPARE(factor, 3.0);
    QCOMPARE(offset, 7.0);

    // A hit on the RAT_FUNC entry gives factor f / b = 1 / 4 = 0.25 and offset -c / b = -8 / 4 =
    // -2.
    A2LParser::resolveCompuMethod(QStringLiteral("CM"), table, &unit, &factor, &offset);
    QCOMPARE(unit, QStringLiteral("bar"));
    QCOMPARE(factor, 0.25);
    QCOMPARE(offset, -2.0);

    // Found, but not a linear rational function: only the (empty) unit is copied.
    A2LParser::resolveCompuMethod(QStringLiteral("EMPTY_UNIT"), table, &unit, &factor, &offset);
    QCOMPARE(unit, QString());
    QCOMPARE(factor, 0.25);
    QCOMPARE(offset, -2.0);
}

void TestA2LParser::linearFormulas_data()
{
    // Accepted formulas reduce to factor * x + offset in one variable written x, X, x1 or X1,
    // however they are grouped; for example "100-(x/20)" expands to -0.05 * x + 100. Refused: the
    // variable in a divisor, products of the variable, functions, powers, another variable, a
    // constant or zero slope, division by zero, an overflowing number, and unbalanced or trailing
    // syntax. Twenty levels of parentheses are accepted while 200 levels are refused, and so are
    // 200 leading signs.
    QTest::addColumn<QString>("formula");
    QTest::addColumn<bool>("linear");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::newRow("variable of the standard") << "X1" << true << 1.0 << 0.0;
    QTest::newRow("lower-case x1") << "x1*4" << true << 4.0 << 0.0;
    QTest::newRow("division") << "x/10" << true << 0.1 << 0.0;
    QTest::newRow("offset after") << "(x/128)-48" << true << 0.0078125 << -48.0;
    QTest::newRow("offset before") << "100-(x/20)" << true << -0.05 << 100.0;
    QTest::newRow("spaces") << " x * 0.0636 " << true << 0.0636 << 0.0;
    QTest::newRow("unary minus") << "-x/10" << true << -0.1 << 0.0;
    QTest::newRow("negative in parentheses") << "x*(-40)" << true << -40.0 << 0.0;
    QTest::newRow("grouped divisor") << "x/(10*64)" << true << 1.0 / 640 << 0.0;
    QTest::newRow("exponent number") << "X*1.5e-3+2E1" << true << 0.0015 << 20.0;
    QTest::newRow("products of constants") << "x*3/10" << true << 0.3 << 0.0;
    QTest::newRow("variable twice") << "x+x-3" << true << 2.0 << -3.0;
    QTest::newRow("reciprocal") << "1/x" << false << 0.0 << 0.0;
    QTest::newRow("constant over variable") << "5.12/x" << false << 0.0 << 0.0;
    QTest::newRow("square") << "x*x" << false << 0.0 << 0.0;
    QTest::newRow("square plus line") << "x*x+x" << false << 0.0 << 0.0;
    QTest::newRow("function") << "exp(x)" << false << 0.0 << 0.0;
    QTest::newRow("power") << "x/2^14" << false << 0.0 << 0.0;
    QTest::newRow("other variable") << "X2*2" << false << 0.0 << 0.0;
    QTest::newRow("name starting with x") << "xyz" << false << 0.0 << 0.0;
    QTest::newRow("constant") << "5" << false << 0.0 << 0.0;
    QTest::newRow("zero slope") << "x-x+1" << false << 0.0 << 0.0;
    QTest::newRow("division by zero") << "x/0" << false << 0.0 << 0.0;
    QTest::newRow("division by zero at a point") << "x/(x-1000)" << false << 0.0 << 0.0;
    QTest::newRow("overflowing number") << "x*1e400" << false << 0.0 << 0.0;
    QTest::newRow("open parenthesis") << "(x/10" << false << 0.0 << 0.0;
    QTest::newRow("trailing operator") << "x/" << false << 0.0 << 0.0;
    QTest::newRow("empty") << "" << false << 0.0 << 0.0;
    QTest::newRow("deep nesting") << QString(200, u'(') + "x" + QString(200, u')') << false << 0.0 << 0.0;
    QTest::newRow("many signs") << QString(200, u'-') + "x" << false << 0.0 << 0.0;
    QTest::newRow("shallow nesting") << QString(20, u'(') + "x*2" + QString(20, u')') << true << 2.0 << 0.0;
}

void TestA2LParser::linearFormulas()
{
    QFETCH(QString, formula);
    QFETCH(bool, linear);
    QFETCH(double, factor);
    QFETCH(double, offset);
    // Both outputs start at 7, so a refusal can be shown to leave them untouched.
    double gotFactor = 7.0;
    double gotOffset = 7.0;
    QCOMPARE(A2LParser::linearFormula(formula, &gotFactor, &gotOffset), linear);
    if (!linear) {
        // Nothing is touched.
        QCOMPARE(gotFactor, 7.0);
        QCOMPARE(gotOffset, 7.0);
        return;
    }
    QCOMPARE(gotFactor, factor);
    // A zero offset is checked with a tolerance, because a QCOMPARE against exactly 0.0 would
    // reject a tiny rounding residue.
    if (offset == 0.0)
        QVERIFY(qAbs(gotOffset) < 1e-12);
    else
        QCOMPARE(gotOffset, offset);
}

// ---------------------------------------------------------------------------
// Reading and failures

void TestA2LParser::unreadableFile()
{
    Result r;
    // A missing path fails with the open-failure text and leaves no maps.
    QVERIFY(!A2LParser::parse(m_dir.filePath(QStringLiteral("missing.a2l")), r));
    QCOMPARE(r.error, QStringLiteral("Impossibile aprire il file A2L."));
    QVERIFY(r.maps.isEmpty());

    // A folder cannot be read as a file either.
    QVERIFY(!A2LParser::parse(m_dir.path(), r));
    QCOMPARE(r.error, QStringLiteral("Impossibile aprire il file A2L."));
}

void TestA2LParser::resultIsReset()
{
    Result r;
    // The Result is pre-filled with a stale error and a default map to prove that parse clears
    // both before it fills the Result.
    r.error = QStringLiteral("stale");
    r.maps.append(MapDefinition());
    QVERIFY(A2LParser::parse(write(characteristic("K", "VALUE", "0x10", "RL")), r));
    QCOMPARE(r.maps.size(), 1);
    QVERIFY(r.error.isEmpty());

    // A failed parse into the same Result must also drop the map of the earlier success and set
    // the no-compatible-characteristic error.
    QVERIFY(!A2LParser::parse(write("nothing here"), r));
    QVERIFY(r.maps.isEmpty());
    QCOMPARE(r.error, QStringLiteral("Nessuna CHARACTERISTIC compatibile trovata."));
}

void TestA2LParser::notADescription_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray binary;
    // A 70000-byte binary input built from a fixed arithmetic pattern.
    for (int i = 0; i < 70000; ++i)
        binary.append(char((i * 7919) & 0xFF));
    // Each row must fail with the same no-compatible-characteristic error: no bytes, binary or
    // plain text, only other block kinds, kinds such as VAL_BLK and ASCII, an address written in
    // decimal, addresses that all lie outside the accepted window, and a block whose end never
    // comes.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << binary;
    QTest::newRow("plain text") << QByteArray("Questo non è un file A2L.\n");
    QTest::newRow("only other blocks") << QByteArray("/begin MEASUREMENT m \"\" UWORD CM 0 0 0 100\n/end MEASUREMENT\n");
    QTest::newRow("unusable kinds") << characteristic("VB", "VAL_BLK", "0x10", "RL")
                                           + characteristic("TXT", "ASCII", "0x20", "RL");
    QTest::newRow("decimal address") << characteristic("K", "VALUE", "4096", "RL");
    QTest::newRow("all outside the window")
        << characteristic("A", "VALUE", "0x81000000", "RL") + characteristic("B", "MAP", "0xA0000000", "RL");
    QTest::newRow("header only") << QByteArray("/begin CHARACTERISTIC K \"\" VALUE 0x10 RL 0 CM 0 1\n");
}

void TestA2LParser::notADescription()
{
    QFETCH(QByteArray, content);
    // ok starts true, so the QVERIFY shows that parse really reported failure.
    bool ok = true;
    const Result r = parseBytes(content, &ok);
    QVERIFY(!ok);
    QVERIFY(r.maps.isEmpty());
    QCOMPARE(r.error, QStringLiteral("Nessuna CHARACTERISTIC compatibile trovata."));
}

void TestA2LParser::oversizedFileRefusedUnread()
{
    // A sparse file larger than any description: refused by its size before
    // anything is read or allocated.
    const QString path = m_dir.filePath(QStringLiteral("huge.a2l"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(characteristic("K", "VALUE", "0x10", "RL"));
    // The file holds a valid characteristic and is then grown to 1 GiB plus one byte. Where resize
    // fails the test is skipped; otherwise parse must refuse the file with the open-failure text,
    // which places the size limit at or below 1 GiB.
    if (!f.resize((qint64(1) << 30) + 1))
        QSKIP("cannot create a large sparse file here");
    f.close();
    Result r;
    QVERIFY(!A2LParser::parse(path, r));
    QCOMPARE(r.error, QStringLiteral("Impossibile aprire il file A2L."));
    QVERIFY(r.maps.isEmpty());
}

void TestA2LParser::readFromPipe()
{
#ifdef Q_OS_UNIX
    // A pipe reports no size: the reader takes its bytes as they come, in a
    // buffer that grows well past its first pieces. Maps before and after a
    // long comment.
    QByteArray file = kMapLayout + compuMethod("CM", "RAT_FUNC", "bar", "COEFFS 0 2 0 0 0 1\n");
    // Two hundred maps at 0x1000 plus 64 bytes per index, with a 3 MiB block comment placed before
    // the 101st, so the reader must carry one comment across many pieces of the pipe.
    for (int i = 0; i < 200; ++i) {
        if (i == 100)
            file += "/*" + QByteArray(3 * 1024 * 1024, 'c') + "*/\n";
        file += characteristic("K" + QByteArray::number(i), "MAP", "0x" + QByteArray::number(0x1000 + i * 64, 16),
                               "RL_MAP", "CM", axisDescr("STD_AXIS", "n", "CM", "4") + axisDescr("STD_AXIS", "m", "CM", "3"));
    }
    // The same text parsed from a regular file is the reference the pipe result must match.
    Result reference;
    QVERIFY(A2LParser::parse(write(file), reference));
    QCOMPARE(reference.maps.size(), 200);

    const QString pipe = m_dir.filePath(QStringLiteral("pipe.a2l"));
    // mkfifo creates a named pipe that only the owner may read and write; the test demands that
    // this succeeds.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The parse runs on a pool thread because opening a FIFO for reading blocks until a writer
    // opens it, and the writer's open below blocks until a reader exists; doing both on one thread
    // would hang.
    QFuture<Result> job = QtConcurrent::run(QThreadPool::globalInstance(), [pipe] {
        Result r;
        A2LParser::parse(pipe, r);
        return r;
    });
    {
        QFile writer(pipe);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QCOMPARE(writer.write(file), file.size());
    }
    const Result r = job.result();
    QVERIFY(r.error.isEmpty());
    QCOMPARE(r.maps.size(), reference.maps.size());
    // Comparing toJson of each map checks every field at once.
    for (int i = 0; i < r.maps.size(); ++i)
        QCOMPARE(r.maps.at(i).toJson(), reference.maps.at(i).toJson());
#else
    QSKIP("no named pipes here");
#endif
}

// ---------------------------------------------------------------------------
// Rules of the passes

void TestA2LParser::byteOrder_data()
{
    // Rows pin down where the byte order comes from. Only a BYTE_ORDER inside MOD_COMMON counts;
    // MSB_FIRST and BIG_ENDIAN in any letter case mean big-endian, every other value and no
    // statement mean little-endian, and a later MOD_COMMON that states the order wins over an
    // earlier one that does not.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("little");
    QTest::newRow("no MOD_COMMON") << QByteArray() << true;
    QTest::newRow("MSB_LAST") << modCommon("MSB_LAST") << true;
    QTest::newRow("MSB_FIRST") << modCommon("MSB_FIRST") << false;
    QTest::newRow("msb_first lower case") << modCommon("msb_first") << false;
    QTest::newRow("BIG_ENDIAN") << modCommon("BIG_ENDIAN") << false;
    QTest::newRow("LITTLE_ENDIAN") << modCommon("LITTLE_ENDIAN") << true;
    QTest::newRow("other value") << modCommon("MSB_FIRST_MSW_LAST") << true;
    QTest::newRow("MOD_COMMON without BYTE_ORDER")
        << QByteArray("/begin MOD_COMMON \"\" ALIGNMENT_BYTE 1 /end MOD_COMMON\n") << true;
    QTest::newRow("second MOD_COMMON states it")
        << QByteArray("/begin MOD_COMMON \"\" /end MOD_COMMON\n") + modCommon("MSB_FIRST") << false;
    QTest::newRow("BYTE_ORDER outside MOD_COMMON")
        << QByteArray("/begin MOD_COMMON \"\" /end MOD_COMMON\n/begin X BYTE_ORDER MSB_FIRST /end X\n") << true;
}

void TestA2LParser::byteOrder()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, little);
    // RL_W and RL_AX_UWORD are never defined, so their sizes come from their names (words), while
    // RL_B and RL_L give byte and long values. W's own BYTE_ORDER MSB_FIRST must not override the
    // module order, and AX is an axis object rather than a map, so four maps result, in file order
    // W, B, L, C.
    const QByteArray file = header + recordLayout("RL_B", "FNC_VALUES 1 UBYTE ROW_DIR DIRECT\n")
                          + recordLayout("RL_L", "FNC_VALUES 1 ULONG ROW_DIR DIRECT\n")
                          + characteristic("W", "VALUE", "0x10", "RL_W", "NO_COMPU_METHOD", "BYTE_ORDER MSB_FIRST\n")
                          + characteristic("B", "VALUE", "0x20", "RL_B")
                          + characteristic("L", "VALUE", "0x30", "RL_L")
                          + axisPts("AX", "0x100", "RL_AX_UWORD", "CM", "4")
                          + characteristic("C", "CURVE", "0x40", "RL_W", "CM",
                                           axisDescr("COM_AXIS", "n", "CM", "4", "AXIS_PTS_REF AX\n"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 4);
    for (const MapDefinition& m : r.maps) {
        QCOMPARE(m.littleEndian, little);
        QCOMPARE(m.xLittleEndian, little);
        QCOMPARE(m.yLittleEndian, little);
    }
    // Words get code 1 when little-endian and 2 when big-endian; bytes get 0 and longs 3 in either
    // order.
    const int word = little ? 1 : 2;
    QCOMPARE(r.maps.at(0).dataType, word);
    QCOMPARE(r.maps.at(1).dataType, 0);
    QCOMPARE(r.maps.at(2).dataType, 3);
    QCOMPARE(r.maps.at(3).dataType, word);
    QCOMPARE(r.maps.at(3).xDataType, word);
    QCOMPARE(r.maps.at(3).yDataType, word); // element size 2 although there is no Y axis
}

void TestA2LParser::keywordCaseAndNameCase()
{
    // Block keywords, the type, the attribute and COEFFS are written in mixed case and are still
    // read, and the CURVE type comes back upper-case. COEFFS 0 10 0 0 0 1 give factor 1 / 10 =
    // 0.1, and the curve's count of 6 comes from its description.
    const QByteArray file =
        "/Begin Compu_Method CM \"\" rat_func \"%4.1\" \"km/h\"\n  coeffs 0 10 0 0 0 1\n/END compu_method\n"
        "/BEGIN characteristic Lower \"desc\" curve 0x100 RL_W 0 CM 0 100\n"
        "  /Begin Axis_Descr std_axis n cm 6 0 100 /End Axis_Descr\n/END CHARACTERISTIC\n"
        "/begin CHARACTERISTIC Other \"desc\" VALUE 0x200 RL_W 0 cm 0 100 /end CHARACTERISTIC\n";
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 2);
    const MapDefinition& curve = r.maps.at(0);
    QCOMPARE(curve.characteristicType, QStringLiteral("CURVE"));
    QCOMPARE(curve.columns, 6);
    QCOMPARE(curve.unit, QStringLiteral("km/h"));
    QCOMPARE(curve.factor, 0.1);
    // Table names are case-sensitive: "cm" is not "CM".
    QCOMPARE(r.maps.at(1).compuMethod, QStringLiteral("cm"));
    QCOMPARE(r.maps.at(1).unit, QString());
    QCOMPARE(r.maps.at(1).factor, 1.0);
}

void TestA2LParser::addressWindow_data()
{
    // Addresses from 0x80000000 to 0x80FFFFFF lose 0x80000000 (0x80010000 gives 0x10000),
    // addresses below 0x80000000 are used as they are, and anything from 0x81000000 up or wider
    // than 32 bits is dropped. A range must also end at or below INT_MAX: one byte at 0x7FFFFFFF
    // fits, a word does not.
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<int>("offset"); // -1: no map
    QTest::newRow("window start") << QByteArray("0x80000000") << QByteArray("RL_W") << 0;
    QTest::newRow("in window") << QByteArray("0x80010000") << QByteArray("RL_W") << 0x10000;
    QTest::newRow("window end") << QByteArray("0x80FFFFFF") << QByteArray("RL_UBYTE") << 0xFFFFFF;
    QTest::newRow("plain offset") << QByteArray("0x00010000") << QByteArray("RL_W") << 0x10000;
    QTest::newRow("above window") << QByteArray("0x81000000") << QByteArray("RL_W") << -1;
    QTest::newRow("far above") << QByteArray("0xA0000000") << QByteArray("RL_W") << -1;
    QTest::newRow("wider than 32 bits") << QByteArray("0x100010000") << QByteArray("RL_W") << -1;
    QTest::newRow("last byte below 2 GiB") << QByteArray("0x7FFFFFFF") << QByteArray("RL_UBYTE") << INT_MAX;
    // Two bytes from 0x7FFFFFFF would end beyond what an int offset reaches.
    QTest::newRow("word crossing 2 GiB") << QByteArray("0x7FFFFFFF") << QByteArray("RL_W") << -1;
}

void TestA2LParser::addressWindow()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, layout);
    QFETCH(int, offset);
    // REF always yields a map, so the parse succeeds even when K is dropped, and the map count
    // tells whether K was kept.
    const Result r = parseBytes(characteristic("K", "VALUE", address, layout) + characteristic("REF", "VALUE", "0x4", "RL"));
    QCOMPARE(r.maps.size(), offset < 0 ? 1 : 2);
    if (offset >= 0)
        QCOMPARE(r.maps.at(0).mapOffset, offset);
}

void TestA2LParser::valueElementSize_data()
{
    // Without a RECORD_LAYOUT block, size and type come from the layout name. With one, its
    // FNC_VALUES type decides even when the name says otherwise, and a layout without FNC_VALUES
    // falls back to the name. An 8-byte float gets size 8 with type code 1.
    QTest::addColumn<QByteArray>("layouts");
    QTest::addColumn<QByteArray>("layoutName");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("type");
    QTest::newRow("name UBYTE, layout unknown") << QByteArray() << QByteArray("RL.FNC.UBYTE.ROW_DIR") << 1 << 0;
    QTest::newRow("name SLONG, layout unknown") << QByteArray() << QByteArray("MY_SLONG") << 4 << 3;
    QTest::newRow("name says nothing") << QByteArray() << QByteArray("KwUb") << 2 << 1;
    // A known layout's FNC_VALUES entry says what the values are.
    QTest::newRow("layout UBYTE") << recordLayout("KwUb", "FNC_VALUES 1 UBYTE COLUMN_DIR DIRECT\n")
                                  << QByteArray("KwUb") << 1 << 0;
    QTest::newRow("layout ULONG") << recordLayout("VALUE_X", "FNC_VALUES 0 ULONG ROW_DIR DIRECT\n")
                                  << QByteArray("VALUE_X") << 4 << 3;
    QTest::newRow("layout FLOAT64") << recordLayout("RL_D", "FNC_VALUES 1 FLOAT64_IEEE ROW_DIR DIRECT\n")
                                    << QByteArray("RL_D") << 8 << 1;
    QTest::newRow("layout contradicts name") << recordLayout("RL.UBYTE", "FNC_VALUES 1 UWORD ROW_DIR DIRECT\n")
                                             << QByteArray("RL.UBYTE") << 2 << 1;
    QTest::newRow("layout without FNC_VALUES") << recordLayout("RL_UBYTE_EMPTY", "")
                                               << QByteArray("RL_UBYTE_EMPTY") << 1 << 0;
}

void TestA2LParser::valueElementSize()
{
    QFETCH(QByteArray, layouts);
    QFETCH(QByteArray, layoutName);
    QFETCH(int, size);
    QFETCH(int, type);
    const Result r = parseBytes(layouts + characteristic("V", "VALUE", "0x10", layoutName));
    QCOMPARE(r.maps.size(), 1);
    QCOMPARE(r.maps.at(0).zElementSize, size);
    QCOMPARE(r.maps.at(0).dataType, type);
}

void TestA2LParser::valueMapFields()
{
    // COEFFS 0 1 50 0 0 5 give factor 5 / 1 = 5 and offset -50 / 1 = -50, and the address
    // 0x8001234A lies in the window and becomes 0x1234A.
    const QByteArray file = compuMethod("CM_T", "RAT_FUNC", "Grad C", "COEFFS 0 1 50 0 0 5\n")
                          + characteristic("TMOT", "VALUE", "0x8001234A", "RL_UWORD", "CM_T",
                                           "  FORMAT \"%5.1\"\n  EXTENDED_LIMITS 0 1000\n");
    bool ok = false;
    const Result r = parseBytes(file, &ok);
    QVERIFY(ok);
    QVERIFY(r.error.isEmpty());
    QCOMPARE(r.maps.size(), 1);
    // The remaining checks pin the defaults of a VALUE: one row and one column, -1 for both axis
    // offsets and the header, 2-byte sizes for all three parts, source codes 1, factors 1 for the
    // absent axes, row order, no axis text or comment, and 0 decimals even though the block has a
    // FORMAT entry.
    const MapDefinition& m = r.maps.at(0);
    QCOMPARE(m.importSource, 1);
    QCOMPARE(m.name, QStringLiteral("TMOT"));
    QCOMPARE(m.description, QStringLiteral("TMOT description"));
    QCOMPARE(m.characteristicType, QStringLiteral("VALUE"));
    QCOMPARE(m.recordLayout, QStringLiteral("RL_UWORD"));
    QCOMPARE(m.compuMethod, QStringLiteral("CM_T"));
    QCOMPARE(m.mapOffset, 0x1234A);
    QCOMPARE(m.rows, 1);
    QCOMPARE(m.columns, 1);
    QCOMPARE(m.xAxisOffset, -1);
    QCOMPARE(m.yAxisOffset, -1);
    QCOMPARE(m.headerOffset, -1);
    QCOMPARE(m.zElementSize, 2);
    QCOMPARE(m.xElementSize, 2);
    QCOMPARE(m.yElementSize, 2);
    QCOMPARE(m.dataType, 1);
    QCOMPARE(m.xAxisSource, 1);
    QCOMPARE(m.yAxisSource, 1);
    QCOMPARE(m.unit, QStringLiteral("Grad C"));
    QCOMPARE(m.factor, 5.0);
    QCOMPARE(m.offset, -50.0);
    QCOMPARE(m.xFactor, 1.0);
    QCOMPARE(m.yFactor, 1.0);
    QVERIFY(!m.zColumnMajor);
    QVERIFY(m.xAxis.isEmpty());
    QVERIFY(m.comment.isEmpty());
    QCOMPARE(m.decimals, 0);
}

void TestA2LParser::mapAxesInRecord()
{
    // CM_N (b 1, f 40) scales X by 40; CM_L (b 4, c 8, f 1) gives Y factor 0.25 and offset -2. The
    // values use NO_COMPU_METHOD, so the map itself gets no unit.
    const QByteArray file = compuMethod("CM_N", "RAT_FUNC", "rpm", "COEFFS 0 1 0 0 0 40\n")
                          + compuMethod("CM_L", "RAT_FUNC", "%", "COEFFS 0 4 8 0 0 1\n") + kMapLayout
                          + characteristic("KF", "MAP", "0x1000", "RL_MAP", "NO_COMPU_METHOD",
                                           axisDescr("STD_AXIS", "nmot", "CM_N", "8")
                                               + axisDescr("STD_AXIS", "rl", "CM_L", "6"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    const MapDefinition& m = r.maps.at(0);
    // kMapLayout at 0x1000: two count words fill 0x1000 to 0x1003, eight X words start at +4, six
    // Y words at +4 + 16 = +20, and the values at +20 + 12 = +32. The values are in column order
    // because FNC_VALUES says COLUMN_DIR.
    QCOMPARE(m.headerOffset, 0x1000);
    QCOMPARE(m.xAxisOffset, 0x1000 + 4);
    QCOMPARE(m.yAxisOffset, 0x1000 + 20);
    QCOMPARE(m.mapOffset, 0x1000 + 32);
    QCOMPARE(m.columns, 8);
    QCOMPARE(m.rows, 6);
    QVERIFY(m.zColumnMajor);
    QCOMPARE(m.xElementSize, 2);
    QCOMPARE(m.yElementSize, 2);
    QCOMPARE(m.zElementSize, 2);
    QCOMPARE(m.xAxisName, QStringLiteral("nmot"));
    QCOMPARE(m.yAxisName, QStringLiteral("rl"));
    QCOMPARE(m.xCompuMethod, QStringLiteral("CM_N"));
    QCOMPARE(m.xUnit, QStringLiteral("rpm"));
    QCOMPARE(m.xFactor, 40.0);
    QCOMPARE(m.xOffsetFactor, 0.0);
    QCOMPARE(m.yUnit, QStringLiteral("%"));
    QCOMPARE(m.yFactor, 0.25);
    QCOMPARE(m.yOffsetFactor, -2.0);
    QCOMPARE(m.unit, QString());
}

void TestA2LParser::mapAxesFromAxisPts()
{
    // Both axes are separate AXIS_PTS objects. Their addresses, counts and conversions come from
    // those objects (CM_N, CM_NONE) rather than from the CM_X named in the descriptions, and the
    // values lie at the characteristic's own address with no header. AX_L's 0x80002100 lies in the
    // window and becomes 0x2100; element sizes 2 and 1 come from the undefined layout names.
    const QByteArray file = compuMethod("CM_N", "RAT_FUNC", "rpm", "COEFFS 0 1 0 0 0 40\n") + kMapLayout
                          + axisPts("AX_N", "0x2000", "RL_AX_UWORD", "CM_N", "8")
                          + axisPts("AX_L", "0x80002100", "RL_AX_UBYTE", "CM_NONE", "6")
                          + characteristic("KF", "MAP", "0x1000", "RL_MAP", "NO_COMPU_METHOD",
                                           axisDescr("COM_AXIS", "nmot", "CM_X", "8", "    AXIS_PTS_REF AX_N\n")
                                               + axisDescr("COM_AXIS", "rl", "CM_X", "6", "    AXIS_PTS_REF AX_L\n"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    const MapDefinition& m = r.maps.at(0);
    QCOMPARE(m.mapOffset, 0x1000);
    QCOMPARE(m.headerOffset, -1);
    QCOMPARE(m.columns, 8);
    QCOMPARE(m.rows, 6);
    QCOMPARE(m.xAxisOffset, 0x2000);
    QCOMPARE(m.yAxisOffset, 0x2100);
    QCOMPARE(m.xElementSize, 2);
    QCOMPARE(m.yElementSize, 1);
    QCOMPARE(m.xDataType, 1);
    QCOMPARE(m.yDataType, 0); // a byte axis has the 8-bit code
    QCOMPARE(m.xAxisName, QStringLiteral("AX_N"));
    QCOMPARE(m.yAxisName, QStringLiteral("AX_L"));
    QCOMPARE(m.xCompuMethod, QStringLiteral("CM_N"));
    QCOMPARE(m.xUnit, QStringLiteral("rpm"));
    QCOMPARE(m.xFactor, 40.0);
    QCOMPARE(m.yCompuMethod, QStringLiteral("CM_NONE"));
    // CM_NONE is named but never defined, so the Y axis keeps an empty unit and factor 1.
    QCOMPARE(m.yUnit, QString());
    QCOMPARE(m.yFactor, 1.0);
    // The values follow the layout's FNC_VALUES entry (COLUMN_DIR).
    QVERIFY(m.zColumnMajor);
}

void TestA2LParser::curveAxisCases_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("xAxisOffset");
    QTest::addColumn<int>("xElementSize");
    QTest::addColumn<int>("mapOffset");
    QTest::addColumn<int>("headerOffset");

    const QByteArray curveLayout =
        recordLayout("RL_CURVE", "NO_AXIS_PTS_X 1 UBYTE\nAXIS_PTS_X 2 UBYTE INDEX_INCR DIRECT\n"
                                 "FNC_VALUES 3 UWORD ROW_DIR DIRECT\n");
    // 1 count byte and 8 axis bytes; the words start on the next even address.
    QTest::newRow("axis in the record")
        << curveLayout + characteristic("C", "CURVE", "0x300", "RL_CURVE", "CM", axisDescr("STD_AXIS", "n", "CM", "8"))
        << 8 << 0x301 << 1 << 0x30A << 0x300;
    // With a shared axis, the object's count of 10 wins over the description's 8, and the values
    // start at the characteristic's address with no header.
    QTest::newRow("shared axis")
        << axisPts("AX", "0x500", "RL_AX_UWORD", "CM", "10")
               + characteristic("C", "CURVE", "0x300", "RL_W", "CM",
                                axisDescr("COM_AXIS", "n", "CM", "8", "AXIS_PTS_REF AX\n"))
        << 10 << 0x500 << 2 << 0x300 << -1;
    // A reference to an object that does not exist leaves the axis without an address; the count 7
    // comes from the description and the element size falls back to 2.
    QTest::newRow("missing shared axis")
        << characteristic("C", "CURVE", "0x300", "RL_W", "CM", axisDescr("COM_AXIS", "n", "CM", "7", "AXIS_PTS_REF NOPE\n"))
        << 7 << -1 << 2 << 0x300 << -1;
    // RL_W is not defined, so the in-record axis gets no address, the values stay at the address,
    // and the count 12 comes from the description.
    QTest::newRow("layout unknown")
        << characteristic("C", "CURVE", "0x300", "RL_W", "CM", axisDescr("STD_AXIS", "n", "CM", "12"))
        << 12 << -1 << 2 << 0x300 << -1;
    // Without any AXIS_DESCR the curve still comes back with one column.
    QTest::newRow("no axis description")
        << characteristic("C", "CURVE", "0x300", "RL_W") << 1 << -1 << 2 << 0x300 << -1;
}

void TestA2LParser::curveAxisCases()
{
    QFETCH(QByteArray, file);
    QFETCH(int, columns);
    QFETCH(int, xAxisOffset);
    QFETCH(int, xElementSize);
    QFETCH(int, mapOffset);
    QFETCH(int, headerOffset);
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    const MapDefinition& m = r.maps.at(0);
    QCOMPARE(m.characteristicType, QStringLiteral("CURVE"));
    // Every case has one row and no Y axis.
    QCOMPARE(m.rows, 1);
    QCOMPARE(m.columns, columns);
    QCOMPARE(m.xAxisOffset, xAxisOffset);
    QCOMPARE(m.xElementSize, xElementSize);
    QCOMPARE(m.mapOffset, mapOffset);
    QCOMPARE(m.headerOffset, headerOffset);
    QCOMPARE(m.yAxisOffset, -1);
}

void TestA2LParser::rationalFunction_data()
{
    // Each row's conversion scales both the values and the shared axis. The expected numbers
    // follow factor f / b and offset -c / b, taken only when a, d and e are 0 and b is not. Other
    // types, LINEAR with COEFFS_LINEAR, and a quotient that overflows (1e300 / 1e-300) leave
    // factor 1 and offset 0. An unreadable coefficient such as 1e counts as 0, so f = 0 gives
    // factor 0.
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::newRow("factor 2") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 0 1 0 0 0 2\n") << 2.0 << 0.0;
    QTest::newRow("factor and offset") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 0 4 8 0 0 1\n") << 0.25 << -2.0;
    QTest::newRow("exponents") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 0.0 1.0E+1 -5e1 0 0 1\n") << 0.1 << 5.0;
    QTest::newRow("a not 0") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 1 1 0 0 0 2\n") << 1.0 << 0.0;
    QTest::newRow("d not 0") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 0 1 0 1 0 2\n") << 1.0 << 0.0;
    QTest::newRow("e not 0") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 0 1 0 0 1 2\n") << 1.0 << 0.0;
    QTest::newRow("b is 0") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 0 0 1 0 0 2\n") << 1.0 << 0.0;
    QTest::newRow("no COEFFS") << QByteArray("RAT_FUNC") << QByteArray() << 1.0 << 0.0;
    QTest::newRow("other type") << QByteArray("TAB_INTP") << QByteArray("COEFFS 0 1 0 0 0 2\n") << 1.0 << 0.0;
    QTest::newRow("LINEAR is not read") << QByteArray("LINEAR") << QByteArray("COEFFS_LINEAR 2 0\n") << 1.0 << 0.0;
    QTest::newRow("type case") << QByteArray("rat_func") << QByteArray("coeffs 0 1 0 0 0 2\n") << 2.0 << 0.0;
    QTest::newRow("not a number is 0") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 0 1 0 0 0 1e\n") << 0.0 << 0.0;
    // A quotient that overflows is not taken.
    QTest::newRow("overflow") << QByteArray("RAT_FUNC") << QByteArray("COEFFS 0 1e-300 0 0 0 1e300\n") << 1.0 << 0.0;
    // FORM: a formula linear in its variable gives factor and offset.
    QTest::newRow("FORM x/10") << QByteArray("FORM") << QByteArray("FORMULA \"x/10\"\n") << 0.1 << 0.0;
    // FORMULA may also be a nested block whose first string is the formula; "X1*2+3" gives factor
    // 2 and offset 3.
    QTest::newRow("FORM block of the standard")
        << QByteArray("FORM") << QByteArray("/begin FORMULA \"X1*2+3\" FORMULA_INV \"(X1-3)/2\" /end FORMULA\n")
        << 2.0 << 3.0;
    QTest::newRow("FORM offset first") << QByteArray("FORM") << QByteArray("FORMULA \"100-(x/20)\"\n") << -0.05
                                       << 100.0;
    QTest::newRow("FORM parentheses") << QByteArray("FORM") << QByteArray("FORMULA \"(x/128)-48\"\n") << 0.0078125
                                      << -48.0;
    QTest::newRow("FORM upper-case X") << QByteArray("FORM") << QByteArray("FORMULA \"X*0.89\"\n") << 0.89 << 0.0;
    QTest::newRow("FORM keyword case") << QByteArray("form") << QByteArray("formula \"x*2\"\n") << 2.0 << 0.0;
    // Formulas that are not linear, such as 5.12/x, exp(X1) or a TXTEQ text table, leave factor 1
    // and offset 0.
    QTest::newRow("FORM not linear") << QByteArray("FORM") << QByteArray("FORMULA \"5.12/x\"\n") << 1.0 << 0.0;
    QTest::newRow("FORM function") << QByteArray("FORM") << QByteArray("FORMULA \"exp(X1)\"\n") << 1.0 << 0.0;
    QTest::newRow("FORM text table") << QByteArray("FORM") << QByteArray("FORMULA \"TXTEQ(x::0 1 aus)\"\n") << 1.0
                                     << 0.0;
    QTest::newRow("FORM without formula") << QByteArray("FORM") << QByteArray() << 1.0 << 0.0;
}

void TestA2LParser::rationalFunction()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, lines);
    QFETCH(double, factor);
    QFETCH(double, offset);
    // RL_AX is undefined and has no type word, and the AXIS_PTS object uses the same CM as the
    // curve, so the axis numbers must match the value numbers.
    const QByteArray file = compuMethod("CM", type, "kPa", lines)
                          + axisPts("AX", "0x500", "RL_AX", "CM", "4")
                          + characteristic("K", "CURVE", "0x10", "RL_W", "CM",
                                           axisDescr("COM_AXIS", "p", "CM", "4", "AXIS_PTS_REF AX\n"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    const MapDefinition& m = r.maps.at(0);
    // The unit kPa is copied in every row, even where the factor is not taken.
    QCOMPARE(m.unit, QStringLiteral("kPa"));
    QCOMPARE(m.factor, factor);
    QCOMPARE(m.offset, offset);
    QCOMPARE(m.xUnit, QStringLiteral("kPa"));
    QCOMPARE(m.xFactor, factor);
    QCOMPARE(m.xOffsetFactor, offset);
}

void TestA2LParser::laterBlockReplacesEarlier()
{
    // CM, RL and AX are each defined twice, and the later definition replaces the earlier one: the
    // map takes unit new with factor 3, 4-byte ULONG values, and the axis at 0x600 with 5 points.
    const QByteArray file = compuMethod("CM", "RAT_FUNC", "old", "COEFFS 0 1 0 0 0 2\n")
                          + compuMethod("CM", "RAT_FUNC", "new", "COEFFS 0 1 0 0 0 3\n")
                          + recordLayout("RL", "FNC_VALUES 1 UBYTE ROW_DIR DIRECT\n")
                          + recordLayout("RL", "FNC_VALUES 1 ULONG ROW_DIR DIRECT\n")
                          + axisPts("AX", "0x500", "RL_AX", "CM", "4") + axisPts("AX", "0x600", "RL_AX", "CM", "5")
                          + characteristic("K", "CURVE", "0x10", "RL", "CM",
                                           axisDescr("COM_AXIS", "p", "CM", "4", "AXIS_PTS_REF AX\n"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    const MapDefinition& m = r.maps.at(0);
    QCOMPARE(m.unit, QStringLiteral("new"));
    QCOMPARE(m.factor, 3.0);
    QCOMPARE(m.zElementSize, 4);
    QCOMPARE(m.xAxisOffset, 0x600);
    QCOMPARE(m.columns, 5);
}

void TestA2LParser::manyEntriesByName()
{
    // Thousands of conversions and shared axes, half defined before the maps
    // that name them and half after; every fifth conversion defined again
    // later with another factor, which replaces it; one reference to nothing.
    const int count = 3000;
    // Conversion CM_i has unit ui and factor i + 1, through b 1 and f i + 1.
    const auto method = [](int i, int factor) {
        return compuMethod("CM_" + QByteArray::number(i), "RAT_FUNC", "u" + QByteArray::number(i),
                           "COEFFS 0 1 0 0 0 " + QByteArray::number(factor) + "\n");
    };
    // Axis AX_i lies at 0x100000 + 16 i with 2 + i % 9 points; for i = 7 that is 0x100070 with 9
    // points.
    const auto axis = [](int i) {
        return axisPts("AX_" + QByteArray::number(i), "0x" + QByteArray::number(0x100000 + i * 16, 16), "RL_AX_UBYTE",
                       "CM_" + QByteArray::number(i), QByteArray::number(2 + i % 9));
    };
    QByteArray before;
    QByteArray maps;
    QByteArray after;
    for (int i = 0; i < count; ++i) {
        // Even indices are defined before the maps and odd ones after. The negated redefinition of
        // every fifth index always goes to `after`, behind its first definition in both cases, so
        // the last definition wins.
        QByteArray& definitions = i % 2 == 0 ? before : after;
        definitions += method(i, i + 1) + axis(i);
        if (i % 5 == 0)
            after += method(i, -(i + 1));
        maps += characteristic("K" + QByteArray::number(i), "CURVE", "0x" + QByteArray::number(0x1000 + i * 64, 16),
                               "RL_W", "CM_" + QByteArray::number(i),
                               axisDescr("COM_AXIS", "n", "CM_" + QByteArray::number(i), "8",
                                         "AXIS_PTS_REF AX_" + QByteArray::number(i) + "\n"));
    }
    // LOST names AX_NONE, which never exists: it keeps the description's 6 points and no axis
    // address, while CM_1 (factor 2) still scales it.
    maps += characteristic("LOST", "CURVE", "0x10", "RL_W", "CM_1",
                           axisDescr("COM_AXIS", "n", "CM_1", "6", "AXIS_PTS_REF AX_NONE\n"));
    // The layout RL_W sits between the definitions and the maps, so word values are known for
    // every map.
    const Result r = parseBytes(before + recordLayout("RL_W", "FNC_VALUES 1 UWORD ROW_DIR DIRECT\n") + maps + after);
    QCOMPARE(r.maps.size(), count + 1);
    for (int i = 0; i < count; ++i) {
        const MapDefinition& m = r.maps.at(i);
        // Every fifth map expects the negated factor of its later definition.
        const double factor = i % 5 == 0 ? -(i + 1) : i + 1;
        const QString conversion = QStringLiteral("CM_%1").arg(i);
        // One combined condition per map keeps the failure output to a single line while still
        // checking every field of all 3000 maps.
        if (m.name != QStringLiteral("K%1").arg(i) || m.compuMethod != conversion || m.factor != factor
            || m.unit != QStringLiteral("u%1").arg(i) || m.xAxisName != QStringLiteral("AX_%1").arg(i)
            || m.xAxisOffset != 0x100000 + i * 16 || m.columns != 2 + i % 9 || m.xElementSize != 1
            || m.xCompuMethod != conversion || m.xFactor != factor)
            QFAIL(qPrintable(QStringLiteral("map %1 is not read right").arg(i)));
    }
    const MapDefinition& lost = r.maps.last();
    QCOMPARE(lost.name, QStringLiteral("LOST"));
    QCOMPARE(lost.xAxisOffset, -1);
    QCOMPARE(lost.columns, 6);
    QCOMPARE(lost.factor, 2.0);
}

// ---------------------------------------------------------------------------
// Faults mended

void TestA2LParser::commentsBetweenFields()
{
    // A comment after every field, as some generators write them; a commented
    // out block; comment openers inside strings; line comments.
    const QByteArray file =
        "/begin MOD_COMMON \"x\" /* byte order */ BYTE_ORDER /* Motorola */ MSB_FIRST /end MOD_COMMON\n"
        "/begin COMPU_METHOD  F1   /* Name */\n  \"-\" /* id */\n  RAT_FUNC /* type */\n  \"%4.1\" /* fmt */\n"
        "  \"km/h\" /* unit */\n  COEFFS 0 /* a */ 10 0 0 0 1\n/end COMPU_METHOD\n"
        "/begin CHARACTERISTIC  KL_A   /* Name */\n    \"a /* not a comment */ b\"  /* Langbezeichner */\n"
        "    CURVE /* Typ */\n    0x1B3E /* Adresse */\n    VALUE_KL_A /* Layout */\n    100.0 /* MaxDiff */\n"
        "    F1 /* Umrechnung */\n    0.0 6553.0\n"
        "  /begin AXIS_DESCR /* n */ COM_AXIS /* x */ n F1 /* conv */ 10 /* max */ 0 1433\n"
        "   AXIS_PTS_REF AX_A /* Datensatz */\n  /end AXIS_DESCR\n/end CHARACTERISTIC\n"
        "/* /begin CHARACTERISTIC GONE \"\" VALUE 0x10 RL 0 F1 0 1 /end CHARACTERISTIC */\n"
        "// /begin CHARACTERISTIC GONE2 \"\" VALUE 0x10 RL 0 F1 0 1 /end CHARACTERISTIC\n"
        "/begin CHARACTERISTIC URL \"see http://example/x\" VALUE 0x20 RL // trailing comment\n"
        "  0 F1 0 1\n/end CHARACTERISTIC\n"
        "/begin AXIS_PTS AX_A /* PTS */ \"-\" /* id */ 0x1B2A /* a */ n /* q */ AX_A_RL /* l */ 100.0 F1 10 0 1433\n"
        "/end AXIS_PTS\n";
    // Two maps are expected, KL_A and URL; GONE inside a block comment and GONE2 after a line
    // comment are not read. The "//" inside URL's quoted description is text, while the one after
    // its layout starts a comment that ends with its line.
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 2);
    const MapDefinition& curve = r.maps.at(0);
    QCOMPARE(curve.name, QStringLiteral("KL_A"));
    QCOMPARE(curve.description, QStringLiteral("a /* not a comment */ b"));
    // KL_A's axis object AX_A comes later in the file and still supplies the address 0x1B2A and
    // its 10 points; the big-endian word values give type code 2.
    QCOMPARE(curve.mapOffset, 0x1B3E);
    QCOMPARE(curve.compuMethod, QStringLiteral("F1"));
    QCOMPARE(curve.unit, QStringLiteral("km/h"));
    QCOMPARE(curve.factor, 0.1);
    QCOMPARE(curve.columns, 10);
    QCOMPARE(curve.xAxisOffset, 0x1B2A);
    QVERIFY(!curve.littleEndian);
    QCOMPARE(curve.dataType, 2);
    const MapDefinition& value = r.maps.at(1);
    QCOMPARE(value.name, QStringLiteral("URL"));
    QCOMPARE(value.description, QStringLiteral("see http://example/x"));
    QCOMPARE(value.compuMethod, QStringLiteral("F1"));

    // A comment opener without its end is kept as text.
    const Result open = parseBytes(characteristic("K", "VALUE", "0x10", "RL") + "/* never closed\n"
                                   + characteristic("L", "VALUE", "0x20", "RL"));
    // Both K and L are read, so an unclosed comment opener does not swallow the rest of the file.
    QCOMPARE(open.maps.size(), 2);
}

void TestA2LParser::lineEnds_data()
{
    // The separator replaces every newline in the text, including the one inside the quoted
    // description.
    QTest::addColumn<QByteArray>("separator");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("CR") << QByteArray("\r");
    QTest::newRow("mixed") << QByteArray("\r\n\r");
}

void TestA2LParser::lineEnds()
{
    QFETCH(QByteArray, separator);
    // Every field of the characteristic header sits on its own line, so each line end has to count
    // as white space between fields.
    QByteArray file = kMapLayout + compuMethod("CM", "RAT_FUNC", "bar", "COEFFS 0 2 0 0 0 1\n")
                    + "/begin CHARACTERISTIC\nKF\n\"two\nlines\"\nMAP\n0x1000\nRL_MAP\n0\nCM\n0\n100\n"
                    + axisDescr("STD_AXIS", "n", "CM", "8") + axisDescr("STD_AXIS", "m", "CM", "6")
                    + "/end CHARACTERISTIC\n";
    file.replace("\n", separator);
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    const MapDefinition& m = r.maps.at(0);
    // Inside the string, a CR LF or a lone CR reads as one newline. The mixed separator is a CR LF
    // followed by a CR, so it reads as two newlines.
    QCOMPARE(m.description, QStringLiteral("two\nlines").replace(QLatin1Char('\n'),
                                                                  separator == "\r\n\r" ? QStringLiteral("\n\n")
                                                                                        : QStringLiteral("\n")));
    // The offsets follow kMapLayout at 0x1000 with the values at +32, and COEFFS 0 2 0 0 0 1 give
    // factor 1 / 2 = 0.5.
    QCOMPARE(m.mapOffset, 0x1000 + 32);
    QCOMPARE(m.columns, 8);
    QCOMPARE(m.rows, 6);
    QCOMPARE(m.factor, 0.5);
}

void TestA2LParser::quotesInsideStrings()
{
    // Escapes as written in the file: a backslash before a quote, a doubled quote inside a string
    // and at its start, doubled backslashes, and an empty string. Each reads back with the escape
    // removed, and the conversion's unit is unescaped the same way.
    const QByteArray file =
        compuMethod("CM", "RAT_FUNC", "\\\"deg\\\"", "COEFFS 0 1 0 0 0 1\n")
        + "/begin CHARACTERISTIC A \"Begrenzung \\\"anztib_w\\\"\" VALUE 0x10 RL 0 CM 0 1 /end CHARACTERISTIC\n"
          "/begin CHARACTERISTIC B \"average to \"\"mature\"\" values\" VALUE 0x20 RL 0 CM 0 1 /end CHARACTERISTIC\n"
          "/begin CHARACTERISTIC C \"\"\"quoted\"\" first\" VALUE 0x30 RL 0 CM 0 1 /end CHARACTERISTIC\n"
          "/begin CHARACTERISTIC D \"path C:\\\\temp\\\\\" VALUE 0x40 RL 0 CM 0 1 /end CHARACTERISTIC\n"
          "/begin CHARACTERISTIC E \"\" VALUE 0x50 RL 0 CM 0 1 /end CHARACTERISTIC\n";
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 5);
    QCOMPARE(r.maps.at(0).description, QStringLiteral("Begrenzung \"anztib_w\""));
    QCOMPARE(r.maps.at(1).description, QStringLiteral("average to \"mature\" values"));
    QCOMPARE(r.maps.at(2).description, QStringLiteral("\"quoted\" first"));
    QCOMPARE(r.maps.at(3).description, QStringLiteral("path C:\\temp\\"));
    QCOMPARE(r.maps.at(4).description, QString());
    QCOMPARE(r.maps.at(0).unit, QStringLiteral("\"deg\""));
    QCOMPARE(r.maps.at(4).compuMethod, QStringLiteral("CM"));
}

namespace {

// Four VALUE characteristics, the second with the given long identifier as
// written (quotes included); one block a line, or every field on its own line.
QByteArray fourValues(const QByteArray& secondIdentifier, bool fieldLines)
{
    const QList<QByteArray> names = {"FIRST", "SECOND", "THIRD", "FOURTH"};
    QByteArray file;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray identifier = i == 1 ? secondIdentifier : "\"" + names.at(i).toLower() + " value\"";
        // Addresses are 0x10, 0x20, 0x30 and 0x40 in name order; the layout RL_WORD is never
        // defined.
        const QByteArray address = "0x" + QByteArray::number(0x10 * (i + 1), 16);
        file += fieldLines ? "/begin CHARACTERISTIC " + names.at(i) + " " + identifier + "\n  VALUE\n  " + address
                                 + "\n  RL_WORD\n  0 CM 0 100\n/end CHARACTERISTIC\n"
                           : "/begin CHARACTERISTIC " + names.at(i) + " " + identifier + " VALUE " + address
                                 + " RL_WORD 0 CM 0 100 /end CHARACTERISTIC\n";
    }
    return compuMethod("CM", "RAT_FUNC", "bar", "COEFFS 0 1 0 0 0 2\n") + file;
}

} // namespace

void TestA2LParser::unclosedStrings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("secondDescription"); // of the second map found
    QTest::addColumn<int>("unclosed");
    QTest::addColumn<QList<int>>("lines");

    const QStringList all = {"FIRST", "SECOND", "THIRD", "FOURTH"};
    // The conversion method takes lines 1-3; FIRST takes line 4 or lines 4-9.
    // A string without its closing quote ends with its line, and the blocks
    // after it are read. On a line of its own the characteristic is whole;
    // sharing its line with the rest of its block, it cannot be read, and the
    // result says so.
    QTest::newRow("no closing quote, fields on lines")
        << fourValues("\"second value", true) << all << "second value" << 1 << QList<int>{10};
    // The rest of SECOND's block shares the unclosed string's line, so SECOND is lost and THIRD
    // becomes the second map found.
    QTest::newRow("no closing quote, one block a line")
        << fourValues("\"second value", false) << QStringList{"FIRST", "THIRD", "FOURTH"} << "third value" << 1
        << QList<int>{5};
    // A backslash before the closing quote (a path): read as a plain character.
    QTest::newRow("backslash before the quote, fields on lines")
        << fourValues("\"C:\\temp\\\"", true) << all << "C:\\temp\\" << 1 << QList<int>{10};
    QTest::newRow("backslash before the quote, one block a line")
        << fourValues("\"C:\\temp\\\"", false) << all << "C:\\temp\\" << 1 << QList<int>{5};
    // The unclosed string with CR LF line ends, and below it the backslash case with CR alone,
    // must report the same lines as with LF.
    QByteArray crlf = fourValues("\"second value", true);
    crlf.replace("\n", "\r\n");
    QTest::newRow("no closing quote, CR LF") << crlf << all << "second value" << 1 << QList<int>{10};
    QByteArray cr = fourValues("\"C:\\temp\\\"", false);
    cr.replace("\n", "\r");
    QTest::newRow("backslash before the quote, CR") << cr << all << "C:\\temp\\" << 1 << QList<int>{5};
    QTest::newRow("quote opened at the end of the file")
        << fourValues("\"second value\"", false) + "/begin CHARACTERISTIC LAST \"never closed" << all
        << "second value" << 1 << QList<int>{8};

    // Strings that close stay as they were.
    QTest::newRow("escaped backslashes") << fourValues("\"C:\\\\temp\\\\\"", false) << all << "C:\\temp\\" << 0
                                         << QList<int>();
    // Escaped quotes of both kinds inside a string that does close leave the count at 0.
    QTest::newRow("escaped quotes") << fourValues("\"say \\\"hi\\\" and \"\"bye\"\"\"", true) << all
                                    << "say \"hi\" and \"bye\"" << 0 << QList<int>();
    // A closed string may span lines and hold /end text without ending its block.
    QTest::newRow("string over lines") << fourValues("\"second\n  /ending value\"", true) << all
                                       << "second\n  /ending value" << 0 << QList<int>();
    QTest::newRow("block keyword inside a line") << fourValues("\"see /end CHARACTERISTIC\"", false) << all
                                                 << "see /end CHARACTERISTIC" << 0 << QList<int>();
    // A backslash just before a line end inside a closed string stays a plain character, followed
    // by the newline.
    QTest::newRow("backslash at a line end") << fourValues("\"second \\\n value\"", true) << all
                                             << "second \\\n value" << 0 << QList<int>();
}

void TestA2LParser::unclosedStrings()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QString, secondDescription);
    QFETCH(int, unclosed);
    QFETCH(QList<int>, lines);
    bool ok = false;
    const Result r = parseBytes(file, &ok);
    // ok must be true: an unclosed string never fails the whole parse.
    QVERIFY(ok);
    QStringList found;
    for (const MapDefinition& m : r.maps)
        found.append(m.name);
    QCOMPARE(found, names);
    QCOMPARE(r.maps.at(1).description, secondDescription);
    // Each map's address is checked against its place in the fixed name order, so a field read out
    // of step would show.
    const QStringList order = {"FIRST", "SECOND", "THIRD", "FOURTH"};
    for (const MapDefinition& m : r.maps) {
        QCOMPARE(m.mapOffset, 0x10 * (order.indexOf(m.name) + 1));
        QCOMPARE(m.factor, 2.0);
        QCOMPARE(m.unit, QStringLiteral("bar"));
    }
    // unclosedStrings counts the strings and unclosedStringLines lists the lines on which they
    // start.
    QCOMPARE(r.unclosedStrings, unclosed);
    QCOMPARE(r.unclosedStringLines, lines);
}

void TestA2LParser::unclosedStringsReadOnce()
{
    // Many strings without their closing quote in a row, each with quotes a
    // backslash escapes, are read in one pass over the text, not one pass
    // each; they are all counted and the first ten located.
    QByteArray file = fourValues("\"second value\"", false);
    QByteArray lines;
    for (int i = 0; i < 200000; ++i)
        lines += "NOTE \\\"a b\\\"c\n";
    // The stray /end MODULE and the AFTER characteristic check that reading resumes after the
    // lines and that the conversion still applies.
    file += lines + "/end MODULE\n" + characteristic("AFTER", "VALUE", "0x50", "RL_WORD", "CM");
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 5);
    QCOMPARE(r.maps.last().name, QStringLiteral("AFTER"));
    QCOMPARE(r.maps.last().factor, 2.0);
    QCOMPARE(r.unclosedStrings, 200000);
    QCOMPARE(r.unclosedStringLines, (QList<int>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));

    // One long line of them.
    const QByteArray wideLine = QByteArray(400000, 'x').replace("x", "\\\" ");
    const Result wide = parseBytes(fourValues("\"second value\"", false) + "NOTE " + wideLine + "\n/end MODULE\n");
    QCOMPARE(wide.maps.size(), 4);
    QVERIFY(wide.unclosedStrings > 1000);
}

void TestA2LParser::layoutKeywordsWholeWords()
{
    // A fixed point count is not stored in the record, and the count's data
    // type is not the axis points' data type.
    const QByteArray file =
        recordLayout("RL_FIX", "FIX_NO_AXIS_PTS_X 10\nAXIS_PTS_X 1 UBYTE INDEX_INCR DIRECT\n"
                               "FNC_VALUES 2 UWORD ROW_DIR DIRECT\n")
        + recordLayout("RL_MIX", "NO_AXIS_PTS_X 1 UBYTE\nNO_AXIS_PTS_Y 2 UBYTE\n"
                                 "AXIS_PTS_X 3 UWORD INDEX_INCR DIRECT\nAXIS_PTS_Y 4 ULONG INDEX_INCR DIRECT\n"
                                 "FNC_VALUES 5 UBYTE ROW_DIR DIRECT\n")
        + characteristic("FIX", "CURVE", "0x100", "RL_FIX", "CM", axisDescr("STD_AXIS", "n", "CM", "10"))
        + characteristic("MIX", "MAP", "0x200", "RL_MIX", "CM",
                         axisDescr("STD_AXIS", "n", "CM", "4") + axisDescr("STD_AXIS", "m", "CM", "3"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 2);
    const MapDefinition& fix = r.maps.at(0);
    // FIX_NO_AXIS_PTS_X is not NO_AXIS_PTS_X, so no count is stored: the ten UBYTE points start at
    // 0x100 and the word values at 0x10A.
    QCOMPARE(fix.xAxisOffset, 0x100);
    QCOMPARE(fix.xElementSize, 1);
    QCOMPARE(fix.xDataType, 0);
    QCOMPARE(fix.mapOffset, 0x100 + 10);
    const MapDefinition& mix = r.maps.at(1);
    // RL_MIX: UBYTE counts at 0x200 and 0x201, so the X points start at 0x202 with AXIS_PTS_X's
    // UWORD rather than the count's UBYTE. Four words end at 0x209, the ULONG Y points are aligned
    // up to 0x20C, and three longs put the byte values at 0x218.
    QCOMPARE(mix.xAxisOffset, 0x202);
    QCOMPARE(mix.xElementSize, 2);
    QCOMPARE(mix.yAxisOffset, 0x20C); // 0x202 + 4 * 2, up to the next long boundary
    QCOMPARE(mix.yElementSize, 4);
    QCOMPARE(mix.yDataType, 3);
    QCOMPARE(mix.mapOffset, 0x20C + 3 * 4);
    QCOMPARE(mix.zElementSize, 1);
    QCOMPARE(mix.dataType, 0);
}

void TestA2LParser::axisPtsLayoutDecidesSizeAndStart()
{
    // The axis object's record holds its point count (one byte) before the
    // points: the axis starts after it, on the next word boundary. Its element
    // size comes from the layout, or from the layout's name when the layout is
    // not in the file.
    const QByteArray file =
        recordLayout("SstAUbSstUw", "NO_AXIS_PTS_X 1 UBYTE\nAXIS_PTS_X 2 UWORD INDEX_INCR DIRECT\n")
        + recordLayout("AX_RL_PLAIN", "FIX_NO_AXIS_PTS_X 4\nAXIS_PTS_X 1 UBYTE INDEX_INCR DIRECT\n")
        + axisPts("WITH_COUNT", "0x1000", "SstAUbSstUw", "CM", "6")
        + axisPts("PLAIN", "0x1100", "AX_RL_PLAIN", "CM", "4")
        + axisPts("BY_NAME", "0x1200", "RL.AXIS.ULONG", "CM", "5")
        + characteristic("C1", "CURVE", "0x10", "RL", "CM", axisDescr("COM_AXIS", "n", "CM", "6", "AXIS_PTS_REF WITH_COUNT\n"))
        + characteristic("C2", "CURVE", "0x20", "RL", "CM", axisDescr("COM_AXIS", "n", "CM", "4", "AXIS_PTS_REF PLAIN\n"))
        + characteristic("C3", "CURVE", "0x30", "RL", "CM", axisDescr("COM_AXIS", "n", "CM", "5", "AXIS_PTS_REF BY_NAME\n"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 3);
    // WITH_COUNT has its count byte at 0x1000 and UWORD points aligned to 0x1002. PLAIN's fixed
    // count is not stored, so its byte points start at 0x1100. BY_NAME's layout is undefined, and
    // ULONG in its name gives 4 bytes.
    QCOMPARE(r.maps.at(0).xAxisOffset, 0x1002);
    QCOMPARE(r.maps.at(0).xElementSize, 2);
    QCOMPARE(r.maps.at(0).columns, 6);
    QCOMPARE(r.maps.at(1).xAxisOffset, 0x1100);
    QCOMPARE(r.maps.at(1).xElementSize, 1);
    QCOMPARE(r.maps.at(2).xAxisOffset, 0x1200);
    QCOMPARE(r.maps.at(2).xElementSize, 4);
}

void TestA2LParser::axisNotStoredInRecordHasNoAddress()
{
    // Fixed axes (FIX_AXIS) are described, not stored: a layout with only
    // FNC_VALUES puts the values at the address and gives the axes no address.
    const QByteArray file = recordLayout("SD_UBYTE", "FNC_VALUES 1 UBYTE ROW_DIR DIRECT\n")
                          + characteristic("FIXMAP", "MAP", "0x5000", "SD_UBYTE", "CM",
                                           axisDescr("FIX_AXIS", "n", "CM", "14", "FIX_AXIS_PAR 0 1 14\n")
                                               + axisDescr("FIX_AXIS", "m", "CM", "12", "FIX_AXIS_PAR 0 1 12\n"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    const MapDefinition& m = r.maps.at(0);
    // The values lie at 0x5000, the header offset equals that address, and the counts 14 and 12
    // come from the FIX_AXIS descriptions.
    QCOMPARE(m.mapOffset, 0x5000);
    QCOMPARE(m.columns, 14);
    QCOMPARE(m.rows, 12);
    QCOMPARE(m.xAxisOffset, -1);
    QCOMPARE(m.yAxisOffset, -1);
    QCOMPARE(m.zElementSize, 1);
    QCOMPARE(m.headerOffset, 0x5000);
}

void TestA2LParser::axisReferencesPerDescription()
{
    // One shared object with 8 points at 0x2000, named by the references below.
    const QByteArray shared = axisPts("AX", "0x2000", "RL_AX_UWORD", "CM", "8");
    // A shared X axis and a fixed Y axis: the Y count comes from its description.
    const Result comFix = parseBytes(shared + characteristic("M1", "MAP", "0x1000", "RL_W", "CM",
                                                             axisDescr("COM_AXIS", "n", "CM", "8", "AXIS_PTS_REF AX\n")
                                                                 + axisDescr("FIX_AXIS", "m", "CM", "3")));
    QCOMPARE(comFix.maps.size(), 1);
    QCOMPARE(comFix.maps.at(0).columns, 8);
    QCOMPARE(comFix.maps.at(0).rows, 3);
    QCOMPARE(comFix.maps.at(0).xAxisOffset, 0x2000);
    QCOMPARE(comFix.maps.at(0).yAxisOffset, -1);

    // A fixed X axis and a shared Y axis: the reference belongs to Y.
    const Result fixCom = parseBytes(shared + characteristic("M2", "MAP", "0x1000", "RL_W", "CM",
                                                             axisDescr("FIX_AXIS", "n", "CM", "5")
                                                                 + axisDescr("COM_AXIS", "m", "CM", "8", "AXIS_PTS_REF AX\n")));
    QCOMPARE(fixCom.maps.size(), 1);
    QCOMPARE(fixCom.maps.at(0).columns, 5);
    QCOMPARE(fixCom.maps.at(0).rows, 8);
    QCOMPARE(fixCom.maps.at(0).xAxisOffset, -1);
    QCOMPARE(fixCom.maps.at(0).yAxisOffset, 0x2000);
    QCOMPARE(fixCom.maps.at(0).yAxisName, QStringLiteral("AX"));

    // No usable reference and no layout: both counts from the descriptions.
    const Result counted = parseBytes(characteristic("M3", "MAP", "0x1000", "RL_W", "CM",
                                                     axisDescr("STD_AXIS", "n", "CM", "9")
                                                         + axisDescr("STD_AXIS", "m", "CM", "4")));
    QCOMPARE(counted.maps.size(), 1);
    QCOMPARE(counted.maps.at(0).columns, 9);
    QCOMPARE(counted.maps.at(0).rows, 4);
    QCOMPARE(counted.maps.at(0).xAxisOffset, -1);

    // References written outside any axis description count in body order.
    const Result loose = parseBytes(shared + axisPts("AY", "0x3000", "RL_AX", "CM", "2")
                                    + characteristic("M4", "MAP", "0x1000", "RL_W", "CM",
                                                     "AXIS_PTS_REF AX\nAXIS_PTS_REF AY\n"));
    QCOMPARE(loose.maps.size(), 1);
    QCOMPARE(loose.maps.at(0).xAxisOffset, 0x2000);
    QCOMPARE(loose.maps.at(0).yAxisOffset, 0x3000);
    // rows 2 is AY's point count.
    QCOMPARE(loose.maps.at(0).rows, 2);

    // A description that cannot be read (limits written in hexadecimal) still
    // lends its reference, in body order.
    const Result partly = parseBytes(shared + axisPts("AY", "0x3000", "RL_AX", "CM", "2")
                                     + characteristic("M5", "MAP", "0x1000", "RL_W", "CM",
                                                      axisDescr("COM_AXIS", "n", "CM", "8", "AXIS_PTS_REF AX\n")
                                                          + "  /begin AXIS_DESCR COM_AXIS m CM 2 0x0 0xFF\n"
                                                            "    AXIS_PTS_REF AY\n  /end AXIS_DESCR\n"));
    QCOMPARE(partly.maps.size(), 1);
    QCOMPARE(partly.maps.at(0).xAxisOffset, 0x2000);
    QCOMPARE(partly.maps.at(0).yAxisOffset, 0x3000);
    QCOMPARE(partly.maps.at(0).rows, 2);
}

void TestA2LParser::sharedAxisMapTakesLayoutOrder()
{
    // Both maps take both axes from the same object and differ only in their FNC_VALUES entries.
    // Each map takes value order and size from its own layout: column order with bytes for COL,
    // row order with words for ROW.
    const QByteArray file = recordLayout("GkfWUb", "FNC_VALUES 1 UBYTE COLUMN_DIR DIRECT\n")
                          + recordLayout("GkfWUw", "FNC_VALUES 1 UWORD ROW_DIR DIRECT\n")
                          + axisPts("AX", "0x2000", "RL_AX_UWORD", "CM", "4")
                          + characteristic("COL", "MAP", "0x1000", "GkfWUb", "CM",
                                           axisDescr("COM_AXIS", "n", "CM", "4", "AXIS_PTS_REF AX\n")
                                               + axisDescr("COM_AXIS", "m", "CM", "4", "AXIS_PTS_REF AX\n"))
                          + characteristic("ROW", "MAP", "0x1100", "GkfWUw", "CM",
                                           axisDescr("COM_AXIS", "n", "CM", "4", "AXIS_PTS_REF AX\n")
                                               + axisDescr("COM_AXIS", "m", "CM", "4", "AXIS_PTS_REF AX\n"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 2);
    QVERIFY(r.maps.at(0).zColumnMajor);
    QCOMPARE(r.maps.at(0).zElementSize, 1);
    QVERIFY(!r.maps.at(1).zColumnMajor);
    QCOMPARE(r.maps.at(1).zElementSize, 2);
}

void TestA2LParser::countsAndRangesBeyondInt_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("columns");
    // A count that does not fit an int counts 0.
    QTest::newRow("count wider than int")
        << characteristic("C", "CURVE", "0x10", "RL", "CM", axisDescr("STD_AXIS", "n", "CM", "99999999999"))
        << true << 0;
    QTest::newRow("count of 20 digits")
        << characteristic("C", "CURVE", "0x10", "RL", "CM", axisDescr("STD_AXIS", "n", "CM", "123456789012345678901"))
        << true << 0;
    // Values that would reach beyond 2 GiB: no map.
    QTest::newRow("values beyond 2 GiB")
        << characteristic("C", "CURVE", "0x7FFF0000", "RL", "CM", axisDescr("STD_AXIS", "n", "CM", "2147483647"))
        << false << 0;
    // 2147483647 columns by 2147483647 rows of 4-byte values is about 1.8e19 bytes, past the
    // largest signed 64-bit number, so the size itself overflows.
    QTest::newRow("map cells overflow 64 bits")
        << characteristic("M", "MAP", "0x10", "RL_ULONG", "CM",
                          axisDescr("STD_AXIS", "n", "CM", "2147483647") + axisDescr("STD_AXIS", "m", "CM", "2147483647"))
        << false << 0;
    // From 0x7FFFFFF0, 100 word points need 200 bytes and would end past INT_MAX.
    QTest::newRow("axis beyond 2 GiB")
        << axisPts("AX", "0x7FFFFFF0", "RL_AX_UWORD", "CM", "100")
               + characteristic("C", "CURVE", "0x10", "RL", "CM", axisDescr("COM_AXIS", "n", "CM", "4", "AXIS_PTS_REF AX\n"))
        << false << 0;
    // Two billion word points in the record from 0x7FFFFF04 run past INT_MAX.
    QTest::newRow("record axes beyond 2 GiB")
        << kMapLayout
               + characteristic("M", "MAP", "0x7FFFFF00", "RL_MAP", "CM",
                                axisDescr("STD_AXIS", "n", "CM", "2000000000") + axisDescr("STD_AXIS", "m", "CM", "4"))
        << false << 0;
    // The 4-byte count at 0x7FFFFFFE itself crosses INT_MAX, yet the map is kept with the object's
    // single point; the closing checks still require any axis range it reports to end at or below
    // INT_MAX.
    QTest::newRow("axis count after last byte")
        << recordLayout("AXC", "NO_AXIS_PTS_X 1 ULONG\nAXIS_PTS_X 2 UWORD INDEX_INCR DIRECT\n")
               + axisPts("AX", "0x7FFFFFFE", "AXC", "CM", "1")
               + characteristic("C", "CURVE", "0x10", "RL", "CM", axisDescr("COM_AXIS", "n", "CM", "4", "AXIS_PTS_REF AX\n"))
        << true << 1;
    // 65536 bytes from 0x7FFF0000 end at exactly 0x7FFFFFFF, which is INT_MAX, so this is the
    // largest range that still fits.
    QTest::newRow("largest that fits")
        << characteristic("C", "CURVE", "0x7FFF0000", "RL_UBYTE", "CM", axisDescr("STD_AXIS", "n", "CM", "65536"))
        << true << 65536;
}

void TestA2LParser::countsAndRangesBeyondInt()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, kept);
    QFETCH(int, columns);
    // REF keeps the parse successful, so a dropped map shows only in the count.
    const Result r = parseBytes(file + characteristic("REF", "VALUE", "0x4", "RL"));
    QCOMPARE(r.maps.size(), kept ? 2 : 1);
    if (!kept)
        return;
    const MapDefinition& m = r.maps.at(0);
    QCOMPARE(m.columns, columns);
    // Every range it describes ends at or below INT_MAX.
    QVERIFY(qint64(m.mapOffset) + qint64(m.rows) * m.columns * qMax(m.zElementSize, 1) - 1 <= INT_MAX);
    if (m.xAxisOffset >= 0)
        QVERIFY(qint64(m.xAxisOffset) + qint64(m.columns) * qMax(m.xElementSize, 1) - 1 <= INT_MAX);
}

void TestA2LParser::unterminatedBlocks()
{
    // Many blocks whose end is missing (a cut file, or one that only looks
    // like a description) are skipped without scanning the rest of the text
    // again for each of them; what precedes them is read.
    QByteArray file = compuMethod("CM", "RAT_FUNC", "V", "COEFFS 0 1 0 0 0 2\n")
                    + characteristic("FIRST", "CURVE", "0x10", "RL", "CM", axisDescr("STD_AXIS", "n", "CM", "3"));
    // Each of the 20000 groups opens five blocks of different kinds and closes none, about 4 MB in
    // all. A reader that searched to the end of the text for each opener would scan the tail up to
    // 100000 times.
    QByteArray tail;
    for (int i = 0; i < 20000; ++i) {
        tail += "/begin CHARACTERISTIC K" + QByteArray::number(i) + " \"\" VALUE 0x10 RL 0 CM 0 1\n"
              + "/begin COMPU_METHOD X \"\" RAT_FUNC \"\" \"\"\n/begin RECORD_LAYOUT R\n"
              + "/begin AXIS_PTS A \"\" 0x10 n R 0 CM 4 0 1\n/begin MOD_COMMON \"\"\n"
              + "/begin AXIS_DESCR STD_AXIS n CM 4 0 1\n";
    }
    file += tail;
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    QCOMPARE(r.maps.at(0).name, QStringLiteral("FIRST"));
    QCOMPARE(r.maps.at(0).factor, 2.0);
    QCOMPARE(r.maps.at(0).columns, 3);

    // The same inside one characteristic: axis descriptions without their end.
    QByteArray body;
    // 20000 unclosed AXIS_DESCR openers, all in one characteristic body.
    for (int i = 0; i < 20000; ++i)
        body += "/begin AXIS_DESCR STD_AXIS n CM 4 0 1\n";
    const Result inner = parseBytes(characteristic("C", "CURVE", "0x10", "RL", "CM", body));
    QCOMPARE(inner.maps.size(), 1);
    QCOMPARE(inner.maps.at(0).columns, 4); // counted by the first description
}

void TestA2LParser::utf8ByteOrderMark()
{
    // \xC2\xB0 is the UTF-8 encoding of the degree sign, so the unit is a degree sign followed by
    // C.
    const QByteArray body = compuMethod("CM", "RAT_FUNC", "\xC2\xB0" "C", "COEFFS 0 1 0 0 0 1\n")
                          + characteristic("K", "VALUE", "0x10", "RL", "CM");
    // With the byte-order mark in front, the text is read as UTF-8.
    const Result utf8 = parseBytes("\xEF\xBB\xBF" + body);
    QCOMPARE(utf8.maps.size(), 1);
    QCOMPARE(utf8.maps.at(0).unit, QStringLiteral("\u00B0C"));

    // Without the mark every byte is one Latin-1 character.
    QByteArray latin = body;
    // The single byte 0xB0 is the degree sign in Latin-1, so both files must give the same unit.
    latin.replace("\xC2\xB0", "\xB0");
    const Result plain = parseBytes(latin);
    QCOMPARE(plain.maps.size(), 1);
    QCOMPARE(plain.maps.at(0).unit, QStringLiteral("\u00B0C"));
}

void TestA2LParser::sharedAxisLayoutEntries_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<int>("dataType");
    // The axis object at 0x1000 uses layout RL_AX when the file has it.
    QTest::newRow("X entry after its count")
        << recordLayout("RL_AX", "NO_AXIS_PTS_X 1 UBYTE\nAXIS_PTS_X 2 UWORD INDEX_INCR DIRECT\n") << 0x1002 << 2 << 1;
    // FIX_NO_AXIS_PTS_Y stores no count, so the UBYTE Y points start at the address.
    QTest::newRow("Y entry only")
        << recordLayout("RL_AX", "FIX_NO_AXIS_PTS_Y 12\nAXIS_PTS_Y 0 UBYTE INDEX_INCR DIRECT\n") << 0x1000 << 1 << 0;
    // A stored Y count byte puts the word points on the next even address, 0x1002.
    QTest::newRow("Y entry after its count")
        << recordLayout("RL_AX", "NO_AXIS_PTS_Y 1 UBYTE\nAXIS_PTS_Y 2 UWORD INDEX_INCR DIRECT\n") << 0x1002 << 2 << 1;
    // An X count does not belong to the Y points, so they start at 0x1000 as bytes.
    QTest::newRow("Y entry, X count of another axis")
        << recordLayout("RL_AX", "NO_AXIS_PTS_X 1 UWORD\nAXIS_PTS_Y 2 UBYTE INDEX_INCR DIRECT\n") << 0x1000 << 1 << 0;
    QTest::newRow("long X entry") << recordLayout("RL_AX", "AXIS_PTS_X 1 ULONG INDEX_INCR DIRECT\n") << 0x1000 << 4
                                  << 3;
    // A_UINT64 gives 8-byte points with type code 1.
    QTest::newRow("8-byte X entry") << recordLayout("RL_AX", "AXIS_PTS_X 1 A_UINT64 INDEX_INCR DIRECT\n") << 0x1000 << 8
                                    << 1;
    // Without the layout, RL_AX carries no type word and words are assumed.
    QTest::newRow("no layout, word by default") << QByteArray() << 0x1000 << 2 << 1;
}

void TestA2LParser::sharedAxisLayoutEntries()
{
    QFETCH(QByteArray, layout);
    QFETCH(int, address);
    QFETCH(int, elementSize);
    QFETCH(int, dataType);
    // One object serves as both axes of a map, and a byte-named layout that
    // the file lacks gives bytes.
    const QByteArray file = layout + axisPts("AX", "0x1000", "RL_AX", "CM", "12")
                          + axisPts("AX_NAMED", "0x3000", "RL.AXIS.UBYTE", "CM", "3")
                          + characteristic("KF", "MAP", "0x2000", "RL_W", "CM",
                                           axisDescr("COM_AXIS", "n", "CM", "12", "AXIS_PTS_REF AX\n")
                                               + axisDescr("COM_AXIS", "m", "CM", "12", "AXIS_PTS_REF AX\n"))
                          + characteristic("KL", "CURVE", "0x2100", "RL_W", "CM",
                                           axisDescr("COM_AXIS", "n", "CM", "3", "AXIS_PTS_REF AX_NAMED\n"));
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 2);
    const MapDefinition& m = r.maps.at(0);
    QCOMPARE(m.xAxisOffset, address);
    QCOMPARE(m.yAxisOffset, address);
    QCOMPARE(m.xElementSize, elementSize);
    QCOMPARE(m.yElementSize, elementSize);
    QCOMPARE(m.xDataType, dataType);
    QCOMPARE(m.yDataType, dataType);
    // AX_NAMED's layout RL.AXIS.UBYTE is not defined, so the name gives byte points.
    const MapDefinition& named = r.maps.at(1);
    QCOMPARE(named.xElementSize, 1);
    QCOMPARE(named.xDataType, 0);
}

void TestA2LParser::interleavedLayoutsLeftOut()
{
    // Values that alternate with the axis points cannot be described by a
    // map: such curves and maps are left out and counted, whatever letter
    // case the index mode is written in; a VALUE of the same layout has no
    // axis to alternate with and is kept.
    const QByteArray layouts =
        recordLayout("FD_X", "AXIS_PTS_X 1 FLOAT32_IEEE INDEX_INCR DIRECT\n"
                             "FNC_VALUES 2 FLOAT32_IEEE ALTERNATE_WITH_X DIRECT\n")
        + recordLayout("FD_Y", "AXIS_PTS_X 1 UWORD INDEX_INCR DIRECT\nAXIS_PTS_Y 2 UWORD INDEX_INCR DIRECT\n"
                               "FNC_VALUES 3 UWORD alternate_with_y DIRECT\n")
        + recordLayout("FD_CURVES", "FNC_VALUES 1 UWORD ALTERNATE_CURVES DIRECT\n")
        + recordLayout("PLAIN", "AXIS_PTS_X 1 UWORD INDEX_INCR DIRECT\nFNC_VALUES 2 UWORD ROW_DIR DIRECT\n");
    // Three interleaved kinds: values alternating with X, values alternating with Y written in
    // lower case, and alternating curves.
    const QByteArray interleaved =
        characteristic("C_ALT", "CURVE", "0x100", "FD_X", "CM", axisDescr("STD_AXIS", "n", "CM", "4"))
        + characteristic("M_ALT", "MAP", "0x200", "FD_Y", "CM",
                         axisDescr("STD_AXIS", "n", "CM", "4") + axisDescr("STD_AXIS", "m", "CM", "3"))
        + characteristic("M_CURVES", "MAP", "0x300", "FD_CURVES", "CM",
                         axisDescr("STD_AXIS", "n", "CM", "4") + axisDescr("STD_AXIS", "m", "CM", "3"));
    // V uses FD_X but has no axis to alternate with; C uses PLAIN, which keeps points and values
    // in separate areas.
    const Result r = parseBytes(layouts + interleaved
                                + characteristic("V", "VALUE", "0x400", "FD_X")
                                + characteristic("C", "CURVE", "0x500", "PLAIN", "CM",
                                                 axisDescr("STD_AXIS", "n", "CM", "4")));
    QCOMPARE(r.maps.size(), 2);
    QCOMPARE(r.maps.at(0).name, QStringLiteral("V"));
    QCOMPARE(r.maps.at(1).name, QStringLiteral("C"));
    QCOMPARE(r.interleavedLeftOut, 3);

    // Only interleaved maps: no map, and the count still tells why.
    bool ok = true;
    const Result none = parseBytes(layouts + interleaved, &ok);
    QVERIFY(!ok);
    QVERIFY(none.maps.isEmpty());
    QCOMPARE(none.error, QStringLiteral("Nessuna CHARACTERISTIC compatibile trovata."));
    QCOMPARE(none.interleavedLeftOut, 3);
}

void TestA2LParser::alignmentRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("xAxisOffset");
    QTest::addColumn<int>("yAxisOffset");
    QTest::addColumn<int>("mapOffset");
    // Two count bytes, 5 X bytes, then 7 Y words and the values: the parts
    // after the first start on the boundary of their data type.
    const auto layout = [](const QByteArray& values, const QByteArray& rules = QByteArray()) {
        return recordLayout("RL", "NO_AXIS_PTS_X 1 UBYTE\nNO_AXIS_PTS_Y 2 UBYTE\nAXIS_PTS_X 3 UBYTE INDEX_INCR DIRECT\n"
                                  "AXIS_PTS_Y 4 UWORD INDEX_INCR DIRECT\nFNC_VALUES 5 "
                                      + values + " COLUMN_DIR DIRECT\n" + rules);
    };
    const QByteArray map =
        characteristic("KF", "MAP", "0x1000", "RL", "CM",
                       axisDescr("STD_AXIS", "n", "CM", "5") + axisDescr("STD_AXIS", "m", "CM", "7"));
    const auto module = [](const QByteArray& rules) {
        return "/begin MOD_COMMON \"\"\n  BYTE_ORDER MSB_LAST\n" + rules + "/end MOD_COMMON\n";
    };
    // No rules: counts at 0x1000 and 0x1001, five X bytes from 0x1002 to 0x1006, Y words aligned
    // up from 0x1007 to 0x1008, seven words ending at 0x1015, and the word values at 0x1016.
    QTest::newRow("no rules: the type's size") << layout("UWORD") + map << 0x1002 << 0x1008 << 0x1016;
    // Words on 1: Y starts right at 0x1007, and the values follow its 14 bytes at 0x1015.
    QTest::newRow("module words on 1") << module("ALIGNMENT_WORD 1\n") + layout("UWORD") + map << 0x1002 << 0x1007
                                       << 0x1015;
    // Words on 4: 0x1007 rounds up to 0x1008, and the values round up from 0x1016 to 0x1018.
    QTest::newRow("module words on 4") << module("ALIGNMENT_WORD 4\n") + layout("UWORD") + map << 0x1002 << 0x1008
                                       << 0x1018;
    // The layout's own ALIGNMENT_WORD 1 overrides the module's 4.
    QTest::newRow("layout over module")
        << module("ALIGNMENT_WORD 4\n") + layout("UWORD", "ALIGNMENT_WORD 1\n") + map << 0x1002 << 0x1007 << 0x1015;
    // A module written after the layouts, with its keyword in lower case, still applies.
    QTest::newRow("module after the layouts") << layout("UWORD") + map + module("alignment_word 1\n") << 0x1002
                                              << 0x1007 << 0x1015;
    // Long values align to 4, so 0x1016 becomes 0x1018.
    QTest::newRow("long values") << layout("ULONG") + map << 0x1002 << 0x1008 << 0x1018;
    // Float values follow ALIGNMENT_FLOAT32_IEEE 2 rather than the long rule of 8, so they stay at
    // 0x1016.
    QTest::newRow("float values by their own rule")
        << module("ALIGNMENT_LONG 8\nALIGNMENT_FLOAT32_IEEE 2\n") + layout("FLOAT32_IEEE") + map << 0x1002 << 0x1008
        << 0x1016;
    QTest::newRow("byte values") << layout("UBYTE") + map << 0x1002 << 0x1008 << 0x1016;
    // A rule of 0 falls back to the type's size, which gives the same offsets as the no-rules row.
    QTest::newRow("a rule of 0 is no rule") << module("ALIGNMENT_WORD 0\n") + layout("UWORD") + map << 0x1002 << 0x1008
                                           << 0x1016;
    // The first part stays at the address, even an odd one.
    QTest::newRow("first part at an odd address")
        << recordLayout("RLC", "AXIS_PTS_X 1 UWORD INDEX_INCR DIRECT\nFNC_VALUES 2 UWORD ROW_DIR DIRECT\n")
               + characteristic("KF", "CURVE", "0x2001", "RLC", "CM", axisDescr("STD_AXIS", "n", "CM", "3"))
        << 0x2001 << -1 << 0x2008;
}

void TestA2LParser::alignmentRules()
{
    QFETCH(QByteArray, file);
    QFETCH(int, xAxisOffset);
    QFETCH(int, yAxisOffset);
    QFETCH(int, mapOffset);
    // In the odd-address row, three X words fill 0x2001 to 0x2006, and the word values round up
    // from 0x2007 to 0x2008.
    const Result r = parseBytes(file);
    QCOMPARE(r.maps.size(), 1);
    const MapDefinition& m = r.maps.at(0);
    QCOMPARE(m.xAxisOffset, xAxisOffset);
    QCOMPARE(m.yAxisOffset, yAxisOffset);
    QCOMPARE(m.mapOffset, mapOffset);
}

// ---------------------------------------------------------------------------
// Concurrency

void TestA2LParser::parallelParsesShareNothing()
{
    // 300 maps of kMapLayout, each at 0x1000 plus 64 bytes per index.
    QByteArray file = kMapLayout + compuMethod("CM", "RAT_FUNC", "bar", "COEFFS 0 2 0 0 0 1\n");
    for (int i = 0; i < 300; ++i) {
        file += characteristic("K" + QByteArray::number(i), "MAP", "0x" + QByteArray::number(0x1000 + i * 64, 16),
                               "RL_MAP", "CM", axisDescr("STD_AXIS", "n", "CM", "4") + axisDescr("STD_AXIS", "m", "CM", "3"));
    }
    const QString path = write(file);
    Result reference;
    QVERIFY(A2LParser::parse(path, reference));
    QCOMPARE(reference.maps.size(), 300);

    QList<QFuture<Result>> jobs;
    for (int i = 0; i < 8; ++i) {
        // Eight parses of one file run at once on the global pool, each into its own Result. Every
        // result must equal the single-threaded reference field for field, which would fail if
        // parses shared state.
        jobs.append(QtConcurrent::run(QThreadPool::globalInstance(), [path] {
            Result r;
            A2LParser::parse(path, r);
            return r;
        }));
    }
    for (QFuture<Result>& job : jobs) {
        const Result r = job.result();
        QCOMPARE(r.maps.size(), reference.maps.size());
        for (int i = 0; i < r.maps.size(); ++i)
            QCOMPARE(r.maps.at(i).toJson(), reference.maps.at(i).toJson());
    }
}

// ---------------------------------------------------------------------------
// Real files written by others

void TestA2LParser::realFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("curves");
    QTest::addColumn<int>("maps");
    QTest::addColumn<int>("interleaved");
    QTest::addColumn<bool>("little");
    // Counts of the CHARACTERISTIC blocks of kind VALUE, CURVE and MAP with a
    // hexadecimal address (VAL_BLK, ASCII, CUBOID ... are not maps). Every
    // curve of VXAE5X3 and vxcc0 stores its values alternating with its axis
    // points (layout FD_FLOAT32_IEEE, ALTERNATE_WITH_X): left out and counted.
    QTest::newRow("ASAP2 1.71 demo") << "asam_demo_v171/ASAP2_Demo_V171.a2l" << 50 << 16 << 8 << 0 << true;
    QTest::newRow("ASAP2 1.71 all keywords")
        << "asam_demo_v171/ASAP2_Demo_V171_allKeywords.a2l" << 52 << 17 << 8 << 0 << true;
    QTest::newRow("ASAP2 1.61 demo") << "asam_demo_v161/ASAP2_Demo_V161.a2l" << 32 << 10 << 2 << 0 << true;
    QTest::newRow("MSS54 big endian")
        << "bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L" << 1913 << 325 << 147 << 0 << false;
    QTest::newRow("MSS54 little endian")
        << "bmw_mss54_v508_a2l_bin/52_V508_little_endian.A2L" << 1913 << 325 << 147 << 0 << true;
    QTest::newRow("ASAP2 1.21 Bosch") << "oem_a2l_misc/310B621d.a2l" << 653 << 149 << 55 << 0 << true;
    QTest::newRow("VXAE5X3") << "oem_a2l_misc/VXAE5X3.A2L" << 662 << 0 << 105 << 204 << false;
    QTest::newRow("vxcc0 etk") << "oem_a2l_misc/vxcc0_etk.a2l" << 1899 << 0 << 106 << 292 << false;
}

void TestA2LParser::realFiles()
{
    QFETCH(QString, file);
    QFETCH(int, values);
    QFETCH(int, curves);
    QFETCH(int, maps);
    QFETCH(int, interleaved);
    QFETCH(bool, little);
    // realDataPath gives an empty path when the data set cannot be found, and the row is then
    // skipped rather than failed.
    const QString path = realDataPath(file);
    if (path.isEmpty())
        QSKIP("real test data not present");
    Result r;
    QVERIFY(A2LParser::parse(path, r));
    QVERIFY(r.error.isEmpty());
    // Maps are tallied by kind; each must also carry source 1, the file's byte order and
    // non-negative offsets and sizes.
    int v = 0, c = 0, m = 0;
    for (const MapDefinition& d : r.maps) {
        QCOMPARE(d.importSource, 1);
        QCOMPARE(d.littleEndian, little);
        QVERIFY(d.mapOffset >= 0);
        QVERIFY(d.rows >= 0 && d.columns >= 0);
        if (d.characteristicType == QLatin1String("VALUE"))
            ++v;
        else if (d.characteristicType == QLatin1String("CURVE"))
            ++c;
        else if (d.characteristicType == QLatin1String("MAP"))
            ++m;
    }
    QCOMPARE(v, values);
    QCOMPARE(c, curves);
    QCOMPARE(m, maps);
    QCOMPARE(r.interleavedLeftOut, interleaved);
    // Every string of the real files closes, escaped quotes included.
    QCOMPARE(r.unclosedStrings, 0);
}

void TestA2LParser::realBmwSpotChecks()
{
    // Each REALDATA_OR_SKIP names a path variable used below; the test skips when a file cannot be
    // found.
    REALDATA_OR_SKIP(big, "bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L");
    REALDATA_OR_SKIP(little, "bmw_mss54_v508_a2l_bin/52_V508_little_endian.A2L");
    REALDATA_OR_SKIP(image, "bmw_mss54_v508_a2l_bin/52_508a2lform.bin");
    Result r;
    QVERIFY(A2LParser::parse(big, r));
    QFile bin(image);
    QVERIFY(bin.open(QIODevice::ReadOnly));
    const QByteArray bytes = bin.readAll();
    // word reads two image bytes as a big-endian number, matching the big-endian description.
    auto word = [&](int offset) { return (quint8(bytes.at(offset)) << 8) | quint8(bytes.at(offset + 1)); };

    // A curve with a shared UWORD axis (comments after every field).
    const MapDefinition* radius = findMap(r, QStringLiteral("KL_FZ_RADIUS_LRW"));
    QVERIFY(radius);
    QCOMPARE(radius->characteristicType, QStringLiteral("CURVE"));
    QCOMPARE(radius->mapOffset, 0x1B3E);
    QCOMPARE(radius->rows, 1);
    QCOMPARE(radius->columns, 10);
    QCOMPARE(radius->xAxisOffset, 0x1B2A);
    QCOMPARE(radius->xElementSize, 2);
    QCOMPARE(radius->zElementSize, 2);
    QCOMPARE(radius->dataType, 2);
    QCOMPARE(radius->xDataType, 2);
    QVERIFY(!radius->littleEndian);
    QCOMPARE(radius->compuMethod, QStringLiteral("F00002"));
    QCOMPARE(radius->unit, QStringLiteral("m"));
    QCOMPARE(radius->xAxisName, QStringLiteral("KL_FZ_RADIUS_LRW_can_lws_u_AXIS"));
    QCOMPARE(radius->xCompuMethod, QStringLiteral("F00001"));
    QCOMPARE(radius->factor, 0.1); // FORM "x/10"
    QCOMPARE(radius->description, QStringLiteral("-"));
    // The axis in the image rises: 1, 23, 114, ... 12345.
    QCOMPARE(word(0x1B2A), 0x0001);
    QCOMPARE(word(0x1B2A + 18), 0x3076);
    // Each point must exceed the one before it.
    for (int i = 1; i < 10; ++i)
        QVERIFY(word(0x1B2A + 2 * i) > word(0x1B2A + 2 * i - 2));

    // A curve whose axis and values are bytes (FNC_VALUES / AXIS_PTS_X UBYTE).
    const MapDefinition* quer = findMap(r, QStringLiteral("KL_A_QUER_V_KORR"));
    QVERIFY(quer);
    QCOMPARE(quer->mapOffset, 0x1B58);
    QCOMPARE(quer->columns, 4);
    QCOMPARE(quer->zElementSize, 1);
    QCOMPARE(quer->dataType, 0);
    QCOMPARE(quer->xAxisOffset, 0x1B54);
    QCOMPARE(quer->xElementSize, 1);
    QCOMPARE(bytes.mid(0x1B54, 4), QByteArray("\x0A\x64\xC8\xFA", 4)); // 10, 100, 200, 250

    // A map with two shared axes: 14 engine speeds by 23 loads.
    const MapDefinition* egas = findMap(r, QStringLiteral("KF_EGAS_WDK"));
    QVERIFY(egas);
    QCOMPARE(egas->characteristicType, QStringLiteral("MAP"));
    QCOMPARE(egas->mapOffset, 0x22F2);
    QCOMPARE(egas->columns, 14);
    QCOMPARE(egas->rows, 23);
    QCOMPARE(egas->xAxisOffset, 0x22A8);
    QCOMPARE(egas->yAxisOffset, 0x22C4);
    QCOMPARE(egas->unit, QStringLiteral("%"));
    QCOMPARE(egas->xAxisName, QStringLiteral("KF_EGAS_WDK_n_AXIS"));
    QCOMPARE(egas->yAxisName, QStringLiteral("KF_EGAS_WDK_rf_AXIS"));
    // The image holds the expected first and last points of both axes: 14 X words from 0x22A8 and
    // 23 Y words from 0x22C4.
    QCOMPARE(word(0x22A8), 600);
    QCOMPARE(word(0x22A8 + 13 * 2), 8000);
    QCOMPARE(word(0x22C4), 0);
    QCOMPARE(word(0x22C4 + 22 * 2), 10250);

    // The little-endian twin: same places, other byte order.
    Result l;
    QVERIFY(A2LParser::parse(little, l));
    const MapDefinition* egasLittle = findMap(l, QStringLiteral("KF_EGAS_WDK"));
    QVERIFY(egasLittle);
    // The little-endian description puts the map at the same offset, with word code 1 instead of
    // 2.
    QCOMPARE(egasLittle->mapOffset, 0x22F2);
    QVERIFY(egasLittle->littleEndian);
    QCOMPARE(egasLittle->dataType, 1);
    QCOMPARE(egasLittle->xDataType, 1);
}

void TestA2LParser::realBmwMapsLieInTheImage()
{
    REALDATA_OR_SKIP(big, "bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L");
    REALDATA_OR_SKIP(image, "bmw_mss54_v508_a2l_bin/52_508a2lform.bin");
    const qint64 size = QFileInfo(image).size();
    Result r;
    QVERIFY(A2LParser::parse(big, r));
    // Every range of every map lies inside the 32 KB calibration block.
    for (const MapDefinition& m : r.maps) {
        // Each range is offset plus cell count times element size, computed in 64 bits, and must
        // not pass the end of the image.
        const qint64 valuesEnd = qint64(m.mapOffset) + qint64(m.rows) * m.columns * m.zElementSize;
        QVERIFY2(valuesEnd <= size, qPrintable(m.name));
        if (m.xAxisOffset >= 0)
            QVERIFY2(qint64(m.xAxisOffset) + qint64(m.columns) * m.xElementSize <= size, qPrintable(m.name));
        if (m.yAxisOffset >= 0)
            QVERIFY2(qint64(m.yAxisOffset) + qint64(m.rows) * m.yElementSize <= size, qPrintable(m.name));
        if (m.characteristicType != QLatin1String("VALUE"))
            QVERIFY2(m.xAxisOffset >= 0, qPrintable(m.name)); // every axis is a shared one here
    }
}

void TestA2LParser::realBmwAxesRise()
{
    REALDATA_OR_SKIP(big, "bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L");
    REALDATA_OR_SKIP(image, "bmw_mss54_v508_a2l_bin/52_508a2lform.bin");
    Result r;
    QVERIFY(A2LParser::parse(big, r));
    const QByteArray bytes = readAll(image);
    QCOMPARE(bytes.size(), 32768);

    // Every axis, read with the element size and byte order of its map, rises
    // point by point; the one axis whose points are all 0xFFFF has never been
    // programmed.
    QHash<int, QList<quint32>> axes;
    // Axes are keyed by offset, so an axis shared by several maps is read once. Points are read
    // big-endian unless the data type code is 1.
    for (const MapDefinition& m : r.maps) {
        if (m.xAxisOffset >= 0)
            axes.insert(m.xAxisOffset, axisPoints(bytes, m.xAxisOffset, m.columns, m.xElementSize, m.xDataType != 1));
        if (m.yAxisOffset >= 0)
            axes.insert(m.yAxisOffset, axisPoints(bytes, m.yAxisOffset, m.rows, m.yElementSize, m.yDataType != 1));
    }
    int rising = 0;
    int erased = 0;
    for (auto it = axes.cbegin(); it != axes.cend(); ++it) {
        const QList<quint32>& points = it.value();
        bool rises = true;
        for (int i = 1; i < points.size(); ++i)
            rises = rises && points.at(i) > points.at(i - 1);
        if (rises)
            ++rising;
        else if (std::all_of(points.cbegin(), points.cend(), [](quint32 p) { return p == 0xFFFF; }))
            ++erased;
        else
            QFAIL(qPrintable(QStringLiteral("axis at 0x%1 does not rise").arg(it.key(), 0, 16)));
    }
    // 619 distinct axis addresses: 618 rise and one is all 0xFFFF.
    QCOMPARE(axes.size(), 619);
    QCOMPARE(rising, 618);
    QCOMPARE(erased, 1);

    // A shared Y axis whose layout names AXIS_PTS_Y UBYTE: twelve bytes.
    const MapDefinition* offs = findMap(r, QStringLiteral("KF_KA_OFFS"));
    QVERIFY(offs);
    QCOMPARE(offs->mapOffset, 0x11E6);
    QCOMPARE(offs->xAxisOffset, 0x11C8);
    QCOMPARE(offs->yAxisOffset, 0x11DA);
    QCOMPARE(offs->columns, 18);
    QCOMPARE(offs->rows, 12);
    QCOMPARE(offs->xElementSize, 1);
    QCOMPARE(offs->yElementSize, 1);
    QCOMPARE(offs->xDataType, 0);
    QCOMPARE(offs->yDataType, 0);
    // Twelve byte points read straight from the image.
    QCOMPARE(axisPoints(bytes, 0x11DA, 12, 1, false),
             QList<quint32>({20, 30, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220}));

    // FORM conversions give the maps their scaling.
    const MapDefinition* tmot = findMap(r, QStringLiteral("KL_TMOT_NTC"));
    QVERIFY(tmot);
    QCOMPARE(tmot->factor, 0.0078125); // "(x/128)-48"
    QCOMPARE(tmot->offset, -48.0);
    const MapDefinition* oek = findMap(r, QStringLiteral("K_OEK_TV_MIN"));
    QVERIFY(oek);
    QCOMPARE(oek->factor, -0.05); // "100-(x/20)"
    QCOMPARE(oek->offset, 100.0);
    // Both axes of KF_KA_OFFS take their factors from their own conversions.
    QCOMPARE(offs->factor, 0.3); // "x*3/10"
    QCOMPARE(offs->xFactor, 40.0);
    QCOMPARE(offs->yFactor, 0.005);
}

void TestA2LParser::realAsamDemoSpotChecks()
{
    REALDATA_OR_SKIP(path, "asam_demo_v171/ASAP2_Demo_V171.a2l");
    Result r;
    QVERIFY(A2LParser::parse(path, r));

    // Axis in the record: count byte, 8 SBYTE points, a filler byte (the
    // module aligns words on 2), SWORD values.
    const MapDefinition* curve = findMap(r, QStringLiteral("ASAM.C.CURVE.STD_AXIS"));
    QVERIFY(curve);
    // The record at 0x810300: a count byte, eight byte points from 0x810301 to 0x810308, a filler
    // at 0x810309, and words from 0x81030A.
    QCOMPARE(curve->headerOffset, 0x810300);
    QCOMPARE(curve->xAxisOffset, 0x810301);
    QCOMPARE(curve->xElementSize, 1);
    QCOMPARE(curve->columns, 8);
    QCOMPARE(curve->mapOffset, 0x81030A);
    QCOMPARE(curve->zElementSize, 2);
    QCOMPARE(curve->dataType, 1);
    QCOMPARE(curve->compuMethod, QStringLiteral("CM.IDENTICAL"));
    QCOMPARE(curve->unit, QStringLiteral("hours"));
    QCOMPARE(curve->description, QStringLiteral("Curve with standard axis"));

    // A shared axis whose record starts with its point count, and a fixed axis.
    const MapDefinition* map = findMap(r, QStringLiteral("ASAM.C.MAP.COM_AXIS.FIX_AXIS"));
    QVERIFY(map);
    QCOMPARE(map->mapOffset, 0x810440);
    QCOMPARE(map->columns, 8);
    QCOMPARE(map->rows, 3);
    QCOMPARE(map->xAxisOffset, 0x810341);
    QCOMPARE(map->xElementSize, 1);
    QCOMPARE(map->yAxisOffset, -1);
    QCOMPARE(map->xAxisName, QStringLiteral("ASAM.C.AXIS_PTS.UBYTE_8"));

    // Two STD_AXIS in the record: 2 count bytes, 4 + 5 axis bytes, a filler
    // byte, then the words.
    const MapDefinition* std = findMap(r, QStringLiteral("ASAM.C.MAP.STD_AXIS.STD_AXIS"));
    QVERIFY(std);
    QCOMPARE(std->columns, 4);
    QCOMPARE(std->rows, 5);
    // Counts at 0x810400 and 0x810401, X bytes from 0x810402, Y bytes from 0x810406 to 0x81040A, a
    // filler at 0x81040B, and words from 0x81040C.
    QCOMPARE(std->xAxisOffset, 0x810402);
    QCOMPARE(std->yAxisOffset, 0x810406);
    QCOMPARE(std->mapOffset, 0x81040C);

    // The demo image agrees: counts, rising axes, the filler byte and the
    // values 0, 1, 2 ... right after it.
    const QString hex = realDataPath(QStringLiteral("asam_demo_v171/ASAP2_Demo_V171.hex"));
    if (!hex.isEmpty()) {
        // The 64 bytes from 0x810400 come from the HEX image; index 0xB is the filler byte, and
        // the 20 little-endian words from index 0xC must read 0 to 19.
        const QByteArray record = intelHexBytes(hex, 0x810400, 0x40);
        QCOMPARE(quint8(record.at(0)), quint8(4));
        QCOMPARE(quint8(record.at(1)), quint8(5));
        QCOMPARE(record.mid(2, 4), QByteArray("\x01\x02\x03\x04", 4));
        QCOMPARE(record.mid(6, 5), QByteArray("\x02\x03\x04\x05\x06", 5));
        QCOMPARE(quint8(record.at(0xB)), quint8(0xFF));
        const QList<quint32> values = axisPoints(record, std->mapOffset - 0x810400, 20, 2, false);
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(values.at(i), quint32(i));
        // The curve record's first two values, at index 0xA, must read 9 and 13.
        const QByteArray curveRecord = intelHexBytes(hex, 0x810300, 0x20);
        QCOMPARE(quint8(curveRecord.at(0)), quint8(8));
        QCOMPARE(quint8(curveRecord.at(9)), quint8(0xFF));
        QCOMPARE(axisPoints(curveRecord, 0xA, 2, 2, false), QList<quint32>({9, 13}));
    }

    // A FORM conversion "X1+4".
    const MapDefinition* form = findMap(r, QStringLiteral("ASAM.C.SCALAR.SWORD.FORM_X_PLUS_4"));
    QVERIFY(form);
    QCOMPARE(form->factor, 1.0);
    QCOMPARE(form->offset, 4.0);

    // Scaling.
    const MapDefinition* div10 = findMap(r, QStringLiteral("ASAM.C.SCALAR.SWORD.RAT_FUNC_DIV_10"));
    QVERIFY(div10);
    QCOMPARE(div10->unit, QStringLiteral("km/h"));
    QCOMPARE(div10->factor, 0.1);
    QCOMPARE(div10->offset, 0.0);
    const MapDefinition* ubyte = findMap(r, QStringLiteral("ASAM.C.SCALAR.UBYTE.IDENTICAL"));
    QVERIFY(ubyte);
    QCOMPARE(ubyte->mapOffset, 0x810000);
    QCOMPARE(ubyte->zElementSize, 1);
    QCOMPARE(ubyte->dataType, 0);
}

void TestA2LParser::realBoschSpotChecks()
{
    REALDATA_OR_SKIP(path, "oem_a2l_misc/310B621d.a2l");
    Result r;
    QVERIFY(A2LParser::parse(path, r));

    // Counts and both axes in the record, byte-sized; 2 + 6 + 6 + 36 = 0x32 bytes.
    const MapDefinition* kftatm = findMap(r, QStringLiteral("KFTATM"));
    QVERIFY(kftatm);
    // From 0x10201: two count bytes, six X bytes from 0x10203, six Y bytes from 0x10209, then 36
    // value bytes from 0x1020F that end at 0x10233, which is 0x10201 + 0x32.
    QCOMPARE(kftatm->headerOffset, 0x10201);
    QCOMPARE(kftatm->xAxisOffset, 0x10203);
    QCOMPARE(kftatm->yAxisOffset, 0x10209);
    QCOMPARE(kftatm->mapOffset, 0x1020F);
    QCOMPARE(kftatm->columns, 6);
    QCOMPARE(kftatm->rows, 6);
    QCOMPARE(kftatm->zElementSize, 1);
    QCOMPARE(kftatm->xElementSize, 1);
    QVERIFY(kftatm->zColumnMajor);
    QCOMPARE(kftatm->unit, QStringLiteral("Grad C"));
    QCOMPARE(kftatm->factor, 5.0);
    QCOMPARE(kftatm->offset, -50.0);
    QCOMPARE(kftatm->xCompuMethod, QStringLiteral("nmot_ub_q40"));
    QCOMPARE(kftatm->xFactor, 40.0);

    // A description with escaped quotes and a Latin-1 umlaut.
    const MapDefinition* anz = findMap(r, QStringLiteral("ANZTIBMX"));
    QVERIFY(anz);
    QCOMPARE(anz->description, QStringLiteral("Begrenzung ti-Einspritzz\u00E4hler \"anztib_w\""));
    QCOMPARE(anz->mapOffset, 0x127A4);
    QCOMPARE(anz->zElementSize, 2); // layout KwUw: FNC_VALUES UWORD
    const MapDefinition* lam = findMap(r, QStringLiteral("LAMLGF"));
    QVERIFY(lam);
    QCOMPARE(lam->zElementSize, 1); // layout KwUb: FNC_VALUES UBYTE
    QCOMPARE(lam->factor, 0.0078125);

    // Two count bytes, 5 UBYTE X points, then the UWORD Y axis on the next even
    // address and the UWORD values: the record fills the 0x5C bytes its
    // description gives it (DP_BLOB 0x11FAE 0x5C).
    const MapDefinition* abg = findMap(r, QStringLiteral("KFWMABG"));
    QVERIFY(abg);
    QCOMPARE(abg->headerOffset, 0x11FAE);
    QCOMPARE(abg->xAxisOffset, 0x11FB0);
    QCOMPARE(abg->columns, 5);
    QCOMPARE(abg->xElementSize, 1);
    QCOMPARE(abg->yAxisOffset, 0x11FB6);
    QCOMPARE(abg->rows, 7);
    QCOMPARE(abg->yElementSize, 2);
    QCOMPARE(abg->mapOffset, 0x11FC4);
    // 35 two-byte values from 0x11FC4 end at 0x1200A, which is 0x11FAE + 0x5C.
    QCOMPARE(abg->mapOffset + abg->rows * abg->columns * abg->zElementSize, 0x11FAE + 0x5C);
}

void TestA2LParser::realFordSpotChecks()
{
    REALDATA_OR_SKIP(path, "oem_a2l_misc/vxcc0_etk.a2l");
    Result r;
    QVERIFY(A2LParser::parse(path, r));
    const MapDefinition* value = findMap(r, QStringLiteral("CF_MTR_MIN"));
    QVERIFY(value);
    // Doubled quotes in the real description read back as single quotes; the values are big-endian
    // words, code 2.
    QCOMPARE(value->description,
             QStringLiteral("Number of profile acquisitions to average to \"mature\" coefficients."));
    QCOMPARE(value->mapOffset, 0x5EDB6);
    QCOMPARE(value->zElementSize, 2);
    QCOMPARE(value->dataType, 2);
    QCOMPARE(value->unit, QStringLiteral("events"));
    QVERIFY(!value->littleEndian);
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application, and the moc include supplies the
// meta-object for the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TestA2LParser)
#include "tst_a2lparser.moc"
