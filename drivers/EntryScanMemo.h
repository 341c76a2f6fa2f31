#pragma once

#include "drivers/CandidateRegion.h"
#include "drivers/RawHit.h"
#include "drivers/RecognitionCandidate.h"

#include <QList>
#include <QPair>
#include <QString>

#include <vector>

// What the recognition of one driver entry has worked out that does not
// depend on the byte ranges reserved by the entries before it, so that the
// recognition can run again against more reserved ranges and redo only what
// those change. Also records which reserved ranges a run looked at.
//
// A parallel scan recognises each entry against the ranges reserved before
// its batch; when the entries before it reserve more, and one of those ranges
// lies where the run looked, the entry is recognised again with this memo:
// the result is then exactly that of the plain scan, entry after entry.
struct EntryScanMemo
{
    // --- Validation V5 ------------------------------------------------------
    bool haveRegions = false;
    QList<CandidateRegion> regions; // in the order they are searched

    // The check of one values address of a region's window, with the entry's
    // own geometry: what the window scan uses of it.
    struct Address
    {
        double confidence = 0.0;
        double preScore = 0.0;
        bool known = false;
        bool accepted = false;
        bool refused = false; // it has a reason
    };
    // Per region, once searched: the addresses of its window in steps.
    struct Window
    {
        qint64 first = 0;
        std::vector<Address> addresses;
    };
    std::vector<Window> windows;

    // The neighbouring geometries (and the other byte order) tried at an
    // address of a region's short list.
    struct Neighbours
    {
        qsizetype region = 0;
        qint64 address = 0;
        RecognitionCandidate best;
    };
    QList<Neighbours> neighbours;

    // --- Raw-assisted axes --------------------------------------------------
    bool haveRawHits = false;
    QString rawRefusal; // detail when no list is usable or nothing matched
    QList<RawHit> rawHits; // the distinct hits laid out, best first
    // The layout around each hit, before the reserved ranges are looked at.
    struct Layout
    {
        bool usable = false;
        qint64 z = -1;
        qint64 x = -1;
        qint64 y = -1;
        qint64 zEnd = 0;
        qint32 rows = 0;
        qint32 columns = 0;
        bool scored = false;
        double score = 0.0;
    };
    std::vector<Layout> layouts;

    // --- What the last run looked at ----------------------------------------
    // Inclusive byte ranges: a reserved range that touches none of them does
    // not change the run's result.
    QList<QPair<qint64, qint64>> lookedAt;
};
