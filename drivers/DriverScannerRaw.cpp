// Raw-assisted axes: an axis given by its raw values is searched in the whole
// image, and the map is laid out around each place it matched with the
// distances of the reference image.
#include "drivers/DriverScanner.h"

#include "drivers/BlockMath.h"
#include "drivers/CheckedMath.h"
#include "drivers/EntryScanMemo.h"
#include "drivers/FirmwareIndex.h"
#include "drivers/LayoutBlock.h"
#include "drivers/ScanMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using ScanMath::hex;

namespace {

// Runs scoring below this are never kept, and rawScore's early stop is built on the same 70.
constexpr double HitThreshold = 70.0;
// This caps the runs kept for one role and one byte order, so one list yields at most four times
// this many hits.
constexpr int MaxHitsPerPass = 64;
// At most this many hits, each at a different offset, are laid out per entry.
constexpr int MaxDistinctHits = 48;

// The match score of matchRawValues. With stopEarly the run is given up, and
// -1 returned, as soon as more elements have missed than a score of 70
// allows (a missed element adds nothing, a matched one at most 100 / count),
// so every run that scores 70 or more gets exactly the same score.
double rawScore(const uchar* data, qint64 size, qint64 offset, int count, int elementSize, bool littleEndian,
                const QList<double>& values, double tolerancePercent, bool stopEarly)
{
    // A run needs at least one list element, no more list elements than run elements, and all
    // count elements inside the image, with the end computed through CheckedMath.
    if (count < 1 || values.isEmpty() || values.size() > count || elementSize < 1 || offset < 0
        || CheckedMath::add(offset, CheckedMath::mul(count, elementSize)) > size)
        return 0.0;
    // A tolerance of 0 or less becomes 0.0001 %. For any value up to 1,000,000 this keeps the band
    // at 1 or less and so selects the near-exact rule below.
    const double t = qMax(tolerancePercent / 100.0, 0.000001);
    qint64 matched = 0;
    qint64 missed = 0;
    double sum = 0.0;
    const uchar* p = data + offset;
    for (qsizetype i = 0; i < values.size(); ++i, p += elementSize) {
        const double read = ScanMath::element(p, elementSize, littleEndian);
        const double expected = values.at(i);
        const double band = std::abs(expected) * t;
        // With a band wider than 1, the score falls linearly to 0 at the band's edge: expected
        // 1000 at 5 % gives band 50, so 1020 scores 60 and 1050 scores 0. Otherwise the band is
        // fixed at 1, and only a value less than 1 away scores above 0.
        double score = band > 1 ? 100.0 - 100.0 * std::abs(read - expected) / band
                                : 100.0 - 100.0 * std::abs(read - expected);
        // A score of exactly 0 counts as a miss, as does anything beyond the band.
        if (score > 0)
            ++matched;
        else
            ++missed;
        if (score < 0)
            score = 0.0;
        sum += score;
        // For example, with count 10 the run is given up at the fourth miss, since 4 × 10 > 30.
        if (stopEarly && missed * 10 > 3 * qint64(count))
            return -1.0;
    }
    // Run elements beyond a shorter list have nothing to match.
    return ScanMath::bound(0.0, double(matched) / count * 70.0 + sum / count * 0.3, 100.0);
}

// Integer element values that can match `expected` (a slightly wider range,
// never a narrower one); false when none can.
bool matchableValues(double expected, double t, int elementSize, quint32& lo, quint32& hi)
{
    if (!std::isfinite(expected))
        return false; // an infinite or undefined value never scores above 0
    // This is the largest element value of the size; any size other than 1 or 2 is treated as 4
    // bytes.
    const double top = elementSize == 1 ? 255.0 : elementSize == 2 ? 65535.0 : 4294967295.0;
    const double band = std::abs(expected) * t;
    const double reach = band > 1 ? band : 1.0;
    double low = 0.0;
    double high = top;
    // When the band overflows to infinity, every value of the size stays matchable.
    if (std::isfinite(reach)) {
        // One extra step on each side keeps the range from being narrower than the values rawScore
        // scores above 0. Expected 1000 at 5 % gives 949 .. 1051 around the scoring 951 .. 1049;
        // expected 10 with band 1 gives 8 .. 12.
        low = std::ceil(expected - reach) - 1.0;
        high = std::floor(expected + reach) + 1.0;
    }
    // For example, expected −5 with band 1 gives high −3, so no unsigned element can match.
    if (high < 0 || low > top)
        return false;
    lo = quint32(qMax(low, 0.0));
    hi = quint32(qMin(high, top));
    return true;
}

// One candidate run: its start address in bytes and its rawScore.
struct ScoredAddress
{
    qint64 address;
    double score;
};

// Best first: higher score, then lower address.
bool betterRun(const ScoredAddress& a, const ScoredAddress& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return a.address < b.address;
}

// The best `capacity` runs offered, kept as they come. Runs are offered in
// ascending address order, so a run that only equals the worst kept never
// replaces it, and once every kept run scores the highest possible score no
// later run can enter: the search may stop there.
class BestRuns
{
public:
    explicit BestRuns(size_t capacity)
        : m_capacity(capacity)
    {
        m_runs.reserve(capacity);
    }

