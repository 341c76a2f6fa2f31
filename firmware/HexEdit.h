#pragma once

#include <QByteArray>

// One step of the hex model's undo history: the bytes at an offset before and
// after the step. Both arrays have the step's length.
struct HexEdit
{
    int offset = 0;
    QByteArray oldBytes;
    QByteArray newBytes;
};
