#pragma once

#include <QString>

// Byte offsets as the views write them: eight upper-case hexadecimal digits
// with leading zeros (0001FFF0), more digits for larger offsets; a negative
// offset has its minus sign within the eight characters.
namespace OffsetText {

inline QString hex8(qint64 offset)
{
    return QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace OffsetText
