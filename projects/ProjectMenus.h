#pragma once

#include "projects/ProjectVersion.h"

#include <QPoint>
#include <QString>

#include <functional>

class QMainWindow;
class QTreeWidget;
class VersionChooserDialog;

// The context menus of the open-project list and of the version chooser.
// They manage the projects folder without opening a document: the project
// list offers "Caratteristiche...", "Esporta..." and "Cancella"; a named
// version "Modifica nome...", "Esporta..." and "Cancella"; the original only
// "Esporta...". Each action works on the folders of the project store and
// updates the list it came from in place; no open document is touched here:
// both menus tell their caller what they renamed or removed, so that the
// documents showing that project or version can follow.
//
// Rows are those of OpenProjectDialog and VersionChooserDialog: column 0
// holds the folder path in Qt::UserRole (and, for a version, its name in
// Qt::UserRole + 1). A project row's entries act only while its folder still
// holds the project the row shows (OpenProjectDialog::OriginalRole); else
// they refuse and the row shows the folder as it is now. A version row's
// entries act only as long as its chooser says the row is still what the
// folder holds (VersionChooserDialog::stillListed). Every box has the main
// window as its parent; short results go to its status bar for 4000 ms.
class ProjectMenus
{
public:
    // What a menu did to a project or version folder.
    struct FolderChange
    {
        enum class Kind { None, Renamed, Removed };
        Kind kind = Kind::None;
        QString folder;    // the folder before the change
        QString newFolder; // Renamed: its folder now (may be the same)
        QString newName;   // Renamed: its name now
    };

    // Handler of the project list's customContextMenuRequested (`pos` in the
    // viewport's coordinates); tells a removed project.
    static FolderChange projectListContextMenu(QMainWindow* window, QTreeWidget* list, const QPoint& pos);
    // Handler of the customContextMenuRequested of `chooser`'s list; tells a
    // renamed or removed version.
    static FolderChange versionListContextMenu(VersionChooserDialog* chooser, const QPoint& pos);

    // The texts of the refusals of a project or version chosen from these
    // lists: the project chosen, or a version listed, is no longer there,
    // followed by `outcome`.
    static QString chosenProjectGone(const QString& outcome);
    static QString listedVersionGone(const QString& name, const QString& outcome);

    // The firmware copy of both "Esporta..." entries: asks for a target
    // proposing `defaultFileName` as "Esporta firmware..." does (a name read
    // as Intel HEX is refused) and copies `source` there byte for byte, once
    // `stillChosen` (when given) says the source is still the one chosen.
    static void exportFirmware(QMainWindow* window, const QString& source, const QString& defaultFileName,
                               const std::function<bool()>& stillChosen = {});
};
