#include "importers/A2LParser.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace A2LParser {

namespace {

const QString kOpenError = QStringLiteral("Impossibile aprire il file A2L.");
const QString kNoMapError = QStringLiteral("Nessuna CHARACTERISTIC compatibile trovata.");

// Larger files are refused before anything is allocated for them: the whole
// text is held in memory twice its byte size.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;
constexpr qint64 kReadPiece = qint64(1) << 20;

// The text of every pass is our own decoding: valid UTF-16, so the engine need
// not check the whole subject again before each match.
constexpr QRegularExpression::MatchOptions kMatchOptions = QRegularExpression::DontCheckSubjectStringMatchOption;

// A quoted ASAP2 string; a quote inside it is written \" or "". The capture
// holds the text between the quotes as written.
#define A2L_STRING R"re("((?:[^"\\]++|\\[\s\S]|"")*+)")re"
#define A2L_STRING_SKIP R"re("(?:[^"\\]++|\\[\s\S]|"")*+")re"
#define A2L_NUMBER R"re([-+0-9.eE]+)re"

// The patterns of one parse, compiled once per call and owned by it.
//
// A block "/begin KIND ... /end KIND" is found as its header pattern followed
// by the first "/end KIND" after the header, the same blocks as one pattern
// "header([\s\S]*?)/end\s+KIND" would give, without scanning to the end of
// the text again for every header that has no end.
struct Patterns
{
    static QRegularExpression make(const char* pattern)
    {
        QRegularExpression re(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }

    const QRegularExpression modCommonHeader = make(R"re(/begin\s+MOD_COMMON)re");
    const QRegularExpression modCommonEnd = make(R"re(/end\s+MOD_COMMON)re");
    const QRegularExpression byteOrder = make(R"re(\bBYTE_ORDER\s+(\S+))re");
    // 1 name, 2 long identifier, 3 conversion type, 4 format, 5 unit.
    const QRegularExpression compuMethodHeader =
        make(R"re(/begin\s+COMPU_METHOD\s+(\S+)\s+)re" A2L_STRING R"re(\s+(\S+)\s+)re" A2L_STRING
             R"re(\s+)re" A2L_STRING);
    const QRegularExpression compuMethodEnd = make(R"re(/end\s+COMPU_METHOD)re");
    const QRegularExpression coeffs = make(R"re(COEFFS\s+()re" A2L_NUMBER R"re()\s+()re" A2L_NUMBER R"re()\s+()re" A2L_NUMBER
                                           R"re()\s+()re" A2L_NUMBER R"re()\s+()re" A2L_NUMBER R"re()\s+()re" A2L_NUMBER
                                           R"re())re");
    const QRegularExpression recordLayoutHeader = make(R"re(/begin\s+RECORD_LAYOUT\s+(\S+))re");
    const QRegularExpression recordLayoutEnd = make(R"re(/end\s+RECORD_LAYOUT)re");
    // Layout entries start at a keyword boundary: FIX_NO_AXIS_PTS_X is not
    // NO_AXIS_PTS_X, and NO_AXIS_PTS_X is not AXIS_PTS_X.
    const QRegularExpression noAxisPtsX = make(R"re(\bNO_AXIS_PTS_X\s+\d+\s+(\S+))re");
    const QRegularExpression noAxisPtsY = make(R"re(\bNO_AXIS_PTS_Y\s+\d+\s+(\S+))re");
    const QRegularExpression axisPtsX = make(R"re(\bAXIS_PTS_X\s+\d+\s+(\S+))re");
    const QRegularExpression axisPtsY = make(R"re(\bAXIS_PTS_Y\s+\d+\s+(\S+))re");
    const QRegularExpression fncValues = make(R"re(\bFNC_VALUES\s+\d+\s+(\S+)\s+(\S+)(?:\s+\S+)?)re");
    // 1 name, 2 address, 3 input quantity, 4 record layout, 5 conversion,
    // 6 maximum number of axis points.
    const QRegularExpression axisPtsHeader =
        make(R"re(/begin\s+AXIS_PTS\s+(\S+)\s+)re" A2L_STRING_SKIP R"re(\s+(0x[0-9A-Fa-f]+)\s+(\S+)\s+(\S+)\s+)re" A2L_NUMBER
             R"re(\s+(\S+)\s+(\d+)\s+)re" A2L_NUMBER R"re(\s+)re" A2L_NUMBER);
    const QRegularExpression axisPtsEnd = make(R"re(/end\s+AXIS_PTS)re");
    // 1 name, 2 long identifier, 3 type, 4 address, 5 record layout.
    const QRegularExpression characteristicHeader =
        make(R"re(/begin\s+CHARACTERISTIC\s+(\S+)\s+)re" A2L_STRING
             R"re(\s+(VALUE|CURVE|MAP)\s+(0x[0-9A-Fa-f]+)\s+(\S+))re");
    const QRegularExpression characteristicEnd = make(R"re(/end\s+CHARACTERISTIC)re");
    const QRegularExpression conversionName = make(R"re(^\s*)re" A2L_NUMBER R"re(\s+(\S+))re");
    // 1 attribute, 2 input quantity, 3 conversion, 4 maximum number of axis points.
    const QRegularExpression axisDescrHeader =
        make(R"re(/begin\s+AXIS_DESCR\s+(\S+)\s+(\S+)\s+(\S+)\s+(\d+)\s+)re" A2L_NUMBER R"re(\s+)re" A2L_NUMBER);
    const QRegularExpression axisDescrEnd = make(R"re(/end\s+AXIS_DESCR)re");
    const QRegularExpression axisPtsRef = make(R"re(AXIS_PTS_REF\s+(\S+))re");
    // The count of a curve's first axis description when no other source
    // gives it: the first "\s(\d+)\s+N\s+N" after "/begin AXIS_DESCR".
    const QRegularExpression axisDescrStart = make(R"re(/begin\s+AXIS_DESCR)re");
    const QRegularExpression axisCountTail = make(R"re(\s(\d+)\s+)re" A2L_NUMBER R"re(\s+)re" A2L_NUMBER);
};

#undef A2L_STRING
#undef A2L_STRING_SKIP
#undef A2L_NUMBER

QRegularExpressionMatch firstMatch(const QRegularExpression& re, QStringView subject)
{
    return re.match(subject, 0, QRegularExpression::NormalMatch, kMatchOptions);
}

QRegularExpressionMatchIterator allMatches(const QRegularExpression& re, QStringView subject)
{
    return re.globalMatch(subject, 0, QRegularExpression::NormalMatch, kMatchOptions);
}

// Calls visit(header match, body) for each block of one kind in text, in
// order; blocks do not overlap. visit returns false to stop.
template <typename Visit>
void forEachBlock(const QRegularExpression& header, const QRegularExpression& end, QStringView text, Visit visit)
{
    // Every "/end KIND" of the text, once: (start, end) in ascending order.
    std::vector<std::pair<qsizetype, qsizetype>> ends;
    auto endIt = allMatches(end, text);
    while (endIt.hasNext()) {
        const QRegularExpressionMatch e = endIt.next();
        ends.emplace_back(e.capturedStart(0), e.capturedEnd(0));
    }
    if (ends.empty())
        return;
    qsizetype from = 0;
    auto next = ends.cbegin();
    while (from <= text.size()) {
        const QRegularExpressionMatch h = header.match(text, from, QRegularExpression::NormalMatch, kMatchOptions);
        if (!h.hasMatch())
            return;
        const qsizetype headerEnd = h.capturedEnd(0);
        while (next != ends.cend() && next->first < headerEnd)
            ++next;
        if (next == ends.cend()) {
            // No end after this header. A later header can only find one when
            // an end lies inside this header's text.
            if (ends.back().first <= h.capturedStart(0))
                return;
            from = h.capturedStart(0) + 1;
            next = std::lower_bound(ends.cbegin(), ends.cend(), std::make_pair(from, qsizetype(0)));
            continue;
        }
        if (!visit(h, text.mid(headerEnd, next->first - headerEnd)))
            return;
        from = next->second;
    }
}

// Decodes the file's bytes (Latin-1, one character per byte; UTF-8 when the
// file starts with the UTF-8 byte-order mark), turns every line end (CR LF, a
// lone CR, LF) into LF and replaces each comment (/* ... */ and // to the end
// of the line) outside quoted strings by one space. A /* without a closing */
// is kept as text.
QString prepareText(const QByteArray& bytes)
{
    QString text = bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3)
                                                     : QString::fromLatin1(bytes);
    const qsizetype n = text.size();
    QChar* data = text.data();
    qsizetype out = 0;
    bool inString = false;
    bool closingLeft = true;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = data[i].unicode();
        if (c == u'\r') {
            data[out++] = QLatin1Char('\n');
            i += (i + 1 < n && data[i + 1].unicode() == u'\n') ? 2 : 1;
            continue;
        }
        if (inString) {
            if (c == u'\\' && i + 1 < n && data[i + 1].unicode() != u'\r') {
                data[out++] = data[i];
                data[out++] = data[i + 1];
                i += 2;
                continue;
            }
            if (c == u'"') {
                if (i + 1 < n && data[i + 1].unicode() == u'"') {
                    data[out++] = data[i];
                    data[out++] = data[i + 1];
                    i += 2;
                    continue;
                }
                inString = false;
            }
            data[out++] = data[i++];
            continue;
        }
        if (c == u'"') {
            inString = true;
            data[out++] = data[i++];
            continue;
        }
        if (c == u'/' && i + 1 < n) {
            const char16_t next = data[i + 1].unicode();
            if (next == u'*' && closingLeft) {
                // Only the unread part (from i + 2 on) is searched; everything
                // written so far lies before i.
                const qsizetype close = text.indexOf(QLatin1String("*/"), i + 2);
                if (close >= 0) {
                    data[out++] = QLatin1Char(' ');
                    i = close + 2;
                    continue;
                }
                closingLeft = false;
            } else if (next == u'/') {
                qsizetype j = i + 2;
                while (j < n && data[j].unicode() != u'\n' && data[j].unicode() != u'\r')
                    ++j;
                data[out++] = QLatin1Char(' ');
                i = j;
                continue;
            }
        }
        data[out++] = data[i++];
    }
    text.truncate(out);
    return text;
}

