#pragma once

// Bytes the tests build images from.
#include <QByteArray>
#include <QList>

// `size` bytes counting up from `seed`: byte i = (i + seed) mod 251, so that
// neighbouring rows of any power-of-two width differ.
inline QByteArray countingBytes(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i + seed) % 251);
    return bytes;
}

// `size` bytes counting up and wrapping after 0xFF: byte i = i mod 256.
inline QByteArray wrappingBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i & 0xFF);
    return bytes;
}

// The bytes that a text of hexadecimal digits spells ("0aff": 0x0A 0xFF).
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Bytes of 16-bit words, low byte first unless `littleEndian` is false.
inline QByteArray words(const QList<int>& values, bool littleEndian = true)
{
    QByteArray bytes;
    for (int value : values) {
        const char low = char(value & 0xFF);
        const char high = char((value >> 8) & 0xFF);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}
