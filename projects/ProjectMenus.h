#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class QMainWindow;
class QTreeWidget;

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
// they refuse and the row shows the folder as it is now. Every box has `window` as its parent; short results go
// to its status bar for 4000 ms.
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
    // Handler of the version list's customContextMenuRequested; `versionsFolder`
    // is the project's "Versioni" folder, where renamed versions go.
    static FolderChange versionListContextMenu(QMainWindow* window, QTreeWidget* list, const QString& versionsFolder,
                                               const QPoint& pos);

    // The firmware copy of both "Esporta..." entries: asks for a target
    // proposing `defaultFileName` as "Esporta firmware..." does (a name read
    // as Intel HEX is refused) and copies `source` there byte for byte, once
    // `stillChosen` (when given) says the source is still the one chosen.
    static void exportFirmware(QMainWindow* window, const QString& source, const QString& defaultFileName,
                               const std::function<bool()>& stillChosen = {});
};
