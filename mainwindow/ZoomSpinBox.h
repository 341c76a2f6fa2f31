#pragma once

#include <QSpinBox>

// A zoom percentage spin box whose arrows (and the Up/Down and Page keys) double
// or halve the value instead of adding the single step.
class ZoomSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;
    ~ZoomSpinBox() override;

    // Doubles the value once per positive step, halves it (integer division) once
    // per negative step; the result is clamped to the range.
    void stepBy(int steps) override;
};
