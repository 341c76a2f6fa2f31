#pragma once

#include <QString>

// One saved project as the open-project list shows it: its folder and the
// members of its "project.json" that the list's columns show.
struct ProjectSummary
{
    QString path; // the projects root, "/" and the folder's name
    QString vehicleBrand;
    QString vehicleModel;
    QString engine;
    QString ecu;
    QString software;
    QString savedAt; // shown as stored
    // The digest of its original (ProjectStore::originalDigest): what tells
    // this project from another one that takes its folder later.
    QString original;
};
