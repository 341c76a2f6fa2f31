#pragma once

#include "firmware/MapDefinition.h"
#include "projects/ProjectInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class Firmware;
class Hex2DView;
class HexViewer;
class QTreeWidgetItem;

// One open document of the main window: its project data, where it came from,
// its image (owned), its two views, its branch of the maps tree (owned) and
// its saved maps. Created by MainWindow::createDocumentFromFirmware, deleted
// by MainWindow::releaseDocument when the document's sub-window goes.
struct DocumentState
{
    ProjectInfo info;
    // The project data as the document last read them from its project's
    // "project.json" or wrote them there; none while it has no project (a
    // new import, a project removed through the menus). A save writes only
    // what the document changed since then, so that data another document
    // or editor saved meanwhile stay.
    std::optional<ProjectInfo> savedInfo;
    // Folder of the document's project; empty until the project is first
    // saved, and again once the project is removed through the menus. A save
    // writes into it only while it holds this document's project (the same
    // original); otherwise the save is that of a new import.
    QString projectPath;
    // The firmware file on disk; set by whoever opened the document.
    QString firmwarePath;
    QString versionName;
    // The folder of that version, where "Salva in" writes; empty while the
    // version has no folder of its own yet (a new import, a version whose
    // first save failed, a version or project removed through the menus).
    QString versionFolder;
    // What that folder held when the document last read or wrote it, for a
    // named version (ProjectStore::versionContent; empty for the original);
    // "Salva in" writes there without a question only while it still holds
    // that save.
    QByteArray versionContent;
    // The original bytes: the image as first loaded (or the project's original).
    QByteArray originalData;
    // Changes not saved yet.
    bool modified = false;
    // Its sub-window is closing: the record lives on until the sub-window
    // goes, but nothing more is added to it.
    bool closing = false;
    Firmware* firmware = nullptr;
    // The "Text" and "2D" pages; children of the document widget, not owned here.
    HexViewer* hexViewer = nullptr;
    Hex2DView* hex2DView = nullptr;
    // The document's top item in the maps tree (owned: deleting it removes the
    // whole branch) and its child "Mappe", parent of the map items.
    QTreeWidgetItem* treeRoot = nullptr;
    QTreeWidgetItem* mapsItem = nullptr;
    // The saved maps in list order; a map item's MapIndexRole is its index here.
    QList<MapDefinition> maps;
};
