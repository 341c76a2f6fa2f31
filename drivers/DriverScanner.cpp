// The scoring core of the driver scanner (elements, statistics, profiles,
// axis search, candidate check) and the scan of a whole driver.
#include "drivers/DriverScanner.h"

#include "drivers/AxisSearch.h"
#include "drivers/BlockMath.h"
#include "drivers/CandidateChecker.h"
#include "drivers/CheckedMath.h"
#include "drivers/EntryScanMemo.h"
#include "drivers/FirmwareIndex.h"
#include "drivers/ScanMath.h"

#include <QDebug>
#include <QFuture>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using ScanMath::hex;

namespace {

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// The most occurrences of a signature any part of the scan looks at (the
// head signatures of the head-signature fallback).
constexpr int MostSignatureHits = 128;

// Whether the automatic recognition applies to an entry: it has the
// fingerprint and both profiles of its values block.
bool autoApplies(const DriverEntry& entry)
{
    return entry.hasV5Data && !entry.zFingerprint.isEmpty() && !entry.rowProfile.isEmpty()
        && !entry.columnProfile.isEmpty();
}

bool rawApplies(const DriverEntry& entry)
{
    return (entry.rawXEnabled && !entry.rawXValues.isEmpty()) || (entry.rawYEnabled && !entry.rawYValues.isEmpty());
}

bool absoluteApplies(const DriverEntry& entry)
{
    return entry.manualAbsolute && entry.manualZ >= 0;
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
    return BlockMath::direction(firmware, offset, count, elementSize, littleEndian);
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
    return BlockMath::runsLonger(firmware, start, count, elementSize, littleEndian, direction);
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
    return scanCancellable(std::move(firmware), std::move(driver), {}, ScanSchedule());
}

DriverScanResult DriverScanner::scanCancellable(QByteArray firmware, Driver driver,
                                                const std::function<bool()>& cancelled)
{
    return scanCancellable(std::move(firmware), std::move(driver), cancelled, ScanSchedule());
}

DriverScanner::EntryOutcome DriverScanner::recognizeEntry(FirmwareIndex& index, const DriverEntry& entry,
                                                          RangeView acceptedRanges, EntryScanMemo* memo)
{
    EntryOutcome outcome;
    if (memo)
        memo->lookedAt.clear();
    const bool autoApplied = autoApplies(entry);
    const bool absoluteApplied = absoluteApplies(entry);
    if (!autoApplied && !rawApplies(entry) && !absoluteApplied)
        return outcome;
    QString& status = outcome.status;
    RecognitionCandidate& found = outcome.found;

    if (autoApplied) {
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
        RecognitionCandidate c = validateV5(index, automatic, acceptedRanges, memo);
        if (c.accepted) {
            status = QStringLiteral("AUTO: mappa riconosciuta");
            found = std::move(c);
            outcome.accepted = true;
            return outcome;
        }
        status = QStringLiteral("AUTO: fallito");
    }

    {
        RecognitionCandidate c = recognizeRawAssisted(index, entry, acceptedRanges, memo);
        ScanMath::appendStatus(status, c.detail);
        if (c.accepted) {
            found = std::move(c);
            outcome.accepted = true;
            return outcome;
        }
    }

    if (absoluteApplied) {
        const qint64 size = index.size();
        const qint32 rows = entry.rowsOverride >= 1 ? entry.rowsOverride : entry.rows;
        const qint32 columns = entry.columnsOverride >= 1 ? entry.columnsOverride : entry.columns;
        const qint64 bytes = CheckedMath::mul(qMax(1, entry.zElementSize), rows, columns);
        const qint64 zEnd = CheckedMath::add(entry.manualZ, bytes);
        bool fits = rows >= 1 && columns >= 1 && bytes >= 1 && zEnd <= size;
        if (fits && memo)
            memo->lookedAt.append({entry.manualZ, zEnd - 1});
        if (fits && ScanMath::touchesAny(acceptedRanges, entry.manualZ, zEnd))
            fits = false;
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
            outcome.accepted = true;
        }
    }
    return outcome;
}

