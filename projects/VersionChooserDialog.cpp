/*
 * A dialog that lists a saved project's versions (name and saved time) and hands the chosen one to
 * its caller. Each row keeps its version's folder, name and content as item data, and versionOf
 * rebuilds a ProjectVersion from them. Renames and removals go through the list's context menu and
 * come back out as signals. Before an opening is accepted, stillListed checks that the project and
 * the save still match what the row showed. When the save has changed, the list reloads from disk;
 * when the project has gone, the dialog closes.
 */
#include "projects/VersionChooserDialog.h"

#include "projects/DialogParts.h"
#include "projects/ProjectMenus.h"
#include "projects/ProjectStore.h"
#include "prompts/Prompts.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

VersionChooserDialog::VersionChooserDialog(const QString& projectFolder, const QString& original,
                                           const QList<ProjectVersion>& versions, QMainWindow* window)
    : QDialog(window), m_projectFolder(projectFolder), m_original(original), m_window(window)
{
    setWindowTitle(QStringLiteral("Seleziona versione - Torvane"));
    resize(430, 330);
    auto* layout = new QVBoxLayout(this);

    DialogParts::addHeading(layout, QStringLiteral("VERSIONI DEL PROGETTO"), 17);

    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("versionList"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Versione"), QStringLiteral("Data / Ora")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list);
    // The first row given becomes current, so accepting without a click picks the first version
    // passed in.
    showVersions(m_list, versions);

    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The menu itself renames or removes the version; this only passes the outcome on as a
        // signal, and any other outcome emits nothing.
        const ProjectMenus::FolderChange change = ProjectMenus::versionListContextMenu(this, pos);
        if (change.kind == ProjectMenus::FolderChange::Kind::Renamed)
            emit versionRenamed(change.folder, change.newFolder, change.newName);
        else if (change.kind == ProjectMenus::FolderChange::Kind::Removed)
            emit versionRemoved(change.folder);
    });

    DialogParts::addOpenButtons(this, layout, m_list);
}

QMainWindow* VersionChooserDialog::mainWindow() const
{
    return m_window;
}

ProjectVersion VersionChooserDialog::selectedVersion() const
{
    const QTreeWidgetItem* row = m_list->currentItem();
    // With no current row the result is an empty ProjectVersion, whose folder is empty.
    return row ? versionOf(row) : ProjectVersion();
}

ProjectVersion VersionChooserDialog::versionOf(const QTreeWidgetItem* row)
{
    ProjectVersion version;
    version.folder = row->data(0, Qt::UserRole).toString();
    version.name = row->data(0, Qt::UserRole + 1).toString();
    // The saved time is read back from the shown column text, so it is exactly what the row shows.
    version.savedAt = row->text(1);
    // The stored content lets holdsListedVersion tell the listed save from one made later in the
    // same folder.
    version.content = row->data(0, ContentRole).toByteArray();
    return version;
}

void VersionChooserDialog::showVersions(QTreeWidget* list, const QList<ProjectVersion>& versions)
{
    // Clearing first makes a refresh show only what the new list holds, with no stale rows left
    // over.
    list->clear();
    for (const ProjectVersion& version : versions) {
        auto* row = new QTreeWidgetItem(list, QStringList{version.name, version.savedAt});
        row->setData(0, Qt::UserRole, version.folder);
        row->setData(0, Qt::UserRole + 1, version.name);
        row->setData(0, ContentRole, version.content);
    }
    list->resizeColumnToContents(0);
    list->resizeColumnToContents(1);
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
}

bool VersionChooserDialog::stillListed(const ProjectVersion& version, const QString& title, Refused refused)
{
    if (ProjectStore::holdsListedVersion(m_projectFolder, m_original, version))
        return true;
    const bool opening = refused == Refused::Opening;
    // The version no longer matches. Here the case splits: either the whole project has gone or
    // been replaced, or only this version changed.
    if (!ProjectStore::holdsListedProject(m_projectFolder, m_original)) {
        // The list is of a project that is no longer there: it closes.
        Prompts::warning(m_window, title,
                         ProjectMenus::chosenProjectGone(
                             QStringLiteral("%1\n\nL'elenco delle versioni è stato chiuso.")
                                 .arg(opening ? QStringLiteral("non è stato aperto.")
                                              : QStringLiteral("non è stato modificato nulla."))));
        // Nothing in the list can be opened any more, so the dialog closes as rejected.
        reject();
        return false;
    }
    QJsonObject record;
    ProjectStore::readRecord(m_projectFolder + QStringLiteral("/project.json"), &record);
    // listVersions settles cut-short saves before listing, so the refreshed rows match the folders
    // as they are now.
    showVersions(m_list, ProjectStore::listVersions(m_projectFolder,
                                                    ProjectStore::stringMember(record, QStringLiteral("savedAt"))));
    Prompts::warning(m_window, title,
                     ProjectMenus::listedVersionGone(
                         version.name, QStringLiteral("%1\n\nL'elenco è stato aggiornato.")
                                           .arg(opening ? QStringLiteral("non è stata aperta.")
                                                        : QStringLiteral("non è stato modificato nulla."))));
    // The dialog stays open on the refreshed list, so the user can choose again.
    return false;
}

void VersionChooserDialog::accept()
{
    const QTreeWidgetItem* row = m_list->currentItem();
    // Only a chosen row is checked; with no current row the dialog accepts and selectedVersion is
    // empty.
    if (row && !stillListed(versionOf(row), QStringLiteral("Apri progetto"), Refused::Opening))
        return;
    QDialog::accept();
}
