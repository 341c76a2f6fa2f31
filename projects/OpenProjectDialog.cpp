/*
 * Shows the given saved projects as rows of a six-column list and reads the current row back.
 * showProject puts a summary's texts into the columns and keeps its folder and digest as data of
 * column 0, which is where selectedProjectPath and selectedProjectOriginal find them. The list's
 * context menu runs on the given main window, and a removal it reports is passed on through
 * projectRemoved.
 */
#include "projects/OpenProjectDialog.h"

#include "projects/DialogParts.h"
#include "projects/ProjectMenus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

OpenProjectDialog::OpenProjectDialog(const QList<ProjectSummary>& projects, QMainWindow* window)
    : QDialog(window)
{
    setWindowTitle(QStringLiteral("Apri progetto - Torvane"));
    resize(650, 450);
    auto* layout = new QVBoxLayout(this);

    DialogParts::addHeading(layout, QStringLiteral("PROGETTI SALVATI"));

    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("projectList"));
    m_list->setColumnCount(6);
    m_list->setHeaderLabels({QStringLiteral("Marca"), QStringLiteral("Modello"), QStringLiteral("Motore"),
                             QStringLiteral("ECU"), QStringLiteral("Software"), QStringLiteral("Data / Ora")});
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Sorting stays off so the rows keep the order of the list they were given.
    m_list->setSortingEnabled(false);
    for (const ProjectSummary& project : projects)
        showProject(new QTreeWidgetItem(m_list), project);
    layout->addWidget(m_list);
    // This runs after all rows are in, so each column fits its widest text.
    for (int column = 0; column < m_list->columnCount(); ++column)
        m_list->resizeColumnToContents(column);

    // The window is held as a QPointer, so a menu asked for after the main window is gone gets
    // null rather than a dangling pointer.
    const QPointer<QMainWindow> owner(window);
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this, owner](const QPoint& pos) {
        const ProjectMenus::FolderChange change = ProjectMenus::projectListContextMenu(owner, m_list, pos);
        // Only a removal is announced; any other change the menu reports is passed over here.
        if (change.kind == ProjectMenus::FolderChange::Kind::Removed)
            emit projectRemoved(change.folder);
    });

    DialogParts::addOpenButtons(this, layout, m_list);
}

QString OpenProjectDialog::selectedProjectPath() const
{
    const QTreeWidgetItem* row = m_list->currentItem();
    return row ? row->data(0, Qt::UserRole).toString() : QString();
}

QString OpenProjectDialog::selectedProjectOriginal() const
{
    const QTreeWidgetItem* row = m_list->currentItem();
    return row ? row->data(0, OriginalRole).toString() : QString();
}

void OpenProjectDialog::showProject(QTreeWidgetItem* row, const ProjectSummary& project)
{
    const QStringList texts{project.vehicleBrand, project.vehicleModel, project.engine,
                            project.ecu,          project.software,     project.savedAt};
    for (int column = 0; column < texts.size(); ++column)
        row->setText(column, texts.at(column));
    row->setData(0, Qt::UserRole, project.path);
    row->setData(0, OriginalRole, project.original);
}
