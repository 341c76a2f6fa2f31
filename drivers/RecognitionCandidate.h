#pragma once

#include <QString>

// One proposed placement of a driver entry's map in the firmware, with the
// scores that decided about it.
struct RecognitionCandidate
{
    qint64 zStart = -1; // values block
    qint64 xStart = -1; // axes, -1 until located
    qint64 yStart = -1;
    qint32 rows = 0; // geometry the candidate stands for (0 = not set)
    qint32 columns = 0;
    bool rawRoleSwapped = false; // a raw axis list matched the other axis
    QString detail;              // text of the raw-assisted path
    double confidence = 0.0;     // 0..100
    double fingerprintScore = 0.0;
    double rowScore = 0.0;
    double columnScore = 0.0;
    double xScore = 0.0;
    double yScore = 0.0;
    double statisticsScore = 0.0;
    qint32 anchorVotes = 0;
    qint32 axisVotes = 0;
    QString reason; // first failed check; empty when accepted
    bool accepted = false;
};
