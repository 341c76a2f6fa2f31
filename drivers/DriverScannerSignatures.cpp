// Signature operations of the driver scanner and the two fallback phases
// that place, after the main loop, the entries still unrecognised from their
// stored byte signatures.
#include "drivers/DriverScanner.h"

#include "drivers/CheckedMath.h"
#include "drivers/FirmwareIndex.h"

#include <QSet>

namespace {

// Axis signatures are looked for up to this many bytes before and after the values start; with
// zStart 500 the window is [0, 1524], clamped further to the last offset where the signature still
// fits.
constexpr qint64 AxisSearchReach = 1024;
// Caps the hits taken per anchor signature, so the anchor fallback scores at most twice this many
// candidate addresses.
constexpr int MaxAnchorFallbackHits = 64;
// The head-signature fallback examines at most this many occurrences of the head signature, which
// bounds its cost on images where the head is common.
constexpr int MaxHeadOccurrences = 128;
// locateZNearReference searches this many bytes on each side of the stored values start.
constexpr qint64 ReferenceReach = 65536;

// First occurrence of a pattern in [lo, hi] for a series of calls whose lo
// never decreases (successive values starts in ascending order): what an
// earlier call learnt is used again, so the series searches each byte of the
// image about once instead of once per call.
class ForwardSearch
{
public:
    ForwardSearch(FirmwareIndex& index, const QByteArray& pattern)
        : m_index(index)
        , m_pattern(pattern)
    {
    }

