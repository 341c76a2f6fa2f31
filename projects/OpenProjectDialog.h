#pragma once

#include "projects/ProjectSummary.h"

#include <QDialog>
#include <QList>

class QMainWindow;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Apri progetto - Torvane": the saved projects, one row each (Marca,
// Modello, Motore, ECU, Software, Data / Ora) in the order given, with the
// project folder in Qt::UserRole of column 0 and its digest in OriginalRole. "Apri", a double click or the
// activation of a row accept; "Annulla" rejects. The list's context menu is
// ProjectMenus::projectListContextMenu with `window`; a project it removes is
// announced by projectRemoved.
//
// Built apart from running it: the main window builds one on its stack and
// runs it through Prompts::execDialog. Object names: "projectList",
// "openButton", "cancelButton".
class OpenProjectDialog : public QDialog
{
    Q_OBJECT

public:
    // Where a row keeps, in column 0, the digest of the project it shows
    // (ProjectSummary::original).
    static constexpr int OriginalRole = Qt::UserRole + 1;

    OpenProjectDialog(const QList<ProjectSummary>& projects, QMainWindow* window);

    QTreeWidget* projectList() const { return m_list; }
    // The folder of the current row; empty without one.
    QString selectedProjectPath() const;
    // The digest of the project the current row shows; empty without one.
    QString selectedProjectOriginal() const;

    // A row shows `project`: its columns, folder and digest.
    static void showProject(QTreeWidgetItem* row, const ProjectSummary& project);

signals:
    // A project's folder was removed through the list's menu.
    void projectRemoved(const QString& folder);

private:
    QTreeWidget* m_list = nullptr;
};
