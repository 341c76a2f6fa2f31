#include "projects/VersionChooserDialog.h"

#include "projects/DialogParts.h"
#include "projects/ProjectMenus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

VersionChooserDialog::VersionChooserDialog(const QList<ProjectVersion>& versions, const QString& versionsFolder,
                                           QMainWindow* window)
    : QDialog(window)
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
    for (const ProjectVersion& version : versions) {
        auto* row = new QTreeWidgetItem(m_list, QStringList{version.name, version.savedAt});
        row->setData(0, Qt::UserRole, version.folder);
        row->setData(0, Qt::UserRole + 1, version.name);
    }
    layout->addWidget(m_list);
    m_list->resizeColumnToContents(0);
    m_list->resizeColumnToContents(1);
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));

    const QPointer<QMainWindow> owner(window);
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this, owner, versionsFolder](const QPoint& pos) {
        const ProjectMenus::FolderChange change =
            ProjectMenus::versionListContextMenu(owner, m_list, versionsFolder, pos);
        if (change.kind == ProjectMenus::FolderChange::Kind::Renamed)
            emit versionRenamed(change.folder, change.newFolder, change.newName);
        else if (change.kind == ProjectMenus::FolderChange::Kind::Removed)
            emit versionRemoved(change.folder);
    });

    DialogParts::addOpenButtons(this, layout, m_list);
}

QString VersionChooserDialog::selectedVersionFolder() const
{
    const QTreeWidgetItem* row = m_list->currentItem();
    return row ? row->data(0, Qt::UserRole).toString() : QString();
}

QString VersionChooserDialog::selectedVersionName() const
{
    const QTreeWidgetItem* row = m_list->currentItem();
    return row ? row->data(0, Qt::UserRole + 1).toString() : QString();
}
