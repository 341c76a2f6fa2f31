#pragma once

#include <QByteArray>
#include <QString>

// One version of a saved project as the version chooser shows it: the
// original ("Originale", folder "Originale") or a named version kept under
// "Versioni".
struct ProjectVersion
{
    QString folder;  // the folder holding the version's "firmware.bin"
    QString name;    // the version name as the user gave it
    QString savedAt; // the saved time text, shown as stored; may be empty
    // What a named version's folder held when it was listed
    // (ProjectStore::versionContent): what tells its save from one made there
    // later. Empty for the original, which is told by its project.
    QByteArray content;
};