    // Until the store is full, every run is kept. After that, a run enters only if it is strictly
    // better than the worst kept run, which it replaces, and the heap keeps the new worst on top.
    void offer(const ScoredAddress& run)
    {
        if (m_runs.size() < m_capacity) {
            m_runs.push_back(run);
            std::push_heap(m_runs.begin(), m_runs.end(), betterRun); // the worst on top
            return;
        }
        if (!betterRun(run, m_runs.front()))
            return;
        std::pop_heap(m_runs.begin(), m_runs.end(), betterRun);
        m_runs.back() = run;
        std::push_heap(m_runs.begin(), m_runs.end(), betterRun);
    }

    // Zero capacity keeps nothing, so the search stops at once. Otherwise the store is full only
    // when even its worst run scores 100, the ceiling rawScore clamps to.
    bool full() const { return m_capacity == 0 || (m_runs.size() == m_capacity && m_runs.front().score >= 100.0); }

    // Best first.
    std::vector<ScoredAddress> take()
    {
        std::sort(m_runs.begin(), m_runs.end(), betterRun);
        return std::move(m_runs);
    }

private:
    size_t m_capacity;
    std::vector<ScoredAddress> m_runs;
};

// The best MaxHitsPerPass element-aligned addresses (best first) among those
// whose run scores at least 70.
//
// A run scoring 70 matches at least 70 % of the list: with u = floor(0.3 n)
// it misses at most u elements, so of any u + 2 list elements at least two
// match (of u + 1 at least one, for a list of one element). The elements
// whose values are rarest in the image are chosen, the addresses where
// enough of them could match are found with the value tables, and only those
// are scored. When that would not save work, every address is scored.
std::vector<ScoredAddress> matchingRuns(FirmwareIndex& index, int n, int elementSize, bool littleEndian,
                                        const QList<double>& values, double tolerancePercent)
{
    BestRuns found(MaxHitsPerPass);
    const qint64 size = index.size();
    // This is the last start address at which n elements still fit: size 100, n 10 and 2-byte
    // elements give 80.
    const qint64 last = CheckedMath::sub(size, CheckedMath::mul(n, elementSize));
    if (last < 0)
        return found.take();
    // The number of element-aligned starts 0, elementSize, .., last; that example has 41.
    const qint64 addresses = last / elementSize + 1;
    // Scores the run at p; false once no later address can enter the best.
    const auto score = [&](qint64 p) {
        const double s = rawScore(index.data(), size, p, n, elementSize, littleEndian, values, tolerancePercent, true);
        if (s >= HitThreshold)
            found.offer({p, s});
        return !found.full();
    };

    // The value tables are used only for element sizes that ScanMath::readableSize accepts. Any
    // other size goes straight to scoring every address.
    if (ScanMath::readableSize(elementSize)) {
        const double t = qMax(tolerancePercent / 100.0, 0.000001);
        struct Choice
        {
            qsizetype element;
            FirmwareIndex::Range range;
        };
        std::vector<Choice> choices;
        choices.reserve(size_t(n));
        bool usable = true;
        // Each list element gets one value range. A value that can never match keeps an empty
        // range, and any valueRange call that answers false makes the shortcut unusable.
        for (qsizetype j = 0; j < n && usable; ++j) {
            Choice choice{j, {}};
            quint32 lo = 0;
            quint32 hi = 0;
            if (matchableValues(values.at(j), t, elementSize, lo, hi))
                usable = index.valueRange(elementSize, littleEndian, lo, hi, choice.range);
            choices.push_back(choice);
        }
        if (usable) {
            // Let misses = floor(0.3 n) and required = min(2, n − misses). Then any chosen =
            // misses + required list elements hold at least "required" matches in a run scoring
            // 70. For example, n 10 gives 3 misses and 5 chosen elements, while n 1 gives one
            // element needing one match.
            const qint64 misses = (3 * qint64(n)) / 10;
            const int required = int(qMin<qint64>(2, n - misses));
            const size_t chosen = size_t(misses + required);
            // Rarest values come first, so the chosen elements point at the fewest addresses.
            std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
                return a.range.count() < b.range.count();
            });
            size_t total = 0;
            for (size_t k = 0; k < chosen; ++k)
                total += choices[k].range.count();
            // The shortcut is taken only when the chosen elements' table entries are fewer than
            // the addresses a full scan would score.
            if (qint64(total) < addresses) {
                const std::vector<quint32>& elements = index.elementNumbers(elementSize, littleEndian);
                std::vector<qint64> candidates;
                const auto eachAddress = [&](const auto& visit) {
                    for (size_t k = 0; k < chosen; ++k) {
                        const qint64 shift = choices[k].element;
                        for (size_t r = choices[k].range.begin; r < choices[k].range.end; ++r) {
                            // Entry r holds an element number, so subtracting the list position
                            // gives the element number where a run must start for this list
                            // element to match there.
                            const qint64 a = qint64(elements[r]) - shift; // address / elementSize
                            if (a >= 0 && a < addresses)
                                visit(a);
                        }
                    }
                };
                // Two marks per address: matched once, matched twice
                // (`required` is 1 or 2), cleared again afterwards.
                const size_t words = size_t((addresses + 63) / 64);
                std::vector<quint64>& marks = index.marks(2 * words);
                quint64* once = marks.data();
                quint64* twice = marks.data() + words;
                // Each address becomes a candidate exactly once: when it is first marked if one
                // match is required, or when a second chosen element marks it if two are required.
                eachAddress([&](qint64 a) {
                    const size_t word = size_t(a) / 64;
                    const quint64 bit = quint64(1) << (a % 64);
                    if (!(once[word] & bit)) {
                        once[word] |= bit;
                        if (required == 1)
                            candidates.push_back(a * elementSize);
                    } else if (required == 2 && !(twice[word] & bit)) {
                        twice[word] |= bit;
                        candidates.push_back(a * elementSize);
                    }
                });
                // Only the words these addresses touched were set, so visiting them again and
                // zeroing whole words leaves both bit sets at zero without clearing all 2 × words.
                eachAddress([&](qint64 a) {
                    once[size_t(a) / 64] = 0;
                    twice[size_t(a) / 64] = 0;
                });
                // BestRuns relies on ascending addresses for its tie rule and its early stop.
                std::sort(candidates.begin(), candidates.end());
                for (qint64 p : candidates) {
                    if (!score(p))
                        break;
                }
                return found.take();
            }
        }
    }
    // Full scan: every element-aligned start, in ascending order, until BestRuns is full.
    for (qint64 p = 0; p <= last; p += elementSize) {
        if (!score(p))
            break;
    }
    return found.take();
}

} // namespace

