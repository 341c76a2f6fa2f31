#pragma once

#include <QString>

// One version of a saved project as the version chooser shows it: the
// original ("Originale", folder "Originale") or a named version kept under
// "Versioni".
struct ProjectVersion
{
    QString folder;  // the folder holding the version's "firmware.bin"
    QString name;    // the version name as the user gave it
    QString savedAt; // the saved time text, shown as stored; may be empty
};
