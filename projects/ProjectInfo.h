#pragma once

#include <QString>
#include <QtGlobal>

// The project data of one document: what the user knows about the ECU, the
// vehicle and the customer, and which file the image was imported from. A
// plain value record, copied freely; stored under the same keys in the
// project's "project.json".
struct ProjectInfo
{
    QString ecu;
    QString software;
    QString calibration;
    QString hardware;
    QString upgrade;
    QString ecuNumber;
    QString engineCode;
    QString customer;
    QString vehicleBrand;
    QString vehicleModel;
    QString engine;
    QString year;
    QString notes;
    // Name (without folder) and suffix of the imported firmware file.
    QString fileName;
    QString fileExtension;
    // Size in bytes of the imported file.
    qint64 fileSize = 0;
};
