#pragma once

#include "projects/ProjectVersion.h"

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
// they refuse and the row shows the folder as it is now. A version row's entries act
// only while the folder still holds the project chosen and the save the row
// shows (versionStillListed). Every box has `window` as its parent; short
// results go to its status bar for 4000 ms.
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
    // Handler of the version list's customContextMenuRequested. The list
    // shows the versions of the project in `projectFolder` whose original
    // has the digest `original`, as the user chose it; tells a renamed or
    // removed version.
    static FolderChange versionListContextMenu(QMainWindow* window, QTreeWidget* list, const QString& projectFolder,
                                               const QString& original, const QPoint& pos);

    // What a refused version row was asked to do.
    enum class Refused { Changing, Opening };
    // True while `projectFolder` still holds the project whose original has
    // the digest `original` and, for a named version, the save `version`
    // that `list` showed (ProjectStore::holdsListedVersion). Otherwise the
    // user is told (a warning titled `title`, saying that nothing was changed
    // or opened) and the list shows the project's versions as they are now;
    // when the folder no longer holds that project, the list's dialog closes.
    static bool versionStillListed(QMainWindow* window, QTreeWidget* list, const QString& projectFolder,
                                   const QString& original, const ProjectVersion& version, const QString& title,
                                   Refused refused = Refused::Changing);
    // The texts of those refusals: the project chosen, or a version listed,
    // is no longer there, followed by `outcome`.
    static QString chosenProjectGone(const QString& outcome);
    static QString listedVersionGone(const QString& name, const QString& outcome);

    // The firmware copy of both "Esporta..." entries: asks for a target
    // proposing `defaultFileName` as "Esporta firmware..." does (a name read
    // as Intel HEX is refused) and copies `source` there byte for byte, once
    // `stillChosen` (when given) says the source is still the one chosen.
    static void exportFirmware(QMainWindow* window, const QString& source, const QString& defaultFileName,
                               const std::function<bool()>& stillChosen = {});
};