    // Returns the first start of the pattern in [lo, hi], or -1. When lo falls before the range
    // remembered from earlier calls, the call simply searches afresh, so the result stays right
    // when lo decreases and only the saving is lost.
    qint64 first(qint64 lo, qint64 hi)
    {
        if (lo > hi)
            return -1;
        if (m_known && lo >= m_from) {
            // The remembered hit is the first one at or after m_from, so for any lo between m_from
            // and it, that hit is also the first. With m_from 100 and m_found 300, a call with lo
            // 200 gives -1 for hi 250 and 300 for hi 400.
            if (m_found >= 0 && lo <= m_found)
                return m_found <= hi ? m_found : -1;
            // No hit exists in [m_from, m_searchedTo], so the search only has to resume after it.
            // m_from stays unchanged, which keeps the known empty stretch growing from the same
            // start.
            if (m_found < 0 && lo <= m_searchedTo + 1) {
                // Nothing lies in [m_from, m_searchedTo]: go on after it.
                if (hi <= m_searchedTo)
                    return -1;
                const qint64 at = m_index.find(m_pattern, m_searchedTo + 1, hi);
                m_found = at;
                m_searchedTo = at >= 0 ? at : hi;
                return at;
            }
        }
        // lo lies past the remembered hit or before m_from, so nothing learnt applies and the
        // cache restarts at lo.
        const qint64 at = m_index.find(m_pattern, lo, hi);
        m_known = true;
        m_from = lo;
        m_found = at;
        m_searchedTo = at >= 0 ? at : hi;
        return at;
    }

private:
    FirmwareIndex& m_index;
    QByteArray m_pattern;
    bool m_known = false;
    qint64 m_from = 0;
    qint64 m_found = -1;      // first occurrence at or after m_from, or -1
    qint64 m_searchedTo = -1; // last start examined when nothing was found
};

bool matches(FirmwareIndex& index, qint64 offset, const QByteArray& signature)
{
    return DriverScanner::matchesAt(index.firmware(), offset, signature);
}

// One axis of locateAxesNearZ; false when its signature is not found near.
bool locateAxis(FirmwareIndex& index, qint64 zStart, bool hasAxis, qint64 offsetFromZ,
                const QByteArray& signature, ForwardSearch* search, qint64& out)
{
    out = -1;
    // An empty signature means the entry has no axis to place here; the axis counts as located,
    // with out left at -1.
    if (signature.isEmpty())
        return true;
    const qint64 expected = CheckedMath::add(zStart, offsetFromZ);
    // The stored offset from z is tried first and wins when it matches, even if an earlier match
    // exists inside the window.
    if (hasAxis && matches(index, expected, signature)) {
        out = expected;
        return true;
    }
    const qint64 lo = qMax<qint64>(CheckedMath::sub(zStart, AxisSearchReach), 0);
    const qint64 hi = qMin(CheckedMath::add(zStart, AxisSearchReach), index.size() - signature.size());
    if (lo > hi)
        return false;
    // The window is searched for the first match, not the one nearest to zStart. A ForwardSearch
    // is reused because bestHeadLayout calls this with ascending zStart, so the lo values never
    // decrease.
    const qint64 at = search ? search->first(lo, hi) : index.find(signature, lo, hi);
    if (at < 0)
        return false;
    out = at;
    return true;
}

// Both axes are always evaluated, without short-circuit, so x and y are both written even when the
// first one fails.
bool locateAxes(FirmwareIndex& index, qint64 zStart, const DriverEntry& entry, qint64& x, qint64& y,
                ForwardSearch* xSearch, ForwardSearch* ySearch)
{
    const bool xOk = locateAxis(index, zStart, entry.hasXAxis, entry.xOffsetFromZ, entry.xSignature, xSearch, x);
    const bool yOk = locateAxis(index, zStart, entry.hasYAxis, entry.yOffsetFromZ, entry.ySignature, ySearch, y);
    return xOk && yOk;
}

qint64 blockBytes(const DriverEntry& entry)
{
    // Size of the values block in bytes; an element size below 1 counts as 1, so 16 rows by 16
    // columns of 2-byte elements give 512.
    return CheckedMath::mul(entry.rows, entry.columns, qMax(1, entry.zElementSize));
}

// Whether a map of the entry's geometry can lie at z with its axes at x and
// y (-1 = none): at least one row and one column, and the values block and
// each axis found wholly inside the image, as the main paths require. The
// fallbacks place maps that reach documents and projects, so they refuse
// what cannot exist.
bool layoutFits(const DriverEntry& entry, qint64 size, qint64 z, qint64 x, qint64 y)
{
    // The x axis holds one element per column and the y axis one per row, which is why the counts
    // are paired that way below.
    if (entry.rows < 1 || entry.columns < 1 || z < 0 || CheckedMath::add(z, blockBytes(entry)) > size)
        return false;
    if (x >= 0 && CheckedMath::add(x, CheckedMath::mul(qMax(1, entry.xElementSize), entry.columns)) > size)
        return false;
    if (y >= 0 && CheckedMath::add(y, CheckedMath::mul(qMax(1, entry.yElementSize), entry.rows)) > size)
        return false;
    return true;
}

// Best values start among the occurrences of the head signature in
// [from, lastStart], scored with scoreHeadSignatureAt; the search ends at a
// score of 99.
qint64 bestHeadOccurrence(FirmwareIndex& index, const DriverEntry& entry, qint64 from, qint64 lastStart)
{
    // Ties keep the earliest occurrence because only a strictly higher score replaces the best.
    qint64 best = -1;
    double bestScore = -1.0;
    qint64 at = index.find(entry.zHeadSignature, from, lastStart);
    while (at >= 0) {
        const double score = DriverScanner::scoreHeadSignatureAt(index.firmware(), at, entry);
        if (score > bestScore) {
            bestScore = score;
            best = at;
        }
        // Stopping at lastStart also avoids calling find with a start past its end.
        if (score >= 99 || at >= lastStart)
            break;
        at = index.find(entry.zHeadSignature, at + 1, lastStart);
    }
    // 70 is the acceptance floor. A head match plus a tail match gives 75, and a head match alone
    // reaches it only with an exact reference start and both reference axes matching.
    return bestScore >= 70 ? best : -1;
}

// The best map layout at the occurrences of the head signature, searched
// from the start of the image: the first of the highest scores among the
// occurrences where the axis signatures lie near and the map fits. At most
// `mostOccurrences` occurrences are examined (all when negative); with
// stopAtFull the search ends as soon as the best scores 100.
struct HeadLayout
{
    bool found = false;
    double score = 0.0;
    qint64 z = -1;
    qint64 x = -1;
    qint64 y = -1;
};

HeadLayout bestHeadLayout(FirmwareIndex& index, const DriverEntry& entry, int mostOccurrences, bool stopAtFull)
{
    ForwardSearch xSearch(index, entry.xSignature);
    ForwardSearch ySearch(index, entry.ySignature);
    HeadLayout best;
    // The occurrences as the index found them ahead, or searched one by one.
    const QList<qint64>* ahead =
        mostOccurrences >= 0 ? index.foundAhead(entry.zHeadSignature, mostOccurrences) : nullptr;
    // k is the number of occurrences already examined; without a precomputed list, the next
    // occurrence is found one byte after the previous one, up to the end of the image.
    const auto occurrence = [&](int k, qint64 previous) {
        if (ahead)
            return k < ahead->size() ? ahead->at(k) : qint64(-1);
        return index.find(entry.zHeadSignature, previous + 1, CheckedMath::Max);
    };
    int examined = 0;
    qint64 at = occurrence(0, -1);
    while (at >= 0 && (mostOccurrences < 0 || examined < mostOccurrences)) {
        ++examined;
        qint64 x = -1;
        qint64 y = -1;
        if (locateAxes(index, at, entry, x, y, &xSearch, &ySearch) && layoutFits(entry, index.size(), at, x, y)) {
            const double score = DriverScanner::scoreSignatureLayout(index.firmware(), at, x, y, entry);
            // A strictly higher score is needed to replace the best, so among equal scores the
            // earliest occurrence in examination order is kept.
            if (!best.found || score > best.score)
                best = {true, score, at, x, y};
            if (stopAtFull && best.score >= 100)
                break;
        }
        at = occurrence(examined, at);
    }
    return best;
}

} // namespace

