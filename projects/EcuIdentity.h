#pragma once

#include <QString>

class Firmware;

// The identity texts that ECU firmware images carry in plain ASCII, as found
// by extractEcuIdentity. Each string stays empty when its pattern was not
// found; `upgrade` and `reserved` are never filled.
struct EcuIdentity
{
    QString ecuFamily;      // e.g. EDC17C46, MED17.5.25, ME7.5
    QString softwareNumber; // 1037 and six digits
    QString hardwareNumber; // 0261 / 0281 and six to eight digits
    QString calibration;    // P and seven or eight capitals or digits, right after the software number
    QString upgrade;
    QString ecuPartNumber; // e.g. 03G906021AB 1234
    QString reserved;
    QString engineCode; // the first free-standing word of four capital letters
};

// Scans the printable runs of the image's bytes (at least six characters,
// ended by a non-printable byte) for the identity texts; the earliest run that
// matches a pattern wins. One linear pass; never fails, never changes anything.
EcuIdentity extractEcuIdentity(const Firmware& firmware);
