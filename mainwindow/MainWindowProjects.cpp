// The projects of the main window: saving a document into its project folder
// (the original once, then the original or a named version), "Salva", the
// project data sheet, opening a project's original, and the open-project
// dialog with its version chooser.
#include "mainwindow/MainWindow.h"

#include "firmware/Firmware.h"
#include "importers/MapPack.h"
#include "mainwindow/DocumentState.h"
#include "projects/OpenProjectDialog.h"
#include "projects/ProjectMenus.h"
#include "projects/ProjectDataDialog.h"
#include "projects/ProjectLock.h"
#include "projects/ProjectSave.h"
#include "projects/ProjectStore.h"
#include "projects/VersionChooserDialog.h"
#include "prompts/Prompts.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTreeWidgetItem>

#include <memory>
#include <optional>

namespace {

const QString OriginalName = QStringLiteral("Originale");

bool isOriginalName(const QString& versionName)
{
    return versionName.isEmpty() || ProjectStore::isReservedVersionName(versionName);
}

// The maps stored beside a firmware image; none when the pack is missing or
// does not read.
QList<MapDefinition> storedMaps(const QString& mapPackPath)
{
    if (!QFileInfo::exists(mapPackPath))
        return {};
    MapPack pack;
    if (!readMapPack(mapPackPath, &pack))
        return {};
    return pack.maps;
}

// True when a version's folder holds the save the document last read or
// wrote there.
bool holdsOwnSave(const DocumentState* document, const QString& folder)
{
    return !document->versionContent.isEmpty() && ProjectStore::versionContent(folder) == document->versionContent;
}

// A folder holding anything at all.
bool holdsSomething(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return false;
    if (!info.isDir())
        return true;
    return !QDir(folder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty();
}

// Asks for the name of a version, trimmed, until it is one a version may
// take; false when the prompt is cancelled or answered with blanks.
bool askVersionName(QWidget* parent, const QString& title, const QString& label, const QString& initial,
                    QString* name)
{
    for (;;) {
        bool ok = false;
        const QString typed = Prompts::getText(parent, title, label, initial, &ok).trimmed();
        if (!ok || typed.isEmpty())
            return false;
        if (!ProjectStore::isReservedVersionName(typed)) {
            *name = typed;
            return true;
        }
        Prompts::warning(parent, title, ProjectStore::reservedVersionNameMessage());
    }
}

// The open documents of a version whose name and folder changed through the
// version menu take the new ones; their title and tree item, where they show
// the old name, show the new one.
void followRenamedVersion(const QHash<QWidget*, DocumentState*>& documents, QMdiArea* area,
                          const QString& oldFolder, const QString& newFolder, const QString& newName)
{
    for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
        DocumentState* document = it.value();
        if (!document || document->versionFolder.isEmpty()
            || !ProjectStore::samePath(document->versionFolder, oldFolder))
            continue;
        const QString oldName = document->versionName;
        document->versionFolder = newFolder;
        document->versionName = newName;
        if (document->treeRoot && document->treeRoot->text(0) == oldName)
            document->treeRoot->setText(0, newName);
        const QList<QMdiSubWindow*> subWindows = area->subWindowList();
        for (QMdiSubWindow* subWindow : subWindows) {
            if (subWindow->widget() == it.key() && subWindow->windowTitle() == oldName)
                subWindow->setWindowTitle(newName);
        }
    }
}

// A document that no longer owns its version's folder.
void forgetVersionFolder(DocumentState* document)
{
    document->versionFolder.clear();
    document->versionContent.clear();
}

// The open documents of a removed version keep their name but no longer own
// a folder: their next "Salva in" goes to the folder of that name and asks
// before replacing whatever another version has put there meanwhile.
void forgetRemovedVersion(const QHash<QWidget*, DocumentState*>& documents, const QString& folder)
{
    for (DocumentState* document : documents) {
        if (document && !document->versionFolder.isEmpty() && ProjectStore::samePath(document->versionFolder, folder))
            forgetVersionFolder(document);
    }
}

// A document whose project is gone keeps its version name, bytes and data
// but no folder: its next save is that of a new import.
void forgetProject(DocumentState* document)
{
    document->projectPath.clear();
    forgetVersionFolder(document);
    document->savedInfo.reset();
}

// A document opened from a project takes the project data it read there,
// and remembers them as what its project's "project.json" holds.
void takeProjectData(DocumentState* document, const QJsonObject& projectRecord)
{
    document->info = ProjectStore::projectInfo(projectRecord);
    document->savedInfo = document->info;
}

// The open documents of a removed project no longer own its folder.
void forgetRemovedProject(const QHash<QWidget*, DocumentState*>& documents, const QString& folder)
{
    for (DocumentState* document : documents) {
        if (document && !document->projectPath.isEmpty() && ProjectStore::samePath(document->projectPath, folder))
            forgetProject(document);
    }
}

// The record "project.json" of a project to open; false, the user told,
// when it is missing or does not read as an object.
bool readProjectRecord(QWidget* parent, const QString& projectFolder, QJsonObject* record)
{
    const QString title = QStringLiteral("Apri progetto");
    switch (ProjectStore::readRecord(projectFolder + QStringLiteral("/project.json"), record)) {
    case ProjectStore::ReadResult::Ok:
        return true;
    case ProjectStore::ReadResult::Missing:
        Prompts::warning(parent, title, QStringLiteral("Il progetto è incompleto o danneggiato."));
        return false;
    case ProjectStore::ReadResult::Unreadable:
        Prompts::warning(parent, title, QStringLiteral("Impossibile leggere project.json."));
        return false;
    case ProjectStore::ReadResult::Invalid:
        Prompts::warning(parent, title, QStringLiteral("Il file project.json non è valido."));
        return false;
    }
    return false;
}

} // namespace