double DriverScanner::matchRawValues(const QByteArray& firmware, qint64 offset, int count, int elementSize,
                                     bool littleEndian, const QList<double>& values, double tolerancePercent)
{
    return rawScore(ScanMath::bytes(firmware), firmware.size(), offset, count, elementSize, littleEndian, values,
                    tolerancePercent, false);
}

void DriverScanner::findRawAxis(const QByteArray& firmware, const DriverEntry& entry, bool littleEndian,
                                const QList<double>& values, double tolerancePercent, bool givenAsX,
                                QList<RawHit>& hits)
{
    FirmwareIndex index(firmware);
    findRawAxis(index, entry, littleEndian, values, tolerancePercent, givenAsX, hits);
}

void DriverScanner::findRawAxis(FirmwareIndex& index, const DriverEntry& entry, bool littleEndian,
                                const QList<double>& values, double tolerancePercent, bool givenAsX,
                                QList<RawHit>& hits)
{
    // An empty list finds nothing, and the list length must fit an int because it serves as the
    // run length.
    if (values.isEmpty() || values.size() > std::numeric_limits<int>::max())
        return;
    const int n = int(values.size());
    struct Role
    {
        int role;
        int elementSize;
    };
    QList<Role> roles;
    // The list is tried as the X axis when its length is within one of the column count, and as Y
    // when within one of the row count. For example, 16 values against 16 columns and 15 rows try
    // both.
    if (entry.hasXAxis && entry.columns >= 1 && std::abs(qint64(n) - entry.columns) <= 1)
        roles.append({0, qMax(1, entry.xElementSize)});
    if (entry.hasYAxis && entry.rows >= 1 && std::abs(qint64(n) - entry.rows) <= 1)
        roles.append({1, qMax(1, entry.yElementSize)});

    for (const Role& role : std::as_const(roles)) {
        // The entry's byte order is tried first, then the other one for multi-byte elements;
        // single bytes have no order.
        QList<bool> orders{littleEndian};
        if (role.elementSize > 1)
            orders.append(!littleEndian);
        for (bool order : std::as_const(orders)) {
            // Each role and order adds up to MaxHitsPerPass hits, best first. Each hit records the
            // role it matched as and which list it came from.
            const std::vector<ScoredAddress> runs =
                matchingRuns(index, n, role.elementSize, order, values, tolerancePercent);
            for (const ScoredAddress& run : runs) {
                RawHit hit;
                hit.offset = run.address;
                hit.score = run.score;
                hit.role = role.role;
                hit.count = n;
                hit.elementSize = role.elementSize;
                hit.littleEndian = order;
                hit.givenAsX = givenAsX;
                hit.valid = true;
                hits.append(hit);
            }
        }
    }
}

