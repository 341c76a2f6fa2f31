/*
 * Finds a plot's value range and widens a zero-width one so that its span is never zero.
 */
#include "views/ValueRange.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

void widenValueRange(double minimum, double& maximum)
{
    // The exact test catches equal infinities, where the fuzzy comparison gives false.
    if (!qFuzzyCompare(minimum, maximum) && !(minimum == maximum))
        return;
    maximum = minimum + 1.0;
    if (!(maximum > minimum)) // magnitudes past 2^53: + 1 is lost
        maximum = std::nextafter(minimum, std::numeric_limits<double>::infinity());
}

void valueRange(const QList<double>& values, double& minimum, double& maximum)
{
    if (values.isEmpty()) {
        minimum = 0.0;
        maximum = 1.0;
        return;
    }
    minimum = values.first();
    maximum = values.first();
    for (double value : values) {
        if (value < minimum)
            minimum = value;
        if (value > maximum)
            maximum = value;
    }
    // Equal extremes, e.g. all values 3, become 3 ... 4.
    widenValueRange(minimum, maximum);
}
