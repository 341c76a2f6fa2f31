#include "importers/A2LParser.h"

#include "importers/A2LScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QHashSeed>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace A2LParser {

namespace {

using Bytes = QByteArrayView;

const QString kOpenError = QStringLiteral("Impossibile aprire il file A2L.");
const QString kNoMapError = QStringLiteral("Nessuna CHARACTERISTIC compatibile trovata.");

using Scanner = A2LScanner;
using Token = A2LScanner::Token;
using TokenKind = A2LScanner::Kind;

// Larger files are refused before anything is allocated for them.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;
constexpr qint64 kReadPiece = qint64(1) << 20;

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The word equals the keyword (upper-case ASCII) in any letter case.
bool isKeyword(Bytes word, std::string_view keyword)
{
    if (word.size() != qsizetype(keyword.size()))
        return false;
    for (size_t i = 0; i < keyword.size(); ++i) {
        if (upperAscii(word[qsizetype(i)]) != keyword[i])
            return false;
    }
    return true;
}

bool startsWithKeyword(Bytes word, std::string_view keyword)
{
    return word.size() >= qsizetype(keyword.size()) && isKeyword(word.first(qsizetype(keyword.size())), keyword);
}

bool isWord(const Token& t)
{
    return t.kind == TokenKind::Word;
}

// A word that opens or closes a block.
bool isBlockWord(const Token& t)
{
    return isWord(t) && (isKeyword(t.text, "/BEGIN") || isKeyword(t.text, "/END"));
}

// A word usable as a name or value: not a block keyword.
bool isValueWord(const Token& t)
{
    return isWord(t) && !isBlockWord(t);
}

bool isNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A word made only of the characters numbers are written with ([-+0-9.eE]).
bool isNumberWord(const Token& t)
{
    if (!isWord(t))
        return false;
    for (const char c : t.text) {
        if (!isNumberChar(c))
            return false;
    }
    return true;
}

// A word that starts with a number character; its number is that leading part.
bool startsWithNumber(const Token& t)
{
    return isWord(t) && isNumberChar(t.text.front());
}

Bytes leadingNumber(Bytes word)
{
    qsizetype n = 0;
    while (n < word.size() && isNumberChar(word[n]))
        ++n;
    return word.first(n);
}

bool isDigitsWord(const Token& t)
{
    if (!isWord(t))
        return false;
    for (const char c : t.text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An address written in hexadecimal: 0x and at least one hexadecimal digit.
bool isHexAddressWord(const Token& t)
{
    if (!isWord(t) || t.text.size() < 3 || t.text[0] != '0' || (t.text[1] != 'x' && t.text[1] != 'X'))
        return false;
    return std::all_of(t.text.begin() + 2, t.text.end(), isHexDigit);
}

// ---------------------------------------------------------------------------
// Numbers and texts

// The text (a QStringView or QLatin1String) as an unsigned 32-bit number with
// the C base rule.
template <typename View>
quint32 parseUnsignedText(View t, bool* ok)
{
    if (ok)
        *ok = false;
    if (t.isEmpty())
        return 0;
    int base = 10;
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return char16_t(t.at(k).unicode()); };
    if (t.size() >= 2 && at(0) == u'0' && (at(1) == u'x' || at(1) == u'X')) {
        base = 16;
        i = 2;
        if (i == t.size())
            return 0;
    } else if (at(0) == u'0') {
        base = 8;
    }
    quint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = at(i);
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return 0;
        if (digit >= base)
            return 0;
        value = value * quint64(base) + quint64(digit);
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    if (ok)
        *ok = true;
    return quint32(value);
}

// Address rule: the 16 MB window from 0x80000000 maps onto image offset 0,
// addresses below 0x80000000 are image offsets, anything else is unusable (-1).
int addressToOffset(Bytes text)
{
    bool ok = false;
    const quint32 value = parseUnsignedText(QLatin1String(text.data(), text.size()), &ok);
    if (!ok)
        return -1;
    if (value >= 0x80000000u && value <= 0x80FFFFFFu)
        return int(value - 0x80000000u);
    if (value < 0x80000000u)
        return int(value);
    return -1;
}

// A number of the file as a C-locale double; 0 when it is not a finite number.
double toNumber(Bytes text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// A count of the file: 0 when it does not fit an int.
int toCount(Bytes digits)
{
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok, 10);
    return ok && value >= 0 && value <= INT_MAX ? int(value) : 0;
}

// Data-type code of a record-layout entry from its byte size.
int dataTypeForSize(int size)
{
    switch (size) {
    case 1: return 0;
    case 4: return 3;
    default: return 1;
    }
}

// The text of a quoted string without its escapes (\" and "" for a quote,
// \\ for a backslash); other backslashes stay. Line ends inside it become LF.
QString unescapeString(QString s)
{
    if (s.contains(u'\r')) {
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(u'\r', u'\n');
    }
    if (!s.contains(u'\\') && !s.contains(u'"'))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (i + 1 < s.size()) {
            const QChar next = s.at(i + 1);
            if ((c == u'\\' && (next == u'"' || next == u'\\')) || (c == u'"' && next == u'"')) {
                out.append(next);
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Data-type alignment

// The ALIGNMENT_* rules, by the data types they govern.
enum AlignmentClass { AlignByte, AlignWord, AlignLong, AlignInt64, AlignFloat16, AlignFloat32, AlignFloat64,
                      AlignmentClassCount };

struct AlignmentRules
{
    // 0 where the block states no rule.
    std::array<int, AlignmentClassCount> bytes{};
};

constexpr std::array<std::string_view, AlignmentClassCount> kAlignmentKeywords = {
    "ALIGNMENT_BYTE", "ALIGNMENT_WORD", "ALIGNMENT_LONG", "ALIGNMENT_INT64",
    "ALIGNMENT_FLOAT16_IEEE", "ALIGNMENT_FLOAT32_IEEE", "ALIGNMENT_FLOAT64_IEEE"};

// Boundaries beyond this are not taken from a file.
constexpr int kMaxAlignment = 1 << 16;

// The rule that governs a data type (its keyword upper-cased, or empty when
// only its size is known).
AlignmentClass alignmentClassOf(const QString& upperType, int size)
{
    if (upperType == QLatin1String("FLOAT16_IEEE"))
        return AlignFloat16;
    if (upperType == QLatin1String("FLOAT32_IEEE"))
        return AlignFloat32;
    if (upperType == QLatin1String("FLOAT64_IEEE"))
        return AlignFloat64;
    switch (size) {
    case 1: return AlignByte;
    case 4: return AlignLong;
    case 8: return AlignInt64;
    default: return AlignWord;
    }
}

// Without any rule a type starts on a multiple of its own size.
constexpr std::array<int, AlignmentClassCount> kNaturalAlignment = {1, 2, 4, 8, 2, 4, 8};

// The boundary of a part: the layout's rule, else the module's, else the
// type's size.
int alignmentFor(AlignmentClass c, const AlignmentRules& layout, const AlignmentRules& module)
{
    if (layout.bytes[c] > 0)
        return layout.bytes[c];
    if (module.bytes[c] > 0)
        return module.bytes[c];
    return kNaturalAlignment[c];
}

qint64 alignUp(qint64 pos, int alignment)
{
    if (alignment <= 1 || pos < 0)
        return pos;
    const qint64 rest = pos % alignment;
    return rest == 0 ? pos : pos + (alignment - rest);
}

// ---------------------------------------------------------------------------
// Blocks as read

struct CompuMethodBlock
{
    Bytes name;
    Bytes conversionType;
    Bytes format;
    Bytes unit;
    Bytes formula;
    bool hasFormula = false;
    std::array<Bytes, 6> coeffs;
    bool hasCoeffs = false;
};

// One entry of a record layout: its data type, found or not.
struct LayoutEntry
{
    bool found = false;
    Bytes type;
    Bytes indexMode; // FNC_VALUES only
};

enum LayoutEntryIndex { NoAxisPtsX, NoAxisPtsY, AxisPtsX, AxisPtsY, FncValues, LayoutEntryCount };

constexpr std::array<std::string_view, LayoutEntryCount> kLayoutKeywords = {
    "NO_AXIS_PTS_X", "NO_AXIS_PTS_Y", "AXIS_PTS_X", "AXIS_PTS_Y", "FNC_VALUES"};

struct RecordLayoutBlock
{
    Bytes name;
    std::array<LayoutEntry, LayoutEntryCount> entries;
    AlignmentRules alignment;
};

struct AxisPtsBlock
{
    Bytes address;
    Bytes layout;
    Bytes conversion;
    Bytes maxAxisPoints;
};

struct AxisDescrBlock
{
    Bytes inputQuantity;
    Bytes conversion;
    Bytes maxAxisPoints;
    Bytes axisPtsRef; // the first AXIS_PTS_REF inside the block, if any
};

struct CharacteristicBlock
{
    Bytes name;
    Bytes longIdentifier;
    Bytes type;
    Bytes address;
    Bytes layout;
    Bytes conversion;
    // The first two complete axis descriptions; all of them are counted.
    std::array<AxisDescrBlock, 2> descrs;
    int descrCount = 0;
    int descrsWithReference = 0;
    // The first two AXIS_PTS_REF of the whole body; all of them are counted.
    std::array<Bytes, 2> references;
    int referenceCount = 0;
    // Where the first "/begin AXIS_DESCR" of the body ends: the fallback point
    // count of a curve is looked up from there.
    qsizetype firstAxisDescr = -1;
};

// Where a complete CHARACTERISTIC lies: just after its kind word, and where
// its "/end" starts.
struct CharacteristicSpan
{
    qsizetype header = 0;
    qsizetype bodyEnd = 0;
};

// ---------------------------------------------------------------------------
// Block headers

// Reads the next token when it is a word usable as a value; otherwise leaves
// the position alone.
bool nextValueWord(Scanner& s, Bytes* out)
{
    const qsizetype at = s.position();
    const Token t = s.next();
    if (!isValueWord(t)) {
        s.setPosition(at);
        return false;
    }
    *out = t.text;
    return true;
}

// name "long identifier" VALUE|CURVE|MAP 0xADDRESS layout, then at the start
// of the body MaxDiff and the conversion name.
bool readCharacteristicHeader(Scanner& s, CharacteristicBlock* c)
{
    const Token name = s.next();
    const Token text = s.next();
    const Token type = s.next();
    if (!isValueWord(name) || text.kind != TokenKind::String || !isWord(type)
        || !(isKeyword(type.text, "VALUE") || isKeyword(type.text, "CURVE") || isKeyword(type.text, "MAP")))
        return false;
    const Token address = s.next();
    const Token layout = s.next();
    if (!isHexAddressWord(address) || !isValueWord(layout))
        return false;
    c->name = name.text;
    c->longIdentifier = text.text;
    c->type = type.text;
    c->address = address.text;
    c->layout = layout.text;
    const qsizetype bodyStart = s.position();
    Bytes conversion;
    if (isNumberWord(s.next()) && nextValueWord(s, &conversion))
        c->conversion = conversion;
    else
        s.setPosition(bodyStart);
    return true;
}

// attribute input-quantity conversion max-axis-points lower upper
bool readAxisDescrHeader(Scanner& s, AxisDescrBlock* out)
{
    const Token attribute = s.next();
    const Token input = s.next();
    const Token conversion = s.next();
    const Token count = s.next();
    const Token lower = s.next();
    const Token upper = s.next();
    if (!isValueWord(attribute) || !isValueWord(input) || !isValueWord(conversion) || !isDigitsWord(count)
        || !isNumberWord(lower) || !startsWithNumber(upper))
        return false;
    *out = AxisDescrBlock();
    out->inputQuantity = input.text;
    out->conversion = conversion.text;
    out->maxAxisPoints = count.text;
    return true;
}

// name "long identifier" type "format" "unit"
bool readCompuMethodHeader(Scanner& s, CompuMethodBlock* out)
{
    const Token name = s.next();
    const Token text = s.next();
    const Token type = s.next();
    const Token format = s.next();
    const Token unit = s.next();
    if (!isValueWord(name) || text.kind != TokenKind::String || !isValueWord(type)
        || format.kind != TokenKind::String || unit.kind != TokenKind::String)
        return false;
    *out = CompuMethodBlock();
    out->name = name.text;
    out->conversionType = type.text;
    out->format = format.text;
    out->unit = unit.text;
    return true;
}

// name "long identifier" 0xADDRESS input layout MaxDiff conversion
// max-axis-points lower upper
bool readAxisPtsHeader(Scanner& s, Bytes* name, AxisPtsBlock* out)
{
    const Token objectName = s.next();
    const Token text = s.next();
    const Token address = s.next();
    const Token input = s.next();
    const Token layout = s.next();
    if (!isValueWord(objectName) || text.kind != TokenKind::String || !isHexAddressWord(address)
        || !isValueWord(input) || !isValueWord(layout))
        return false;
    const Token maxDiff = s.next();
    const Token conversion = s.next();
    const Token count = s.next();
    const Token lower = s.next();
    const Token upper = s.next();
    if (!isNumberWord(maxDiff) || !isValueWord(conversion) || !isDigitsWord(count) || !isNumberWord(lower)
        || !startsWithNumber(upper))
        return false;
    *name = objectName.text;
    *out = AxisPtsBlock{address.text, layout.text, conversion.text, count.text};
    return true;
}

// ---------------------------------------------------------------------------
// Tables

// The linear scalings a conversion method can give.
bool applyConversion(const CompuMethod& m, double* factor, double* offset)
{
    double newFactor = 0.0;
    double newOffset = 0.0;
    if (m.conversionType == QLatin1String("RAT_FUNC")) {
        // The linear case: raw = (b x + c) / f, so x = raw f / b - c / b.
        if (!m.hasCoeffs || m.a != 0.0 || m.d != 0.0 || m.e != 0.0 || m.b == 0.0)
            return false;
        newFactor = m.f / m.b;
        newOffset = -m.c / m.b + 0.0; // + 0.0 turns -0 into 0
    } else if (m.conversionType == QLatin1String("FORM")) {
        if (m.formula.isEmpty() || !linearFormula(m.formula, &newFactor, &newOffset))
            return false;
    } else {
        return false;
    }
    // A quotient that overflows would give infinite physical values.
    if (!std::isfinite(newFactor) || !std::isfinite(newOffset))
        return false;
    *factor = newFactor;
    *offset = newOffset;
    return true;
}

// A name as written in the file (which outlives the tables), with its hash
// computed once: seeded like every QHash of the process, so that a file
// cannot choose colliding names, and kept for when a table grows.
struct NameKey
{
    NameKey() = default;
    explicit NameKey(Bytes name)
        : bytes(name), hash(qHash(name, QHashSeed::globalSeed()))
    {
    }
    friend bool operator==(const NameKey& a, const NameKey& b) { return a.hash == b.hash && a.bytes == b.bytes; }
    friend size_t qHash(const NameKey& key, size_t) { return key.hash; }

    Bytes bytes;
    size_t hash = 0;
};

// Entries of one kind in file order, found by name; a later entry of the same
// name replaces the earlier one. Entries do not move once every one is in.
template <typename T>
class NameTable
{
public:
    void insert(Bytes name, T value)
    {
        m_index.insert(NameKey(name), qsizetype(m_entries.size()));
        m_entries.push_back(std::move(value));
    }

    // The entry of the name; null when there is none.
    const T* find(Bytes name) const
    {
        if (name.isEmpty())
            return nullptr;
        const auto it = m_index.constFind(NameKey(name));
        return it == m_index.cend() ? nullptr : &m_entries[size_t(it.value())];
    }

private:
    std::vector<T> m_entries;
    QHash<NameKey, qsizetype> m_index;
};

// A conversion method as the maps use it: its name and unit decoded once, so
// that every map naming it shares the texts, and its linear scaling, when it
// has one, worked out once.
struct MethodEntry
{
    QString name;
    QString unit;
    double factor = 1.0;
    double offset = 0.0;
    bool scales = false;
};

// A conversion as a map part takes it: the method when the table has it,
// else its name as a text.
struct MethodUse
{
    const MethodEntry* method = nullptr;
    QString name;
};

// An axis-point object. What an axis takes from it (its name and place, its
// conversion) is worked out when an axis first names it, and shared by every
// axis naming it after that.
struct AxisPtsEntry
{
    AxisPtsBlock block;
    mutable bool resolved = false;
    mutable QString name;
    mutable AxisPts axis;
    mutable MethodUse conversion;
};

// A record layout with its name decoded once.
struct LayoutTableEntry
{
    QString name;
    RecordLayout layout;
};

const QString kRatFunc = QStringLiteral("RAT_FUNC");
const QString kForm = QStringLiteral("FORM");

struct Tables
{
    bool utf8 = false;
    bool byteOrderFound = false;
    bool littleEndian = true;
    AlignmentRules moduleAlignment;
    NameTable<MethodEntry> compuMethods;
    std::vector<RecordLayoutBlock> layoutBlocks; // until the module's rules are known
    NameTable<LayoutTableEntry> recordLayouts;
    NameTable<AxisPtsEntry> axisPts;
    // Texts that recur (units): decoded once and shared.
    QHash<NameKey, QString> sharedTexts;

    QString decode(Bytes bytes) const
    {
        return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    // A quoted string's text: escapes resolved, line ends made LF.
    QString decodeString(Bytes bytes) const
    {
        for (const char c : bytes) {
            if (c == '\\' || c == '"' || c == '\r')
                return unescapeString(decode(bytes));
        }
        return decode(bytes);
    }

    QString sharedString(Bytes bytes)
    {
        const NameKey key(bytes);
        auto it = sharedTexts.find(key);
        if (it == sharedTexts.end())
            it = sharedTexts.insert(key, decodeString(bytes));
        return it.value();
    }

    void addCompuMethod(const CompuMethodBlock& b)
    {
        CompuMethod m;
        if (isKeyword(b.conversionType, "RAT_FUNC"))
            m.conversionType = kRatFunc;
        else if (isKeyword(b.conversionType, "FORM"))
            m.conversionType = kForm;
        else
            m.conversionType = decode(b.conversionType).toUpper();
        if (b.hasFormula)
            m.formula = decodeString(b.formula);
        if (b.hasCoeffs) {
            m.a = toNumber(b.coeffs[0]);
            m.b = toNumber(b.coeffs[1]);
            m.c = toNumber(b.coeffs[2]);
            m.d = toNumber(b.coeffs[3]);
            m.e = toNumber(b.coeffs[4]);
            m.f = toNumber(b.coeffs[5]);
            m.hasCoeffs = true;
        }
        MethodEntry entry;
        entry.name = decode(b.name);
        entry.unit = sharedString(b.unit);
        entry.scales = applyConversion(m, &entry.factor, &entry.offset);
        compuMethods.insert(b.name, std::move(entry));
    }

    // Record layouts once every MOD_COMMON has been read.
    void buildRecordLayouts()
    {
        for (const RecordLayoutBlock& b : layoutBlocks) {
            struct Facts
            {
                int size = 0;
                int type = 1;
                int alignment = 1;
            };
            std::array<Facts, LayoutEntryCount> facts;
            for (size_t e = 0; e < facts.size(); ++e) {
                if (!b.entries[e].found)
                    continue;
                const QString type = decode(b.entries[e].type).toUpper();
                facts[e].size = a2lDataTypeSize(type);
                facts[e].type = dataTypeForSize(facts[e].size);
                facts[e].alignment = alignmentFor(alignmentClassOf(type, facts[e].size), b.alignment, moduleAlignment);
            }
            RecordLayout layout;
            layout.hasNoAxisPtsX = b.entries[NoAxisPtsX].found;
            layout.noAxisPtsXSize = facts[NoAxisPtsX].size;
            layout.noAxisPtsXAlignment = facts[NoAxisPtsX].alignment;
            layout.hasNoAxisPtsY = b.entries[NoAxisPtsY].found;
            layout.noAxisPtsYSize = facts[NoAxisPtsY].size;
            layout.noAxisPtsYAlignment = facts[NoAxisPtsY].alignment;
            layout.hasAxisPtsX = b.entries[AxisPtsX].found;
            layout.axisPtsXSize = facts[AxisPtsX].size;
            layout.axisPtsXType = facts[AxisPtsX].type;
            layout.axisPtsXAlignment = facts[AxisPtsX].alignment;
            layout.hasAxisPtsY = b.entries[AxisPtsY].found;
            layout.axisPtsYSize = facts[AxisPtsY].size;
            layout.axisPtsYType = facts[AxisPtsY].type;
            layout.axisPtsYAlignment = facts[AxisPtsY].alignment;
            layout.hasFncValues = b.entries[FncValues].found;
            layout.fncValuesSize = facts[FncValues].size;
            layout.fncValuesType = facts[FncValues].type;
            layout.fncValuesAlignment = facts[FncValues].alignment;
            if (layout.hasFncValues)
                layout.fncIndexMode = decode(b.entries[FncValues].indexMode).toUpper();
            recordLayouts.insert(b.name, LayoutTableEntry{decode(b.name), layout});
        }
        layoutBlocks.clear();
        layoutBlocks.shrink_to_fit();
    }

    const MethodEntry* findMethod(Bytes name) const { return compuMethods.find(name); }
    const LayoutTableEntry* findLayout(Bytes name) const { return recordLayouts.find(name); }

    MethodUse methodUse(Bytes name) const
    {
        MethodUse use;
        use.method = findMethod(name);
        if (!use.method)
            use.name = decode(name);
        return use;
    }

    // A conversion: its name as a text (shared with the table when the method
    // is known), and its unit and scaling when known.
    static void applyMethod(const MethodUse& use, QString* compuMethod, QString* unit, double* factor,
                            double* offset)
    {
        if (const MethodEntry* m = use.method) {
            *compuMethod = m->name;
            *unit = m->unit;
            if (m->scales) {
                *factor = m->factor;
                *offset = m->offset;
            }
        } else {
            *compuMethod = use.name;
        }
    }

    // A conversion by its name as written.
    void applyMethod(Bytes name, QString* compuMethod, QString* unit, double* factor, double* offset) const
    {
        applyMethod(methodUse(name), compuMethod, unit, factor, offset);
    }

    // The alignment of an element size guessed from a name, under the module's rules.
    int alignmentForSize(int size) const
    {
        return alignmentFor(alignmentClassOf(QString(), size), AlignmentRules(), moduleAlignment);
    }

    // An axis-point object. Its record holds one axis: X when its layout has
    // an AXIS_PTS_X entry, else Y when it has an AXIS_PTS_Y entry. That entry
    // gives the element size, and a stored point count of the same axis ahead
    // of the points moves the address past it (to the points' alignment).
    // Without either entry the size is guessed from the layout's name. The
    // conversion is left to the caller.
    AxisPts axisPtsOf(const AxisPtsBlock& b) const
    {
        AxisPts axis;
        axis.address = addressToOffset(b.address);
        const LayoutTableEntry* entry = findLayout(b.layout);
        const RecordLayout* layout = entry ? &entry->layout : nullptr;
        bool hasCount = false;
        int countSize = 0;
        int alignment = 1;
        if (layout && (layout->hasAxisPtsX || layout->hasAxisPtsY)) {
            const bool y = !layout->hasAxisPtsX;
            axis.elementSize = y ? layout->axisPtsYSize : layout->axisPtsXSize;
            axis.dataType = y ? layout->axisPtsYType : layout->axisPtsXType;
            alignment = y ? layout->axisPtsYAlignment : layout->axisPtsXAlignment;
            hasCount = y ? layout->hasNoAxisPtsY : layout->hasNoAxisPtsX;
            countSize = y ? layout->noAxisPtsYSize : layout->noAxisPtsXSize;
        } else {
            const QString layoutName = decode(b.layout);
            axis.elementSize = elementSizeFromText(layoutName);
            axis.dataType = dataTypeFromText(layoutName);
            alignment = alignmentForSize(axis.elementSize);
            if (layout) {
                hasCount = layout->hasNoAxisPtsX || layout->hasNoAxisPtsY;
                countSize = layout->hasNoAxisPtsX ? layout->noAxisPtsXSize : layout->noAxisPtsYSize;
            }
        }
        if (axis.address >= 0 && hasCount) {
            const qint64 first = alignUp(qint64(axis.address) + countSize, alignment);
            axis.address = first <= INT_MAX ? int(first) : -1;
        }
        axis.maxAxisPoints = toCount(b.maxAxisPoints);
        return axis;
    }
};

// ---------------------------------------------------------------------------
// The first pass: tables and where the characteristics lie

// Follows the blocks of the file. A block of each kind is open from its header
// to the first "/end KIND" after it; a second header of the same kind before
// that end belongs to the open block, and a block without an end is dropped.
// Blocks of different kinds are followed independently, so a block cut short
// does not hide the blocks of other kinds after it. Tables are filled as their
// blocks end (a later block of the same name replaces an earlier one); a
// characteristic is only located here and read in the second pass, once every
// table is complete.
class TableReader
{
public:
    TableReader(Bytes text, Tables* tables, std::vector<CharacteristicSpan>* characteristics)
        : m_scanner(text), m_tables(tables), m_characteristics(characteristics)
    {
    }

    // Where the first /* without a closing */ lies, for later scanners.
    qsizetype noCloseFrom() const { return m_scanner.noCloseFrom(); }
    // The strings without their closing quote: where the first ones open, and
    // how many there are.
    const std::vector<qsizetype>& unclosedStrings() const { return m_scanner.unclosedStrings(); }
    int unclosedStringCount() const { return m_scanner.unclosedStringCount(); }

    void run()
    {
        for (;;) {
            const Token t = m_scanner.next();
            if (t.kind == TokenKind::End)
                break;
            if (t.kind != TokenKind::Word)
                continue;
            if (t.text.front() == '/') {
                if (isKeyword(t.text, "/BEGIN")) {
                    begin();
                    continue;
                }
                if (isKeyword(t.text, "/END")) {
                    end();
                    continue;
                }
            }
            if (m_inCompuMethod)
                compuMethodWord(t.text);
            if (m_inRecordLayout)
                recordLayoutWord(t.text);
            if (m_inModCommon)
                modCommonWord(t.text);
        }
    }

private:
    void begin()
    {
        const qsizetype afterBegin = m_scanner.position();
        if (openBlock())
            return;
        // Not a block followed here: its kind word is read again as a word
        // (it may be a keyword of an open block, e.g. FORMULA).
        m_scanner.setPosition(afterBegin);
    }

    // Reads the kind after "/begin" and, for a block followed here that is not
    // open yet, its header. True when the block is now open.
    bool openBlock()
    {
        const Token kind = m_scanner.next();
        if (!isWord(kind))
            return false;
        if (isKeyword(kind.text, "CHARACTERISTIC")) {
            if (m_inCharacteristic)
                return false;
            m_characteristicHeader = m_scanner.position();
            CharacteristicBlock ignored;
            return m_inCharacteristic = readCharacteristicHeader(m_scanner, &ignored);
        }
        if (isKeyword(kind.text, "COMPU_METHOD"))
            return !m_inCompuMethod && (m_inCompuMethod = readCompuMethodHeader(m_scanner, &m_compuMethod));
        if (isKeyword(kind.text, "RECORD_LAYOUT")) {
            if (m_inRecordLayout)
                return false;
            Bytes name;
            if (!nextValueWord(m_scanner, &name))
                return false;
            m_recordLayout = RecordLayoutBlock();
            m_recordLayout.name = name;
            return m_inRecordLayout = true;
        }
        if (isKeyword(kind.text, "AXIS_PTS"))
            return !m_inAxisPts && (m_inAxisPts = readAxisPtsHeader(m_scanner, &m_axisPtsName, &m_axisPts));
        if (isKeyword(kind.text, "MOD_COMMON")) {
            if (m_inModCommon)
                return false;
            m_hasByteOrder = false;
            m_byteOrder = Bytes();
            m_modCommonAlignment = AlignmentRules();
            return m_inModCommon = true;
        }
        return false;
    }

    void end()
    {
        const qsizetype afterEnd = m_scanner.position();
        const Token kind = m_scanner.next();
        if (isWord(kind)) {
            if (m_inCharacteristic && isKeyword(kind.text, "CHARACTERISTIC")) {
                m_inCharacteristic = false;
                m_characteristics->push_back(CharacteristicSpan{m_characteristicHeader, afterEnd - 4});
                return;
            }
            if (m_inCompuMethod && isKeyword(kind.text, "COMPU_METHOD")) {
                m_inCompuMethod = false;
                m_tables->addCompuMethod(m_compuMethod);
                return;
            }
            if (m_inRecordLayout && isKeyword(kind.text, "RECORD_LAYOUT")) {
                m_inRecordLayout = false;
                m_tables->layoutBlocks.push_back(m_recordLayout);
                return;
            }
            if (m_inAxisPts && isKeyword(kind.text, "AXIS_PTS")) {
                m_inAxisPts = false;
                AxisPtsEntry entry;
                entry.block = m_axisPts;
                m_tables->axisPts.insert(m_axisPtsName, std::move(entry));
                return;
            }
            if (m_inModCommon && isKeyword(kind.text, "MOD_COMMON")) {
                m_inModCommon = false;
                closeModCommon();
                return;
            }
        }
        m_scanner.setPosition(afterEnd);
    }

    void compuMethodWord(Bytes word)
    {
        CompuMethodBlock& m = m_compuMethod;
        if (!m.hasCoeffs && isKeyword(word, "COEFFS")) {
            const qsizetype at = m_scanner.position();
            std::array<Bytes, 6> numbers;
            for (size_t i = 0; i < numbers.size(); ++i) {
                const Token t = m_scanner.next();
                // The last number may run into what follows it.
                const bool last = i + 1 == numbers.size();
                if (last ? !startsWithNumber(t) : !isNumberWord(t)) {
                    m_scanner.setPosition(at);
                    return;
                }
                numbers[i] = last ? leadingNumber(t.text) : t.text;
            }
            m.coeffs = numbers;
            m.hasCoeffs = true;
        } else if (!m.hasFormula && isKeyword(word, "FORMULA")) {
            const qsizetype at = m_scanner.position();
            const Token t = m_scanner.next();
            if (t.kind != TokenKind::String) {
                m_scanner.setPosition(at);
                return;
            }
            m.formula = t.text;
            m.hasFormula = true;
        }
    }

    void recordLayoutWord(Bytes word)
    {
        RecordLayoutBlock& l = m_recordLayout;
        for (size_t e = 0; e < kLayoutKeywords.size(); ++e) {
            if (l.entries[e].found || !isKeyword(word, kLayoutKeywords[e]))
                continue;
            // position, data type (and for the values their index mode)
            const qsizetype at = m_scanner.position();
            const Token position = m_scanner.next();
            const Token type = m_scanner.next();
            LayoutEntry entry;
            bool ok = isDigitsWord(position) && isValueWord(type);
            if (ok && e == FncValues)
                ok = nextValueWord(m_scanner, &entry.indexMode);
            if (!ok) {
                m_scanner.setPosition(at);
                return;
            }
            entry.found = true;
            entry.type = type.text;
            l.entries[e] = entry;
            return;
        }
        readAlignment(word, &l.alignment);
    }

    void modCommonWord(Bytes word)
    {
        if (!m_hasByteOrder && isKeyword(word, "BYTE_ORDER")) {
            m_hasByteOrder = nextValueWord(m_scanner, &m_byteOrder);
            return;
        }
        readAlignment(word, &m_modCommonAlignment);
    }

    // ALIGNMENT_xxx n: the first rule of each kind in a block counts.
    void readAlignment(Bytes word, AlignmentRules* rules)
    {
        if (!startsWithKeyword(word, "ALIGNMENT_"))
            return;
        for (size_t c = 0; c < kAlignmentKeywords.size(); ++c) {
            if (!isKeyword(word, kAlignmentKeywords[c]))
                continue;
            const qsizetype at = m_scanner.position();
            const Token value = m_scanner.next();
            if (!isDigitsWord(value)) {
                m_scanner.setPosition(at);
                return;
            }
            const int bytes = toCount(value.text);
            if (rules->bytes[c] == 0 && bytes >= 1 && bytes <= kMaxAlignment)
                rules->bytes[c] = bytes;
            return;
        }
    }

    // The first MOD_COMMON that states a byte order decides it; each alignment
    // rule comes from the first MOD_COMMON that states it.
    void closeModCommon()
    {
        Tables& t = *m_tables;
        if (!t.byteOrderFound && m_hasByteOrder) {
            t.byteOrderFound = true;
            t.littleEndian = !isKeyword(m_byteOrder, "MSB_FIRST") && !isKeyword(m_byteOrder, "BIG_ENDIAN");
        }
        for (size_t c = 0; c < m_modCommonAlignment.bytes.size(); ++c) {
            if (t.moduleAlignment.bytes[c] == 0)
                t.moduleAlignment.bytes[c] = m_modCommonAlignment.bytes[c];
        }
    }

    Scanner m_scanner;
    Tables* m_tables;
    std::vector<CharacteristicSpan>* m_characteristics;
    bool m_inCharacteristic = false;
    bool m_inCompuMethod = false;
    bool m_inRecordLayout = false;
    bool m_inAxisPts = false;
    bool m_inModCommon = false;
    qsizetype m_characteristicHeader = 0;
    CompuMethodBlock m_compuMethod;
    RecordLayoutBlock m_recordLayout;
    Bytes m_axisPtsName;
    AxisPtsBlock m_axisPts;
    bool m_hasByteOrder = false;
    Bytes m_byteOrder;
    AlignmentRules m_modCommonAlignment;
};

// True when count elements of size bytes from start end at or below INT_MAX
// (nothing to check for a start of -1). Checked without overflow.
bool rangeFitsInt(qint64 start, qint64 count, int size)
{
    if (start < 0)
        return true;
    if (start > INT_MAX || count < 0)
        return false;
    const qint64 width = qMax(size, 1);
    const qint64 room = qint64(INT_MAX) - start + 1; // bytes from start to INT_MAX inclusive
    return count <= room / width;
}

bool mapFitsInt(const MapDefinition& m)
{
    if (m.mapOffset < 0 || m.rows < 0 || m.columns < 0)
        return false;
    const qint64 cells = qint64(m.rows) * qint64(m.columns); // both fit int: no overflow
    if (!rangeFitsInt(m.mapOffset, cells, m.zElementSize))
        return false;
    if (m.xAxisSource == 1 && !rangeFitsInt(m.xAxisOffset, m.columns, m.xElementSize))
        return false;
    if (m.yAxisSource == 1 && !rangeFitsInt(m.yAxisOffset, m.rows, m.yElementSize))
        return false;
    return rangeFitsInt(m.headerOffset, 2, m.zElementSize);
}

// ---------------------------------------------------------------------------
// The second pass: characteristics into maps

// Reads a characteristic located by the first pass: its header, its complete
// axis descriptions (the first "/end AXIS_DESCR" after each header, inside the
// body) and its axis references.
void readCharacteristic(Scanner& s, const CharacteristicSpan& span, CharacteristicBlock* c)
{
    s.setPosition(span.header);
    readCharacteristicHeader(s, c);
    bool inDescr = false;
    AxisDescrBlock descr;
    while (s.position() < span.bodyEnd) {
        const Token t = s.next();
        if (!isWord(t))
            continue;
        if (isKeyword(t.text, "AXIS_PTS_REF")) {
            Bytes reference;
            if (!nextValueWord(s, &reference))
                continue;
            if (c->referenceCount < 2)
                c->references[size_t(c->referenceCount)] = reference;
            ++c->referenceCount;
            if (inDescr && descr.axisPtsRef.isEmpty())
                descr.axisPtsRef = reference;
            continue;
        }
        const bool isBegin = isKeyword(t.text, "/BEGIN");
        if (!isBegin && !isKeyword(t.text, "/END"))
            continue;
        const qsizetype afterKeyword = s.position();
        const Token kind = s.next();
        if (!isWord(kind) || !isKeyword(kind.text, "AXIS_DESCR")) {
            s.setPosition(afterKeyword);
            continue;
        }
        if (isBegin) {
            if (c->firstAxisDescr < 0)
                c->firstAxisDescr = s.position();
            const qsizetype afterKind = s.position();
            if (!inDescr && !(inDescr = readAxisDescrHeader(s, &descr)))
                s.setPosition(afterKind);
        } else if (inDescr) {
            inDescr = false;
            if (c->descrCount < 2)
                c->descrs[size_t(c->descrCount)] = descr;
            ++c->descrCount;
            if (!descr.axisPtsRef.isEmpty())
                ++c->descrsWithReference;
        }
    }
}

// The point count of a curve's first axis description when nothing else
// gives it: the first "digits number number" after "/begin AXIS_DESCR".
int fallbackPointCount(Scanner& s, const CharacteristicBlock& c, qsizetype bodyEnd)
{
    if (c.firstAxisDescr < 0)
        return 1;
    s.setPosition(c.firstAxisDescr);
    std::array<Token, 3> window;
    int seen = 0;
    for (;;) {
        const Token t = s.next();
        if (t.kind == TokenKind::End || s.position() > bodyEnd)
            break;
        window = {window[1], window[2], t};
        if (++seen >= 3 && isDigitsWord(window[0]) && isNumberWord(window[1]) && startsWithNumber(window[2]))
            return toCount(window[0].text);
    }
    return 1;
}

// An axis taken from an AXIS_PTS object (shared axis).
void applyAxisPts(const Tables& t, Bytes reference, const AxisPtsEntry& entry, int* count, int* axisOffset,
                  int* elementSize, int* dataType, QString* axisName, QString* compuMethod, QString* unit,
                  double* factor, double* offset)
{
    if (!entry.resolved) {
        entry.axis = t.axisPtsOf(entry.block);
        entry.name = t.decode(reference); // the reference equals the object's name
        entry.conversion = t.methodUse(entry.block.conversion);
        entry.resolved = true;
    }
    const AxisPts& axis = entry.axis;
    *count = axis.maxAxisPoints;
    *axisOffset = axis.address;
    *elementSize = axis.elementSize;
    *dataType = axis.dataType;
    *axisName = entry.name;
    Tables::applyMethod(entry.conversion, compuMethod, unit, factor, offset);
}

const QString kValue = QStringLiteral("VALUE");
const QString kCurve = QStringLiteral("CURVE");
const QString kMap = QStringLiteral("MAP");

enum class Built { Map, Skipped, Interleaved };

// One CHARACTERISTIC into a map.
Built buildMap(Scanner& s, const Tables& t, const CharacteristicSpan& span, const CharacteristicBlock& c,
               MapDefinition& d)
{
    const bool isValue = isKeyword(c.type, "VALUE");
    const bool isMap = isKeyword(c.type, "MAP");
    const int address = addressToOffset(c.address);
    if (address < 0)
        return Built::Skipped;

    const LayoutTableEntry* layoutEntry = t.findLayout(c.layout);
    const RecordLayout* layout = layoutEntry ? &layoutEntry->layout : nullptr;
    // Values that alternate with their axis points cannot be described by a map.
    if (!isValue && layout && layout->hasFncValues && layout->fncIndexMode.startsWith(QLatin1String("ALTERNATE")))
        return Built::Interleaved;

    d.importSource = 1;
    d.mapOffset = address;
    d.xAxisOffset = -1;
    d.yAxisOffset = -1;
    d.headerOffset = -1;
    d.xDataType = 1;
    d.yDataType = 1;
    d.xAxisSource = 1;
    d.yAxisSource = 1;
    d.littleEndian = d.xLittleEndian = d.yLittleEndian = t.littleEndian;
    d.xElementSize = 2;
    d.yElementSize = 2;
    d.factor = d.xFactor = d.yFactor = 1.0;
    d.offset = d.xOffsetFactor = d.yOffsetFactor = 0.0;
    d.name = t.decode(c.name);
    d.description = t.decodeString(c.longIdentifier);
    d.characteristicType = isValue ? kValue : isMap ? kMap : kCurve;
    d.recordLayout = layoutEntry ? layoutEntry->name : t.decode(c.layout);

    // The values' element size and type: from the layout's FNC_VALUES entry
    // when the layout is known, else guessed from the layout's name.
    if (layout && layout->hasFncValues) {
        d.zElementSize = layout->fncValuesSize;
        d.dataType = layout->fncValuesType;
    } else {
        d.zElementSize = elementSizeFromText(d.recordLayout);
        d.dataType = dataTypeFromText(d.recordLayout);
    }

    t.applyMethod(c.conversion, &d.compuMethod, &d.unit, &d.factor, &d.offset);

    if (isValue) {
        d.rows = 1;
        d.columns = 1;
    } else {
        if (layout && layout->hasFncValues)
            d.zColumnMajor = layout->fncIndexMode == QLatin1String("COLUMN_DIR");

        if (c.descrCount > 0 && c.referenceCount == 0 && layout) {
            // Axes stored in the characteristic's own record, in the order
            // count X, count Y, axis X, axis Y, values; every part after the
            // first starts on its data type's alignment. An axis the layout
            // does not store (no AXIS_PTS_X / AXIS_PTS_Y entry) has no address.
            d.headerOffset = address;
            d.zColumnMajor = layout->fncIndexMode == QLatin1String("COLUMN_DIR");
            qint64 pos = address;
            bool first = true;
            const auto place = [&](int alignment) {
                if (!first)
                    pos = alignUp(pos, alignment);
                first = false;
            };
            if (layout->hasNoAxisPtsX) {
                place(layout->noAxisPtsXAlignment);
                pos += layout->noAxisPtsXSize;
            }
            if (layout->hasNoAxisPtsY) {
                place(layout->noAxisPtsYAlignment);
                pos += layout->noAxisPtsYSize;
            }
            d.rows = 1;
            const AxisDescrBlock& x = c.descrs[0];
            d.columns = toCount(x.maxAxisPoints);
            d.xElementSize = layout->axisPtsXSize;
            d.xDataType = layout->axisPtsXType;
            d.xAxisName = t.decode(x.inputQuantity);
            t.applyMethod(x.conversion, &d.xCompuMethod, &d.xUnit, &d.xFactor, &d.xOffsetFactor);
            if (layout->hasAxisPtsX) {
                place(layout->axisPtsXAlignment);
                if (pos > INT_MAX)
                    return Built::Skipped;
                d.xAxisOffset = int(pos);
                pos += qint64(d.columns) * d.xElementSize;
            }
            if (isMap && c.descrCount > 1) {
                const AxisDescrBlock& y = c.descrs[1];
                d.rows = toCount(y.maxAxisPoints);
                d.yElementSize = layout->axisPtsYSize;
                d.yDataType = layout->axisPtsYType;
                d.yAxisName = t.decode(y.inputQuantity);
                t.applyMethod(y.conversion, &d.yCompuMethod, &d.yUnit, &d.yFactor, &d.yOffsetFactor);
                if (layout->hasAxisPtsY) {
                    place(layout->axisPtsYAlignment);
                    if (pos > INT_MAX)
                        return Built::Skipped;
                    d.yAxisOffset = int(pos);
                    pos += qint64(d.rows) * d.yElementSize;
                }
            }
            if (layout->hasFncValues) {
                d.dataType = layout->fncValuesType;
                d.zElementSize = layout->fncValuesSize;
                place(layout->fncValuesAlignment);
            } else {
                place(t.alignmentForSize(d.zElementSize));
            }
            if (pos > INT_MAX)
                return Built::Skipped;
            d.mapOffset = int(pos);
        } else {
            // Axes from AXIS_PTS objects, or counted only; the values at the address.
            // Each axis description's own AXIS_PTS_REF names its axis. When
            // some reference lies outside the descriptions read, the references
            // count in body order: the first for X, the second for Y.
            Bytes xReference;
            Bytes yReference;
            if (c.descrCount > 0 && c.descrsWithReference == c.referenceCount) {
                xReference = c.descrs[0].axisPtsRef;
                if (c.descrCount > 1)
                    yReference = c.descrs[1].axisPtsRef;
            } else {
                xReference = c.references[0];
                yReference = c.references[1];
            }
            d.rows = 1;
            d.columns = 1;
            if (const AxisPtsEntry* xAxis = t.axisPts.find(xReference)) {
                applyAxisPts(t, xReference, *xAxis, &d.columns, &d.xAxisOffset, &d.xElementSize, &d.xDataType,
                             &d.xAxisName, &d.xCompuMethod, &d.xUnit, &d.xFactor, &d.xOffsetFactor);
            } else if (isMap) {
                // An axis without a usable reference is counted by its description.
                d.columns = c.descrCount == 0 ? 1 : toCount(c.descrs[0].maxAxisPoints);
            } else {
                d.columns = fallbackPointCount(s, c, span.bodyEnd);
            }
            if (isMap) {
                if (const AxisPtsEntry* yAxis = t.axisPts.find(yReference)) {
                    applyAxisPts(t, yReference, *yAxis, &d.rows, &d.yAxisOffset, &d.yElementSize, &d.yDataType,
                                 &d.yAxisName, &d.yCompuMethod, &d.yUnit, &d.yFactor, &d.yOffsetFactor);
                } else if (c.descrCount > 1) {
                    d.rows = toCount(c.descrs[1].maxAxisPoints);
                }
            }
        }
    }

    // 16-bit items take the file's byte order.
    const int wordType = t.littleEndian ? 1 : 2;
    if (d.zElementSize == 2)
        d.dataType = wordType;
    if (d.xElementSize == 2)
        d.xDataType = wordType;
    if (d.yElementSize == 2)
        d.yDataType = wordType;

    return mapFitsInt(d) ? Built::Map : Built::Skipped;
}

// Reads the whole file into bytes. False when the file cannot be opened or
// read, or holds more than the limit.
bool readFile(const QString& fileName, QByteArray* bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 expected = file.size();
    if (expected < 0 || expected > kMaxFileBytes)
        return false;
    // One byte more than the size lets a plain file end without growing the
    // buffer. A device that is not a plain file reports no size and may not
    // end: it is read in growing pieces up to the limit.
    bytes->resize(qsizetype(expected) + 1);
    qint64 used = 0;
    for (;;) {
        if (used == bytes->size())
            bytes->resize(qsizetype(std::min(std::max(used * 2, used + kReadPiece), kMaxFileBytes + 1)));
        const qint64 got = file.read(bytes->data() + used, bytes->size() - used);
        if (got <= 0)
            break;
        used += got;
        if (used > kMaxFileBytes)
            return false;
    }
    if (file.error() != QFileDevice::NoError)
        return false;
    bytes->truncate(qsizetype(used));
    return true;
}

// The line numbers (from 1) of positions in the text, given in ascending
// order. A line ends at LF, CR LF or a lone CR.
QList<int> lineNumbers(Bytes text, const std::vector<qsizetype>& positions)
{
    QList<int> lines;
    lines.reserve(qsizetype(positions.size()));
    qsizetype at = 0;
    int line = 1;
    for (const qsizetype position : positions) {
        for (; at < position; ++at) {
            const char c = text[at];
            if (c == '\n' || (c == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')))
                ++line;
        }
        lines.append(line);
    }
    return lines;
}

bool parseBytes(Bytes bytes, Result& result)
{
    Tables t;
    t.utf8 = bytes.startsWith("\xEF\xBB\xBF");
    const Bytes text = bytes.sliced(t.utf8 ? 3 : 0);

    std::vector<CharacteristicSpan> characteristics;
    TableReader reader(text, &t, &characteristics);
    reader.run();
    t.buildRecordLayouts();
    result.unclosedStrings = reader.unclosedStringCount();
    result.unclosedStringLines = lineNumbers(text, reader.unclosedStrings());

    Scanner s(text, reader.noCloseFrom());
    result.maps.reserve(qsizetype(characteristics.size()));
    for (const CharacteristicSpan& span : characteristics) {
        CharacteristicBlock c;
        readCharacteristic(s, span, &c);
        const Built built = buildMap(s, t, span, c, result.maps.emplaceBack());
        if (built != Built::Map) {
            result.maps.removeLast();
            if (built == Built::Interleaved)
                ++result.interleavedLeftOut;
        }
    }
    if (result.maps.isEmpty()) {
        result.error = kNoMapError;
        return false;
    }
    return true;
}

} // namespace

bool parse(const QString& fileName, Result& result)
{
    result = Result();
    try {
        QByteArray bytes;
        if (!readFile(fileName, &bytes)) {
            result.error = kOpenError;
            return false;
        }
        return parseBytes(bytes, result);
    } catch (const std::bad_alloc&) {
        result = Result();
        result.error = kOpenError;
        return false;
    }
}

int a2lDataTypeSize(const QString& keyword)
{
    const QString k = keyword.toUpper();
    if (k == QLatin1String("UBYTE") || k == QLatin1String("SBYTE"))
        return 1;
    if (k == QLatin1String("UWORD") || k == QLatin1String("SWORD"))
        return 2;
    if (k == QLatin1String("ULONG") || k == QLatin1String("SLONG") || k == QLatin1String("FLOAT32_IEEE"))
        return 4;
    if (k == QLatin1String("A_UINT64") || k == QLatin1String("A_INT64") || k == QLatin1String("FLOAT64_IEEE"))
        return 8;
    return 2;
}

int elementSizeFromText(const QString& text)
{
    const QString t = text.toUpper();
    if (t.contains(QLatin1String("UBYTE")) || t.contains(QLatin1String("SBYTE")))
        return 1;
    if (t.contains(QLatin1String("ULONG")) || t.contains(QLatin1String("SLONG")) || t.contains(QLatin1String("FLOAT32")))
        return 4;
    return 2;
}

int dataTypeFromText(const QString& text)
{
    return dataTypeForSize(elementSizeFromText(text));
}

quint32 parseUnsigned(const QString& text, bool* ok)
{
    return parseUnsignedText(QStringView(text).trimmed(), ok);
}

void resolveCompuMethod(const QString& name, const QHash<QString, CompuMethod>& table, QString* unit,
                        double* factor, double* offset)
{
    if (name.isEmpty() || table.isEmpty())
        return;
    const auto it = table.constFind(name);
    if (it == table.constEnd())
        return;
    *unit = it->unit;
    applyConversion(*it, factor, offset);
}

} // namespace A2LParser
