#pragma once

// Builders of small WinOLS project files for the reader's tests: a byte
// writer with the little-endian numbers and length-prefixed texts of the
// format, and writers of the record layouts the reader looks for.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>

class OlsBytesWriter
{
public:
    QByteArray bytes;

    qint64 pos() const { return bytes.size(); }

    OlsBytesWriter& u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
        return *this;
    }
    OlsBytesWriter& i32(qint32 v) { return u32(quint32(v)); }
    OlsBytesWriter& f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        bytes.append(b, 8);
        return *this;
    }
    OlsBytesWriter& raw(const QByteArray& b)
    {
        bytes.append(b);
        return *this;
    }
    OlsBytesWriter& byte(int b)
    {
        bytes.append(char(b));
        return *this;
    }
    OlsBytesWriter& zeros(qint64 n)
    {
        bytes.append(QByteArray(n, '\0'));
        return *this;
    }
    OlsBytesWriter& fill(qint64 n, char c)
    {
        bytes.append(QByteArray(n, c));
        return *this;
    }
    // Zero bytes up to the absolute position `at` (nothing when already there).
    OlsBytesWriter& padTo(qint64 at)
    {
        if (at > pos())
            zeros(at - pos());
        return *this;
    }
    // u32 length, the bytes, and a zero byte when `terminated`.
    OlsBytesWriter& text(const QByteArray& t, bool terminated = true)
    {
        u32(quint32(t.size()));
        raw(t);
        if (terminated)
            byte(0);
        return *this;
    }
    void putU32(qint64 at, quint32 v) { qToLittleEndian(v, bytes.data() + at); }
};

inline void putU32(QByteArray& bytes, qint64 at, quint32 v)
{
    qToLittleEndian(v, bytes.data() + at);
}

// The fixed start of every project: u32 11 and "WinOLS File".
inline QByteArray olsSignature()
{
    OlsBytesWriter w;
    w.u32(11).raw("WinOLS File");
    return w.bytes;
}

// Firmware of n bytes whose values never look like record data (no zero runs
// that would read as small counts, no printable text).
inline QByteArray firmwareBytes(qint64 n)
{
    QByteArray fw(n, '\0');
    for (qint64 i = 0; i < n; ++i)
        fw[i] = char(0xA0 + (i % 6) * 0x10 + (i % 3));
    return fw;
}

constexpr quint32 fixtureFirmwareSize = 0x10000;

// A complete project: signature, a header with the maker text and the
// length-prefixed size text "10000" (a 64 KiB firmware), the body, and the
// firmware at the end.
inline QByteArray olsProject(const QByteArray& maker, const QByteArray& body,
                             const QByteArray& firmware = firmwareBytes(fixtureFirmwareSize))
{
    OlsBytesWriter w;
    w.raw(olsSignature()).zeros(4);
    if (!maker.isEmpty())
        w.text(maker);
    w.text("10000");
    w.zeros(16);
    w.raw(body);
    w.raw(firmware);
    return w.bytes;
}

// The body starts after the header written by olsProject: use this to place
// records at known absolute positions.
inline qint64 olsBodyStart(const QByteArray& maker)
{
    return 15 + 4 + (maker.isEmpty() ? 0 : 4 + maker.size() + 1) + 4 + 5 + 1 + 16;
}

// Writes `bytes` to a file in `dir` and returns its path.
inline QString writeTempFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(dir.path()).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    f.close();
    return path;
}

// ---- record layouts ----

struct TailData
{
    quint32 columns = 1;
    quint32 rows = 1;
    QByteArray unit;
    double factor = 1.0;
    double offset = 0.0;
    quint32 start = 0x100;
    quint32 end = 0x102;
};

// The short record tail from p (the position just after the name and its zero byte).
inline void writeShortTail(OlsBytesWriter& w, const TailData& t)
{
    const qint64 p = w.pos();
    w.padTo(p + 61).u32(t.columns).u32(t.rows).padTo(p + 85).u32(quint32(t.unit.size())).raw(t.unit).byte(0);
    w.f64(t.factor).f64(t.offset).u32(t.start).u32(t.end);
}

// The long record tail from p; a null unit writes the length -1 (no unit).
inline void writeLongTail(OlsBytesWriter& w, const TailData& t, qint32 unitLength)
{
    const qint64 p = w.pos();
    w.padTo(p + 116).u32(t.columns).u32(t.rows).padTo(p + 140).i32(unitLength);
    if (unitLength > 0)
        w.raw(t.unit.left(unitLength));
    w.f64(t.factor).f64(t.offset).u32(t.start).u32(t.end);
}

// An untyped axis block: name, unit, factor, offset, two skipped u32, address,
// a skipped u32 and the element size.
inline void writeUntypedAxis(OlsBytesWriter& w, const QByteArray& name, const QByteArray& unit, double factor,
                             double offset, quint32 address, quint32 elementSize)
{
    w.text(name).text(unit).f64(factor).f64(offset).u32(0).u32(address).u32(0).u32(elementSize);
}

struct TypedAxis
{
    QByteArray name = "Motordrehzahl";
    quint32 a = 2, b = 2, c = 0;
    qint32 unitLength = 3;
    QByteArray unit = "Upm";
    double factor = 1.0;
    double offset = 0.0;
    quint32 k = 1;
    quint32 address = 0x200;
    quint32 type = 2;
    quint32 elementSize = 2;
    // Extras: -1 leaves them out.
    int byteOrder = -1;
    QByteArray conversion;
};

// A typed axis block: name, zero, a b c d, unit bytes, then the typed numbers
// and, when asked, the byte-order byte and the conversion.
inline void writeTypedAxis(OlsBytesWriter& w, const TypedAxis& t)
{
    w.text(t.name).u32(t.a).u32(t.b).u32(t.c).i32(t.unitLength);
    if (t.unitLength > 0)
        w.raw(t.unit.left(t.unitLength));
    const qint64 P = w.pos();
    w.f64(t.factor).f64(t.offset).u32(t.k).u32(t.address).u32(t.type).u32(t.elementSize);
    if (t.byteOrder >= 0 || !t.conversion.isEmpty()) {
        w.u32(10).padTo(P + 54).byte(t.byteOrder >= 0 ? t.byteOrder : 7).padTo(P + 67);
        w.u32(quint32(t.conversion.size())).raw(t.conversion);
    }
}