bool DriverScanner::matchesAt(const QByteArray& firmware, qint64 offset, const QByteArray& signature)
{
    // Rejects negative or out-of-image offsets, empty signatures and signatures that would run
    // past the end; the addition is checked so a huge offset cannot wrap.
    if (offset < 0 || signature.isEmpty() || offset >= firmware.size()
        || CheckedMath::add(offset, signature.size()) > firmware.size())
        return false;
    return memcmp(firmware.constData() + offset, signature.constData(), size_t(signature.size())) == 0;
}

quint64 DriverScanner::readBigEndian64(const QByteArray& firmware, int offset)
{
    // An out-of-range read returns 0, which callers cannot tell apart from a stored zero.
    if (offset < 0 || qint64(offset) + 8 > firmware.size())
        return 0;
    quint64 value = 0;
    // Bytes are taken most significant first, so the eight bytes 00 00 00 00 00 00 01 02 give 258.
    for (int i = 0; i < 8; ++i)
        value = value << 8 | uchar(firmware.at(offset + i));
    return value;
}

AnchorCandidateScore DriverScanner::scoreAnchorCandidate(const QByteArray& firmware, const DriverEntry& entry,
                                                         qint64 zStart, bool fromSignature1, bool fromSignature2)
{
    AnchorCandidateScore result;
    result.zStart = zStart;
    const qint64 size = firmware.size();
    const int zElement = qMax(1, entry.zElementSize);
    const qint64 zBytes = blockBytes(entry);
    // Rows and columns below 1 (two negative ones give a positive size) make no map.
    if (entry.rows < 1 || entry.columns < 1 || zStart < 0 || zBytes < 1 || CheckedMath::add(zStart, zBytes) > size)
        return result;
    result.fromAnchorSignature1 = fromSignature1;
    result.fromAnchorSignature2 = fromSignature2;
    result.zFingerprintScore = fingerprintSimilarity(firmware, zStart, zBytes, zElement, entry.zFingerprint);
    // Score parts: 0.55 of the values fingerprint similarity, 22.5 per anchor signature, per axis
    // either 4 when absent or 0.1 of its fingerprint or 8 for a signature match, and 4 each for
    // head and tail. A fingerprint of 90 with both anchors and no axes gives 49.5 + 45 + 8 =
    // 102.5, capped to 100.
    double score = entry.zFingerprint.isEmpty() ? 0.0 : 0.55 * result.zFingerprintScore;
    if (fromSignature1)
        score += 22.5;
    if (fromSignature2)
        score += 22.5;

    const auto axis = [&](bool hasAxis, int elementSize, qint32 count, qint64 offsetFromZ,
                          const QByteArray& fingerprint, const QByteArray& signature, qint64& start,
                          double& fingerprintScore) {
        if (!hasAxis) {
            score += 4;
            return;
        }
        const int element = qMax(1, elementSize);
        const qint64 bytes = CheckedMath::mul(element, count);
        const qint64 at = CheckedMath::add(zStart, offsetFromZ);
        // An axis that would leave the image adds nothing and leaves its start and fingerprint
        // score as they were in result.
        if (at < 0 || CheckedMath::add(at, bytes) > size)
            return;
        start = at;
        if (!fingerprint.isEmpty()) {
            fingerprintScore = fingerprintSimilarity(firmware, at, bytes, element, fingerprint);
            score += 0.1 * fingerprintScore;
        } else if (matchesAt(firmware, at, signature)) {
            score += 8;
        }
    };
    axis(entry.hasXAxis, entry.xElementSize, entry.columns, entry.xOffsetFromZ, entry.xFingerprint,
         entry.xSignature, result.xStart, result.xFingerprintScore);
    axis(entry.hasYAxis, entry.yElementSize, entry.rows, entry.yOffsetFromZ, entry.yFingerprint, entry.ySignature,
         result.yStart, result.yFingerprintScore);

    if (matchesAt(firmware, zStart, entry.zHeadSignature))
        score += 4;
    if (!entry.zTailSignature.isEmpty()) {
        // The tail signature is compared against the last bytes of the values block.
        const qint64 tailStart = zStart + zBytes - entry.zTailSignature.size();
        if (tailStart >= 0 && matchesAt(firmware, tailStart, entry.zTailSignature))
            score += 4;
    }
    result.score = qMin(score, 100.0);
    return result;
}

