#pragma once

#include <QString>
#include <QtGlobal>

// An axis descriptor that follows a "Conversion method" record of a WinOLS
// project: where the axis values lie in the firmware and how they are scaled.
// A default value is the state before a search.
struct OlsAxisDescriptor
{
    bool found = false;
    quint32 address = 0; // offset in the firmware
    int elementSize = 2;
    QString name;
    QString unit;
    double factor = 1.0;
    double offset = 0.0;
    qint64 cursor = 0; // file position just after the descriptor
};
