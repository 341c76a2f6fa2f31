#pragma once

#include "firmware/MapDefinition.h"
#include "mainwindow/SubWindowCloseFilter.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

#include <functional>

class ApiClient;
class BoundedRequest;
class Firmware;
template <typename T>
class QFutureWatcher;
class QFutureWatcherBase;
class QProgressDialog;
struct DriverScanResult;
namespace A2LParser {
struct Result;
}
namespace OLSParser {
struct Result;
}
class HoverFilter;
class Hex2DView;
class HexViewer;
class MapWindow;
class QAction;
class QCloseEvent;
class QActionGroup;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class ZoomSpinBox;
struct DocumentState;
struct MapFilter;

// The editor's main window: the "Hex Viewer" toolbar, the Database panel (tool
// row, "FILTRO MAPPE", maps tree), the MDI area that holds the documents, the
// eight menus and the getters through which every command finds the active
// document. It starts the online version check when it is built and offers an
// update when the service knows a newer version.
//
// Widgets reached by tests and by the document code carry object names:
// "hexToolBar", "zoomXSpinBox", "zoomYSpinBox", "databasePanel",
// "databaseToolRow", "openFirmwareButton", "saveProjectButton", "olsButton",
// "a2lButton", "databaseToggleButton", "mapFilterButton", "mapsTree",
// "mapHoverLabel" (a top-level tool-tip window), "mdiArea", "mainSplitter",
// "projectDataButton", "openProjectButton"; the toolbar actions "hexAction",
// "decAction", "width8Action", "width16Action", "width32Action",
// "float32Action", "percentAction", "originalAction", "colorAction"; the
// "Byte Order" actions "littleEndianAction", "bigEndianAction",
// "autoByteOrderAction"; the online client "apiClient".
class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend class TestOnlineCommands; // sets the driver request preset as the open road does
    friend class TestMapSearch;      // shortens the driver requests' idle time-out, sees the running scans

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The widget of the MDI area's current sub-window; null without one. The
    // current sub-window stays current while another application has the focus,
    // so a drop from the file manager finds the document too.
    QWidget* activeDocumentWidget() const;
    // The first hex table / 2D view among the descendants of the current
    // sub-window's widget, or null.
    template <typename View = HexViewer>
    View* activeHexViewer() const
    {
        QWidget* widget = activeDocumentWidget();
        return widget ? widget->findChild<View*>() : nullptr;
    }
    template <typename View = Hex2DView>
    View* activeHex2DView() const
    {
        QWidget* widget = activeDocumentWidget();
        return widget ? widget->findChild<View*>() : nullptr;
    }
    // The record of the document in the current sub-window; for a map window,
    // the record of the document whose 2D view opened it; null otherwise.
    DocumentState* activeDocument() const;
    // The image named by the current sub-window widget's "firmwarePtr"; null
    // without one (no fallback for map windows).
    Firmware* activeFirmware() const;

    // Opens an image as a new document: record, "Text", "2D" and "3D" pages,
    // navigation bar, the document's branch of the maps tree with one item per
    // map, the views wired to each other and to the window, a sub-window with
    // a close guard. Takes ownership of `firmware` (never null). When it
    // returns, the new document's sub-window is the current one, so the
    // getters above reach the new record and views.
    void createDocumentFromFirmware(Firmware* firmware, const QList<MapDefinition>& maps);

    // Opens the original of the saved project in `projectFolder` (its
    // "Originale/firmware.bin" and map pack) as a new document that saves back
    // into that project. Says why in a warning and opens nothing when the
    // project is incomplete or damaged. True when the document was made.
    bool openExistingProject(const QString& projectFolder);
    // True while `projectFolder` still holds the project a list showed the
    // user with the digest `original` (ProjectStore::holdsListedProject);
    // else says so in a warning: another editor deleted it, or another
    // project took its folder, since it was listed.
    bool holdsChosenProject(const QString& projectFolder, const QString& original);

    // Leaving the maps tree's viewport hides the hover label and clears the
    // tree's selection and current item. Never consumes an event.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The update check: answers the online client's version check. When the
    // user accepts the offer, the updater receives the package's address, the
    // editor's process id to wait for and, when the service gave one, the
    // package's SHA-256 digest.
    void onVersionCheckFinished(bool ok, const QString& message, const QString& latestVersion, bool mandatory,
                                const QString& downloadUrl, const QString& notes,
                                const QString& packageSha256 = QString());

    // The start-up tells the window once the application's event loop runs
    // (at its first turn). A quit asked before, which could not be carried
    // out then (an update offer answered while the splash screen waited for
    // the window), is carried out now.
    void eventLoopStarted();

    // The Database panel's width to remember when it collapses: the splitter's
    // first size when there are two sizes and it is greater than 40, else `remembered`.
    static int rememberedWidthAfterCollapse(const QList<int>& sizes, int remembered);
    // The splitter's sizes when the panel opens again: the remembered width raised
    // to at least 180, then lowered to at most total - 100 (total = first two sizes).
    static QList<int> splitterSizesAfterReopen(const QList<int>& sizes, int remembered);

