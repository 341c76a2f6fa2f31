#pragma once

#include <QtGlobal>

// Score of a values address proposed by the anchor signatures.
struct AnchorCandidateScore
{
    qint64 zStart = -1;
    qint64 xStart = -1; // axes at their stored distance, -1 when absent or not fitting
    qint64 yStart = -1;
    double score = 0.0; // 0..100
    double zFingerprintScore = 0.0;
    double xFingerprintScore = 0.0;
    double yFingerprintScore = 0.0;
    bool fromAnchorSignature1 = false;
    bool fromAnchorSignature2 = false;
};
