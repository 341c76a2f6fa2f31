// Validation V5: the automatic path of the driver scanner. Candidate regions
// come from the entry's byte patterns and its reference address; a window
// around each is checked address by address, and the best few addresses again
// with neighbouring geometries and the other byte order.
#include "drivers/DriverScanner.h"

#include "drivers/CandidateChecker.h"
#include "drivers/CheckedMath.h"
#include "drivers/EntryScanMemo.h"
#include "drivers/FirmwareIndex.h"
#include "drivers/ScanMath.h"

#include <algorithm>
#include <limits>

namespace {

// addCandidateRegion creates no new region once this many exist, but a hit close to an existing
// region still merges into it.
constexpr int MaxRegions = 144;
// Hits taken from each anchor pattern or anchor signature; axis signatures may give up to
// MaxAxisHits each.
constexpr int MaxAnchorHits = 48;
constexpr int MaxAxisHits = 64;
// Bytes searched on each side of a region that has at least one anchor vote; regions found only
// through axes or the reference address get PlainWindow.
constexpr qint64 AnchorWindow = 2304;
constexpr qint64 PlainWindow = 1280;
// Count of best pre-scored addresses per region that are checked again with neighbouring
// geometries and, where needed, the other byte order.
constexpr int ShortListLength = 8;
// An accepted candidate at or above this confidence ends the window scan, the short list and the
// loop over regions.
constexpr double EarlyStopConfidence = 96.0;

// A candidate that carries only the reason text; every other field keeps its default.
RecognitionCandidate refusal(const char* reason)
{
    RecognitionCandidate c;
    c.reason = QString::fromUtf8(reason);
    return c;
}

// Whether `candidate` should replace `best` as the most telling result: a
// higher confidence, or the first refusal reason.
bool replaces(const RecognitionCandidate& candidate, const RecognitionCandidate& best)
{
    // Ties keep the earlier result. A reason counts only while best has zero confidence and no
    // reason of its own, so the first refusal is the one kept.
    return candidate.confidence > best.confidence
        || (best.confidence == 0 && best.reason.isEmpty() && !candidate.reason.isEmpty());
}

// checkWithGeometry through a checker that keeps its axis scores.
void tryGeometry(CandidateChecker& checker, qint64 zStart, const CandidateRegion& region, bool littleEndian, int rows,
                 int columns, RecognitionCandidate& best)
{
    // Neighbouring geometries of a one-row or one-column map reach zero; these are skipped.
    if (rows < 1 || columns < 1)
        return;
    RecognitionCandidate c = checker.check(zStart, region, littleEndian, rows, columns);
    // The geometry is recorded on the result so the caller can tell which neighbour won.
    c.rows = rows;
    c.columns = columns;
    if (replaces(c, best))
        best = c;
}

// checkGeometryNeighbours through a checker that keeps its axis scores.
RecognitionCandidate tryNeighbours(CandidateChecker& checker, const DriverEntry& entry, qint64 zStart,
                                   const CandidateRegion& region, bool littleEndian)
{
    RecognitionCandidate best;
    // The entry's own geometry is tried first, and an accepted result returns without trying any
    // neighbours.
    tryGeometry(checker, zStart, region, littleEndian, entry.rows, entry.columns, best);
    if (best.accepted)
        return best;
    // Each neighbour differs by at most one row and one column; for a 16x16 entry the tries span
    // 15x15 to 17x17.
    static const int neighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    for (const auto& n : neighbours) {
        const qint64 rows = qint64(entry.rows) + n[0];
        const qint64 columns = qint64(entry.columns) + n[1];
        // Only the upward step can overflow int; geometries below one are dropped by tryGeometry.
        if (rows > std::numeric_limits<int>::max() || columns > std::numeric_limits<int>::max())
            continue;
        tryGeometry(checker, zStart, region, littleEndian, int(rows), int(columns), best);
    }
    return best;
}

} // namespace