signals:
    // A document's sub-window closes (or goes without a close): whatever
    // still works for the document ends now. Emitted once per document.
    void documentClosing(DocumentState* record);

protected:
    // With a modified document open, asks whether to save everything, leave
    // without saving or stay (unsavedWorkSettled).
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // How the update hand-over starts the updater and ends the editor. The
    // quit closes the window through closeEvent and ends the event loop;
    // asked before the loop runs, it is kept until eventLoopStarted().
    virtual bool launchDetached(const QString& program, const QStringList& arguments);
    virtual void quitApplication();

private slots:
    void findValue();

private:
    void buildToolBar();
    void buildDatabasePanel();
    void buildMdiArea();
    void connectDisplayActions();
    void buildCentralSplitter();
    void buildMenus();
    void connectButtonBridges();

    void toggleDatabasePanel();
    void startUpdaterHandOver(const QString& downloadUrl, const QString& packageSha256);

    // Documents.
    // Releases a document: its connections, map windows, tree branch, image
    // and record. `dyingSubWindow` is its sub-window when that is being destroyed.
    void releaseDocument(QWidget* documentWidget, DocumentState* record, const QObject* dyingSubWindow = nullptr);
    void closeMapWindowsOf(DocumentState* record, const QObject* dyingSubWindow);
    void syncFirmwareData(Firmware* firmware, DocumentState* record, const QByteArray& data);
    bool saveBeforeDocumentClose(DocumentState* record);
    // With a modified document open, asks whether to save everything, leave
    // without saving or stay, and saves when asked; true when the editor may quit.
    bool unsavedWorkSettled();
    // Marks the document as closing and announces it (documentClosing), once.
    void markDocumentClosing(DocumentState* record);
    // Whether the document a job started for is still open and not closing:
    // a job's result goes to it only then.
    bool documentStillOpen(const QPointer<QWidget>& documentWidget, const DocumentState* record) const;
    // Writes the document into its project folder: the project data, the
    // original once, then the original or a named version (asking for its
    // name) with its map pack. False on any failure and on a cancelled prompt.
    bool saveProject(DocumentState* record);

    // Saved maps of one document.
    void addSavedMap(DocumentState* record, const MapDefinition& definition);
    void openSavedMap(DocumentState* record, Hex2DView* view, int mapOffset);
    void openSavedMapAtOnce(DocumentState* record, Hex2DView* view, int mapOffset);
    void openMapFromTree(DocumentState* record, Hex2DView* view, QTreeWidgetItem* item, int column);
    // The 2D view takes the byte order the hex table shows its words in, before
    // a map is opened from the tree or made from the table's selection.
    static void takeTableByteOrder(const HexViewer* viewer, Hex2DView* view);
    // "Crea mappa" on the Text page (the menu entry, K in the table): the
    // table's selection [start, end], read in the order the table shows.
    static void createMapFromTableSelection(const HexViewer* viewer, Hex2DView* view, int start, int end);
    // Every map window is bound, when it opens, to the listed map it shows,
    // by that map's tree item: a window of an item, to that item's map; any
    // other (a band, a hex cell, "Crea mappa", which has just listed its map),
    // to the first map at its address. Binding again replaces the item. The
    // window's definition as it opens is what its first change is told from.
    void bindMapWindow(const MapWindow* mapWindow, const QPersistentModelIndex& item);
    void bindMapWindowAtItsAddress(const DocumentState* record, const MapWindow* mapWindow);
    // The tree item of the map at `index` of the list; invalid for none.
    QPersistentModelIndex listedMapItem(const DocumentState* record, qsizetype index) const;
    // A map window's rename and changed definition go to the map the window
    // is bound to while it is listed, and to no map once it is gone (deleted
    // by any menu, replaced by an import). A change that names no window goes
    // to the first map at its address. Both go through applyMapChange.
    void renameSavedMap(DocumentState* record, int mapOffset, const QString& name,
                        const MapWindow* mapWindow = nullptr);
    void updateSavedMap(DocumentState* record, const MapDefinition& definition,
                        const MapWindow* mapWindow = nullptr);
    // Applies a change a map window announces (`change` makes the window's
    // definition as it is now out of the one it announced last) to the map
    // the change reaches: the map takes only the members the window changed
    // since it opened or last announced a change, each over what the map holds
    // now, so that a later change of another window of the same map stays
    // unless this window changed the same member. A change that names no
    // window gives every member it carries to the first map at its address.
    // The map's tree item follows its name when the change renamed it, and
    // keeps its label otherwise. The index of the changed map in the list;
    // -1 when the change reached none.
    qsizetype applyMapChange(DocumentState* record, int mapOffset, const MapWindow* mapWindow,
                             const std::function<void(MapDefinition&)>& change);
    // Removes the first map at the address (a band of the 2D page, a cell of
    // the hex table).
    void removeSavedMap(DocumentState* record, Hex2DView* view, HexViewer* viewer, int mapOffset);
    // Removes the map at `index` of the list, and `item` with it when given
    // (the maps-tree item the user chose); the bands at its address stay
    // while another listed map starts there.
    void removeListedMap(DocumentState* record, Hex2DView* view, HexViewer* viewer, qsizetype index,
                         QTreeWidgetItem* item);
    // The index in the list of the map a change names: see renameSavedMap.
    qsizetype changedMapIndex(const DocumentState* record, int mapOffset, const MapWindow* mapWindow) const;
    void showMapsTreeContextMenu(DocumentState* record, Hex2DView* view, HexViewer* viewer, const QPoint& pos);
    void showMapCharacteristics(DocumentState* record, int mapOffset);
    // Whether the document's map list holds a map at that Z address.
    static bool listsMapAt(const DocumentState* record, int mapOffset);
    void compareWithModFile(Firmware* firmware, DocumentState* record, const QString& fileName);

    // File and project commands.
    void saveCurrentProject();
    // The firmware open road: the file dialog, then the load, the import
    // wizard, and either the chosen saved project or a new document with the
    // wizard's project data (and, when asked for, the automatic map search).
    void openFirmwareFile();
    void openFirmwareThroughWizard(const QString& path);
    // The automatic map search on a newly imported document: the online ECU
    // identification, the vehicle and driver choices, the driver download into
    // the driver cache, then the driver scan in the background. Everything it
    // finds goes to this document only; when the document closes, the search
    // ends (a request waiting is abandoned, a scan is stopped and its result
    // dropped), and so it does when the main window closes.
    void runAutomaticMapSearch(DocumentState* document);
    // When the service has no driver for the image: says so, then opens the
    // driver request dialog with the document's firmware file.
    void offerManualDriverRequest(DocumentState* document);
    // Completion of a driver scan, on the GUI thread: closes the busy dialog,
    // releases it with the watcher and, while `record` is still the record of
    // `documentWidget` and its sub-window is not closing, lists the maps to
    // load under a new "Driver Maps" group
    // of that document, highlights them, marks the document modified and
    // shows the summary. A stopped scan, or one whose document closed, is dropped.
    void onDriverScanFinished(QFutureWatcher<DriverScanResult>* watcher, QProgressDialog* dialog,
                              const QPointer<QWidget>& documentWidget, DocumentState* record);
    // Abandons the driver requests waiting and stops the running driver scans.
    void stopDriverSearches();
    void showProjectDataDialog();
    void showOpenProjectDialog();
    void importA2L();
    void importOlsProject();
    void startOlsImport(const QString& path);
    // Completion of the background parses, on the GUI thread: they close the
    // busy dialog and release it with the watcher, then act on the result. The
    // A2L maps go to `record` only while it is still the record of `documentWidget`.
    void onA2LParseFinished(QFutureWatcher<A2LParser::Result>* watcher, QProgressDialog* dialog,
                            const QPointer<QWidget>& documentWidget, DocumentState* record);
    void onOlsParseFinished(QFutureWatcher<OLSParser::Result>* watcher, QProgressDialog* dialog);
    void exportFirmware();
    void importMapPack();
    void exportMapPack();

    // Toolbar display controls and their previews.
    void applyZoomX(int percent);
    void applyZoomY(int percent);
    void showHexValues();
    void showDecimalValues();
    void show8BitValues();
    void show16BitValues();
    void show32BitValues();
    void show32BitFloatValues();
    void setPercentMode(bool on);
    void setOriginalMode(bool on);
    void setColorMode(bool on);
    void previewPercent();
    void endPercentPreview();
    void previewOriginal();
    void endOriginalPreview();
    void syncToolbarWithDocument(QMdiSubWindow* subWindow);

    // "Modifica".
    void restoreOriginalValues();
    void incrementValues();
    void decrementValues();
    void modifyValuesAbsolute();
    void modifyValuesPercent();
    void undo();
    void redo();
    void copySelection();
    void pasteBytes();

    // "Visualizza", "Selezione", "Byte Order", "Cerca".
    void addColumn();
    void removeColumn();
    void zoomIn();
    void zoomOut();
    void shiftRowOriginLeft();
    void shiftRowOriginRight();
    void createMapFromSelection();
    void showCreateSelectionDialog();
    void setLittleEndianOrder();
    void setBigEndianOrder();
    void setAutoByteOrder();
    void openCalculator();
    void goToOffset();

    // Maps panel.
    void showMapFilterDialog();
    // Shows the map items of the document that pass the filter, hides the others.
    void applyMapFilter(DocumentState* record, const MapFilter& filter);
    void showMapHoverInfo(QTreeWidgetItem* item, int column);
    // Hides the hover label when the item of the map it shows has left the tree.
    void hideHoverOfUnlistedMap();

    // Online services.
    void showDriverRequestDialog();
    void openAccountDialog();
    void showAboutDialog();

    QLabel* hoverLabel = nullptr; // top-level tool-tip window, deleted by the destructor
    // The maps-tree item whose map the hover label shows; invalid once the
    // item is gone, as it goes when its map is no longer listed.
    QPersistentModelIndex hoveredMapItem;
    // What the main window keeps of each open map window (a window leaves
    // when it is destroyed): the maps-tree item of the map it is bound to, to
    // which its changes go, and its definition as it opened or as it last
    // announced a change, from which its next change is told.
    struct BoundMapWindow
    {
        QPersistentModelIndex item;
        MapDefinition announced;
    };
    QHash<const MapWindow*, BoundMapWindow> boundMapWindows;
    ZoomSpinBox* zoomXSpinBox = nullptr;
    ZoomSpinBox* zoomYSpinBox = nullptr;
    QHash<QWidget*, DocumentState*> documents; // records not owned by the hash
    QTreeWidget* mapsTree = nullptr;
    QMdiArea* mdiArea = nullptr;
    QToolBar* hexToolBar = nullptr;
    QAction* hexAction = nullptr;
    QAction* decAction = nullptr;
    QAction* width8Action = nullptr;
    QAction* width16Action = nullptr;
    QAction* width32Action = nullptr;
    QAction* driverRequestAction = nullptr;
    QString pendingDriverRequestFile;
    QString pendingDriverRequestBrand;
    QString pendingDriverRequestEcuFamily;
    // The automatic map search: its requests waiting for a reply (sent by
    // the online client with its limits) and the watchers of its running scans.
    QList<QPointer<BoundedRequest>> driverSearchRequests;
    QList<QPointer<QFutureWatcherBase>> driverScans;

    int rememberedPanelWidth = 250;
    // The editor quits for an update and has settled its unsaved work: the
    // close that quit brings asks nothing more (no other close is spared the
    // question).
    bool quitDecided = false;
    // The application's event loop runs (eventLoopStarted); a quit asked
    // before it did waits for it.
    bool eventLoopRunning = false;
    bool quitPending = false;

    ApiClient* apiClient = nullptr;
    QAction* float32Action = nullptr;
    QAction* percentAction = nullptr;
    QAction* originalAction = nullptr;
    QAction* colorAction = nullptr;
    QAction* littleEndianAction = nullptr;
    QAction* bigEndianAction = nullptr;
    QAction* autoByteOrderAction = nullptr;
    QToolButton* projectDataButton = nullptr;
    QToolButton* openProjectButton = nullptr;
    QList<HoverFilter*> hoverFilters; // children; removed first when the window goes

    // Menu entries that tool buttons activate.
    QAction* saveAction = nullptr;
    QAction* openFirmwareAction = nullptr;
    QAction* exportFirmwareAction = nullptr;
    QAction* importA2LAction = nullptr;
    QAction* importOlsAction = nullptr;

    // The Database panel and the parts that collapse with it.
    QWidget* databasePanel = nullptr;
    QWidget* databaseToolRow = nullptr;
    QToolButton* openFirmwareButton = nullptr;
    QToolButton* saveProjectButton = nullptr;
    QToolButton* olsButton = nullptr;
    QToolButton* a2lButton = nullptr;
    QToolButton* databaseToggleButton = nullptr;
    QToolButton* mapFilterButton = nullptr;
    QSplitter* mainSplitter = nullptr;

    // What each open document's release must undo besides the record: the
    // connections whose handlers reach the record, and the close guard that
    // asks about it.
    struct DocumentLinks
    {
        QList<QMetaObject::Connection> connections;
        QPointer<SubWindowCloseFilter> closeFilter;
    };
    QHash<DocumentState*, DocumentLinks> documentLinks;
};
