#pragma once

#include <QByteArray>
#include <QString>

// The SHA-256 of an update package as the service names it and the editor
// hands it to the updater: 64 hexadecimal digits, either case. Both programs
// read it with this one rule.
namespace PackageDigest {

// The 32 bytes the digits stand for; false (nothing written) when `text` is
// not exactly 64 hexadecimal digits.
bool parse(const QString& text, QByteArray* digest);

} // namespace PackageDigest
