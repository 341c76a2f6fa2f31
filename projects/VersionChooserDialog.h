#pragma once

#include "projects/ProjectVersion.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QMainWindow;
class QTreeWidget;
class QTreeWidgetItem;

// "Seleziona versione - Torvane": the versions of the project in
// `projectFolder` whose original has the digest `original`, as the user chose
// it from the project list (Versione, Data / Ora) in the order given, the
// first (the original) current. Column 0 holds the version folder in
// Qt::UserRole, the version name in Qt::UserRole + 1 and what its folder held
// when listed in ContentRole. "Apri", Return, Enter or a double click on a
// row accept while the folder still holds the project and the save the row
// shows (stillListed); else the user is told once and the list shows the
// project as it is now, or closes when the folder no longer holds it.
// "Annulla" rejects. The list's context menu is
// ProjectMenus::versionListContextMenu, whose entries act on a row as long as
// stillListed says so; what it renames or removes is announced by
// versionRenamed and versionRemoved.
//
// Built apart from running it (Prompts::execDialog). Object names:
// "versionList", "openButton", "cancelButton".
class VersionChooserDialog : public QDialog
{
    Q_OBJECT

public:
    // Where a row keeps, in column 0, what its version's folder held when it
    // was listed (ProjectVersion::content).
    static constexpr int ContentRole = Qt::UserRole + 2;

    VersionChooserDialog(const QString& projectFolder, const QString& original, const QList<ProjectVersion>& versions,
                         QMainWindow* window);

    QTreeWidget* versionList() const { return m_list; }
    // The project whose versions it shows, as the user chose it.
    QString projectFolder() const { return m_projectFolder; }
    QString original() const { return m_original; }
    // The main window its boxes belong to.
    QMainWindow* mainWindow() const;
    // The version the current row shows, as it was listed; empty without one.
    ProjectVersion selectedVersion() const;

    // The version a row shows, as it was listed.
    static ProjectVersion versionOf(const QTreeWidgetItem* row);
    // The list shows `versions` in their order, the first current.
    static void showVersions(QTreeWidget* list, const QList<ProjectVersion>& versions);

    // What a refused row was asked to do.
    enum class Refused { Changing, Opening };
    // True while the folder still holds the project chosen and, for a named
    // version, the save `version` that the list showed
    // (ProjectStore::holdsListedVersion). Otherwise the user is told (a
    // warning titled `title`, saying that nothing was changed or opened) and
    // the list shows the project's versions as they are now; when the folder
    // no longer holds that project, the dialog closes (rejected).
    bool stillListed(const ProjectVersion& version, const QString& title, Refused refused = Refused::Changing);

    // Accepts only while the current row still shows what its folder holds.
    void accept() override;

signals:
    // A version got a new name through the list's menu (its folder may be the same).
    void versionRenamed(const QString& oldFolder, const QString& newFolder, const QString& newName);
    // A version's folder was removed through the list's menu.
    void versionRemoved(const QString& folder);

private:
    QTreeWidget* m_list = nullptr;
    QString m_projectFolder;
    QString m_original;
    QPointer<QMainWindow> m_window;
};
