#include "projects/VersionChooserDialog.h"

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

    auto* heading = new QLabel(QStringLiteral("VERSIONI DEL PROGETTO"));
    heading->setObjectName(QStringLiteral("headingLabel"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(
        QStringLiteral("QLabel { color: #269653; font-size: 17px; font-weight: bold; padding: 8px;}"));
    layout->addWidget(heading);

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
        const ProjectMenus::VersionChange change =
            ProjectMenus::versionListContextMenu(owner, m_list, versionsFolder, pos);
        if (change.kind == ProjectMenus::VersionChange::Kind::Renamed)
            emit versionRenamed(change.folder, change.newFolder, change.newName);
        else if (change.kind == ProjectMenus::VersionChange::Kind::Removed)
            emit versionRemoved(change.folder);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annulla"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* open = new QPushButton(QStringLiteral("Apri"));
    open->setObjectName(QStringLiteral("openButton"));
    open->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #269653; color: white; border: none; border-radius: 4px; "
        "padding: 6px 24px; font-weight: 600;}QPushButton:hover { background-color: #31ad64;}"));
    buttons->addWidget(cancel);
    buttons->addWidget(open);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(open, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::itemActivated, this, &QDialog::accept);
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