bool DriverScanner::locateAxesNearZ(const QByteArray& firmware, qint64 zStart, const DriverEntry& entry, qint64& x,
                                    qint64& y)
{
    // A fresh index is built on every call and no ForwardSearch is used, so each axis is searched
    // independently.
    FirmwareIndex index(firmware);
    return locateAxes(index, zStart, entry, x, y, nullptr, nullptr);
}

double DriverScanner::scoreSignatureLayout(const QByteArray& firmware, qint64 zStart, qint64 x, qint64 y,
                                           const DriverEntry& entry)
{
    // Points: 35 head, 25 tail, and per axis 20 for a match or 10 when it has no signature.
    // Without a tail signature, 75 is the maximum, and a layout with one axis signature missing
    // and the other matching gets only 65, below the 70 the callers require.
    double score = 0.0;
    if (zStart >= 0 && matchesAt(firmware, zStart, entry.zHeadSignature))
        score += 35;
    const qint64 zBytes = blockBytes(entry);
    if (!entry.zTailSignature.isEmpty() && zBytes > 0
        && matchesAt(firmware, CheckedMath::sub(CheckedMath::add(zStart, zBytes), entry.zTailSignature.size()),
                     entry.zTailSignature))
        score += 25;
    if (entry.xSignature.isEmpty())
        score += 10;
    else if (x >= 0 && matchesAt(firmware, x, entry.xSignature))
        score += 20;
    if (entry.ySignature.isEmpty())
        score += 10;
    else if (y >= 0 && matchesAt(firmware, y, entry.ySignature))
        score += 20;
    return score;
}

double DriverScanner::scoreHeadSignatureAt(const QByteArray& firmware, qint64 zStart, const DriverEntry& entry)
{
    if (zStart < 0)
        return 0.0;
    double score = 0.0;
    // Points: 45 head, 30 tail, up to 15 for closeness to the reference start, and 5 per axis
    // signature still found at its reference offset.
    if (matchesAt(firmware, zStart, entry.zHeadSignature))
        score += 45;
    const qint64 zBytes = blockBytes(entry);
    if (zBytes > 0 && !entry.zTailSignature.isEmpty()
        && matchesAt(firmware, CheckedMath::sub(CheckedMath::add(zStart, zBytes), entry.zTailSignature.size()),
                     entry.zTailSignature))
        score += 30;
    if (entry.referenceZ >= 0) {
        const qint64 d = CheckedMath::distance(zStart, entry.referenceZ);
        if (d == 0)
            score += 15;
        else if (d <= 4096)
            score += 10;
        else if (d <= 65536)
            score += 5;
    }
    // The reference axis checks do not depend on zStart, so they add the same amount to every
    // occurrence being compared.
    if (!entry.xSignature.isEmpty() && entry.referenceX >= 0 && matchesAt(firmware, entry.referenceX, entry.xSignature))
        score += 5;
    if (!entry.ySignature.isEmpty() && entry.referenceY >= 0 && matchesAt(firmware, entry.referenceY, entry.ySignature))
        score += 5;
    return score;
}

