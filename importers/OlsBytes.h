#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <cstring>

// Bounded access to the bytes of a WinOLS project held in memory. Positions are
// 64-bit so that a position plus a 32-bit count read from the file can never
// wrap; every accessor tests the range against the array first.
namespace OlsBytes {

// True when the `length` bytes from `pos` lie inside the array.
inline bool inFile(const QByteArray& file, qint64 pos, qint64 length)
{
    const qint64 size = file.size();
    return pos >= 0 && length >= 0 && pos <= size && length <= size - pos;
}

inline const uchar* bytesAt(const QByteArray& file, qint64 pos)
{
    return reinterpret_cast<const uchar*>(file.constData()) + pos;
}

// The byte at `pos`, or -1 outside the array.
inline int byteAt(const QByteArray& file, qint64 pos)
{
    return inFile(file, pos, 1) ? int(bytesAt(file, pos)[0]) : -1;
}

inline bool u32(const QByteArray& file, qint64 pos, quint32& out)
{
    if (!inFile(file, pos, 4))
        return false;
    out = qFromLittleEndian<quint32>(bytesAt(file, pos));
    return true;
}

inline bool i32(const QByteArray& file, qint64 pos, qint32& out)
{
    if (!inFile(file, pos, 4))
        return false;
    out = qFromLittleEndian<qint32>(bytesAt(file, pos));
    return true;
}

inline bool f64(const QByteArray& file, qint64 pos, double& out)
{
    if (!inFile(file, pos, 8))
        return false;
    const quint64 bits = qFromLittleEndian<quint64>(bytesAt(file, pos));
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// The `length` bytes from `pos`; the caller has tested the range.
inline QByteArrayView view(const QByteArray& file, qint64 pos, qint64 length)
{
    return QByteArrayView(file.constData() + pos, length);
}

// Every byte from 0x20 to 0x7E.
inline bool isPrintableAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    return true;
}

// No control byte: nothing below 0x20 and nothing from 0x7F to 0x9F
// (Latin-1 letters above 0x9F are allowed).
inline bool isPrintableText(QByteArrayView bytes)
{
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if (b < 0x20 || (b >= 0x7F && b <= 0x9F))
            return false;
    }
    return true;
}

// Text of a length-prefixed field: UTF-8 when the bytes are valid UTF-8,
// otherwise Latin-1 (the Windows texts of older projects, such as "\xB0C"),
// which would otherwise turn into replacement characters.
inline QString decodeText(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// The u32 10 (bytes 0A 00 00 00) that starts a record.
inline constexpr quint32 kRecordStart = 10;

// Where the next u32 10 starts, at or after `from`; -1 when there is none.
// Searched byte by byte for 0A with memchr: far quicker than a general
// search for this short, frequent pattern.
inline qint64 findRecordStart(const QByteArray& file, qint64 from)
{
    const char* d = file.constData();
    const qint64 size = file.size();
    for (qint64 i = from < 0 ? 0 : from; i + 4 <= size;) {
        const void* hit = std::memchr(d + i, 0x0A, size_t(size - 3 - i));
        if (!hit)
            return -1;
        const qint64 k = static_cast<const char*>(hit) - d;
        if (d[k + 1] == 0 && d[k + 2] == 0 && d[k + 3] == 0)
            return k;
        i = k + 1;
    }
    return -1;
}

inline bool isAsciiLetter(uchar b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

} // namespace OlsBytes
