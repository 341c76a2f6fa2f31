#pragma once

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <cstring>

// Elements of an image, 1, 2 or 4 bytes wide in either byte order: the one
// place where bytes become unsigned values and values become bytes again.
// The hex table, the 2D curve and its overview strip, the map windows and the
// axis search and the driver scanner all read and write their elements here.
//
// Sizes: 2 and 4 are taken as given; every other size stands for one byte.
//
// One rule for an element that does not lie wholly inside the bytes (it
// starts before the first byte or runs past the last): it is not there.
// `read` gives 0 for it, `write` leaves the bytes as they are, and `fits`
// tells a caller that shows elements (a blank cell, no point) whether there
// is one. Ranges are computed in 64 bits and never wrap.
namespace ElementCodec {

// Bytes of an element of `size`: 2 or 4, else 1.
constexpr int width(int size)
{
    return size == 2 || size == 4 ? size : 1;
}

// The largest value an element of `size` holds: 255, 65535 or 4294967295.
constexpr quint32 maximum(int size)
{
    return width(size) == 4 ? 0xFFFFFFFFu : width(size) == 2 ? 0xFFFFu : 0xFFu;
}

// Whether `length` bytes from `offset` lie inside `available` bytes.
constexpr bool fits(qint64 available, qint64 offset, qint64 length)
{
    return offset >= 0 && length >= 0 && offset <= available && length <= available - offset;
}

// Whether `count` elements of `stride` bytes each (any positive number)
// from `offset` lie inside `available` bytes.
constexpr bool runFits(qint64 available, qint64 offset, qint64 count, qint64 stride)
{
    return count >= 0 && stride > 0 && fits(available, offset, 0) && count <= (available - offset) / stride;
}

// The element at `p`, known to hold its bytes; compiled per size and order.
template <int Size, bool LittleEndian>
inline quint32 decode(const uchar* p)
{
    // One load of the whole element turned to host order: the form that
    // loops over many elements vectorise best.
    if constexpr (Size == 2) {
        quint16 v;
        std::memcpy(&v, p, 2);
        return LittleEndian ? qFromLittleEndian(v) : qFromBigEndian(v);
    } else if constexpr (Size == 4) {
        quint32 v;
        std::memcpy(&v, p, 4);
        return LittleEndian ? qFromLittleEndian(v) : qFromBigEndian(v);
    } else {
        return p[0];
    }
}

// The element at `p`, known to hold its bytes.
inline quint32 decode(const uchar* p, int size, bool littleEndian)
{
    switch (size) {
    case 2: return littleEndian ? decode<2, true>(p) : decode<2, false>(p);
    case 4: return littleEndian ? decode<4, true>(p) : decode<4, false>(p);
    default: return decode<1, true>(p);
    }
}

// Writes the low `width(size)` bytes of `value` at `p`, known to have room.
inline void encode(uchar* p, quint32 value, int size, bool littleEndian)
{
    const int n = width(size);
    for (int i = 0; i < n; ++i) {
        const int shift = 8 * (littleEndian ? i : n - 1 - i);
        p[i] = uchar((value >> shift) & 0xFFu);
    }
}

// The element at byte `offset` of `bytes`; 0 when it does not lie wholly inside.
inline quint32 read(const QByteArray& bytes, qint64 offset, int size, bool littleEndian)
{
    if (!fits(bytes.size(), offset, width(size)))
        return 0;
    return decode(reinterpret_cast<const uchar*>(bytes.constData()) + offset, size, littleEndian);
}

// Writes the element at byte `offset`; false, with the bytes unchanged, when
// it does not lie wholly inside them (the array never grows).
inline bool write(QByteArray& bytes, qint64 offset, quint32 value, int size, bool littleEndian)
{
    if (!fits(bytes.size(), offset, width(size)))
        return false;
    encode(reinterpret_cast<uchar*>(bytes.data()) + offset, value, size, littleEndian);
    return true;
}

// The bytes of one element holding `value`.
inline QByteArray encoded(quint32 value, int size, bool littleEndian)
{
    QByteArray bytes(width(size), '\0');
    encode(reinterpret_cast<uchar*>(bytes.data()), value, size, littleEndian);
    return bytes;
}

// Element k of a run of elements of one size and byte order starting at
// `bytes`, which the caller knows to hold it.
template <int Size, bool LittleEndian>
struct Reader
{
    const uchar* bytes;

    quint32 operator()(qint64 k) const { return decode<Size, LittleEndian>(bytes + k * Size); }
};

// Calls `f` with the Reader of the element size and byte order, so that a
// loop over many elements is compiled once for each of them.
template <typename F>
void withReader(const uchar* bytes, int size, bool littleEndian, F&& f)
{
    switch (width(size)) {
    case 2:
        if (littleEndian)
            f(Reader<2, true>{bytes});
        else
            f(Reader<2, false>{bytes});
        break;
    case 4:
        if (littleEndian)
            f(Reader<4, true>{bytes});
        else
            f(Reader<4, false>{bytes});
        break;
    default:
        f(Reader<1, true>{bytes});
        break;
    }
}

// The IEEE 754 single-precision number whose 32 bits an element of 4 bytes
// holds (as `decode` gives them): the "32 Bit Float" view of the bytes.
inline float floatFromBits(quint32 bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace ElementCodec
