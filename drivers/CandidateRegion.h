#pragma once

#include <QtGlobal>

// A proposed start of a values block, with the hits that pointed at it.
struct CandidateRegion
{
    qint64 offset = -1;
    qint32 anchorVotes = 0; // hits of anchors and anchor signatures
    qint32 axisVotes = 0;   // hits of the axis signatures
    double score = 0.0;     // largest hit weight
};
