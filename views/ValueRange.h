#pragma once

#include <QList>

// The value range of a plot: an empty list gives 0 ... 1; otherwise the smallest
// and largest element, and when the two are equal (fuzzily) the maximum becomes
// minimum + 1 -- or the next larger number where adding 1 changes nothing, so
// that maximum - minimum is never 0.
void valueRange(const QList<double>& values, double& minimum, double& maximum);

// The widening step alone, for ranges gathered elsewhere.
void widenValueRange(double minimum, double& maximum);