RecognitionCandidate DriverScanner::recognizeRawAssisted(const QByteArray& firmware, const DriverEntry& entry,
                                                         const AcceptedRanges& acceptedRanges)
{
    // Builds a fresh index and passes no memo, so every call searches for and lays out the hits
    // again.
    FirmwareIndex index(firmware);
    return recognizeRawAssisted(index, entry, RangeView{acceptedRanges.constData(), acceptedRanges.size()}, nullptr);
}

void DriverScanner::layOutRawHits(FirmwareIndex& index, const DriverEntry& entry, EntryScanMemo& memo)
{
    // This flag is set first, so that even a refusal is worked out only once per memo.
    memo.haveRawHits = true;
    const bool useX = entry.rawXEnabled && !entry.rawXValues.isEmpty();
    const bool useY = entry.rawYEnabled && !entry.rawYValues.isEmpty();
    if (!useX && !useY) {
        memo.rawRefusal = QStringLiteral("MANUAL_AXIS: nessuna firma RAW X/Y configurata");
        return;
    }
    // byteOrder 2 reads big-endian; every other value reads little-endian.
    const bool littleEndian = entry.byteOrder != 2;
    QList<RawHit> hits;
    if (useX)
        findRawAxis(index, entry, littleEndian, entry.rawXValues, entry.rawXTolerance, true, hits);
    if (useY)
        findRawAxis(index, entry, littleEndian, entry.rawYValues, entry.rawYTolerance, false, hits);
    if (hits.isEmpty()) {
        memo.rawRefusal = QStringLiteral("MANUAL_AXIS: firma RAW NON trovata nel firmware");
        return;
    }

    // Best first; hits of equal score keep the order they were found in.
    std::stable_sort(hits.begin(), hits.end(), [](const RawHit& a, const RawHit& b) { return a.score > b.score; });
    QList<RawHit>& kept = memo.rawHits;
    // At most 48 hits survive, one per offset. The best-scoring hit at an offset wins, and equal
    // scores keep the order found: the X list before Y, and the entry's byte order before the
    // other.
    for (const RawHit& hit : std::as_const(hits)) {
        if (kept.size() >= MaxDistinctHits)
            break;
        const bool seen = std::any_of(kept.cbegin(), kept.cend(),
                                      [&hit](const RawHit& k) { return k.offset == hit.offset; });
        if (!seen)
            kept.append(hit);
    }

    const qint64 size = index.size();
    const int zElement = qMax(1, entry.zElementSize);
    const int xElement = qMax(1, entry.xElementSize);
    const int yElement = qMax(1, entry.yElementSize);
    // There is one default-constructed layout slot per kept hit; only a hit that passes every
    // check below gets usable set.
    memo.layouts.assign(size_t(kept.size()), EntryScanMemo::Layout());
    for (qsizetype h = 0; h < kept.size(); ++h) {
        const RawHit& hit = kept.at(h);
        // The matched axis takes the hit's length, and the other dimension stays the entry's. For
        // example, a 12 × 16 entry with 17 values matched as X gives 12 rows by 17 columns.
        const qint32 rows = hit.role == 1 ? hit.count : entry.rows;
        const qint32 columns = hit.role == 0 ? hit.count : entry.columns;
        if (rows <= 0 || columns <= 0)
            continue;

        QList<LayoutBlock> blocks;
        // Each block lists its kind (0 Z, 1 X, 2 Y), its offset from Z in the reference, its size
        // there and its size in the new geometry, with no address yet.
        blocks.append({0, 0, CheckedMath::mul(qMax(1, entry.rows), qMax(1, entry.columns), zElement),
                       CheckedMath::mul(rows, columns, zElement), -1});
        if (entry.hasXAxis)
            blocks.append({1, entry.xOffsetFromZ, CheckedMath::mul(qMax(0, entry.columns), xElement),
                           CheckedMath::mul(columns, xElement), -1});
        if (entry.hasYAxis)
            blocks.append({2, entry.yOffsetFromZ, CheckedMath::mul(qMax(0, entry.rows), yElement),
                           CheckedMath::mul(rows, yElement), -1});
        // The blocks are sorted into memory order, so each block's neighbours are the ones it must
        // keep its gap to.
        std::stable_sort(blocks.begin(), blocks.end(), [](const LayoutBlock& a, const LayoutBlock& b) {
            return a.relativeOffset < b.relativeOffset;
        });
        const qint32 matchedKind = hit.role == 0 ? 1 : 2;
        qsizetype k = -1;
        // An axis the entry does not have leaves k at −1, and the hit is dropped.
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            if (blocks[i].kind == matchedKind)
                k = i;
        }
        if (k < 0)
            continue;

        // The gaps between the blocks stay those of the reference image while
        // each block takes its new size.
        blocks[k].address = hit.offset;
        bool overlapped = false;
        // Working forward from the matched block, the next address = previous address + previous
        // new size + reference gap. For example, with X 16 bytes at −32 in the reference and 17
        // new bytes matched at 0x1000, Z keeps its 16-byte gap and lands at 0x1021.
        for (qsizetype i = k + 1; i < blocks.size() && !overlapped; ++i) {
            const LayoutBlock& previous = blocks[i - 1];
            const qint64 gap = CheckedMath::sub(
                blocks[i].relativeOffset, CheckedMath::add(previous.relativeOffset, previous.referenceBytes));
            // A negative gap means the reference blocks overlap, and such a layout is not kept.
            if (gap < 0)
                overlapped = true;
            else
                blocks[i].address =
                    CheckedMath::add(CheckedMath::add(previous.address, previous.newBytes), gap);
        }
        // Working backward from the matched block, each address is the next block's address minus
        // the gap and minus the block's own new size; the result may fall below 0.
        for (qsizetype i = k - 1; i >= 0 && !overlapped; --i) {
            const LayoutBlock& next = blocks[i + 1];
            const qint64 gap = CheckedMath::sub(
                next.relativeOffset, CheckedMath::add(blocks[i].relativeOffset, blocks[i].referenceBytes));
            if (gap < 0)
                overlapped = true;
            else
                blocks[i].address = CheckedMath::sub(CheckedMath::sub(next.address, gap), blocks[i].newBytes);
        }
        if (overlapped)
            continue;

        qint64 z = -1;
        qint64 x = -1;
        qint64 y = -1;
        qint64 zNew = 0;
        qint64 xNew = 0;
        qint64 yNew = 0;
        for (const LayoutBlock& block : std::as_const(blocks)) {
            if (block.kind == 0) {
                z = block.address;
                zNew = block.newBytes;
            } else if (block.kind == 1) {
                x = block.address;
                xNew = block.newBytes;
            } else {
                y = block.address;
                yNew = block.newBytes;
            }
        }
        const qint64 zEnd = CheckedMath::add(z, zNew);
        const auto intersects = [](qint64 a, qint64 aEnd, qint64 b, qint64 bEnd) { return a < bEnd && b < aEnd; };
        // The map must lie wholly inside the image.
        if (z < 0 || zEnd > size)
            continue;
        // A placed axis must fit in the image and must not share bytes with the map (half-open
        // ranges). An axis placed before byte 0 is not checked here.
        if (x >= 0 && (CheckedMath::add(x, xNew) > size || intersects(x, CheckedMath::add(x, xNew), z, zEnd)))
            continue;
        if (y >= 0 && (CheckedMath::add(y, yNew) > size || intersects(y, CheckedMath::add(y, yNew), z, zEnd)))
            continue;
        EntryScanMemo::Layout& layout = memo.layouts[size_t(h)];
        layout.usable = true;
        layout.z = z;
        layout.x = x;
        layout.y = y;
        layout.zEnd = zEnd;
        layout.rows = rows;
        layout.columns = columns;
    }
}

