#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The value search of the editor ("Trova..."), without any window: reading
// the typed number, writing it as the byte pattern of one value, and finding
// the pattern in an image. Only occurrences on the grid of values count: those
// that start a whole number of values away from `gridStart`, the start of any
// one value (the hex table's cells; 0, the default, when values start at
// multiples of the value size). `gridStart` may lie before the image.
//
// A step starts from a position `pos` (the anchor, clamped to the image and
// rounded down to the start of the value of the grid that holds it, which may
// lie before the image) and never matches the value at `pos` itself: forward
// it looks from the next value to the end, and after the wrap from the start
// up to the value before `pos`; backward it looks from the value before `pos`
// down to the start, and after the wrap from the end down to the value after
// `pos`.
class ValueSearch
{
public:
    enum class ParseResult {
        Ok,
        Empty,
        Invalid, // not an unsigned number in the chosen base
        TooLarge, // above the largest value of the value size
    };

    // Reads the trimmed text as an unsigned number, in base 16 (a leading
    // "0x" in either case is dropped) or in base 10, and checks it against
    // the largest value of `valueSize` bytes (1, 2 or 4).
    static ParseResult parseValue(const QString& text, bool hexadecimal, int valueSize, quint64* value);
    // The largest value of `valueSize` bytes: 255, 65535 or 4294967295.
    static quint64 maximumValue(int valueSize);
    // The value written as one element of `valueSize` bytes (1, 2 or 4), most
    // significant first when big-endian.
    static QByteArray pattern(quint64 value, int valueSize, bool bigEndian);

    // The position a step starts from: the anchor clamped to 0 .. size -
    // valueSize and rounded down to the start of its value on the grid; -1
    // when the image is shorter than one value (callers check the size first:
    // with a grid that starts before the image, -1 is a value's start too).
    static qint64 startPosition(qint64 anchor, qint64 size, int valueSize, qint64 gridStart = 0);

    // One half of a step from `pos` (see above); `wrapped` chooses the part
    // searched after the wrap. The offset of the occurrence, or -1.
    static qint64 find(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 pos, bool forward,
                       bool wrapped, qint64 gridStart = 0);

    // The first / last occurrence on the grid whose start lies in [first, last]; -1 when none.
    static qint64 firstIn(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 first,
                          qint64 last, qint64 gridStart = 0);
    static qint64 lastIn(const std::uint8_t* data, qint64 size, const QByteArray& pattern, qint64 first,
                         qint64 last, qint64 gridStart = 0);
};