void DriverScanner::addCandidateRegion(QList<CandidateRegion>& regions, qint64 offset, int anchorVotes, int axisVotes,
                                       double score)
{
    // A negative start, such as a hit minus a larger axis offset, is dropped.
    if (offset < 0)
        return;
    for (CandidateRegion& region : regions) {
        // The first region within 64 bytes absorbs the hit. For example, a region at 1000 and a
        // hit at 1040 become one region at 1020; the votes are summed and the higher score is
        // kept. A merged region can therefore drift with each merge.
        if (CheckedMath::distance(region.offset, offset) < 65) {
            // Mean of two non-negative addresses, truncated, without overflow.
            region.offset = region.offset / 2 + offset / 2 + (region.offset % 2 + offset % 2) / 2;
            region.anchorVotes += anchorVotes;
            region.axisVotes += axisVotes;
            region.score = qMax(region.score, score);
            return;
        }
    }
    if (regions.size() >= MaxRegions)
        return;
    CandidateRegion region;
    region.offset = offset;
    region.anchorVotes = anchorVotes;
    region.axisVotes = axisVotes;
    region.score = score;
    regions.append(region);
}

QList<qint64> DriverScanner::findSignatureHits(const QByteArray& firmware, const QByteArray& signature, int maxHits)
{
    // A new index is built on every call; the overload that takes an index lets callers reuse one.
    FirmwareIndex index(firmware);
    return findSignatureHits(index, signature, maxHits);
}

QList<qint64> DriverScanner::findSignatureHits(FirmwareIndex& index, const QByteArray& signature, int maxHits)
{
    QList<qint64> hits;
    if (signature.isEmpty() || index.size() == 0 || maxHits < 1)
        return hits;
    // Hits the index has already found are reused, cut down to maxHits.
    if (const QList<qint64>* ahead = index.foundAhead(signature, maxHits))
        return ahead->mid(0, maxHits);
    // The search resumes one byte after each hit, so overlapping hits count: "AA" in "AAA" is
    // found at 0 and at 1.
    qint64 at = index.find(signature, 0, CheckedMath::Max);
    while (at >= 0) {
        hits.append(at);
        if (hits.size() >= maxHits || at + 1 >= index.size())
            break;
        at = index.find(signature, at + 1, CheckedMath::Max);
    }
    return hits;
}

void DriverScanner::checkWithGeometry(const QByteArray& firmware, const DriverEntry& entry, qint64 zStart,
                                      const CandidateRegion& region, bool littleEndian, int rows, int columns,
                                      RecognitionCandidate& best)
{
    // Each call builds its own checker; validateV5 keeps a single checker for all its checks.
    CandidateChecker checker(firmware, entry);
    tryGeometry(checker, zStart, region, littleEndian, rows, columns, best);
}

RecognitionCandidate DriverScanner::checkGeometryNeighbours(const QByteArray& firmware, const DriverEntry& entry,
                                                            qint64 zStart, const CandidateRegion& region,
                                                            bool littleEndian)
{
    CandidateChecker checker(firmware, entry);
    return tryNeighbours(checker, entry, zStart, region, littleEndian);
}

RecognitionCandidate DriverScanner::validateV5(const QByteArray& firmware, const DriverEntry& entry,
                                               const AcceptedRanges& acceptedRanges)
{
    // With no memo, every region is collected and every address checked anew.
    FirmwareIndex index(firmware);
    return validateV5(index, entry, RangeView{acceptedRanges.constData(), acceptedRanges.size()}, nullptr);
}

