#pragma once

#include "drivers/AxisPointCache.h"
#include "drivers/AxisSearch.h"
#include "drivers/CandidateRegion.h"
#include "drivers/DriverEntry.h"
#include "drivers/RecognitionCandidate.h"
#include "drivers/SlidingStatistics.h"

#include <QByteArray>


// Checks whether one driver entry's map lies at a given values address
// (DriverScanner::checkCandidate), for many addresses in a row. The score of
// an axis position does not depend on the values address that led to it, so
// the checker keeps those scores: the windows of nearby addresses search the
// same axis positions again and find them scored.
class CandidateChecker
{
public:
    // The image and the entry (and the cache, when given) must outlive the
    // checker. Without a cache every axis position is scored afresh.
    CandidateChecker(const QByteArray& firmware, const DriverEntry& entry, AxisPointCache* cache = nullptr);

    // The check of the entry with rows x columns. A geometry other than the
    // entry's own drops the row profile and the Y fingerprint (other rows) or
    // the column profile and the X fingerprint (other columns): that axis is
    // then taken at its stored distance without scoring.
    RecognitionCandidate check(qint64 zStart, const CandidateRegion& region, bool littleEndian, int rows,
                               int columns);

private:
    AxisMatch searchAxis(int axis, qint64 expectedStart, bool littleEndian);

    const QByteArray& m_firmware;
    const DriverEntry& m_entry;
    AxisSearch::Reference m_axes[2];
    AxisPointCache* m_cache = nullptr;
    // The values block of successive addresses.
    SlidingStatistics m_blocks;
};
