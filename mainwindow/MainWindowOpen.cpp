// The firmware open road: "Apri Firmware..." and a dropped file lead here; the
// file is loaded, the import wizard collects the project data, and either the
// saved project the user picked opens or the image becomes a new document, on
// which the automatic map search runs when the wizard asked for it.
#include "mainwindow/MainWindow.h"

#include "firmware/Firmware.h"
#include "mainwindow/DocumentState.h"
#include "projects/ImportWizard.h"
#include "projects/ProjectInfo.h"
#include "prompts/Prompts.h"

#include <memory>

void MainWindow::openFirmwareFile()
{
    const QString path =
        Prompts::getOpenFileName(this, QStringLiteral("Apri Firmware"), QString(),
                                 QStringLiteral("Firmware (*.bin *.hex *.s19 *.mot *.ori *.mpc);;Tutti i file (*.*)"));
    if (path.isEmpty())
        return;
    openFirmwareThroughWizard(path);
}

void MainWindow::openFirmwareThroughWizard(const QString& path)
{
    // The image belongs to this routine until a document takes it; every
    // other way out releases it.
    auto firmware = std::make_unique<Firmware>();
    if (!firmware->load(path.toStdString())) {
        firmware.reset();
        Prompts::warning(this, QStringLiteral("Errore"), QStringLiteral("Impossibile caricare il firmware."));
        return;
    }

    ProjectInfo info;
    QString selectedProjectFolder;
    QString selectedProjectOriginal;
    bool autoSearchMaps = false;
    if (!runFirmwareImportWizard(this, path, firmware.get(), &info, &selectedProjectFolder, &autoSearchMaps,
                                 &selectedProjectOriginal))
        return;

    if (!selectedProjectFolder.isEmpty()) {
        // The saved project's own original opens instead of the file, while
        // the folder still holds the project the wizard showed.
        firmware.reset();
        if (holdsChosenProject(selectedProjectFolder, selectedProjectOriginal))
            openExistingProject(selectedProjectFolder);
        return;
    }

    Firmware* image = firmware.release();
    createDocumentFromFirmware(image, {});
    DocumentState* document = activeDocument();
    // Only the document just made receives the wizard's data.
    if (!document || document->firmware != image)
        return;
    document->firmwarePath = path;
    document->info = info;

    if (autoSearchMaps)
        runAutomaticMapSearch(document);
}
