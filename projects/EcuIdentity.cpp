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

// Four capital letters in a row: what an engine code needs at least.
bool hasFourCapitals(QStringView run)
{
    int inRow = 0;
    for (const QChar c : run) {
        inRow = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? inRow + 1 : 0;
        if (inRow == 4)
            return true;
    }
    return false;
}

// Tries one printable run against the patterns whose slots are still empty.
// A plain text test first skips the patterns that cannot match the run.
void tryRun(const QString& run, const IdentityPatterns& patterns, EcuIdentity& identity)
{
    if (identity.ecuFamily.isEmpty()
        && (run.contains(QLatin1String("EDC1")) || run.contains(QLatin1String("ME"))
            || run.contains(QLatin1String("MG1")) || run.contains(QLatin1String("MD1")))) {
        const QRegularExpressionMatch match = patterns.family.match(run);
        if (match.hasMatch())
            identity.ecuFamily = match.captured(1);
    }
    if ((identity.softwareNumber.isEmpty() || identity.calibration.isEmpty())
        && run.contains(QLatin1String("1037"))) {
        const QRegularExpressionMatch match = patterns.software.match(run);
        if (match.hasMatch()) {
            identity.softwareNumber = match.captured(1);
            identity.calibration = match.captured(2);
        }
    }
    if (identity.hardwareNumber.isEmpty()
        && (run.contains(QLatin1String("0261")) || run.contains(QLatin1String("0281")))) {
        const QRegularExpressionMatch match = patterns.hardware.match(run);
        if (match.hasMatch())
            identity.hardwareNumber = match.captured(1);
    }
    if (identity.ecuPartNumber.isEmpty() && run.contains(QLatin1String("906"))) {
        const QRegularExpressionMatch match = patterns.partNumber.match(run);
        if (match.hasMatch())
            identity.ecuPartNumber = match.captured(1);
    }
    if (identity.engineCode.isEmpty() && hasFourCapitals(run)) {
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
    const Firmware::ByteView bytes = firmware.data();
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    size_t runStart = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte <= 0x7E)
            continue;
        // A non-printable byte ends the run. Text that reaches the end of the
        // image has no such byte after it and is never tried.
        const size_t length = i - runStart;
        if (length >= size_t(MinimumRunLength)) {
            tryRun(QString::fromLatin1(data + runStart, qsizetype(length)), patterns, identity);
            if (complete(identity))
                break;
        }
        runStart = i + 1;
    }
    return identity;
}
