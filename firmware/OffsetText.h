#pragma once

#include <QString>

#include <climits>

// Byte offsets as the editor writes and reads them: written as eight
// upper-case hexadecimal digits with leading zeros (0001FFF0), more digits
// for larger offsets, a negative offset with its minus sign within the eight
// characters; typed as hexadecimal digits, with or without "0x".
namespace OffsetText {

inline QString hex8(qint64 offset)
{
    return QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper();
}

// The offset a user typed ("Vai all'indirizzo"): hexadecimal digits, either
// case, with or without a leading "0x", blanks around them ignored, read in
// 64 bits. False when the text is no such number. Whether the offset lies
// inside an image (a minus sign gives one that never does) is the caller's
// to check, in its own words.
inline bool parseHex(const QString& typed, qint64* offset)
{
    QString digits = typed.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool valid = false;
    const qlonglong value = digits.toLongLong(&valid, 16);
    if (!valid)
        return false;
    *offset = value;
    return true;
}

// The same reading for a caller that takes the number as an int: false also
// when the number does not fit one (100000000, or anything below -80000000).
inline bool parseHex(const QString& typed, int* offset)
{
    qint64 wide = 0;
    if (!parseHex(typed, &wide) || wide < INT_MIN || wide > INT_MAX)
        return false;
    *offset = int(wide);
    return true;
}

} // namespace OffsetText