namespace {

// Entries each thread of the scan's pool recognises in one batch: enough to
// keep the threads busy, few enough that a batch's work stays small in
// memory and a stopped scan leaves little of it behind.
constexpr qsizetype BatchPerThread = 32;

// Whether any of the reserved ranges [from, to) touches a byte range a
// recognition looked at.
bool touchesLooked(const std::vector<QPair<qint64, qint64>>& reserved, qsizetype from, qsizetype to,
                   const QList<QPair<qint64, qint64>>& lookedAt)
{
    for (qsizetype k = from; k < to; ++k) {
        const QPair<qint64, qint64>& range = reserved[size_t(k)];
        for (const auto& looked : lookedAt) {
            if (ScanMath::touches(range, looked.first, looked.second + 1))
                return true;
        }
    }
    return false;
}

// Indexes over the scan's tables for the recognitions of entries: each one
// borrows an index (its scratch space is then its own) and gives it back.
class IndexShelf
{
public:
    explicit IndexShelf(const FirmwareIndex& tables)
        : m_tables(tables)
    {
    }

    template<typename Use>
    auto with(Use use)
    {
        std::unique_ptr<FirmwareIndex> index;
        {
            const std::lock_guard<std::mutex> locker(m_mutex);
            if (!m_free.empty()) {
                index = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!index)
            index = m_tables.forAnotherThread();
        auto result = use(*index);
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_free.push_back(std::move(index));
        return result;
    }

private:
    const FirmwareIndex& m_tables;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<FirmwareIndex>> m_free;
};

// The most recognitions that ran at the same time, for the statistics.
class Concurrency
{
public:
    template<typename Run>
    auto counted(Run run)
    {
        {
            const std::lock_guard<std::mutex> locker(m_mutex);
            m_most = qMax(m_most, ++m_running);
        }
        auto result = run();
        const std::lock_guard<std::mutex> locker(m_mutex);
        --m_running;
        return result;
    }
    int most()
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        return m_most;
    }

private:
    std::mutex m_mutex;
    int m_running = 0;
    int m_most = 0;
};

// The results of `work` for the given entries, handed out in their order:
// worked out on the pool ahead of the thread that takes them, or, without a
// pool, on that thread when it asks for each. Destroying it lets no further
// entry start (those not started give an empty result) and waits for the
// ones running.
template<typename Result>
class InEntryOrder
{
public:
    InEntryOrder(QThreadPool* pool, std::vector<qsizetype> entries, std::function<Result(qsizetype)> work)
        : m_entries(std::move(entries))
        , m_work(std::move(work))
        , m_onPool(pool != nullptr)
    {
        if (m_onPool)
            m_results = QtConcurrent::mapped(pool, m_entries,
                                             [this](qsizetype entry) { return m_stopping ? Result() : m_work(entry); });
    }
    ~InEntryOrder()
    {
        m_stopping = true;
        m_results.cancel();
        m_results.waitForFinished();
    }
    InEntryOrder(const InEntryOrder&) = delete;
    InEntryOrder& operator=(const InEntryOrder&) = delete;

    // The result of the next entry.
    Result next()
    {
        const int k = m_taken++;
        return m_onPool ? m_results.resultAt(k) : m_work(m_entries[size_t(k)]);
    }

private:
    const std::vector<qsizetype> m_entries;
    const std::function<Result(qsizetype)> m_work;
    int m_taken = 0;
    const bool m_onPool;
    std::atomic<bool> m_stopping{false};
    QFuture<Result> m_results;
};

} // namespace