// The text of a quoted string without its escapes (\" and "" for a quote,
// \\ for a backslash); other backslashes stay.
QString unescapeString(QStringView s)
{
    if (!s.contains(u'\\') && !s.contains(u'"'))
        return s.toString();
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

// A number of the file as a C-locale double; 0 when it is not a finite number.
double toNumber(QStringView text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// A count of the file: 0 when it does not fit an int.
int toCount(QStringView digits)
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

// Address rule: the 16 MB window from 0x80000000 maps onto image offset 0,
// addresses below 0x80000000 are image offsets, anything else is unusable (-1).
int addressToOffset(const QString& text)
{
    bool ok = false;
    const quint32 value = parseUnsigned(text, &ok);
    if (!ok)
        return -1;
    if (value >= 0x80000000u && value <= 0x80FFFFFFu)
        return int(value - 0x80000000u);
    if (value < 0x80000000u)
        return int(value);
    return -1;
}

// The linear case of RAT_FUNC: raw = (b x + c) / f, so x = raw f / b - c / b.
void applyRationalFunction(const CompuMethod& m, double* factor, double* offset)
{
    if (!m.hasCoeffs || m.conversionType != QLatin1String("RAT_FUNC"))
        return;
    if (m.a != 0.0 || m.d != 0.0 || m.e != 0.0 || m.b == 0.0)
        return;
    const double newFactor = m.f / m.b;
    const double newOffset = -m.c / m.b + 0.0; // + 0.0 turns -0 into 0
    // A quotient that overflows would give infinite physical values.
    if (!std::isfinite(newFactor) || !std::isfinite(newOffset))
        return;
    *factor = newFactor;
    *offset = newOffset;
}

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

struct Tables
{
    bool littleEndian = true;
    QHash<QString, CompuMethod> compuMethods;
    QHash<QString, RecordLayout> recordLayouts;
    QHash<QString, AxisPts> axisPts;
};

// Pass 1: the byte order of the first MOD_COMMON block that states one.
// MSB_FIRST and BIG_ENDIAN are big-endian; anything else, or no statement, is
// little-endian.
bool readLittleEndian(const Patterns& p, QStringView text)
{
    bool little = true;
    forEachBlock(p.modCommonHeader, p.modCommonEnd, text, [&](const QRegularExpressionMatch&, QStringView body) {
        const QRegularExpressionMatch order = firstMatch(p.byteOrder, body);
        if (!order.hasMatch())
            return true;
        const QString value = order.captured(1).toUpper();
        little = value != QLatin1String("MSB_FIRST") && value != QLatin1String("BIG_ENDIAN");
        return false;
    });
    return little;
}

// Pass 2: conversion methods.
void readCompuMethods(const Patterns& p, QStringView text, QHash<QString, CompuMethod>* table)
{
    forEachBlock(p.compuMethodHeader, p.compuMethodEnd, text, [&](const QRegularExpressionMatch& m, QStringView body) {
        CompuMethod method;
        method.conversionType = m.captured(3).toUpper();
        method.format = unescapeString(m.capturedView(4));
        method.unit = unescapeString(m.capturedView(5));
        const QRegularExpressionMatch c = firstMatch(p.coeffs, body);
        if (c.hasMatch()) {
            method.a = toNumber(c.capturedView(1));
            method.b = toNumber(c.capturedView(2));
            method.c = toNumber(c.capturedView(3));
            method.d = toNumber(c.capturedView(4));
            method.e = toNumber(c.capturedView(5));
            method.f = toNumber(c.capturedView(6));
            method.hasCoeffs = true;
        }
        table->insert(m.captured(1), method);
        return true;
    });
}

// Pass 3: record layouts.
void readRecordLayouts(const Patterns& p, QStringView text, QHash<QString, RecordLayout>* table)
{
    forEachBlock(p.recordLayoutHeader, p.recordLayoutEnd, text, [&](const QRegularExpressionMatch& m, QStringView body) {
        RecordLayout layout;
        QRegularExpressionMatch e = firstMatch(p.noAxisPtsX, body);
        if (e.hasMatch()) {
            layout.hasNoAxisPtsX = true;
            layout.noAxisPtsXSize = a2lDataTypeSize(e.captured(1));
        }
        e = firstMatch(p.noAxisPtsY, body);
        if (e.hasMatch()) {
            layout.hasNoAxisPtsY = true;
            layout.noAxisPtsYSize = a2lDataTypeSize(e.captured(1));
        }
        e = firstMatch(p.axisPtsX, body);
        if (e.hasMatch()) {
            layout.hasAxisPtsX = true;
            layout.axisPtsXSize = a2lDataTypeSize(e.captured(1));
            layout.axisPtsXType = dataTypeForSize(layout.axisPtsXSize);
        }
        e = firstMatch(p.axisPtsY, body);
        if (e.hasMatch()) {
            layout.hasAxisPtsY = true;
            layout.axisPtsYSize = a2lDataTypeSize(e.captured(1));
            layout.axisPtsYType = dataTypeForSize(layout.axisPtsYSize);
        }
        e = firstMatch(p.fncValues, body);
        if (e.hasMatch()) {
            layout.hasFncValues = true;
            layout.fncValuesSize = a2lDataTypeSize(e.captured(1));
            layout.fncValuesType = dataTypeForSize(layout.fncValuesSize);
            layout.fncIndexMode = e.captured(2).toUpper();
        }
        table->insert(m.captured(1), layout);
        return true;
    });
}

// Pass 4: axis-point objects. When the object's record layout is known, its
// AXIS_PTS_X entry gives the element size and a stored point count
// (NO_AXIS_PTS_X) ahead of the points moves the address past it; otherwise the
// size is guessed from the layout's name.
void readAxisPts(const Patterns& p, QStringView text, const QHash<QString, RecordLayout>& layouts,
                 QHash<QString, AxisPts>* table)
{
    forEachBlock(p.axisPtsHeader, p.axisPtsEnd, text, [&](const QRegularExpressionMatch& m, QStringView) {
        AxisPts axis;
        axis.address = addressToOffset(m.captured(2));
        const QString layoutName = m.captured(4);
        const auto layout = layouts.constFind(layoutName);
        if (layout != layouts.constEnd() && layout->hasAxisPtsX)
            axis.elementSize = layout->axisPtsXSize;
        else
            axis.elementSize = elementSizeFromText(layoutName);
        if (axis.address >= 0 && layout != layouts.constEnd() && layout->hasNoAxisPtsX) {
            const qint64 first = qint64(axis.address) + layout->noAxisPtsXSize;
            axis.address = first <= INT_MAX ? int(first) : -1;
        }
        axis.conversion = m.captured(5);
        axis.maxAxisPoints = toCount(m.capturedView(6));
        table->insert(m.captured(1), axis);
        return true;
    });
}

// An axis taken from an AXIS_PTS object (shared axis).
void applyAxisPts(const QString& reference, const AxisPts& axis, const QHash<QString, CompuMethod>& methods,
                  int* count, int* axisOffset, int* elementSize, QString* axisName, QString* compuMethod,
                  QString* unit, double* factor, double* offset)
{
    *count = axis.maxAxisPoints;
    *axisOffset = axis.address;
    *elementSize = axis.elementSize;
    *axisName = reference;
    *compuMethod = axis.conversion;
    resolveCompuMethod(axis.conversion, methods, unit, factor, offset);
}

// Pass 5 for one CHARACTERISTIC match; false when it gives no map.
bool buildMap(const Patterns& p, const Tables& t, const QRegularExpressionMatch& m, QStringView body,
              MapDefinition* out)
{
    const QString type = m.captured(3).toUpper();
    const int address = addressToOffset(m.captured(4));
    const QString layoutName = m.captured(5);
    if (address < 0)
        return false;

    MapDefinition d;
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
    d.name = m.captured(1);
    d.description = unescapeString(m.capturedView(2));
    d.characteristicType = type;
    d.recordLayout = layoutName;
    const QRegularExpressionMatch conversion = firstMatch(p.conversionName, body);
    d.compuMethod = conversion.hasMatch() ? conversion.captured(1) : QString();

    // The values' element size and type: from the layout's FNC_VALUES entry
    // when the layout is known, else guessed from the layout's name.
    const auto layoutIt = t.recordLayouts.constFind(layoutName);
    const RecordLayout* layout = layoutIt != t.recordLayouts.constEnd() ? &layoutIt.value() : nullptr;
    if (layout && layout->hasFncValues) {
        d.zElementSize = layout->fncValuesSize;
        d.dataType = layout->fncValuesType;
    } else {
        d.zElementSize = elementSizeFromText(layoutName);
        d.dataType = dataTypeFromText(layoutName);
    }

    const auto method = t.compuMethods.constFind(d.compuMethod);
    if (!d.compuMethod.isEmpty() && method != t.compuMethods.constEnd()) {
        d.unit = method->unit;
        applyRationalFunction(*method, &d.factor, &d.offset);
    }

    if (type == QLatin1String("VALUE")) {
        d.rows = 1;
        d.columns = 1;
    } else {
        const bool isMap = type == QLatin1String("MAP");
        QList<AxisDescr> descrs;
        forEachBlock(p.axisDescrHeader, p.axisDescrEnd, body, [&](const QRegularExpressionMatch& a, QStringView axisBody) {
            AxisDescr axis;
            axis.attribute = a.captured(1).toUpper();
            axis.inputQuantity = a.captured(2);
            axis.conversion = a.captured(3);
            axis.maxAxisPoints = toCount(a.capturedView(4));
            const QRegularExpressionMatch ref = firstMatch(p.axisPtsRef, axisBody);
            if (ref.hasMatch())
                axis.axisPtsRef = ref.captured(1);
            descrs.append(axis);
            return true;
        });
        QStringList references;
        auto refIt = allMatches(p.axisPtsRef, body);
        while (refIt.hasNext())
            references.append(refIt.next().captured(1));

        if (layout && layout->hasFncValues)
            d.zColumnMajor = layout->fncIndexMode == QLatin1String("COLUMN_DIR");

        if (!descrs.isEmpty() && references.isEmpty() && layout) {
            // Axes stored in the characteristic's own record, in the order
            // count X, count Y, axis X, axis Y, values. An axis the layout does
            // not store (no AXIS_PTS_X / AXIS_PTS_Y entry) has no address.
            d.headerOffset = address;
            d.zColumnMajor = layout->fncIndexMode == QLatin1String("COLUMN_DIR");
            qint64 pos = address;
            if (layout->hasNoAxisPtsX)
                pos += layout->noAxisPtsXSize;
            if (layout->hasNoAxisPtsY)
                pos += layout->noAxisPtsYSize;
            d.rows = 1;
            const AxisDescr& x = descrs.at(0);
            d.columns = x.maxAxisPoints;
            d.xElementSize = layout->axisPtsXSize;
            d.xDataType = layout->axisPtsXType;
            d.xAxisName = x.inputQuantity;
            d.xCompuMethod = x.conversion;
            resolveCompuMethod(d.xCompuMethod, t.compuMethods, &d.xUnit, &d.xFactor, &d.xOffsetFactor);
            if (layout->hasAxisPtsX) {
                if (pos > INT_MAX)
                    return false;
                d.xAxisOffset = int(pos);
                pos += qint64(d.columns) * d.xElementSize;
            }
            if (isMap && descrs.size() > 1) {
                const AxisDescr& y = descrs.at(1);
                d.rows = y.maxAxisPoints;
                d.yElementSize = layout->axisPtsYSize;
                d.yDataType = layout->axisPtsYType;
                d.yAxisName = y.inputQuantity;
                d.yCompuMethod = y.conversion;
                resolveCompuMethod(d.yCompuMethod, t.compuMethods, &d.yUnit, &d.yFactor, &d.yOffsetFactor);
                if (layout->hasAxisPtsY) {
                    if (pos > INT_MAX)
                        return false;
                    d.yAxisOffset = int(pos);
                    pos += qint64(d.rows) * d.yElementSize;
                }
            }
            if (pos > INT_MAX)
                return false;
            d.mapOffset = int(pos);
            if (layout->hasFncValues) {
                d.dataType = layout->fncValuesType;
                d.zElementSize = layout->fncValuesSize;
            }
        } else {
            // Axes from AXIS_PTS objects, or counted only; the values at the address.
            // Each axis description's own AXIS_PTS_REF names its axis. When
            // some reference lies outside the descriptions read, the references
            // count in body order: the first for X, the second for Y.
            const auto inDescrs = std::count_if(descrs.cbegin(), descrs.cend(),
                                                [](const AxisDescr& a) { return !a.axisPtsRef.isEmpty(); });
            QString xReference;
            QString yReference;
            if (!descrs.isEmpty() && inDescrs == references.size()) {
                xReference = descrs.at(0).axisPtsRef;
                yReference = descrs.size() > 1 ? descrs.at(1).axisPtsRef : QString();
            } else {
                xReference = references.value(0);
                yReference = references.value(1);
            }
            d.rows = 1;
            d.columns = 1;
            const auto xAxis = t.axisPts.constFind(xReference);
            if (!xReference.isEmpty() && xAxis != t.axisPts.constEnd()) {
                applyAxisPts(xReference, *xAxis, t.compuMethods, &d.columns, &d.xAxisOffset, &d.xElementSize,
                             &d.xAxisName, &d.xCompuMethod, &d.xUnit, &d.xFactor, &d.xOffsetFactor);
            } else if (isMap) {
                // An axis without a usable reference is counted by its description.
                d.columns = descrs.isEmpty() ? 1 : descrs.at(0).maxAxisPoints;
            } else {
                d.columns = 1;
                const QRegularExpressionMatch start = firstMatch(p.axisDescrStart, body);
                if (start.hasMatch()) {
                    const QRegularExpressionMatch count = p.axisCountTail.match(
                        body, start.capturedEnd(0), QRegularExpression::NormalMatch, kMatchOptions);
                    if (count.hasMatch())
                        d.columns = toCount(count.capturedView(1));
                }
            }
            if (isMap) {
                const auto yAxis = t.axisPts.constFind(yReference);
                if (!yReference.isEmpty() && yAxis != t.axisPts.constEnd()) {
                    applyAxisPts(yReference, *yAxis, t.compuMethods, &d.rows, &d.yAxisOffset, &d.yElementSize,
                                 &d.yAxisName, &d.yCompuMethod, &d.yUnit, &d.yFactor, &d.yOffsetFactor);
                } else if (descrs.size() > 1) {
                    d.rows = descrs.at(1).maxAxisPoints;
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

    if (!mapFitsInt(d))
        return false;
    *out = std::move(d);
    return true;
}

bool parseText(QStringView text, Result& result)
{
    const Patterns p;
    Tables t;
    t.littleEndian = readLittleEndian(p, text);
    readCompuMethods(p, text, &t.compuMethods);
    readRecordLayouts(p, text, &t.recordLayouts);
    readAxisPts(p, text, t.recordLayouts, &t.axisPts);

    forEachBlock(p.characteristicHeader, p.characteristicEnd, text,
                 [&](const QRegularExpressionMatch& m, QStringView body) {
                     MapDefinition map;
                     if (buildMap(p, t, m, body, &map))
                         result.maps.append(std::move(map));
                     return true;
                 });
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
        QString text;
        {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly)) {
                result.error = kOpenError;
                return false;
            }
            const qint64 size = file.size();
            if (size < 0 || size > kMaxFileBytes) {
                result.error = kOpenError;
                return false;
            }
            // Read in pieces up to the limit: a device that is not a plain
            // file reports no size and may not end.
            QByteArray bytes;
            bytes.reserve(qsizetype(size));
            for (;;) {
                const QByteArray piece = file.read(kReadPiece);
                if (piece.isEmpty())
                    break;
                if (bytes.size() + piece.size() > kMaxFileBytes) {
                    result.error = kOpenError;
                    return false;
                }
                bytes.append(piece);
            }
            if (file.error() != QFileDevice::NoError) {
                result.error = kOpenError;
                return false;
            }
            text = prepareText(bytes);
        }
        return parseText(text, result);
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
    switch (elementSizeFromText(text)) {
    case 1: return 0;
    case 4: return 3;
    default: return 1;
    }
}

quint32 parseUnsigned(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;
    const QStringView t = QStringView(text).trimmed();
    if (t.isEmpty())
        return 0;
    int base = 10;
    qsizetype i = 0;
    if (t.size() >= 2 && t.at(0) == u'0' && (t.at(1) == u'x' || t.at(1) == u'X')) {
        base = 16;
        i = 2;
        if (i == t.size())
            return 0;
    } else if (t.at(0) == u'0') {
        base = 8;
    }
    quint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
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

void resolveCompuMethod(const QString& name, const QHash<QString, CompuMethod>& table, QString* unit,
                        double* factor, double* offset)
{
    if (name.isEmpty() || table.isEmpty())
        return;
    const auto it = table.constFind(name);
    if (it == table.constEnd())
        return;
    *unit = it->unit;
    applyRationalFunction(*it, factor, offset);
}

} // namespace A2LParser
