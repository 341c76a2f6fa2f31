/*
 * Turns an update package's SHA-256, written as 64 hexadecimal digits in either case, into its 32
 * bytes, or refuses it with `digest` left untouched.
 */
#include "network/PackageDigest.h"

bool PackageDigest::parse(const QString& text, QByteArray* digest)
{
    if (text.size() != 64)
        return false;
    // Each character is checked first because QByteArray::fromHex skips invalid characters instead
    // of failing, so a bad digit would otherwise go unnoticed.
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    *digest = QByteArray::fromHex(text.toLatin1());
    return digest->size() == 32;
}
