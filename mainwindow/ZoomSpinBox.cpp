#include "mainwindow/ZoomSpinBox.h"

ZoomSpinBox::~ZoomSpinBox() = default;

void ZoomSpinBox::stepBy(int steps)
{
    // 64-bit and stopping at the range's ends, so many steps at once never overflow.
    qint64 value = this->value();
    for (int i = 0; i < steps && value <= maximum(); ++i)
        value *= 2;
    for (int i = 0; i > steps && value > 0 && value >= minimum(); --i)
        value /= 2;
    setValue(int(qBound(qint64(minimum()), value, qint64(maximum()))));
}