qint64 DriverScanner::findZByHeadSignature(const QByteArray& firmware, const DriverEntry& entry)
{
    if (entry.zHeadSignature.isEmpty() || firmware.isEmpty())
        return -1;
    FirmwareIndex index(firmware);
    return bestHeadOccurrence(index, entry, 0, CheckedMath::Max);
}

qint64 DriverScanner::locateZNearReference(const QByteArray& firmware, const DriverEntry& entry)
{
    if (entry.referenceZ < 0 || entry.zHeadSignature.isEmpty())
        return -1;
    // The stored reference start is kept outright when it alone scores at least 70; only otherwise
    // is the window around it searched.
    if (scoreHeadSignatureAt(firmware, entry.referenceZ, entry) >= 70)
        return entry.referenceZ;
    const qint64 lo = qMax<qint64>(entry.referenceZ - ReferenceReach, 0);
    const qint64 hi =
        qMin(CheckedMath::add(entry.referenceZ, ReferenceReach), firmware.size() - entry.zHeadSignature.size());
    if (lo > hi)
        return -1;
    FirmwareIndex index(firmware);
    return bestHeadOccurrence(index, entry, lo, hi);
}

DriverScanItem DriverScanner::scanEntryBySignatures(const QByteArray& firmware, const DriverEntry& entry)
{
    DriverScanItem item = DriverScanItem::forEntry(entry);
    if (!entry.signaturesValid || entry.zHeadSignature.isEmpty() || entry.rows < 1 || entry.columns < 1)
        return item;

    FirmwareIndex index(firmware);
    // All occurrences of the head signature are examined and none stops the search early, so the
    // highest score anywhere in the image wins.
    const HeadLayout best = bestHeadLayout(index, entry, -1, false);
    if (best.found && best.score >= 70) {
        item.foundZ = best.z;
        item.foundX = best.x;
        item.foundY = best.y;
        item.zFound = best.z >= 0;
        // An axis is reported found only when the entry has a signature for it; with an empty
        // signature, locateAxis leaves its start at -1.
        item.xFound = !entry.xSignature.isEmpty() && best.x >= 0;
        item.yFound = !entry.ySignature.isEmpty() && best.y >= 0;
        item.confidence = best.score;
        item.recognised = true;
    }
    return item;
}

