/*
 * Implements ValueSearch on raw image bytes. parseValue and pattern turn typed text into the bytes
 * of one value, and startPosition, find, firstIn and lastIn look for that pattern only at offsets
 * on the grid through `gridStart`, one pattern length apart. The anonymous helpers do the grid
 * arithmetic and the scan itself, which compares whole words for 1, 2 and 4 byte patterns and
 * bytes otherwise. find picks the range of one half of a step and hands it to firstIn or lastIn,
 * which clamp it to the image and align its ends before scanning.
 */
#include "firmware/ValueSearch.h"

#include "firmware/ElementCodec.h"

#include <algorithm>
#include <cstring>

namespace {

int sizeOf(const QByteArray& pattern)
{
    return int(pattern.size());
}

// How far `value` lies past the last start of the grid of `step` through
// `gridStart` at or before it: 0 .. step - 1, also for negative numbers.
qint64 pastGrid(qint64 value, int step, qint64 gridStart)
{
    // C++ % keeps the sign of the dividend, so a value before gridStart gives a negative rest that
    // is moved up by step: value 3, step 4, gridStart 6 gives -3 % 4 = -3, then 1, since 3 lies
    // one past the grid start 2.
    const qint64 rest = (value - gridStart) % step;
    return rest < 0 ? rest + step : rest;
}

// The smallest start on the grid that is >= value.
qint64 alignUp(qint64 value, int step, qint64 gridStart)
{
    const qint64 rest = pastGrid(value, step, gridStart);
    // With the same numbers alignUp gives 3 + 3 = 6, and alignDown gives 3 - 1 = 2.
    return rest == 0 ? value : value + (step - rest);
}

// The largest start on the grid that is <= value.
qint64 alignDown(qint64 value, int step, qint64 gridStart)
{
    return value - pastGrid(value, step, gridStart);
}

// The bytes of a 2- or 4-byte value as one unsigned word, in memory order.
template <typename Word>
Word wordAt(const void* p)
{
    Word word;
    // memcpy reads a word at any offset without the alignment and aliasing limits of a pointer
    // cast; the word keeps the bytes' memory order, as the pattern word built the same way does.
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The first offset from `from` towards `to` (both included, moving by `step`)
// that holds the pattern; -1 when none.
// The pattern's first bytes as one word, in memory order.
template <typename Word>
Word patternWord(const QByteArray& pattern)
{
    // Zero-filled, so a pattern shorter than Word leaves its upper bytes 0; scan calls this only
    // with a pattern as long as Word.
    unsigned char bytes[sizeof(Word)] = {};
    for (size_t i = 0; i < sizeof(Word) && i < size_t(pattern.size()); ++i)
        bytes[i] = static_cast<unsigned char>(pattern.at(qsizetype(i)));
    return wordAt<Word>(bytes);
}

// Each direction has its own loop because the end test flips: <= to going up, >= to going down.
// Callers pass `from` on the grid, and a range that leaves a whole word inside the image.
template <typename Word>
qint64 scanWords(const std::uint8_t* data, const QByteArray& pattern, qint64 from, qint64 to, qint64 step)
{
    const Word wanted = patternWord<Word>(pattern);
    if (step > 0) {
        for (qint64 offset = from; offset <= to; offset += step) {
            if (wordAt<Word>(data + offset) == wanted)
                return offset;
        }
    } else {
        for (qint64 offset = from; offset >= to; offset += step) {
            if (wordAt<Word>(data + offset) == wanted)
                return offset;
        }
    }
    return -1;
}

qint64 scan(const std::uint8_t* data, const QByteArray& pattern, qint64 from, qint64 to, bool up)
{
    const int n = int(pattern.size());
    // The step is the pattern length, so from a start on the grid each next offset is the start of
    // the next value.
    const qint64 step = up ? n : -n;
    if (n == 1)
        return scanWords<std::uint8_t>(data, pattern, from, to, step);
    if (n == 2)
        return scanWords<std::uint16_t>(data, pattern, from, to, step);
    if (n == 4)
        return scanWords<std::uint32_t>(data, pattern, from, to, step);
    // Other lengths compare the bytes one by one.
    for (qint64 offset = from; up ? offset <= to : offset >= to; offset += step) {
        if (std::memcmp(data + offset, pattern.constData(), size_t(n)) == 0)
            return offset;
    }
    return -1;
}

} // namespace

ValueSearch::ParseResult ValueSearch::parseValue(const QString& text, bool hexadecimal, int valueSize,
                                                 quint64* value)
{
    QString digits = text.trimmed();
    // Blank text is Empty, while a bare "0x" that leaves no digits is Invalid.
    if (digits.isEmpty())
        return ParseResult::Empty;
    if (hexadecimal && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    if (digits.isEmpty())
        return ParseResult::Invalid;
    // Only digits of the base: no sign, no blanks, no prefix left.
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const bool decimalDigit = u >= u'0' && u <= u'9';
        const bool hexLetter = (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!decimalDigit && !(hexadecimal && hexLetter))
            return ParseResult::Invalid;
    }
    bool ok = false;
    const quint64 number = digits.toULongLong(&ok, hexadecimal ? 16 : 10);
    // Digits alone fail to convert only when the number does not fit in 64 bits.
    if (!ok)
        return ParseResult::TooLarge;
    if (number > maximumValue(valueSize))
        return ParseResult::TooLarge;
    if (value)
        *value = number;
    return ParseResult::Ok;
}

quint64 ValueSearch::maximumValue(int valueSize)
{
    return ElementCodec::maximum(valueSize);
}

QByteArray ValueSearch::pattern(quint64 value, int valueSize, bool bigEndian)
{
    // The value is cut to 32 bits; parseValue already rejects values above maximumValue.
    return ElementCodec::encoded(quint32(value), valueSize, !bigEndian);
}

qint64 ValueSearch::startPosition(qint64 anchor, qint64 size, int valueSize, qint64 gridStart)
{
    if (valueSize < 1 || size < valueSize)
        return -1;
    const qint64 last = size - valueSize;
    // Example: size 10, valueSize 4, grid at 0, anchor 20: the last start is 6, the anchor is
    // clamped to 6 and rounded down to 4. With gridStart 1 and anchor 0 the result is -3, before
    // the image.
    return alignDown(std::clamp<qint64>(anchor, 0, last), valueSize, gridStart);
}

qint64 ValueSearch::find(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 pos, bool forward,
                         bool wrapped, qint64 gridStart)
{
    const int n = sizeOf(pattern);
    if (n < 1 || size < n)
        return -1;
    const qint64 last = size - n;
    // With n 2 and pos 8: forward looks at 10 .. last and, wrapped, 0 .. 6; backward looks at 0 ..
    // 6 and, wrapped, 10 .. last; pos itself is never searched.
    if (forward)
        return wrapped ? firstIn(data, size, pattern, 0, pos - n, gridStart)
                       : firstIn(data, size, pattern, pos + n, last, gridStart);
    return wrapped ? lastIn(data, size, pattern, pos + n, last, gridStart)
                   : lastIn(data, size, pattern, 0, std::min(pos - n, last), gridStart);
}

qint64 ValueSearch::firstIn(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 first,
                            qint64 last, qint64 gridStart)
{
    const int n = sizeOf(pattern);
    if (!data || n < 1 || size < n)
        return -1;
    // first is clamped to the image and then moved up onto the grid; last need not lie on the
    // grid, as the upward scan stops past it.
    first = alignUp(std::max<qint64>(first, 0), n, gridStart);
    last = std::min(last, size - n);
    if (first > last)
        return -1;
    const char* p = pattern.constData();
    // A one-byte grid holds every offset, so gridStart plays no part and memchr can search the
    // whole range at once.
    if (n == 1) {
        const void* hit = std::memchr(data + first, static_cast<unsigned char>(p[0]), size_t(last - first + 1));
        return hit ? qint64(static_cast<const std::uint8_t*>(hit) - data) : -1;
    }
    return scan(data, pattern, first, last, true);
}

qint64 ValueSearch::lastIn(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 first,
                           qint64 last, qint64 gridStart)
{
    const int n = sizeOf(pattern);
    if (!data || n < 1 || size < n)
        return -1;
    first = std::max<qint64>(first, 0);
    last = std::min(last, size - n);
    if (last < 0)
        return -1;
    // last moves down onto the grid while first stays as it is, since the downward scan stops
    // below it: n 4, grid 0, range 3 .. 13 in a 20-byte image gives last 12 and tries 12, 8 and 4.
    last = alignDown(last, n, gridStart);
    if (last < first)
        return -1;
    return scan(data, pattern, last, first, false);
}
