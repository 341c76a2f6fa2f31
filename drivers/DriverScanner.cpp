// The scoring core of the driver scanner (elements, statistics, profiles,
// axis search, candidate check) and the scan of a whole driver.
#include "drivers/DriverScanner.h"

#include "drivers/AxisSearch.h"
#include "drivers/BlockMath.h"
#include "drivers/CandidateChecker.h"
#include "drivers/CheckedMath.h"
#include "drivers/FirmwareIndex.h"
#include "drivers/ScanMath.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

using ScanMath::bound;

namespace {

QString hex(qint64 value)
{
    return QString::number(value, 16);
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

quint32 DriverScanner::readValue(const QByteArray& firmware, qint64 offset, int size, bool littleEndian)
{
    if (offset < 0 || size < 1 || CheckedMath::add(offset, size) > firmware.size())
        return 0;
    return ScanMath::element(ScanMath::bytes(firmware) + offset, size, littleEndian);
}

BlockStatistics DriverScanner::zStatistics(const QByteArray& firmware, qint64 offset, int count, int elementSize,
                                           bool littleEndian)
{
    return BlockMath::statistics(firmware, offset, count, elementSize, littleEndian);
}

int DriverScanner::axisDirection(const QByteArray& firmware, qint64 offset, int count, int elementSize,
                                 bool littleEndian)
{
    if (count < 2 || elementSize < 1 || offset < 0)
        return 0;
    if (CheckedMath::add(offset, CheckedMath::mul(count, elementSize)) > firmware.size())
        return 0;
    if (!ScanMath::readableSize(elementSize))
        return 0;
    const uchar* p = ScanMath::bytes(firmware) + offset;
    bool rises = false;
    bool falls = false;
    quint32 previous = ScanMath::element(p, elementSize, littleEndian);
    for (int i = 1; i < count; ++i) {
        const quint32 v = ScanMath::element(p + qint64(i) * elementSize, elementSize, littleEndian);
        if (v > previous)
            rises = true;
        else if (v < previous)
            falls = true;
        previous = v;
    }
    if (rises && !falls)
        return 1;
    if (falls && !rises)
        return -1;
    return 0;
}

QByteArray DriverScanner::extractProfile(const QByteArray& firmware, qint64 offset, qint64 byteLength,
                                         int elementSize, bool littleEndian)
{
    uchar levels[BlockMath::MaxProfileLength];
    const int count = BlockMath::profileLevels(firmware, offset, byteLength, elementSize, littleEndian, levels);
    return QByteArray(reinterpret_cast<const char*>(levels), count);
}

QByteArray DriverScanner::quantizeProfile(const QList<double>& values)
{
    QByteArray profile(values.size(), Qt::Uninitialized);
    BlockMath::quantize(values.constData(), values.size(), reinterpret_cast<uchar*>(profile.data()));
    return profile;
}

double DriverScanner::profileSimilarity(const QByteArray& a, const QByteArray& b)
{
    return BlockMath::similarity(a, reinterpret_cast<const uchar*>(b.constData()), b.size());
}

double DriverScanner::fingerprintSimilarity(const QByteArray& firmware, qint64 offset, qint64 byteLength,
                                            int elementSize, const QByteArray& fingerprint)
{
    if (fingerprint.isEmpty())
        return 0.0;
    double best = BlockMath::profileSimilarityAt(fingerprint, firmware, offset, byteLength, elementSize, true);
    if (elementSize > 1)
        best = qMax(best, BlockMath::profileSimilarityAt(fingerprint, firmware, offset, byteLength, elementSize, false));
    return best;
}

AxisMatch DriverScanner::scoreAxis(const QByteArray& firmware, qint64 expectedStart, int count, int elementSize,
                                   const QByteArray& fingerprint, double refMin, double refMax, double factor,
                                   double offset, int refDirection, bool littleEndian, qint64 window)
{
    AxisSearch::Reference reference;
    reference.count = count;
    reference.elementSize = elementSize;
    reference.fingerprint = fingerprint;
    reference.refMin = refMin;
    reference.refMax = refMax;
    reference.factor = factor;
    reference.offset = offset;
    reference.refDirection = refDirection;
    return AxisSearch::choose(firmware.size(), expectedStart, reference, window, [&](qint64 p) {
        return AxisSearch::score(firmware, p, reference, littleEndian);
    });
}

bool DriverScanner::axisRunsLonger(const QByteArray& firmware, qint64 start, int count, int elementSize,
                                   bool littleEndian, int direction)
{
    if (elementSize < 1 || direction == 0 || count < 4 || start < 0)
        return false;
    if (axisDirection(firmware, start, count, elementSize, littleEndian) != direction)
        return false;
    std::vector<qint64> steps;
    steps.reserve(size_t(count));
    for (int i = 1; i < count; ++i) {
        const qint64 a = readValue(firmware, start + qint64(i - 1) * elementSize, elementSize, littleEndian);
        const qint64 b = readValue(firmware, start + qint64(i) * elementSize, elementSize, littleEndian);
        if (a != b)
            steps.push_back(std::abs(b - a));
    }
    if (steps.empty())
        return false;
    std::sort(steps.begin(), steps.end());
    const qint64 median = steps[steps.size() / 2];
    const qint64 tol = qMax<qint64>(4 * median, 2);
    const auto continues = [&](qint64 a, qint64 b) {
        const qint64 step = direction > 0 ? b - a : a - b;
        return step >= 0 && step <= tol;
    };
    const auto at = [&](qint64 index) {
        return qint64(readValue(firmware, start + index * elementSize, elementSize, littleEndian));
    };
    const qint64 size = firmware.size();
    const qint64 first = at(0);
    const qint64 last = at(count - 1);
    const qint64 es = elementSize;
    if (start + (count + 2) * es <= size) {
        const qint64 e1 = at(count);
        const qint64 e2 = at(count + 1);
        if (continues(last, e1) && continues(e1, e2))
            return true;
    }
    if (start - 2 * es >= 0) {
        const qint64 p1 = at(-1);
        const qint64 p2 = at(-2);
        if (continues(p2, p1) && continues(p1, first))
            return true;
    }
    if (start - es >= 0 && start + (count + 1) * es <= size) {
        const qint64 p1 = at(-1);
        const qint64 e1 = at(count);
        if (continues(p1, first) && continues(last, e1))
            return true;
    }
    return false;
}

bool DriverScanner::rangeWithinProfile(double rawMin, double rawMax, double factor, double offset, double bound1,
                                       double bound2, double tolerancePercent)
{
    const double phys1 = rawMin * factor + offset;
    const double phys2 = rawMax * factor + offset;
    const double physLow = qMin(phys1, phys2);
    const double physHigh = qMax(phys1, phys2);
    const double lower = qMin(bound1, bound2);
    const double upper = qMax(bound1, bound2);
    const double margin = qMax(upper - lower, 1.0) * qMax(tolerancePercent, 0.0) / 100.0;
    return physHigh >= lower - margin && physLow <= upper + margin;
}

RecognitionCandidate DriverScanner::checkCandidate(const QByteArray& firmware, const DriverEntry& entry,
                                                   qint64 zStart, const CandidateRegion& region, bool littleEndian)
{
    CandidateChecker checker(firmware, entry);
    return checker.check(zStart, region, littleEndian, entry.rows, entry.columns);
}

// ---------------------------------------------------------------------------
// The scan of a whole driver.

DriverScanResult DriverScanner::scan(QByteArray firmware, Driver driver)
{
    return scanCancellable(std::move(firmware), std::move(driver), {});
}

DriverScanResult DriverScanner::scanCancellable(QByteArray firmware, Driver driver,
                                                const std::function<bool()>& cancelled)
{
    const auto stopped = [&cancelled] { return cancelled && cancelled(); };
    DriverScanResult result;
    result.entryCount = qint32(driver.entries.size());
    if (firmware.isEmpty() || driver.entries.isEmpty())
        return result;

    const qint64 size = firmware.size();
    FirmwareIndex index(firmware);
    AcceptedRanges accepted;
    QList<bool> autoApplied;
    autoApplied.reserve(driver.entries.size());
    result.items.reserve(driver.entries.size());
    for (const DriverEntry& entry : std::as_const(driver.entries)) {
        DriverScanItem item;
        item.identifier = entry.identifier;
        item.description = entry.description;
        item.unit = entry.unit;
        item.compuMethod = entry.compuMethod;
        item.displayName = entry.displayName;
        item.category = entry.category;
        item.autoLoad = entry.autoLoad;
        item.excluded = entry.excluded;
        item.referenceZ = entry.referenceZ;
        item.referenceX = entry.referenceX;
        item.referenceY = entry.referenceY;
        item.rows = entry.rows;
        item.columns = entry.columns;
        item.zElementSize = entry.zElementSize;
        item.xElementSize = entry.xElementSize;
        item.yElementSize = entry.yElementSize;
        result.items.append(item);
    }

    double confidenceSum = 0.0;
    for (qsizetype i = 0; i < driver.entries.size(); ++i) {
        if (stopped())
            return result;
        const DriverEntry& entry = driver.entries.at(i);
        DriverScanItem& item = result.items[i];
        const bool autoApplies = entry.hasV5Data && !entry.zFingerprint.isEmpty() && !entry.rowProfile.isEmpty()
            && !entry.columnProfile.isEmpty();
        const bool rawApplies = (entry.rawXEnabled && !entry.rawXValues.isEmpty())
            || (entry.rawYEnabled && !entry.rawYValues.isEmpty());
        const bool absoluteApplies = entry.manualAbsolute && entry.manualZ >= 0;
        autoApplied.append(autoApplies);
        if (!autoApplies && !rawApplies && !absoluteApplies)
            continue;

        QString status;
        RecognitionCandidate found;
        bool success = false;

        if (autoApplies) {
            DriverEntry automatic = entry;
            automatic.manualProfileEnabled = false;
            automatic.manualClass = 0;
            automatic.manualCheckX = false;
            automatic.manualCheckY = false;
            automatic.manualWideWindowMinVotes = -1;
            automatic.manualScanWindow = -1;
            automatic.manualAxisWindow = -1;
            automatic.manualZFingerprintThreshold = -1.0;
            automatic.manualRowProfileThreshold = -1.0;
            automatic.manualColumnProfileThreshold = -1.0;
            automatic.manualAxisThreshold = -1.0;
            automatic.manualConfidenceThreshold = -1.0;
            automatic.manualZRangeEnabled = false;
            automatic.manualXRangeEnabled = false;
            automatic.manualYRangeEnabled = false;
            const RecognitionCandidate c = validateV5(index, automatic, accepted);
            if (c.accepted) {
                status = QStringLiteral("AUTO: mappa riconosciuta");
                found = c;
                success = true;
            } else {
                status = QStringLiteral("AUTO: fallito");
            }
        }

        if (!success) {
            const RecognitionCandidate c = recognizeRawAssisted(index, entry, accepted);
            ScanMath::appendStatus(status, c.detail);
            if (c.accepted) {
                found = c;
                success = true;
            }
        }

        if (!success && absoluteApplies) {
            const qint32 rows = entry.rowsOverride >= 1 ? entry.rowsOverride : entry.rows;
            const qint32 columns = entry.columnsOverride >= 1 ? entry.columnsOverride : entry.columns;
            const qint64 bytes = CheckedMath::mul(qMax(1, entry.zElementSize), rows, columns);
            const qint64 zEnd = CheckedMath::add(entry.manualZ, bytes);
            bool fits = rows >= 1 && columns >= 1 && bytes >= 1 && zEnd <= size;
            for (const auto& range : std::as_const(accepted)) {
                if (!fits)
                    break;
                if (range.first < zEnd && range.second >= entry.manualZ)
                    fits = false;
            }
            if (fits && entry.manualX >= 0
                && CheckedMath::add(entry.manualX, CheckedMath::mul(qMax(1, entry.xElementSize), columns)) > size)
                fits = false;
            if (fits && entry.manualY >= 0
                && CheckedMath::add(entry.manualY, CheckedMath::mul(qMax(1, entry.yElementSize), rows)) > size)
                fits = false;
            if (fits) {
                found = RecognitionCandidate();
                found.zStart = entry.manualZ;
                found.xStart = entry.manualX;
                found.yStart = entry.manualY;
                found.rows = rows;
                found.columns = columns;
                found.confidence = 100.0;
                found.accepted = true;
                ScanMath::appendStatus(status, QStringLiteral("MANUAL_ABSOLUTE: ACCETTATA"));
                success = true;
            }
        }

        const QString name = entry.displayName.isEmpty() ? entry.identifier : entry.displayName;
        if (!success) {
            item.status = status;
            qInfo().noquote() << QStringLiteral("[DriverScanner V8] %1 -> NON TROVATA").arg(name);
            continue;
        }

        // A negative axis address (stored, or laid out before the start of
        // the image) means none.
        if (found.xStart < 0)
            found.xStart = -1;
        if (found.yStart < 0)
            found.yStart = -1;
        item.foundZ = found.zStart;
        item.foundX = found.xStart;
        item.foundY = found.yStart;
        item.zFound = found.zStart >= 0;
        item.xFound = entry.hasXAxis && found.xStart >= 0;
        item.yFound = entry.hasYAxis && found.yStart >= 0;
        item.confidence = found.confidence;
        item.status = status;
        if (found.rows >= 1)
            item.rows = found.rows;
        if (found.columns >= 1)
            item.columns = found.columns;
        item.recognised = true;
        const qint64 blockBytes = CheckedMath::mul(qMax(1, item.zElementSize), item.rows, item.columns);
        if (blockBytes > 0 && found.zStart >= 0)
            accepted.append({found.zStart, CheckedMath::add(found.zStart, blockBytes) - 1});
        qInfo().noquote() << QStringLiteral(
                                 "[DriverScanner V8] %1 -> OK | Z=0x%2 X=0x%3 Y=0x%4 conf=%5 zfp=%6 row=%7 "
                                 "col=%8 x=%9 y=%10")
                                 .arg(name, hex(found.zStart), hex(found.xStart), hex(found.yStart),
                                      oneDecimal(found.confidence), oneDecimal(found.fingerprintScore),
                                      oneDecimal(found.rowScore), oneDecimal(found.columnScore),
                                      oneDecimal(found.xScore), oneDecimal(found.yScore));
        confidenceSum += found.confidence;
        ++result.recognisedCount;
    }

    if (!runSignatureFallbacks(index, driver.entries, autoApplied, result.items, confidenceSum,
                               result.recognisedCount, cancelled))
        return result;

    if (result.recognisedCount > 0)
        result.averageConfidence = confidenceSum / result.recognisedCount;
    return result;
}