DriverScanResult DriverScanner::scanCancellable(QByteArray firmware, Driver driver,
                                                const std::function<bool()>& cancelled,
                                                const ScanSchedule& schedule, ScanStatistics* statistics)
{
    const auto stopped = [&cancelled] { return cancelled && cancelled(); };
    DriverScanResult result;
    result.entryCount = qint32(driver.entries.size());
    if (statistics)
        *statistics = ScanStatistics();
    if (firmware.isEmpty() || driver.entries.isEmpty())
        return result;

    const QList<DriverEntry>& entries = driver.entries;
    const qsizetype count = entries.size();
    result.items.reserve(count);
    for (const DriverEntry& entry : entries)
        result.items.append(DriverScanItem::forEntry(entry));

    // The threads that recognise entries belong to the scan: Qt's global
    // pool stays free for Qt's own work, painting included.
    const int threads = schedule.threads < 0 ? QThread::idealThreadCount() : schedule.threads;
    std::unique_ptr<QThreadPool> pool;
    if (threads > 1) {
        pool = std::make_unique<QThreadPool>();
        pool->setMaxThreadCount(threads);
    }
    Concurrency concurrency;
    qsizetype rechecked = 0;
    const auto report = qScopeGuard([&] {
        if (statistics) {
            statistics->threads = concurrency.most();
            statistics->rechecked = rechecked;
        }
    });

    FirmwareIndex index(firmware);
    // The paths that apply to each entry; an entry with none is left to the
    // fallbacks.
    std::vector<char> autoApplied(static_cast<size_t>(count));
    std::vector<char> somePath(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const DriverEntry& entry = entries.at(i);
        autoApplied[size_t(i)] = autoApplies(entry);
        somePath[size_t(i)] = autoApplied[size_t(i)] || rawApplies(entry) || absoluteApplies(entry);
    }

    // Every signature the entries search the whole image for, found in one
    // pass before the entries start.
    {
        QList<QByteArray> patterns;
        for (qsizetype i = 0; i < count; ++i) {
            const DriverEntry& entry = entries.at(i);
            if (!entry.signaturesValid)
                continue;
            const bool usable1 = entry.useAnchorSignature1 && !entry.anchorSignature1.isEmpty();
            const bool usable2 = entry.useAnchorSignature2 && !entry.anchorSignature2.isEmpty();
            const bool anchorFallback =
                !autoApplied[size_t(i)] && !entry.zFingerprint.isEmpty() && (usable1 || usable2);
            if (autoApplied[size_t(i)] || anchorFallback) {
                if (usable1)
                    patterns.append(entry.anchorSignature1);
                if (usable2)
                    patterns.append(entry.anchorSignature2);
            } else if (!autoApplied[size_t(i)] && entry.rows >= 1 && entry.columns >= 1
                       && entry.zHeadSignature.size() >= 8) {
                patterns.append(entry.zHeadSignature); // searched by the head-signature fallback
            }
            if (!autoApplied[size_t(i)] || entry.rows < 1 || entry.columns < 1)
                continue;
            for (const DriverAnchor& anchor : entry.anchors)
                patterns.append(anchor.bytes);
            if (entry.hasXAxis)
                patterns.append(entry.xSignature);
            if (entry.hasYAxis)
                patterns.append(entry.ySignature);
        }
        index.findAhead(patterns, MostSignatureHits, pool.get());
    }
    IndexShelf indexes(index);

    // The main loop, batch by batch. The entries of a batch are recognised
    // in parallel, each against the ranges reserved before the batch; their
    // results are taken here in entry order. An entry whose recognition
    // looked where a range reserved since then lies is recognised again
    // against all of them (its memo keeps what does not depend on them), so
    // every result is what the entry gets in a scan that takes one entry
    // after the other.
    struct Recognition
    {
        EntryScanMemo memo;
        EntryOutcome outcome;
    };
    // Room for every range at once: the ranges of earlier batches never move
    // while the pool reads them and later ones are added.
    std::vector<QPair<qint64, qint64>> reserved;
    reserved.reserve(size_t(count));
    const qsizetype batch = schedule.recogniseAllFirst ? count : pool ? BatchPerThread * threads : 1;
    double confidenceSum = 0.0;
    for (qsizetype first = 0; first < count; first += batch) {
        const qsizetype last = qMin(count, first + batch);
        const RangeView before{reserved.data(), qsizetype(reserved.size())};
        std::vector<qsizetype> tried;
        for (qsizetype i = first; i < last; ++i) {
            if (somePath[size_t(i)])
                tried.push_back(i);
        }
        const auto recognise = [&, before](qsizetype i) {
            return concurrency.counted([&] {
                auto recognition = std::make_shared<Recognition>();
                recognition->outcome = indexes.with([&](FirmwareIndex& own) {
                    return recognizeEntry(own, entries.at(i), before, &recognition->memo);
                });
                return recognition;
            });
        };
        InEntryOrder<std::shared_ptr<Recognition>> recognitions(pool.get(), std::move(tried), recognise);

        for (qsizetype i = first; i < last; ++i) {
            if (stopped())
                return result;
            if (!somePath[size_t(i)])
                continue;
            const DriverEntry& entry = entries.at(i);
            DriverScanItem& item = result.items[i];
            const std::shared_ptr<Recognition> recognition = recognitions.next();
            EntryOutcome outcome = std::move(recognition->outcome);
            const qsizetype reservedNow = qsizetype(reserved.size());
            if (reservedNow > before.size
                && touchesLooked(reserved, before.size, reservedNow, recognition->memo.lookedAt)) {
                outcome = indexes.with([&](FirmwareIndex& own) {
                    return recognizeEntry(own, entry, RangeView{reserved.data(), reservedNow}, &recognition->memo);
                });
                ++rechecked;
            }

            RecognitionCandidate& found = outcome.found;
            const QString name = entry.displayName.isEmpty() ? entry.identifier : entry.displayName;
            if (!outcome.accepted) {
                item.status = outcome.status;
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
            item.status = outcome.status;
            if (found.rows >= 1)
                item.rows = found.rows;
            if (found.columns >= 1)
                item.columns = found.columns;
            item.recognised = true;
            const qint64 blockBytes = CheckedMath::mul(qMax(1, item.zElementSize), item.rows, item.columns);
            if (blockBytes > 0 && found.zStart >= 0)
                reserved.push_back({found.zStart, CheckedMath::add(found.zStart, blockBytes) - 1});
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
    }

    // The signature fallbacks, for the entries still unrecognised that the
    // AUTO path did not apply to: worked out in parallel, which needs nothing
    // of the other entries, and taken phase by phase in entry order. Neither
    // phase looks at the reserved ranges.
    {
        std::vector<char> left(static_cast<size_t>(count));
        std::vector<qsizetype> leftEntries;
        for (qsizetype i = 0; i < count; ++i) {
            left[size_t(i)] = !result.items.at(i).recognised && !autoApplied[size_t(i)];
            if (left[size_t(i)])
                leftEntries.push_back(i);
        }
        InEntryOrder<FallbackOutcome> worked(pool.get(), std::move(leftEntries), [&](qsizetype i) {
            return concurrency.counted([&] {
                return indexes.with([&](FirmwareIndex& own) { return signatureFallback(own, entries.at(i)); });
            });
        });
        std::vector<FallbackOutcome> fallbacks(static_cast<size_t>(count));
        for (int phase = 2; phase <= 3; ++phase) {
            for (qsizetype i = 0; i < count; ++i) {
                if (stopped())
                    return result;
                if (phase == 2 && left[size_t(i)])
                    fallbacks[size_t(i)] = worked.next();
                const FallbackOutcome& fallback = fallbacks[size_t(i)];
                if (fallback.phase != phase || !fallback.accepted)
                    continue;
                DriverScanItem& item = result.items[i];
                item.confidence = fallback.confidence;
                item.foundZ = fallback.z;
                item.foundX = fallback.x;
                item.foundY = fallback.y;
                item.zFound = fallback.z >= 0;
                item.xFound = fallback.xFound;
                item.yFound = fallback.yFound;
                item.recognised = true;
                confidenceSum += fallback.confidence;
                ++result.recognisedCount;
            }
        }
    }

    if (result.recognisedCount > 0)
        result.averageConfidence = confidenceSum / result.recognisedCount;
    return result;
}
