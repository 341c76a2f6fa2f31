/*
 * Gathers what the import wizard opens with. It computes the image's digest once, copies the
 * caller's project data, overwrites its ECU fields with the identity strings found in the bytes
 * and its file fields with the file's metadata, and then passes the digest and the pre-filled data
 * to the search for saved projects that match.
 */
#include "projects/ImportPreparation.h"

#include "firmware/Firmware.h"
#include "projects/EcuIdentity.h"
#include "projects/ProjectStore.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStandardPaths>

QString defaultProjectsRoot()
{
    return ProjectStore::projectsRoot();
}

QString firmwareDigest(const Firmware& firmware)
{
    return ProjectStore::sha256Hex(firmware.bytes());
}

ImportPreparation prepareFirmwareImport(const QString& path, const Firmware& firmware, const ProjectInfo& info,
                                        const QString& projectsRoot)
{
    ImportPreparation preparation;
    preparation.digest = firmwareDigest(firmware);

    ProjectInfo& prefilled = preparation.info;
    prefilled = info;
    const EcuIdentity identity = extractEcuIdentity(firmware);
    prefilled.ecu = identity.ecuFamily;
    prefilled.software = identity.softwareNumber;
    prefilled.calibration = identity.calibration;
    prefilled.hardware = identity.hardwareNumber;
    // No identity string supplies an upgrade, so any upgrade carried in from `info` is emptied
    // instead of kept.
    prefilled.upgrade.clear();
    prefilled.ecuNumber = identity.ecuPartNumber;
    prefilled.engineCode = identity.engineCode;

    const QFileInfo file(path);
    prefilled.fileName = file.fileName();
    prefilled.fileExtension = file.suffix().toLower();
    // Passed to the search separately from firmware.size(): one is the loaded image's length, the
    // other the length of the file on disk.
    prefilled.fileSize = file.size();

    preparation.matches = findProjectMatches(projectsRoot, preparation.digest, qint64(firmware.size()), prefilled,
                                             prefilled.fileSize);
    return preparation;
}
