#include "firmware/ValueSearch.h"

#include <algorithm>
#include <cstring>

namespace {

int sizeOf(const QByteArray& pattern)
{
    return int(pattern.size());
}

// The smallest multiple of `step` that is >= value (value >= 0).
qint64 alignUp(qint64 value, int step)
{
    const qint64 rest = value % step;
    return rest == 0 ? value : value + (step - rest);
}

qint64 alignDown(qint64 value, int step)
{
    return value - value % step;
}

bool matchesAt(const std::uint8_t* data, qint64 offset, const char* pattern, int n)
{
    return std::memcmp(data + offset, pattern, size_t(n)) == 0;
}

} // namespace

ValueSearch::ParseResult ValueSearch::parseValue(const QString& text, bool hexadecimal, int valueSize,
                                                 quint64* value)
{
    QString digits = text.trimmed();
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
    switch (valueSize) {
    case 4:
        return 0xFFFFFFFFull;
    case 2:
        return 0xFFFFull;
    default:
        return 0xFFull;
    }
}

QByteArray ValueSearch::pattern(quint64 value, int valueSize, bool bigEndian)
{
    QByteArray bytes(valueSize, '\0');
    for (int i = 0; i < valueSize; ++i) {
        const char byte = char((value >> (8 * i)) & 0xFF);
        bytes[bigEndian ? valueSize - 1 - i : i] = byte;
    }
    return bytes;
}

qint64 ValueSearch::startPosition(qint64 anchor, qint64 size, int valueSize)
{
    if (valueSize < 1 || size < valueSize)
        return -1;
    const qint64 last = size - valueSize;
    return alignDown(std::clamp<qint64>(anchor, 0, last), valueSize);
}

qint64 ValueSearch::find(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 pos, bool forward,
                         bool wrapped)
{
    const int n = sizeOf(pattern);
    if (n < 1 || size < n)
        return -1;
    const qint64 last = size - n;
    if (forward)
        return wrapped ? firstIn(data, size, pattern, 0, pos - n) : firstIn(data, size, pattern, pos + n, last);
    return wrapped ? lastIn(data, size, pattern, pos + n, last)
                   : lastIn(data, size, pattern, 0, std::min(pos - n, last));
}

qint64 ValueSearch::firstIn(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 first,
                            qint64 last)
{
    const int n = sizeOf(pattern);
    if (!data || n < 1 || size < n)
        return -1;
    first = alignUp(std::max<qint64>(first, 0), n);
    last = std::min(last, size - n);
    if (first > last)
        return -1;
    const char* p = pattern.constData();
    if (n == 1) {
        const void* hit = std::memchr(data + first, static_cast<unsigned char>(p[0]), size_t(last - first + 1));
        return hit ? qint64(static_cast<const std::uint8_t*>(hit) - data) : -1;
    }
    const std::uint8_t lead = static_cast<std::uint8_t>(p[0]);
    for (qint64 offset = first; offset <= last; offset += n) {
        if (data[offset] == lead && matchesAt(data, offset, p, n))
            return offset;
    }
    return -1;
}

qint64 ValueSearch::lastIn(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 first,
                           qint64 last)
{
    const int n = sizeOf(pattern);
    if (!data || n < 1 || size < n)
        return -1;
    first = std::max<qint64>(first, 0);
    last = std::min(last, size - n);
    if (last < 0)
        return -1;
    last = alignDown(last, n);
    const char* p = pattern.constData();
    const std::uint8_t lead = static_cast<std::uint8_t>(p[0]);
    for (qint64 offset = last; offset >= first; offset -= n) {
        if (data[offset] == lead && matchesAt(data, offset, p, n))
            return offset;
    }
    return -1;
}
