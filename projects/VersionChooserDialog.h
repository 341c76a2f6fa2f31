#pragma once

#include "projects/ProjectVersion.h"

#include <QDialog>
#include <QList>

class QMainWindow;
class QTreeWidget;

// "Seleziona versione - Torvane": the versions of one project (Versione,
// Data / Ora) in the order given, the first (the original) current. Column 0
// holds the version folder in Qt::UserRole and the version name in
// Qt::UserRole + 1. "Apri", a double click or the activation of a row
// accept; "Annulla" rejects. The list's context menu is
// ProjectMenus::versionListContextMenu with `window` and `versionsFolder`;
// what it renames or removes is announced by versionRenamed and versionRemoved.
//
// Built apart from running it (Prompts::execDialog). Object names:
// "versionList", "openButton", "cancelButton".
class VersionChooserDialog : public QDialog
{
    Q_OBJECT

public:
    VersionChooserDialog(const QList<ProjectVersion>& versions, const QString& versionsFolder, QMainWindow* window);

    QTreeWidget* versionList() const { return m_list; }
    // Folder and name of the current row; empty without one.
    QString selectedVersionFolder() const;
    QString selectedVersionName() const;

signals:
    // A version got a new name through the list's menu (its folder may be the same).
    void versionRenamed(const QString& oldFolder, const QString& newFolder, const QString& newName);
    // A version's folder was removed through the list's menu.
    void versionRemoved(const QString& folder);

private:
    QTreeWidget* m_list = nullptr;
};