QList<CandidateRegion> DriverScanner::collectRegions(FirmwareIndex& index, const DriverEntry& entry)
{
    // Candidate regions from every pattern that points at the values.
    QList<CandidateRegion> regions;
    for (const DriverAnchor& anchor : entry.anchors) {
        if (anchor.bytes.isEmpty())
            continue;
        // A pattern expected n times gives each of its hits a score of 1/n (expectedHits 4 gives
        // 0.25); zero or a negative value counts as one.
        const double weight = anchor.expectedHits > 0 ? 1.0 / anchor.expectedHits : 1.0;
        for (qint64 hit : findSignatureHits(index, anchor.bytes, MaxAnchorHits))
            addCandidateRegion(regions, CheckedMath::add(hit, anchor.delta), 1, 0, weight);
    }
    const auto addSignature = [&](bool use, const QByteArray& signature, qint64 delta, qint32 expectedHits) {
        if (!use || signature.isEmpty())
            return;
        const double weight = expectedHits > 0 ? 1.0 / expectedHits : 1.0;
        for (qint64 hit : findSignatureHits(index, signature, MaxAnchorHits))
            addCandidateRegion(regions, CheckedMath::add(hit, delta), 1, 0, weight);
    };
    addSignature(entry.useAnchorSignature1, entry.anchorSignature1, entry.anchorSignature1Delta,
                 entry.anchorSignature1ExpectedHits);
    addSignature(entry.useAnchorSignature2, entry.anchorSignature2, entry.anchorSignature2Delta,
                 entry.anchorSignature2ExpectedHits);
    // An axis hit, minus that axis's offset from Z, votes for a Z start but adds no score.
    if (entry.hasXAxis && !entry.xSignature.isEmpty()) {
        for (qint64 hit : findSignatureHits(index, entry.xSignature, MaxAxisHits))
            addCandidateRegion(regions, CheckedMath::sub(hit, entry.xOffsetFromZ), 0, 1, 0.0);
    }
    if (entry.hasYAxis && !entry.ySignature.isEmpty()) {
        for (qint64 hit : findSignatureHits(index, entry.ySignature, MaxAxisHits))
            addCandidateRegion(regions, CheckedMath::sub(hit, entry.yOffsetFromZ), 0, 1, 0.0);
    }
    // The reference address adds no vote; if a region already lies within 64 bytes, it only pulls
    // that region's offset towards it.
    if (entry.referenceZ >= 0 && entry.referenceZ < index.size())
        addCandidateRegion(regions, entry.referenceZ, 0, 0, 0.0);

    // Strongest regions first; equal ones keep the order they were collected in.
    std::stable_sort(regions.begin(), regions.end(), [](const CandidateRegion& a, const CandidateRegion& b) {
        // An anchor vote weighs twice an axis vote, so one anchor (key 2) ranks above one axis
        // vote (key 1) and ties with two axis votes, which then fall back to the score.
        const qint64 keyA = 2 * qint64(a.anchorVotes) + a.axisVotes;
        const qint64 keyB = 2 * qint64(b.anchorVotes) + b.axisVotes;
        if (keyA != keyB)
            return keyA > keyB;
        return a.score > b.score;
    });
    return regions;
}