bool MainWindow::saveProject(DocumentState* record)
{
    if (!record || !record->firmware)
        return false;

    const QString root = ProjectStore::projectsRoot();
    if (!QDir().mkpath(root))
        return false;

    const QByteArray current = record->firmware->bytes();
    if (record->originalData.isEmpty())
        record->originalData = current;
    const bool changed = current != record->originalData;

    // A project folder is written into only while it holds the document's
    // own project, and only under its lock: another editor saving into the
    // same project waits for this save, or this one for it.
    std::unique_ptr<ProjectLock> lock =
        ProjectSave::lockProjectFolder(root, record->projectPath, record->info.fileName, record->originalData);
    if (!lock)
        return false;
    const QString project = lock->projectFolder();
    if (!record->projectPath.isEmpty() && !ProjectStore::samePath(record->projectPath, project))
        forgetProject(record);
    record->projectPath = project;

    // The project data, and the original the first time.
    ProjectInfo written;
    if (!ProjectSave::writeProjectData(*lock, record->info, record->savedInfo, record->originalData, &written))
        return false;
    record->info = written;
    record->savedInfo = written;
    const QString originalFolder = project + QStringLiteral("/Originale");

    QString target;
    if (!changed) {
        // The original's image never changes: its maps and record are
        // replaced file by file.
        record->versionName = OriginalName;
        record->versionFolder = originalFolder;
        record->versionContent.clear(); // only a named version's saves are told apart
        target = originalFolder;
        if (!ProjectSave::writeOriginal(*lock, {current, record->maps, OriginalName, false}))
            return false;
    } else {
        // No other editor waits on this one's questions.
        lock->unlock();
        const QString title = QStringLiteral("Salva versione");
        const QString currentVersion = record->versionName;
        const bool onOriginal = isOriginalName(currentVersion);
        QString name;
        bool intoOwnVersion = false;
        if (onOriginal) {
            if (!askVersionName(this, title, QStringLiteral("Nome della versione modificata:"),
                                QStringLiteral("Stage 1"), &name))
                return false;
        } else {
            const int chosen = Prompts::choice(
                this, QMessageBox::Question, title,
                QStringLiteral("Hai modificato \"%1\".\n\nCome vuoi salvare le modifiche?").arg(currentVersion),
                {QStringLiteral("Salva in %1").arg(currentVersion), QStringLiteral("Crea nuova versione..."),
                 QStringLiteral("Annulla")},
                0, 2, QString(), {QMessageBox::AcceptRole, QMessageBox::ActionRole, QMessageBox::RejectRole});
            if (chosen == 0) {
                name = currentVersion;
                intoOwnVersion = true;
            } else if (chosen == 1) {
                if (!askVersionName(this, QStringLiteral("Nuova versione"),
                                    QStringLiteral("Nome della nuova versione:"), QString(), &name))
                    return false;
            } else {
                return false;
            }
        }

        // "Salva in" writes into the folder the version came from, whatever
        // its name says; a version without a folder of its own yet goes to
        // the folder of its name.
        const QString ownFolder = onOriginal ? QString() : record->versionFolder;
        target = intoOwnVersion && !ownFolder.isEmpty() ? ownFolder : ProjectStore::versionFolder(project, name);
        const bool ownFolderTarget =
            intoOwnVersion && !ownFolder.isEmpty() && ProjectStore::samePath(target, ownFolder);

        // Under the lock the target is judged as it is now. It is written at
        // once when it holds nothing, or the save of the document's own
        // version that this document last read or wrote there. Anything else
        // (another version of that name or folder, the document's own version
        // when a new one would take its place, a save of its version by
        // another document, in this editor or another, or one made after
        // another editor deleted the version or the project) is replaced only
        // when the user says so, asked with no lock held. The answer covers
        // the save the user was asked about: back under the lock, the project
        // must still be this document's, and the target must still hold that
        // save, by name and content; another save made there meanwhile is
        // asked about in its turn.
        std::optional<ProjectVersion> agreed;
        for (;;) {
            if (!lock->tryLock(ProjectLock::WriterWait) || !ProjectStore::holdsProject(project, record->originalData))
                return false;
            if (!holdsSomething(target) || (ownFolderTarget && !agreed && holdsOwnSave(record, target)))
                break;
            const ProjectVersion there = ProjectStore::versionAt(target);
            if (agreed && agreed->name == there.name && agreed->content == there.content)
                break;
            lock->unlock();
            const QMessageBox::StandardButton answer = Prompts::question(
                this, title,
                QStringLiteral("Nel progetto esiste già la versione \"%1\".\n\nVuoi sostituirla con questa?")
                    .arg(there.name),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return false;
            agreed = there;
        }
        const bool replacesAnother = agreed.has_value();
        record->versionName = name;
        if (!ownFolderTarget || replacesAnother)
            forgetVersionFolder(record); // the folder is its own only once the save is through

        // The image, its maps and its record are written into a new folder
        // that then takes the version's place: a failed save leaves the
        // version as it was, never a new image beside old maps.
        QByteArray written;
        if (!ProjectSave::writeVersion(*lock, target, {current, record->maps, name, true}, &written))
            return false;
        // The other open documents of the version replaced no longer own its
        // folder: their next "Salva in" asks before replacing this one.
        if (replacesAnother)
            forgetRemovedVersion(documents, target);
        record->versionFolder = target;
        record->versionContent = written;
    }

    record->firmwarePath = target + QStringLiteral("/firmware.bin");
    record->modified = false;
    return true;
}

void MainWindow::saveCurrentProject()
{
    DocumentState* record = activeDocument();
    if (!record || !record->firmware) {
        Prompts::warning(this, QStringLiteral("Salva"), QStringLiteral("Nessun progetto firmware attivo."));
        return;
    }
    if (saveProject(record)) {
        statusBar()->showMessage(QStringLiteral("Progetto salvato"), 3000);
        return;
    }
    Prompts::warning(this, QStringLiteral("Salva progetto"),
                     QStringLiteral("Non è stato possibile salvare il progetto."));
}

bool MainWindow::openExistingProject(const QString& projectFolder)
{
    const QString title = QStringLiteral("Apri progetto");
    const QString recordPath = projectFolder + QStringLiteral("/project.json");
    const QString originalFile = projectFolder + QStringLiteral("/Originale/firmware.bin");
    const QString mapPackPath = projectFolder + QStringLiteral("/Originale/maps.mpk");

    if (!QFileInfo::exists(recordPath) || !QFileInfo::exists(originalFile)) {
        Prompts::warning(this, title, QStringLiteral("Il progetto selezionato è incompleto."));
        return false;
    }
    ProjectStore::finishInterruptedSaves(projectFolder);
    QJsonObject projectRecord;
    switch (ProjectStore::readRecord(recordPath, &projectRecord)) {
    case ProjectStore::ReadResult::Ok:
        break;
    case ProjectStore::ReadResult::Missing:
    case ProjectStore::ReadResult::Unreadable:
        Prompts::warning(this, title, QStringLiteral("Impossibile leggere project.json."));
        return false;
    case ProjectStore::ReadResult::Invalid:
        Prompts::warning(this, title, QStringLiteral("Il file project.json non è valido."));
        return false;
    }

    auto* firmware = new Firmware;
    if (!firmware->load(originalFile.toStdString())) {
        delete firmware;
        Prompts::warning(this, title, QStringLiteral("Impossibile caricare il firmware originale del progetto."));
        return false;
    }
    createDocumentFromFirmware(firmware, storedMaps(mapPackPath));
    DocumentState* record = activeDocument();
    if (!record)
        return false;

    QByteArray original;
    if (ProjectStore::readFile(originalFile, qint64(Firmware::MaxImageSize), &original))
        record->originalData = original;
    record->projectPath = projectFolder;
    record->firmwarePath = originalFile;
    record->versionName = OriginalName;
    record->versionFolder = projectFolder + QStringLiteral("/Originale");
    takeProjectData(record, projectRecord);
    record->modified = false;
    statusBar()->showMessage(QStringLiteral("Progetto esistente aperto."), 4000);
    return true;
}

void MainWindow::showProjectDataDialog()
{
    DocumentState* record = activeDocument();
    if (!record || !record->firmware) {
        Prompts::information(this, QStringLiteral("Progetto"), QStringLiteral("Apri prima un firmware."));
        return;
    }
    // The sheet shows the project's data as they are on disk now (another
    // document or editor may have saved some), with this document's own
    // changes not saved yet on top.
    ProjectInfo onDisk;
    if (record->savedInfo && !record->projectPath.isEmpty()
        && ProjectStore::holdsProject(record->projectPath, record->originalData)
        && ProjectStore::readProjectInfo(record->projectPath, &onDisk)) {
        record->info = ProjectStore::mergedInfo(onDisk, *record->savedInfo, record->info);
        record->savedInfo = onDisk;
    }
    ProjectDataDialog dialog(record->info, this);
    if (Prompts::execDialog(&dialog) != QDialog::Accepted)
        return;
    // The edited data stay with the document even when the save fails, so a
    // later save or the close prompts write them.
    record->info = dialog.editedInfo();
    record->modified = true;
    if (!saveProject(record))
        Prompts::warning(this, QStringLiteral("Salvataggio progetto"), QStringLiteral("Impossibile salvare il progetto."));
}

bool MainWindow::holdsChosenProject(const QString& projectFolder, const QString& original)
{
    if (ProjectStore::holdsListedProject(projectFolder, original))
        return true;
    Prompts::warning(this, QStringLiteral("Apri progetto"),
                     ProjectMenus::chosenProjectGone(QStringLiteral("non è stato aperto.")));
    return false;
}

void MainWindow::showOpenProjectDialog()
{
    const QString title = QStringLiteral("Apri progetto");
    const QString root = ProjectStore::projectsRoot();
    if (ProjectStore::subFolders(root).isEmpty()) {
        Prompts::information(this, title, QStringLiteral("Nessun progetto salvato."));
        return;
    }

    OpenProjectDialog projectDialog(ProjectStore::listProjects(root), this);
    // Open documents of a project removed meanwhile no longer save into its folder.
    connect(&projectDialog, &OpenProjectDialog::projectRemoved, this,
            [this](const QString& removed) { forgetRemovedProject(documents, removed); });
    if (Prompts::execDialog(&projectDialog) != QDialog::Accepted)
        return;
    const QString folder = projectDialog.selectedProjectPath();
    if (folder.isEmpty())
        return;
    const QString chosenOriginal = projectDialog.selectedProjectOriginal();
    if (!holdsChosenProject(folder, chosenOriginal))
        return;

    // The project's data and original are read once the version is chosen,
    // from the project the user chose: a list may have been open a long while.
    QJsonObject projectRecord;
    if (!readProjectRecord(this, folder, &projectRecord))
        return;

    QString firmwareFile;
    QString mapPackPath;
    QString versionName = OriginalName;
    QString versionFolder;
    QByteArray content;
    QByteArray original;
    if (ProjectStore::projectFormat(projectRecord) <= 1) {
        // An older project: one image in the project folder itself.
        firmwareFile = folder + QStringLiteral("/firmware.bin");
        mapPackPath = folder + QStringLiteral("/maps.mpk");
        if (!QFileInfo::exists(firmwareFile)) {
            Prompts::warning(this, title, QStringLiteral("Il progetto è incompleto o danneggiato."));
            return;
        }
        ProjectStore::readFile(firmwareFile, qint64(Firmware::MaxImageSize), &original);
    } else {
        const QString originalFile = folder + QStringLiteral("/Originale/firmware.bin");
        if (!QFileInfo::exists(originalFile)) {
            Prompts::warning(this, title, QStringLiteral("Firmware originale non trovato."));
            return;
        }

        ProjectVersion chosen;
        {
            VersionChooserDialog chooser(
                folder, chosenOriginal,
                ProjectStore::listVersions(folder, ProjectStore::stringMember(projectRecord, QStringLiteral("savedAt"))),
                this);
            // Open documents of a version renamed or removed meanwhile follow it.
            connect(&chooser, &VersionChooserDialog::versionRenamed, this,
                    [this](const QString& oldFolder, const QString& newFolder, const QString& newName) {
                        followRenamedVersion(documents, mdiArea, oldFolder, newFolder, newName);
                    });
            connect(&chooser, &VersionChooserDialog::versionRemoved, this, [this](const QString& removed) {
                forgetRemovedVersion(documents, removed);
            });
            if (Prompts::execDialog(&chooser) != QDialog::Accepted)
                return;
            chosen = chooser.selectedVersion();
        }
        if (chosen.folder.isEmpty())
            return;
        // Judged as the document opens: the project chosen, and the save of
        // the version its row showed, must still be there.
        if (!ProjectStore::holdsListedVersion(folder, chosenOriginal, chosen)) {
            Prompts::warning(this, title,
                             ProjectStore::holdsListedProject(folder, chosenOriginal)
                                 ? ProjectMenus::listedVersionGone(chosen.name, QStringLiteral("non è stata aperta."))
                                 : ProjectMenus::chosenProjectGone(QStringLiteral("non è stato aperto.")));
            return;
        }
        if (!readProjectRecord(this, folder, &projectRecord))
            return;
        if (!ProjectStore::readFile(originalFile, qint64(Firmware::MaxImageSize), &original)) {
            Prompts::warning(this, title, QStringLiteral("Impossibile leggere il firmware originale."));
            return;
        }
        versionFolder = chosen.folder;
        versionName = chosen.name;
        // What a named version's folder holds was told as it was listed,
        // before its files are read: a save of another editor since makes
        // the document's next "Salva in" ask, never the other way round.
        content = chosen.content;
        firmwareFile = versionFolder + QStringLiteral("/firmware.bin");
        mapPackPath = versionFolder + QStringLiteral("/maps.mpk");
    }

    if (!QFileInfo::exists(firmwareFile)) {
        Prompts::warning(this, title, QStringLiteral("Il firmware della versione selezionata non esiste."));
        return;
    }
    auto* firmware = new Firmware;
    if (!firmware->load(firmwareFile.toStdString())) {
        delete firmware;
        Prompts::warning(this, title, QStringLiteral("Impossibile caricare il firmware selezionato."));
        return;
    }
    createDocumentFromFirmware(firmware, storedMaps(mapPackPath));
    DocumentState* record = activeDocument();
    if (!record) {
        Prompts::warning(this, title, QStringLiteral("Impossibile inizializzare il progetto."));
        return;
    }

    if (!original.isEmpty())
        record->originalData = original;
    record->versionName = versionName;
    if (versionName != OriginalName) {
        if (record->treeRoot)
            record->treeRoot->setText(0, versionName);
        if (QMdiSubWindow* subWindow = mdiArea->currentSubWindow())
            subWindow->setWindowTitle(versionName);
    }
    record->versionFolder = versionFolder;
    record->versionContent = content;
    record->projectPath = folder;
    record->firmwarePath = firmwareFile;
    takeProjectData(record, projectRecord);
    record->modified = false;
}