RecognitionCandidate DriverScanner::recognizeRawAssisted(FirmwareIndex& index, const DriverEntry& entry,
                                                         RangeView acceptedRanges, EntryScanMemo* memo)
{
    // Without a memo a local one is used, so nothing is kept between calls.
    EntryScanMemo local;
    EntryScanMemo& m = memo ? *memo : local;
    // Hits and layouts depend only on the image and the entry, not on the accepted ranges, so a
    // memo computes them once for every recheck.
    if (!m.haveRawHits)
        layOutRawHits(index, entry, m);
    RecognitionCandidate result;
    if (!m.rawRefusal.isEmpty()) {
        result.detail = m.rawRefusal;
        return result;
    }

    const QByteArray& firmware = index.firmware();
    const bool littleEndian = entry.byteOrder != 2;
    const QList<RawHit>& kept = m.rawHits;
    qsizetype best = -1;
    double bestScore = 0.0;
    for (qsizetype h = 0; h < kept.size(); ++h) {
        EntryScanMemo::Layout& layout = m.layouts[size_t(h)];
        if (!layout.usable)
            continue;
        // Each usable layout's inclusive Z range is recorded in the memo before the reservation
        // test, whether or not the layout is then skipped.
        m.lookedAt.append({layout.z, layout.zEnd - 1});
        if (ScanMath::touchesAny(acceptedRanges, layout.z, layout.zEnd))
            continue;
        // The score does not depend on the accepted ranges either, so it is computed once per
        // layout and kept.
        if (!layout.scored) {
            const RawHit& hit = kept.at(h);
            const qint64 zNew = layout.zEnd - layout.z;
            // The score is 35 % raw-axis match and 65 % similarity of the map to its fingerprint:
            // a hit of 90 with similarity 80 gives 31.5 + 52 = 83.5. Multi-byte maps keep the
            // better of both byte orders.
            layout.score = 0.35 * hit.score
                + 0.65
                    * BlockMath::profileSimilarityAt(entry.zFingerprint, firmware, layout.z, zNew, entry.zElementSize,
                                                     littleEndian);
            if (entry.zElementSize > 1)
                layout.score =
                    qMax(layout.score, 0.35 * hit.score
                                           + 0.65
                                               * BlockMath::profileSimilarityAt(entry.zFingerprint, firmware, layout.z,
                                                                                zNew, entry.zElementSize,
                                                                                !littleEndian));
            layout.scored = true;
        }
        // The strict comparison keeps the earlier hit on a tie, and the earlier hit has the higher
        // or equal raw score.
        if (best < 0 || layout.score > bestScore) {
            best = h;
            bestScore = layout.score;
        }
    }

    // Either no layout was usable or every one touched an accepted range. The refusal names the
    // first kept hit, the one with the best raw score.
    if (best < 0) {
        const RawHit& first = kept.first();
        result.detail = QStringLiteral("RAW_ASSISTITO: sequenza RAW TROVATA a 0x%1 (ruolo provato=%2, match=%3%), ma "
                                       "il layout X/Y/Z deterministico non e' stato costruito")
                            .arg(hex(first.offset), first.role == 0 ? QStringLiteral("X") : QStringLiteral("Y"),
                                 QString::number(first.score, 'f', 1));
        return result;
    }

    const RawHit& bestHit = kept.at(best);
    const EntryScanMemo::Layout& layout = m.layouts[size_t(best)];
    const qint64 bestZ = layout.z;
    const qint32 bestRows = layout.rows;
    const qint32 bestColumns = layout.columns;
    result.zStart = bestZ;
    // An axis placed before the start of the image is not there.
    result.xStart = layout.x >= 0 ? layout.x : -1;
    result.yStart = layout.y >= 0 ? layout.y : -1;
    result.rows = bestRows;
    result.columns = bestColumns;
    // This is set when the list given as X matched as the Y axis, or the list given as Y matched
    // as X.
    result.rawRoleSwapped = bestHit.givenAsX != (bestHit.role == 0);
    if (bestHit.role == 0)
        result.xScore = bestHit.score;
    else
        result.yScore = bestHit.score;
    // Kept hits score at least 70, so the confidence lies between 98.4 (score 70) and 99 (score
    // 100).
    result.confidence = ScanMath::bound(95.0, 97.0 + 0.02 * bestHit.score, 99.0);
    result.accepted = true;
    const int zElement = qMax(1, entry.zElementSize);
    // The multi-argument arg fills placeholders by their number, not by their place in the text.
    // The ten values go to %1 .. %10 in order, so the candidate count fills %9 and the Z byte
    // count %10; both Z fields show the chosen Z.
    result.detail =
        QStringLiteral("RAW_ASSISTITO: sequenza RAW TROVATA a 0x%1 (ruolo reale=%2, punti asse=%3, match=%4%, "
                       "candidati RAW=%9). Z deterministica=0x%5, Z scelta=0x%6, geometria=%7x%8, byte Z=%10. "
                       "ACCETTATA")
            .arg(hex(bestHit.offset), bestHit.role == 0 ? QStringLiteral("X") : QStringLiteral("Y"),
                 QString::number(bestHit.count), QString::number(bestHit.score, 'f', 1), hex(bestZ), hex(bestZ),
                 QString::number(bestColumns), QString::number(bestRows), QString::number(kept.size()),
                 QString::number(CheckedMath::mul(bestColumns, bestRows, zElement)));
    return result;
}
