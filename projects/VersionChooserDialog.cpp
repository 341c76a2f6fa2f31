#include "projects/VersionChooserDialog.h"

#include "projects/DialogParts.h"
#include "projects/ProjectMenus.h"

#include <QHBoxLayout>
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
    showVersions(m_list, versions);

    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const ProjectMenus::FolderChange change =
            ProjectMenus::versionListContextMenu(m_window, m_list, m_projectFolder, m_original, pos);
        if (change.kind == ProjectMenus::FolderChange::Kind::Renamed)
            emit versionRenamed(change.folder, change.newFolder, change.newName);
        else if (change.kind == ProjectMenus::FolderChange::Kind::Removed)
            emit versionRemoved(change.folder);
    });

    DialogParts::addOpenButtons(this, layout, m_list);
}

ProjectVersion VersionChooserDialog::selectedVersion() const
{
    const QTreeWidgetItem* row = m_list->currentItem();
    return row ? versionOf(row) : ProjectVersion();
}

ProjectVersion VersionChooserDialog::versionOf(const QTreeWidgetItem* row)
{
    ProjectVersion version;
    version.folder = row->data(0, Qt::UserRole).toString();
    version.name = row->data(0, Qt::UserRole + 1).toString();
    version.savedAt = row->text(1);
    version.content = row->data(0, ContentRole).toByteArray();
    return version;
}

void VersionChooserDialog::showVersions(QTreeWidget* list, const QList<ProjectVersion>& versions)
{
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

void VersionChooserDialog::accept()
{
    const QTreeWidgetItem* row = m_list->currentItem();
    if (row
        && !ProjectMenus::versionStillListed(m_window, m_list, m_projectFolder, m_original, versionOf(row),
                                             QStringLiteral("Apri progetto"), ProjectMenus::Refused::Opening))
        return;
    QDialog::accept();
}