DriverScanner::FallbackOutcome DriverScanner::signatureFallback(FirmwareIndex& index, const DriverEntry& entry)
{
    FallbackOutcome outcome;
    if (!entry.signaturesValid)
        return outcome;
    const QByteArray& firmware = index.firmware();
    const qint64 size = index.size();
    const bool use1 = entry.useAnchorSignature1 && !entry.anchorSignature1.isEmpty();
    const bool use2 = entry.useAnchorSignature2 && !entry.anchorSignature2.isEmpty();

    // The anchor fallback is phase 2 and needs a values fingerprint plus at least one usable
    // anchor signature; otherwise the head-signature fallback below is tried instead.
    if (!entry.zFingerprint.isEmpty() && (use1 || use2)) {
        // The anchor-signature fallback: the two anchor signatures and the values fingerprint.
        outcome.phase = 2;
        QList<qint64> addresses;
        QSet<qint64> fromSignature1;
        QSet<qint64> fromSignature2;
        // Each hit shifted by the anchor's delta is a candidate values start. Candidates outside
        // the image are dropped, and addresses keeps the first-seen order without duplicates while
        // each set records which anchor produced a candidate.
        const auto collect = [&](const QByteArray& signature, qint64 delta, QSet<qint64>& set) {
            for (qint64 hit : findSignatureHits(index, signature, MaxAnchorFallbackHits)) {
                const qint64 c = CheckedMath::add(hit, delta);
                if (c < 0 || c >= size)
                    continue;
                set.insert(c);
                if (!addresses.contains(c))
                    addresses.append(c);
            }
        };
        if (use1)
            collect(entry.anchorSignature1, entry.anchorSignature1Delta, fromSignature1);
        if (use2)
            collect(entry.anchorSignature2, entry.anchorSignature2Delta, fromSignature2);

        bool haveBest = false;
        AnchorCandidateScore best;
        // When both anchors are in use, candidates confirmed by both are scored first. Only if
        // none exists are all candidates scored with whichever anchors they came from.
        if (use1 && use2) {
            for (qint64 c : std::as_const(addresses)) {
                if (!fromSignature1.contains(c) || !fromSignature2.contains(c))
                    continue;
                const AnchorCandidateScore s = scoreAnchorCandidate(firmware, entry, c, true, true);
                if (!haveBest || s.score > best.score) {
                    haveBest = true;
                    best = s;
                }
            }
        }
        if (!haveBest) {
            for (qint64 c : std::as_const(addresses)) {
                const AnchorCandidateScore s =
                    scoreAnchorCandidate(firmware, entry, c, fromSignature1.contains(c), fromSignature2.contains(c));
                if (!haveBest || s.score > best.score) {
                    haveBest = true;
                    best = s;
                }
            }
        }
        if (!haveBest)
            return outcome;
        // Every candidate comes from at least one anchor, so exactly one of both and one holds. A
        // single-anchor candidate needs stricter thresholds, 82 overall and 86 for the
        // fingerprint, against 72 and 72.
        const bool both = best.fromAnchorSignature1 && best.fromAnchorSignature2;
        const bool one = best.fromAnchorSignature1 != best.fromAnchorSignature2;
        outcome.accepted = (both && best.score >= 72 && best.zFingerprintScore >= 72)
            || (one && best.score >= 82 && best.zFingerprintScore >= 86);
        if (!outcome.accepted)
            return outcome;
        outcome.z = best.zStart;
        outcome.x = best.xStart;
        outcome.y = best.yStart;
        // Here an axis counts as found from hasXAxis and hasYAxis, while the head-signature
        // fallback decides it from whether the axis signature is non-empty.
        outcome.xFound = entry.hasXAxis && outcome.x >= 0;
        outcome.yFound = entry.hasYAxis && outcome.y >= 0;
        outcome.confidence = best.score;
        return outcome;
    }

    // The head-signature fallback: the head signature of the values with the
    // axis signatures near it, for the entries the anchor fallback cannot take.
    if (entry.zHeadSignature.isEmpty() || entry.rows < 1 || entry.columns < 1)
        return outcome;
    // phase is set before any acceptance test, so a refused outcome still tells that the
    // head-signature fallback ran.
    outcome.phase = 3;
    bool accepted = false;
    qint64 z = -1;
    qint64 x = -1;
    qint64 y = -1;
    double score = 0.0;
    // The stored reference start is tried first and accepted when the head matches there, the axes
    // lie near, the map fits and the layout scores at least 70.
    if (entry.referenceZ >= 0 && matches(index, entry.referenceZ, entry.zHeadSignature)
        && locateAxes(index, entry.referenceZ, entry, x, y, nullptr, nullptr)
        && layoutFits(entry, size, entry.referenceZ, x, y)) {
        score = scoreSignatureLayout(firmware, entry.referenceZ, x, y, entry);
        if (score >= 70) {
            accepted = true;
            z = entry.referenceZ;
        }
    }
    // The image-wide search runs only for head signatures of at least 8 bytes, examines at most
    // MaxHeadOccurrences occurrences and stops at the first full score of 100.
    if (!accepted && entry.zHeadSignature.size() >= 8) {
        const HeadLayout best = bestHeadLayout(index, entry, MaxHeadOccurrences, true);
        if (best.found && best.score >= 70) {
            accepted = true;
            z = best.z;
            x = best.x;
            y = best.y;
            score = best.score;
        }
    }
    if (!accepted)
        return outcome;
    outcome.accepted = true;
    outcome.z = z;
    outcome.x = x;
    outcome.y = y;
    // The reported offsets and confidence come from either the reference start or the best
    // occurrence, whichever was accepted.
    outcome.xFound = !entry.xSignature.isEmpty() && x >= 0;
    outcome.yFound = !entry.ySignature.isEmpty() && y >= 0;
    outcome.confidence = score;
    return outcome;
}
