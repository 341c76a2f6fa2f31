#pragma once

#include "drivers/AnchorCandidateScore.h"
#include "drivers/AxisMatch.h"
#include "drivers/BlockStatistics.h"
#include "drivers/CandidateRegion.h"
#include "drivers/CategorySuggestion.h"
#include "drivers/Driver.h"
#include "drivers/DriverScanResult.h"
#include "drivers/RawHit.h"
#include "drivers/RecognitionCandidate.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class FirmwareIndex;
struct EntryScanMemo;

// Finds the maps of a driver in a firmware image.
//
// Every function is pure: it reads its arguments only, keeps nothing between
// calls and may run on any thread. `scan` is the job the editor runs on the
// global thread pool with its own copies of the image bytes and the driver:
//
//     QtConcurrent::run(QThreadPool::globalInstance(), &DriverScanner::scan, bytes, driver)
//
// (the editor runs `scanCancellable`, so that closing the document stops it).
//
// The scan recognises its entries in batches on a thread pool of its own,
// never on Qt's global pool, which Qt's painting also uses: a scan that
// filled it would hold up every repaint of the window. The scanning thread
// takes the results in entry order, and each entry ends up recognised
// against exactly the byte ranges the entries before it reserved, so the
// result is that of a scan that takes one entry after the other.
//
// Addresses are byte offsets from the start of the image; -1 means none.
// Elements are unsigned integers of 1, 2 or 4 bytes.
class DriverScanner
{
public:
    DriverScanner() = delete;

    // Inclusive (start, end) byte ranges of the values blocks accepted so far
    // in a scan; later entries cannot be placed on them.
    using AcceptedRanges = QList<QPair<qint64, qint64>>;

    // --- The whole scan -------------------------------------------------
    // Matches every entry against the image: validation V5, raw axis values,
    // absolute addresses, then the signature fallbacks for the entries left.
    // Writes one "[DriverScanner V8] ..." information line per entry tried.
    static DriverScanResult scan(QByteArray firmware, Driver driver);
    // The same scan, given up between two entries as soon as `cancelled`
    // (called on the scanning thread; may be empty) returns true. A result
    // given up is incomplete: its items stand as they were when it stopped,
    // and whoever cancelled it drops it.
    static DriverScanResult scanCancellable(QByteArray firmware, Driver driver,
                                            const std::function<bool()>& cancelled);

    // How a scan spreads its entries over threads; the editor takes the
    // defaults. Whatever the schedule, the result is the same: each entry is
    // recognised against the byte ranges the entries before it reserved.
    struct ScanSchedule
    {
        // Threads of the scan's own pool that recognise entries: -1 as many
        // as the machine runs at once; 1 (or less) none: the scanning thread
        // recognises one entry after the other.
        int threads = -1;
        // Every entry is recognised in one batch, against no reserved range,
        // so that taking the results in order recognises again every entry a
        // reservation could change. Otherwise a batch holds a few entries per
        // thread, each recognised against the ranges reserved before it.
        bool recogniseAllFirst = false;
    };
    // What a scan did, for tests and benchmarks.
    struct ScanStatistics
    {
        int threads = 0;         // the most entries recognised at the same time
        qsizetype rechecked = 0; // entries recognised again for ranges reserved after their batch began
    };
    // `cancelled` is called on the scanning thread only, before each entry of
    // the main loop and of each fallback phase; once it answers true, no
    // further entry starts on the pool and the scan returns as soon as the
    // entries being recognised are done.
    static DriverScanResult scanCancellable(QByteArray firmware, Driver driver,
                                            const std::function<bool()>& cancelled, const ScanSchedule& schedule,
                                            ScanStatistics* statistics = nullptr);

    // --- Candidate check and scores --------------------------------------
    // Element at offset (size 1, 2 or 4); 0 when unreadable or of another size.
    static quint32 readValue(const QByteArray& firmware, qint64 offset, int size, bool littleEndian);
    static BlockStatistics zStatistics(const QByteArray& firmware, qint64 offset, int count, int elementSize,
                                       bool littleEndian);
    // +1 rising, -1 falling, 0 neither or unreadable.
    static int axisDirection(const QByteArray& firmware, qint64 offset, int count, int elementSize,
                             bool littleEndian);
    // 16-level profile of at most 128 evenly spread elements; empty when unreadable.
    static QByteArray extractProfile(const QByteArray& firmware, qint64 offset, qint64 byteLength, int elementSize,
                                     bool littleEndian);
    static QByteArray quantizeProfile(const QList<double>& values);
    // 0..100; 0 when either is empty or their lengths differ.
    static double profileSimilarity(const QByteArray& a, const QByteArray& b);
    // Best similarity of the block's profile in either byte order.
    static double fingerprintSimilarity(const QByteArray& firmware, qint64 offset, qint64 byteLength,
                                        int elementSize, const QByteArray& fingerprint);
    // Best axis start within `window` bytes (and at most 96) of the expected start.
    static AxisMatch scoreAxis(const QByteArray& firmware, qint64 expectedStart, int count, int elementSize,
                               const QByteArray& fingerprint, double refMin, double refMax, double factor,
                               double offset, int refDirection, bool littleEndian, qint64 window);
    // The axis continues in its direction for at least two more elements.
    static bool axisRunsLonger(const QByteArray& firmware, qint64 start, int count, int elementSize,
                               bool littleEndian, int direction);
    // The physical range of the raw bounds overlaps the band, with a tolerance in percent.
    static bool rangeWithinProfile(double rawMin, double rawMax, double factor, double offset, double bound1,
                                   double bound2, double tolerancePercent);
    // Whether the entry's map lies at zStart, with its axes and confidence;
    // a refusal names its first failed check in `reason`.
    static RecognitionCandidate checkCandidate(const QByteArray& firmware, const DriverEntry& entry, qint64 zStart,
                                               const CandidateRegion& region, bool littleEndian);

