#include "projects/EcuIdentity.h"

#include "firmware/Firmware.h"

#include <QRegularExpression>

namespace {

// A run is tried only when it holds at least this many characters.
constexpr int MinimumRunLength = 6;

struct IdentityPatterns
{
    QRegularExpression family{QStringLiteral(
        "\\b(EDC15[A-Z0-9.]*|EDC16[A-Z0-9.]*|EDC17[A-Z0-9.]*|MED9(?:\\.\\d+)*|MED17(?:\\.\\d+)*|MEVD17(?:\\.\\d+)*"
        "|ME7(?:\\.\\d+)*|ME9(?:\\.\\d+)*|MG1[A-Z0-9]*|MD1[A-Z0-9]*)\\b")};
    QRegularExpression software{QStringLiteral("(1037\\d{6})(P[A-Z0-9]{7,8})")};
    QRegularExpression hardware{QStringLiteral("\\b(0261\\d{6,8}|0281\\d{6,8})\\b")};
    QRegularExpression partNumber{
        QStringLiteral("\\b([A-Z0-9]{3,5}906[A-Z0-9]{5,8}[A-Z]{0,3}(?:\\s+[0-9]{3,5})?)\\b")};
    QRegularExpression engineCode{QStringLiteral("\\b[A-Z]{4}\\b")};
};

// Tries one printable run against the patterns whose slots are still empty.
void tryRun(const QString& run, const IdentityPatterns& patterns, EcuIdentity& identity)
{
    if (identity.ecuFamily.isEmpty()) {
        const QRegularExpressionMatch match = patterns.family.match(run);
        if (match.hasMatch())
            identity.ecuFamily = match.captured(1);
    }
    if (identity.softwareNumber.isEmpty() || identity.calibration.isEmpty()) {
        const QRegularExpressionMatch match = patterns.software.match(run);
        if (match.hasMatch()) {
            identity.softwareNumber = match.captured(1);
            identity.calibration = match.captured(2);
        }
    }
    if (identity.hardwareNumber.isEmpty()) {
        const QRegularExpressionMatch match = patterns.hardware.match(run);
        if (match.hasMatch())
            identity.hardwareNumber = match.captured(1);
    }
    if (identity.ecuPartNumber.isEmpty()) {
        const QRegularExpressionMatch match = patterns.partNumber.match(run);
        if (match.hasMatch())
            identity.ecuPartNumber = match.captured(1);
    }
    if (identity.engineCode.isEmpty()) {
        const QRegularExpressionMatch match = patterns.engineCode.match(run);
        if (match.hasMatch())
            identity.engineCode = match.captured(0);
    }
}

// Every slot that a pattern fills holds a value: later runs can change nothing.
bool complete(const EcuIdentity& identity)
{
    return !identity.ecuFamily.isEmpty() && !identity.softwareNumber.isEmpty() && !identity.calibration.isEmpty()
        && !identity.hardwareNumber.isEmpty() && !identity.ecuPartNumber.isEmpty() && !identity.engineCode.isEmpty();
}

} // namespace

EcuIdentity extractEcuIdentity(const Firmware& firmware)
{
    const IdentityPatterns patterns;
    EcuIdentity identity;
    QString run;
    for (const std::uint8_t byte : firmware.data()) {
        if (byte >= 0x20 && byte <= 0x7E) {
            run.append(QChar(char16_t(byte)));
            continue;
        }
        // A non-printable byte ends the run. Text that reaches the end of the
        // image has no such byte after it and is never tried.
        if (run.size() >= MinimumRunLength) {
            tryRun(run, patterns, identity);
            if (complete(identity))
                break;
        }
        run.resize(0); // keeps the buffer for the next run
    }
    return identity;
}
