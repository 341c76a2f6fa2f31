#pragma once

#include "drivers/DriverEntry.h"

#include <QList>
#include <QString>

// Contents of one driver file (*.ecudrv): map-recognition rules for one ECU
// family. A value type; copies share their members.
struct Driver
{
    // Header texts and value: carried and written back, not interpreted.
    QString headerText1;
    QString headerText2;
    QString headerText3;
    QString headerText4;
    QString headerText5;
    qint64 headerValue = 0;
    // Entries in file order; the scan reports one item per entry in this order.
    QList<DriverEntry> entries;

    friend bool operator==(const Driver& a, const Driver& b)
    {
        return a.headerText1 == b.headerText1 && a.headerText2 == b.headerText2
            && a.headerText3 == b.headerText3 && a.headerText4 == b.headerText4
            && a.headerText5 == b.headerText5 && a.headerValue == b.headerValue && a.entries == b.entries;
    }
    friend bool operator!=(const Driver& a, const Driver& b) { return !(a == b); }
};
