#include "projects/ProjectMenus.h"

#include "projects/OpenProjectDialog.h"
#include "projects/ProjectSheetDialog.h"
#include "projects/ProjectStore.h"
#include "projects/VersionChooserDialog.h"
#include "prompts/FirmwareExport.h"
#include "prompts/Prompts.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTreeWidget>

namespace {

constexpr int StatusTimeout = 4000;

void showStatus(QMainWindow* window, const QString& text)
{
    if (window)
        window->statusBar()->showMessage(text, StatusTimeout);
}

// A project row acts only while its folder still holds the project it
// shows; otherwise the user is told, nothing is written or removed, and the
// row shows the folder as it is now (another project that took it, or
// nothing, the row then going).
bool rowStillHoldsItsProject(QMainWindow* window, QTreeWidget* list, QTreeWidgetItem* row, const QString& title)
{
    const QString folder = row->data(0, Qt::UserRole).toString();
    if (ProjectStore::holdsListedProject(folder, row->data(0, OpenProjectDialog::OriginalRole).toString()))
        return true;
    ProjectSummary now;
    if (ProjectStore::projectSummary(folder, &now)) {
        OpenProjectDialog::showProject(row, now);
        for (int column = 0; column < list->columnCount(); ++column)
            list->resizeColumnToContents(column);
    } else if (list->indexOfTopLevelItem(row) >= 0)
        delete row;
    Prompts::warning(window, title,
                     QStringLiteral("Il progetto mostrato nell'elenco è stato eliminato o sostituito da un altro "
                                    "nel frattempo: non è stato modificato nulla.\n\nL'elenco è stato aggiornato."));
    return false;
}

// "Caratteristiche...": the project's data, read-only.
void showProjectSheet(QMainWindow* window, QTreeWidget* list, QTreeWidgetItem* row, const QString& projectFolder)
{
    const QString title = QStringLiteral("Caratteristiche");
    if (!rowStillHoldsItsProject(window, list, row, title))
        return;
    QJsonObject record;
    switch (ProjectStore::readRecord(projectFolder + QStringLiteral("/project.json"), &record)) {
    case ProjectStore::ReadResult::Ok:
        break;
    case ProjectStore::ReadResult::Missing:
    case ProjectStore::ReadResult::Unreadable:
        Prompts::warning(window, title, QStringLiteral("Impossibile leggere i dati del progetto."));
        return;
    case ProjectStore::ReadResult::Invalid:
        Prompts::warning(window, title, QStringLiteral("Il file project.json non è valido."));
        return;
    }
    ProjectSheetDialog sheet(ProjectStore::projectInfo(record), window);
    Prompts::execDialog(&sheet);
}

void exportProject(QMainWindow* window, QTreeWidget* list, QTreeWidgetItem* row, const QString& projectFolder)
{
    const QString title = QStringLiteral("Esporta firmware");
    if (!rowStillHoldsItsProject(window, list, row, title))
        return;
    QString source = projectFolder + QStringLiteral("/Originale/firmware.bin");
    if (!QFileInfo::exists(source))
        source = projectFolder + QStringLiteral("/firmware.bin"); // an older project keeps its image here
    if (!QFileInfo::exists(source)) {
        Prompts::warning(window, title, QStringLiteral("Il firmware del progetto non è stato trovato."));
        return;
    }
    // Judged again once the target is chosen: the file dialog may have
    // been open a long while.
    ProjectMenus::exportFirmware(window, source, QStringLiteral("firmware.bin"),
                                 [=] { return rowStillHoldsItsProject(window, list, row, title); });
}

ProjectMenus::FolderChange deleteProject(QMainWindow* window, QTreeWidget* list, QTreeWidgetItem* row,
                                         const QString& projectFolder)
{
    const QString title = QStringLiteral("Cancella progetto");
    if (!rowStillHoldsItsProject(window, list, row, title))
        return {};
    const QMessageBox::StandardButton answer = Prompts::question(
        window, title,
        QStringLiteral("Eliminare definitivamente questo progetto?\n\n"
                       "Verranno eliminate anche tutte le versioni salvate nel progetto."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return {};
    // The removal holds the project's lock and judges the folder again under
    // it; its boxes come after.
    switch (ProjectStore::removeProject(projectFolder, row->data(0, OpenProjectDialog::OriginalRole).toString())) {
    case ProjectStore::ProjectRemoval::Done:
        break;
    case ProjectStore::ProjectRemoval::Replaced:
        rowStillHoldsItsProject(window, list, row, title);
        return {};
    case ProjectStore::ProjectRemoval::Failed:
        Prompts::warning(window, title, QStringLiteral("Impossibile eliminare il progetto."));
        return {};
    }
    if (list->indexOfTopLevelItem(row) >= 0)
        delete row;
    showStatus(window, QStringLiteral("Progetto eliminato."));
    return {ProjectMenus::FolderChange::Kind::Removed, projectFolder, QString(), QString()};
}

// A version row's entries act only on the version the row shows (as it was
// listed), and refuse once its chooser says the folder no longer holds it.
struct ListedVersion
{
    VersionChooserDialog* chooser;
    ProjectVersion version;

    QMainWindow* window() const { return chooser->mainWindow(); }
    bool stillListed(const QString& title) const { return chooser->stillListed(version, title); }
};

ProjectMenus::FolderChange renameVersion(const ListedVersion& listed, QTreeWidgetItem* row)
{
    const QString title = QStringLiteral("Modifica nome");
    QMainWindow* window = listed.window();
    const QString& name = listed.version.name;
    if (!listed.stillListed(title))
        return {};
    // The box left as it was shown changes nothing, even for a name with
    // blanks around it; a name typed is taken trimmed.
    bool ok = false;
    const QString typed = Prompts::getText(window, QStringLiteral("Modifica nome versione"),
                                           QStringLiteral("Nuovo nome:"), name, &ok, QLineEdit::Normal);
    const QString newName = Prompts::textTaken(typed, name, name);
    if (!ok || newName.isEmpty() || newName == name)
        return {};

    if (ProjectStore::isReservedVersionName(newName)) {
        Prompts::warning(window, title, ProjectStore::reservedVersionNameMessage());
        return {};
    }
    // The change itself holds the project's lock and judges the version
    // again under it; its boxes come after.
    QString newFolder;
    switch (ProjectStore::renameVersion(listed.chooser->projectFolder(), listed.chooser->original(), listed.version,
                                        newName, &newFolder)) {
    case ProjectStore::VersionChange::Done:
        break;
    case ProjectStore::VersionChange::NameTaken:
        Prompts::warning(window, title, QStringLiteral("Esiste già una versione con questo nome."));
        return {};
    case ProjectStore::VersionChange::Changed:
        // Refused and told as the folder is now; should it hold the version
        // as listed again, the rename still did not happen.
        if (!listed.stillListed(title))
            return {};
        [[fallthrough]];
    case ProjectStore::VersionChange::Failed:
        Prompts::warning(window, title, QStringLiteral("Impossibile rinominare la versione."));
        return {};
    }
    row->setText(0, newName);
    row->setData(0, Qt::UserRole, newFolder);
    row->setData(0, Qt::UserRole + 1, newName);
    return {ProjectMenus::FolderChange::Kind::Renamed, listed.version.folder, newFolder, newName};
}

void exportVersion(const ListedVersion& listed)
{
    const QString title = QStringLiteral("Esporta firmware");
    if (!listed.stillListed(title))
        return;
    const QString source = listed.version.folder + QStringLiteral("/firmware.bin");
    if (!QFileInfo::exists(source)) {
        Prompts::warning(listed.window(), title,
                         QStringLiteral("Il firmware della versione selezionata non è stato trovato."));
        return;
    }
    // The name proposed is a bare file name: a version "Stage 1/2" proposes
    // "Stage 1_2.bin". Judged again once the target is chosen: the file
    // dialog may have been open a long while.
    ProjectMenus::exportFirmware(listed.window(), source,
                                 ProjectStore::safeFolderName(listed.version.name) + QStringLiteral(".bin"),
                                 [listed, title] { return listed.stillListed(title); });
}

ProjectMenus::FolderChange deleteVersion(const ListedVersion& listed, QTreeWidgetItem* row)
{
    const QString title = QStringLiteral("Cancella versione");
    QMainWindow* window = listed.window();
    QTreeWidget* list = listed.chooser->versionList();
    const QString& name = listed.version.name;
    if (!listed.stillListed(title))
        return {};
    const QMessageBox::StandardButton answer = Prompts::question(
        window, title,
        QStringLiteral("Eliminare definitivamente la versione \"%1\"?\n\n"
                       "Questa operazione non può essere annullata.")
            .arg(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return {};
    // The removal itself holds the project's lock and judges the version
    // again under it; its box comes after.
    switch (ProjectStore::removeVersion(listed.chooser->projectFolder(), listed.chooser->original(), listed.version)) {
    case ProjectStore::VersionChange::Done:
        break;
    case ProjectStore::VersionChange::Changed:
        if (!listed.stillListed(title))
            return {};
        [[fallthrough]];
    case ProjectStore::VersionChange::NameTaken:
    case ProjectStore::VersionChange::Failed:
        Prompts::warning(window, title, QStringLiteral("Impossibile eliminare la versione."));
        return {};
    }
    if (list->indexOfTopLevelItem(row) >= 0)
        delete row;
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
    showStatus(window, QStringLiteral("Versione \"%1\" eliminata.").arg(name));
    return {ProjectMenus::FolderChange::Kind::Removed, listed.version.folder, QString(), QString()};
}

} // namespace

ProjectMenus::FolderChange ProjectMenus::projectListContextMenu(QMainWindow* window, QTreeWidget* list,
                                                               const QPoint& pos)
{
    if (!list)
        return {};
    QTreeWidgetItem* row = list->itemAt(pos);
    if (!row)
        return {};
    list->setCurrentItem(row);
    const QString folder = row->data(0, Qt::UserRole).toString();
    if (folder.isEmpty())
        return {};

    QMenu menu(list);
    QAction* sheet = menu.addAction(QStringLiteral("Caratteristiche..."));
    QAction* exportEntry = menu.addAction(QStringLiteral("Esporta..."));
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Cancella"));
    QAction* chosen = Prompts::execMenu(&menu, list->viewport()->mapToGlobal(pos));
    if (!chosen)
        return {};
    if (chosen == sheet)
        showProjectSheet(window, list, row, folder);
    else if (chosen == exportEntry)
        exportProject(window, list, row, folder);
    else if (chosen == remove)
        return deleteProject(window, list, row, folder);
    return {};
}

ProjectMenus::FolderChange ProjectMenus::versionListContextMenu(VersionChooserDialog* chooser, const QPoint& pos)
{
    if (!chooser)
        return {};
    QTreeWidget* list = chooser->versionList();
    QTreeWidgetItem* row = list->itemAt(pos);
    if (!row)
        return {};
    list->setCurrentItem(row);
    const ListedVersion listed{chooser, VersionChooserDialog::versionOf(row)};
    if (listed.version.folder.isEmpty() || listed.version.name.isEmpty())
        return {};
    const bool isOriginal = ProjectStore::isReservedVersionName(listed.version.name);

    QMenu menu(list);
    QAction* rename = nullptr;
    QAction* remove = nullptr;
    if (!isOriginal)
        rename = menu.addAction(QStringLiteral("Modifica nome..."));
    QAction* exportEntry = menu.addAction(QStringLiteral("Esporta..."));
    if (!isOriginal) {
        menu.addSeparator();
        remove = menu.addAction(QStringLiteral("Cancella"));
    }
    QAction* chosen = Prompts::execMenu(&menu, list->viewport()->mapToGlobal(pos));
    if (!chosen)
        return {};
    if (chosen == exportEntry)
        exportVersion(listed);
    else if (rename && chosen == rename)
        return renameVersion(listed, row);
    else if (remove && chosen == remove)
        return deleteVersion(listed, row);
    return {};
}

QString ProjectMenus::chosenProjectGone(const QString& outcome)
{
    return QStringLiteral("Il progetto scelto è stato eliminato o sostituito da un altro nel frattempo: ") + outcome;
}

QString ProjectMenus::listedVersionGone(const QString& name, const QString& outcome)
{
    return QStringLiteral("La versione \"%1\" è stata eliminata, rinominata o salvata di nuovo nel frattempo: ")
               .arg(name)
        + outcome;
}

void ProjectMenus::exportFirmware(QMainWindow* window, const QString& source, const QString& defaultFileName,
                                  const std::function<bool()>& stillChosen)
{
    const QString title = QStringLiteral("Esporta firmware");
    const QString target = FirmwareExport::askTarget(window, defaultFileName);
    if (target.isEmpty() || (stillChosen && !stillChosen()))
        return;
    // The copy replaces an existing target only once it is complete, so a
    // failed export leaves the file that was there whole.
    if (!ProjectStore::copyFile(source, target)) {
        Prompts::warning(window, title, QStringLiteral("Errore durante l'esportazione del firmware."));
        return;
    }
    showStatus(window, QStringLiteral("Firmware esportato: ") + target);
}