RecognitionCandidate DriverScanner::validateV5(FirmwareIndex& index, const DriverEntry& entry,
                                               RangeView acceptedRanges, EntryScanMemo* memo)
{
    if (!entry.signaturesValid)
        return refusal("firma driver non valida");
    if (entry.rows < 1 || entry.columns < 1)
        return refusal("dimensioni mappa non valide");

    // A memo passed in by the caller keeps the regions, the per-address checks and the neighbour
    // results across calls; the local one lasts only for this call.
    EntryScanMemo local;
    EntryScanMemo& m = memo ? *memo : local;
    if (!m.haveRegions) {
        m.regions = collectRegions(index, entry);
        // Window r of the memo belongs to region r, so the region order fixed here must not change
        // while the memo lives.
        m.windows.assign(size_t(m.regions.size()), EntryScanMemo::Window());
        m.haveRegions = true;
    }
    const QList<CandidateRegion>& regions = m.regions;
    if (regions.isEmpty())
        return refusal("nessuna regione candidata dagli anchor/assi");

    const QByteArray& firmware = index.firmware();
    const qint64 size = index.size();
    // Only byteOrder 2 selects big-endian; every other value reads little-endian.
    const bool littleEndian = entry.byteOrder != 2;
    const int e = entry.zElementSize;
    const qint64 step = e >= 2 ? e : 1;
    // Bytes a candidate block covers: for 16x16 with 2-byte elements, 17 * 17 * 2 = 578. Addresses
    // advance by the element size, or one byte when that size is below 2.
    const qint64 span = CheckedMath::mul(qint64(entry.rows) + 1, qint64(entry.columns) + 1, e >= 2 ? e : 1);

    CandidateChecker checker(firmware, entry, &index.axisPoints());
    const auto checkOwn = [&](qint64 p, const CandidateRegion& region) {
        RecognitionCandidate c = checker.check(p, region, littleEndian, entry.rows, entry.columns);
        c.rows = entry.rows;
        c.columns = entry.columns;
        return c;
    };
    RecognitionCandidate overall;
    bool haveOverall = false;
    RecognitionCandidate fallback;
    for (qsizetype r = 0; r < regions.size(); ++r) {
        const CandidateRegion& region = regions.at(r);
        const qint64 window = region.anchorVotes >= 1 ? AnchorWindow : PlainWindow;
        // A span of zero or less leaves no address to check in any region.
        if (span <= 0)
            continue;
        qint64 first = qMax<qint64>(region.offset - window, 0);
        // The start is aligned down to the element size: with 4-byte elements, 697 becomes 696.
        if (e >= 2)
            first -= first % e;
        // The last start still leaves room for the whole block; when the firmware is smaller than
        // the span, last falls below first and the window scan does not run.
        const qint64 last = qMin(CheckedMath::add(region.offset, window), CheckedMath::sub(size, span));

        // Only the accepted ranges that can touch this window are looked at,
        // in the order of their starts: as the address grows, the ranges that
        // start before its block ends only grow in number, so whether one of
        // them reaches the address is known from the furthest end among them.
        AcceptedRanges nearby;
        for (const auto& range : acceptedRanges) {
            if (ScanMath::touches(range, first, CheckedMath::add(last, span)))
                nearby.append(range);
        }
        // Pairs sort by start first, which the sweep below depends on.
        std::sort(nearby.begin(), nearby.end());
        qsizetype started = 0; // ranges of `nearby` that start before the block at p ends
        qint64 furthestEnd = std::numeric_limits<qint64>::min();
        // The checks of the window's addresses so far, as far as they went.
        EntryScanMemo::Window& known = m.windows[size_t(r)];
        known.first = first;

        // The region's best so far: what the window scan knows of it, and the
        // candidate itself, or (when the memo knew its check) its address.
        EntryScanMemo::Address best;
        RecognitionCandidate regionBest;
        qint64 regionBestAt = -1;
        QList<QPair<qint64, double>> shortList;
        bool stopped = false;
        qint64 lastLooked = -1;
        for (qint64 p = first; p <= last; p += step) {
            lastLooked = p;
            // Example: with a range [100, 200] and a span of 50, p = 60 brings it in (100 < 110),
            // and 200 >= 60 skips p. furthestEnd never shrinks, so a later p is checked again only
            // once it passes 200.
            for (; started < nearby.size() && nearby.at(started).first < p + span; ++started)
                furthestEnd = qMax(furthestEnd, nearby.at(started).second);
            if (furthestEnd >= p) // a reserved range touches [p, p + span)
                continue;
            // Position of p on the window's grid; first depends only on the region and the
            // firmware size, so the same k names the same address in every call that shares the
            // memo.
            const size_t k = size_t((p - first) / step);
            if (k >= known.addresses.size())
                known.addresses.resize(qMax<size_t>(k + 1, 2 * known.addresses.size() + 64));
            EntryScanMemo::Address& a = known.addresses[k];
            RecognitionCandidate c;
            const bool fresh = !a.known;
            // Only addresses the memo has not seen are checked; the others are judged on the
            // stored summary.
            if (fresh) {
                c = checkOwn(p, region);
                a.known = true;
                a.confidence = c.confidence;
                a.accepted = c.accepted;
                a.refused = !c.reason.isEmpty();
                // Example: fingerprint 80, statistics 50, row 40 and column 20 give 56 + 10 + 2 +
                // 1 = 69. An accepted check is raised to at least its confidence.
                a.preScore = 0.7 * c.fingerprintScore + 0.2 * c.statisticsScore + 0.05 * c.rowScore
                    + 0.05 * c.columnScore;
                if (c.accepted)
                    a.preScore = qMax(a.preScore, c.confidence);
            }
            // A pre-score of zero or less never enters the short list.
            if (a.preScore > 0) {
                // Sorted by pre-score, highest first; equal scores keep the earlier address first.
                qsizetype at = shortList.size();
                // The insertion point moves back only past lower scores. With [90, 70, 70], a new
                // 70 goes to position 3; a position of 8 or more means it does not enter.
                while (at > 0 && shortList.at(at - 1).second < a.preScore)
                    --at;
                if (at < ShortListLength) {
                    shortList.insert(at, {p, a.preScore});
                    if (shortList.size() > ShortListLength)
                        shortList.removeLast();
                }
            }
            // As replaces() decides, on what the memo keeps of the check.
            if (a.confidence > best.confidence || (best.confidence == 0 && !best.refused && a.refused)) {
                best = a;
                // A fresh check keeps its full candidate. For a remembered address only its
                // position is kept, and it is checked once after the loop rather than at every
                // replacement.
                if (fresh) {
                    regionBest = std::move(c);
                    regionBestAt = -1;
                } else {
                    regionBestAt = p;
                }
            }
            if (best.accepted && best.confidence >= EarlyStopConfidence) {
                stopped = true;
                break;
            }
        }
        if (lastLooked >= 0)
            m.lookedAt.append({first, CheckedMath::add(lastLooked, span) - 1});
        if (regionBestAt >= 0)
            regionBest = checkOwn(regionBestAt, region);

        // After an early stop the region's best is already final, so no neighbours are tried.
        if (!stopped) {
            for (const auto& pair : std::as_const(shortList)) {
                RecognitionCandidate found;
                // Neighbour results are remembered per region index and address, so later calls
                // sharing the memo skip tryNeighbours there.
                const auto seen = std::find_if(m.neighbours.cbegin(), m.neighbours.cend(), [&](const auto& n) {
                    return n.region == r && n.address == pair.first;
                });
                if (seen != m.neighbours.cend()) {
                    found = seen->best;
                } else {
                    found = tryNeighbours(checker, entry, pair.first, region, littleEndian);
                    // The other byte order is tried only when the element is wider than one byte
                    // and the own order found nothing accepted; it wins only with strictly higher
                    // confidence.
                    if (!found.accepted && e > 1) {
                        const RecognitionCandidate other =
                            tryNeighbours(checker, entry, pair.first, region, !littleEndian);
                        if (other.confidence > found.confidence)
                            found = other;
                    }
                    m.neighbours.append({r, pair.first, found});
                }
                // A short-list result replaces the window's best only on strictly higher
                // confidence, so on a tie the window's own check stays.
                if (found.confidence > regionBest.confidence)
                    regionBest = found;
                if (regionBest.accepted && regionBest.confidence >= EarlyStopConfidence)
                    break;
            }
        }

        if (regionBest.accepted) {
            // The highest-confidence accepted region wins; on a tie the earlier region, which
            // ranks higher, is kept.
            if (!haveOverall || regionBest.confidence > overall.confidence) {
                overall = regionBest;
                haveOverall = true;
            }
            if (overall.confidence >= EarlyStopConfidence)
                break;
        } else if (regionBest.confidence > fallback.confidence
                   || (fallback.reason.isEmpty() && !regionBest.reason.isEmpty())) {
            fallback = regionBest;
        }
    }

    if (haveOverall) {
        overall.accepted = true;
        return overall;
    }
    // Without any reason, the generic refusal below is returned even when a fallback has some
    // confidence.
    if (!fallback.reason.isEmpty())
        return fallback;
    return refusal("nessun candidato ha superato la validazione V5");
}