    // --- Validation V5 ----------------------------------------------------
    static RecognitionCandidate validateV5(const QByteArray& firmware, const DriverEntry& entry,
                                           const AcceptedRanges& acceptedRanges);
    static void addCandidateRegion(QList<CandidateRegion>& regions, qint64 offset, int anchorVotes, int axisVotes,
                                   double score);
    // Ascending addresses of the signature, overlapping ones included, at most maxHits.
    static QList<qint64> findSignatureHits(const QByteArray& firmware, const QByteArray& signature, int maxHits);
    static void checkWithGeometry(const QByteArray& firmware, const DriverEntry& entry, qint64 zStart,
                                  const CandidateRegion& region, bool littleEndian, int rows, int columns,
                                  RecognitionCandidate& best);
    static RecognitionCandidate checkGeometryNeighbours(const QByteArray& firmware, const DriverEntry& entry,
                                                        qint64 zStart, const CandidateRegion& region,
                                                        bool littleEndian);

    // --- Raw-assisted axes ------------------------------------------------
    static RecognitionCandidate recognizeRawAssisted(const QByteArray& firmware, const DriverEntry& entry,
                                                     const AcceptedRanges& acceptedRanges);
    static void findRawAxis(const QByteArray& firmware, const DriverEntry& entry, bool littleEndian,
                            const QList<double>& values, double tolerancePercent, bool givenAsX,
                            QList<RawHit>& hits);
    static double matchRawValues(const QByteArray& firmware, qint64 offset, int count, int elementSize,
                                 bool littleEndian, const QList<double>& values, double tolerancePercent);

    // --- Map categories ---------------------------------------------------
    static QString categoryName(int category);
    static QString classificationText(const DriverScanItem& item);
    // Suggested category from the item's words, 0 when none; `score` (may be null) gets its keyword score.
    static int classifyItem(const DriverScanItem& item, double* score);
    static QList<CategorySuggestion> suggestCategories(const DriverScanResult& result);

    // --- Signatures -------------------------------------------------------
    static AnchorCandidateScore scoreAnchorCandidate(const QByteArray& firmware, const DriverEntry& entry,
                                                     qint64 zStart, bool fromSignature1, bool fromSignature2);
    static bool matchesAt(const QByteArray& firmware, qint64 offset, const QByteArray& signature);
    static bool locateAxesNearZ(const QByteArray& firmware, qint64 zStart, const DriverEntry& entry, qint64& x,
                                qint64& y);
    static double scoreSignatureLayout(const QByteArray& firmware, qint64 zStart, qint64 x, qint64 y,
                                       const DriverEntry& entry);
    static DriverScanItem scanEntryBySignatures(const QByteArray& firmware, const DriverEntry& entry);
    static qint64 findZByHeadSignature(const QByteArray& firmware, const DriverEntry& entry);
    static qint64 locateZNearReference(const QByteArray& firmware, const DriverEntry& entry);
    static double scoreHeadSignatureAt(const QByteArray& firmware, qint64 zStart, const DriverEntry& entry);
    static quint64 readBigEndian64(const QByteArray& firmware, int offset);

private:
    // The first `size` reserved ranges of an array that may grow behind them.
    struct RangeView
    {
        const QPair<qint64, qint64>* data = nullptr;
        qsizetype size = 0;
        const QPair<qint64, qint64>* begin() const { return data; }
        const QPair<qint64, qint64>* end() const { return data + size; }
    };
    // The main paths tried for one entry, in order, until one accepts.
    struct EntryOutcome
    {
        bool accepted = false;
        QString status;
        RecognitionCandidate found;
    };
    // A signature fallback for an entry the main paths did not place.
    struct FallbackOutcome
    {
        int phase = 0; // 0 none applies; 2 anchor signatures; 3 head signature
        bool accepted = false;
        qint64 z = -1;
        qint64 x = -1;
        qint64 y = -1;
        bool xFound = false;
        bool yFound = false;
        double confidence = 0.0;
    };

    static EntryOutcome recognizeEntry(FirmwareIndex& index, const DriverEntry& entry, RangeView acceptedRanges,
                                       EntryScanMemo* memo);
    static RecognitionCandidate validateV5(FirmwareIndex& index, const DriverEntry& entry, RangeView acceptedRanges,
                                           EntryScanMemo* memo);
    static QList<CandidateRegion> collectRegions(FirmwareIndex& index, const DriverEntry& entry);
    static RecognitionCandidate recognizeRawAssisted(FirmwareIndex& index, const DriverEntry& entry,
                                                     RangeView acceptedRanges, EntryScanMemo* memo);
    static void layOutRawHits(FirmwareIndex& index, const DriverEntry& entry, EntryScanMemo& memo);
    static void findRawAxis(FirmwareIndex& index, const DriverEntry& entry, bool littleEndian,
                            const QList<double>& values, double tolerancePercent, bool givenAsX,
                            QList<RawHit>& hits);
    static QList<qint64> findSignatureHits(FirmwareIndex& index, const QByteArray& signature, int maxHits);
    // The fallback phase that applies to an entry the main paths left, and its outcome.
    static FallbackOutcome signatureFallback(FirmwareIndex& index, const DriverEntry& entry);
};
