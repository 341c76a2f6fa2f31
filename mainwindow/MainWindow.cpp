/*
 * Builds the editor's main window and turns its toolbar, menu and button commands into calls on
 * the active document. The toolbar holds the zoom and display modes, the side panel holds the maps
 * tree and its tool row, and documents live as sub-windows of an MDI area. The constructor builds
 * these parts in a fixed order. Later steps connect to widgets and actions made by earlier ones,
 * so that order has to hold. The active document is found from the MDI area's current sub-window,
 * either through the documents table or through pointer properties stored on the widget. A version
 * check can end in a hand-over to the updater and a quit, and quitPending holds back that quit
 * until eventLoopStarted runs.
 */
#include "mainwindow/MainWindow.h"

#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/HoverFilter.h"
#include "mainwindow/ZoomSpinBox.h"
#include "network/PackageDigest.h"
#include "network/SecureTransport.h"
#include "network/ServiceText.h"
#include "online/ApiClient.h"
#include "prompts/Prompts.h"
#include "views/Hex2DView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace {

// This is the updater's file name, looked for beside the editor executable. startUpdaterHandOver
// joins it to the application folder and also shows it when the launch fails.
QString updaterExecutableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("TorvaneUpdater.exe");
#else
    return QStringLiteral("TorvaneUpdater");
#endif
}

// The "COLOR" icon: four full-width horizontal stripes on a transparent 30 x 18 pixmap.
QIcon colorStripesIcon()
{
    // The stripes start at 0, 4, 9 and 14 with heights 4, 5, 5 and 4, so together they cover the
    // full 18-pixel height with no gap.
    QPixmap pixmap(30, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, 30, 4, QColor(220, 45, 45));
    painter.fillRect(0, 4, 30, 5, QColor(245, 135, 35));
    painter.fillRect(0, 9, 30, 5, QColor(240, 205, 40));
    painter.fillRect(0, 14, 30, 4, QColor(55, 175, 80));
    // Painting is ended before the pixmap is handed to QIcon, so no painter is still active on the
    // pixmap when it is copied.
    painter.end();
    return QIcon(pixmap);
}

// With a group, the group's exclusivity decides whether checking this action unchecks its
// siblings. Without a group, the action toggles on its own, as %, ORG and COLOR do.
QAction* addCheckableAction(QToolBar* toolBar, const QString& text, const QString& objectName,
                            QActionGroup* group = nullptr)
{
    QAction* action = toolBar->addAction(text);
    action->setObjectName(objectName);
    action->setCheckable(true);
    if (group)
        group->addAction(action);
    return action;
}

// Every tool-row button gets the same fixed 26-pixel height as the map filter button. Only the
// width differs: 28 for the icon buttons, 36 for the text buttons and 24 for the arrow toggle.
QToolButton* toolRowButton(QWidget* parent, const QString& objectName, const QString& toolTip, int width)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setFixedSize(width, 26);
    button->setAutoRaise(true);
    return button;
}

// The first dropped or dragged local file; empty when the data carry no URLs
// or the first URL is not a local file.
QString firstLocalFile(const QMimeData* mimeData)
{
    if (!mimeData || !mimeData->hasUrls())
        return QString();
    const QList<QUrl> urls = mimeData->urls();
    if (urls.isEmpty())
        return QString();
    return urls.first().toLocalFile();
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    resize(1400, 900);
    // Without this, dragEnterEvent and dropEvent below are never called for this window.
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Torvane"));

    // The online client asks for the latest version at once; the answer arrives
    // once the event loop runs. Without a configured service root it fails at
    // once and only writes a diagnostic line.
    apiClient = new ApiClient(this);
    apiClient->setObjectName(QStringLiteral("apiClient"));
    // TolerantMode lets a configured root with minor irregularities still parse into a usable URL.
    apiClient->setBaseUrl(QUrl(ApiClient::configuredServiceRoot(), QUrl::TolerantMode));
    // The connection is made before checkVersion, because a missing service root makes the check
    // fail at once, and that failure has to reach onVersionCheckFinished to be logged.
    connect(apiClient, &ApiClient::versionCheckFinished, this, &MainWindow::onVersionCheckFinished);
    apiClient->checkVersion();

    // The order matters. connectDisplayActions needs the toolbar's actions. buildCentralSplitter
    // needs both the panel and the MDI area. buildMenus clicks the toolbar's project buttons.
    // connectButtonBridges needs the menu actions as well as the panel buttons.
    buildToolBar();
    buildDatabasePanel();
    buildMdiArea();
    connectDisplayActions();
    buildCentralSplitter();
    buildMenus();
    connectButtonBridges();
}

MainWindow::~MainWindow()
{
    // A driver scan still running is told to stop: it reaches nothing of the
    // window, and the thread pool need not wait for the rest of it.
    stopDriverSearches();

    // Every open document is released first, exactly once, while the document
    // table and the maps tree still exist; its sub-window, destroyed later with
    // the other children, finds nothing left to release.
    const QHash<QWidget*, DocumentState*> open = documents;
    // The loop runs over a copy, so it stays valid whatever releaseDocument does to the documents
    // table.
    for (auto it = open.cbegin(); it != open.cend(); ++it)
        releaseDocument(it.key(), it.value());

    // The child widgets are torn down after this body, and closing them still
    // emits signals (the MDI area announces a new active sub-window) and sends
    // events: none of that may reach back into the window any more.
    const QList<QObject*> descendants = findChildren<QObject*>();
    for (QObject* object : descendants)
        object->disconnect(this);
    // Removing the viewport filter keeps a Leave sent during teardown from reaching eventFilter,
    // which touches mapsTree and hoverLabel.
    if (mapsTree)
        mapsTree->viewport()->removeEventFilter(this);
    // The hover filters' callbacks capture this window. Deleting the filters now takes them off
    // the toolbar buttons before those buttons are torn down, so no Enter or Leave can start a
    // preview on a half-destroyed window.
    qDeleteAll(hoverFilters);
    hoverFilters.clear();

    // The hover label is a top-level window without a parent: it goes with the main window.
    delete hoverLabel;
    hoverLabel = nullptr;
}

void MainWindow::buildToolBar()
{
    hexToolBar = new QToolBar(QStringLiteral("Hex Viewer"), this);
    hexToolBar->setObjectName(QStringLiteral("hexToolBar"));
    addToolBar(Qt::TopToolBarArea, hexToolBar);

    hexToolBar->addWidget(new QLabel(QStringLiteral("X:"), hexToolBar));
    zoomXSpinBox = new ZoomSpinBox(hexToolBar);
    zoomXSpinBox->setObjectName(QStringLiteral("zoomXSpinBox"));
    zoomXSpinBox->setSuffix(QStringLiteral("%"));
    // X zoom runs from 25% to 6400% and Y zoom from 50% to 25600%. Both start at 100%.
    zoomXSpinBox->setRange(25, 6400);
    zoomXSpinBox->setValue(100);
    hexToolBar->addWidget(zoomXSpinBox);

    hexToolBar->addWidget(new QLabel(QStringLiteral("Y:"), hexToolBar));
    zoomYSpinBox = new ZoomSpinBox(hexToolBar);
    zoomYSpinBox->setObjectName(QStringLiteral("zoomYSpinBox"));
    zoomYSpinBox->setSuffix(QStringLiteral("%"));
    zoomYSpinBox->setRange(50, 25600);
    zoomYSpinBox->setValue(100);
    hexToolBar->addWidget(zoomYSpinBox);

    hexToolBar->addSeparator();
    // HEX and DEC exclude each other, and HEX is the starting choice.
    auto* baseGroup = new QActionGroup(this);
    baseGroup->setExclusive(true);
    hexAction = addCheckableAction(hexToolBar, QStringLiteral("HEX"), QStringLiteral("hexAction"), baseGroup);
    decAction = addCheckableAction(hexToolBar, QStringLiteral("DEC"), QStringLiteral("decAction"), baseGroup);
    hexAction->setChecked(true);

    hexToolBar->addSeparator();
    auto* widthGroup = new QActionGroup(this);
    // The four widths form one exclusive choice, so checking 32 Bit Float unchecks 8 Bit, which is
    // the starting choice.
    widthGroup->setExclusive(true);
    width8Action = addCheckableAction(hexToolBar, QStringLiteral("8 Bit"), QStringLiteral("width8Action"), widthGroup);
    width16Action =
        addCheckableAction(hexToolBar, QStringLiteral("16 Bit"), QStringLiteral("width16Action"), widthGroup);
    width32Action =
        addCheckableAction(hexToolBar, QStringLiteral("32 Bit"), QStringLiteral("width32Action"), widthGroup);
    float32Action =
        addCheckableAction(hexToolBar, QStringLiteral("32 Bit Float"), QStringLiteral("float32Action"), widthGroup);
    width8Action->setChecked(true);

    hexToolBar->addSeparator();
    // These three actions have no group. Each toggles on its own and reports through toggled, not
    // triggered.
    percentAction = addCheckableAction(hexToolBar, QStringLiteral("%"), QStringLiteral("percentAction"));
    originalAction = addCheckableAction(hexToolBar, QStringLiteral("ORG"), QStringLiteral("originalAction"));
    colorAction = addCheckableAction(hexToolBar, QStringLiteral("COLOR"), QStringLiteral("colorAction"));
    colorAction->setIcon(colorStripesIcon());
    colorAction->setToolTip(QStringLiteral("Modalità colori"));

    // The two project buttons get no handler here. connectButtonBridges connects their clicks, and
    // the File menu entries click them.
    projectDataButton = new QToolButton(hexToolBar);
    projectDataButton->setObjectName(QStringLiteral("projectDataButton"));
    projectDataButton->setText(QStringLiteral("PROGETTO"));
    projectDataButton->setToolTip(QStringLiteral("Dati progetto"));
    projectDataButton->setCursor(Qt::PointingHandCursor);
    projectDataButton->setStyleSheet(QStringLiteral(
        "QToolButton { background-color: #269653; color: white; border: 1px solid #1f7d45; border-radius: 4px; "
        "padding: 4px 10px; margin-left: 6px; font-weight: 600;}"
        "QToolButton:hover { background-color: #31ad64;}"
        "QToolButton:pressed { background-color: #1f7d45;}"));
    hexToolBar->addWidget(projectDataButton);

    openProjectButton = new QToolButton(hexToolBar);
    openProjectButton->setObjectName(QStringLiteral("openProjectButton"));
    openProjectButton->setText(QStringLiteral("APRI PROGETTO"));
    openProjectButton->setToolTip(QStringLiteral("Apri un progetto salvato"));
    openProjectButton->setCursor(Qt::PointingHandCursor);
    openProjectButton->setStyleSheet(QStringLiteral(
        "QToolButton { background-color: #ffffff; color: #269653; border: 1px solid #269653; border-radius: 4px; "
        "padding: 4px 10px; margin-left: 4px; font-weight: 600;}"
        "QToolButton:hover { background-color: #eaf7ef;}"
        "QToolButton:pressed { background-color: #d8f0e1;}"));
    hexToolBar->addWidget(openProjectButton);

    // These connections come last, after the starting values are set, so building the toolbar
    // applies no zoom to any document.
    connect(zoomXSpinBox, &QSpinBox::valueChanged, this, &MainWindow::applyZoomX);
    connect(zoomYSpinBox, &QSpinBox::valueChanged, this, &MainWindow::applyZoomY);
}

void MainWindow::buildDatabasePanel()
{
    databasePanel = new QWidget(this);
    databasePanel->setObjectName(QStringLiteral("databasePanel"));
    auto* panelLayout = new QVBoxLayout(databasePanel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->setSpacing(2);

    databaseToolRow = new QWidget(databasePanel);
    databaseToolRow->setObjectName(QStringLiteral("databaseToolRow"));
    auto* rowLayout = new QHBoxLayout(databaseToolRow);
    rowLayout->setContentsMargins(2, 0, 2, 0);
    rowLayout->setSpacing(2);

    openFirmwareButton =
        toolRowButton(databaseToolRow, QStringLiteral("openFirmwareButton"), QStringLiteral("Apri firmware"), 28);
    openFirmwareButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    saveProjectButton =
        toolRowButton(databaseToolRow, QStringLiteral("saveProjectButton"), QStringLiteral("Salva progetto"), 28);
    saveProjectButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    const QString boldButton = QStringLiteral("QToolButton { font-weight: bold; padding: 3px 5px;}");
    olsButton = toolRowButton(databaseToolRow, QStringLiteral("olsButton"), QStringLiteral("Apri progetto OLS"), 36);
    olsButton->setText(QStringLiteral("OLS"));
    olsButton->setStyleSheet(boldButton);
    a2lButton = toolRowButton(databaseToolRow, QStringLiteral("a2lButton"), QStringLiteral("Importa A2L / DAMOS"), 36);
    a2lButton->setText(QStringLiteral("A2L"));
    a2lButton->setStyleSheet(boldButton);
    // The toggle starts with a left arrow and the "Chiudi Database" tooltip because the panel
    // starts open. toggleDatabasePanel flips both each time.
    databaseToggleButton =
        toolRowButton(databaseToolRow, QStringLiteral("databaseToggleButton"), QStringLiteral("Chiudi Database"), 24);
    databaseToggleButton->setArrowType(Qt::LeftArrow);

    rowLayout->addWidget(openFirmwareButton);
    rowLayout->addWidget(saveProjectButton);
    rowLayout->addWidget(olsButton);
    rowLayout->addWidget(a2lButton);
    // The stretch keeps the toggle button at the row's right edge, apart from the four command
    // buttons.
    rowLayout->addStretch();
    rowLayout->addWidget(databaseToggleButton);
    panelLayout->addWidget(databaseToolRow);

    mapFilterButton = new QToolButton(databasePanel);
    mapFilterButton->setObjectName(QStringLiteral("mapFilterButton"));
    mapFilterButton->setText(QStringLiteral("FILTRO MAPPE"));
    mapFilterButton->setToolTip(QStringLiteral("Filtra mappe A2L / DAMOS"));
    mapFilterButton->setFixedHeight(26);
    mapFilterButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mapFilterButton->setStyleSheet(QStringLiteral(
        "QToolButton { background-color: #e5e7eb; color: #30343b; border: 1px solid #c8ccd2; border-radius: 2px; "
        "font-weight: bold; padding: 3px 6px; text-align: left;}"
        "QToolButton:hover { background-color: #d8dce2;}"
        "QToolButton:pressed { background-color: #cdd2d9;}"));
    connect(mapFilterButton, &QToolButton::clicked, this, &MainWindow::showMapFilterDialog);
    panelLayout->addWidget(mapFilterButton);

    mapsTree = new QTreeWidget(databasePanel);
    mapsTree->setObjectName(QStringLiteral("mapsTree"));
    mapsTree->setHeaderLabels({QStringLiteral("Database")});
    // Mouse tracking on both the tree and its viewport lets itemEntered fire while no mouse button
    // is held, and that signal drives showMapHoverInfo.
    mapsTree->setMouseTracking(true);
    mapsTree->viewport()->setMouseTracking(true);
    // The viewport's Leave events go to this window's eventFilter, which hides the hover label and
    // clears the tree's highlight.
    mapsTree->viewport()->installEventFilter(this);
    connect(mapsTree, &QTreeWidget::itemEntered, this, &MainWindow::showMapHoverInfo);
    // A map leaves the list with its item, however it goes (removed through
    // a menu that took the pointer, replaced by an import, its document closed).
    connect(mapsTree->model(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::hideHoverOfUnlistedMap);
    connect(mapsTree->model(), &QAbstractItemModel::modelReset, this, &MainWindow::hideHoverOfUnlistedMap);
    panelLayout->addWidget(mapsTree);

    // Qt::ToolTip makes the label a frameless window floating above the others. It starts hidden.
    hoverLabel = new QLabel(nullptr, Qt::ToolTip);
    hoverLabel->setObjectName(QStringLiteral("mapHoverLabel"));
    // Rich text lets the hover text carry markup.
    hoverLabel->setTextFormat(Qt::RichText);
    hoverLabel->setMargin(7);
    hoverLabel->setStyleSheet(QStringLiteral(
        "QLabel { background-color: #ffffdc; color: #202020; border: 1px solid #808080; padding: 3px;}"));
    hoverLabel->hide();
}

void MainWindow::buildMdiArea()
{
    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    // In history order, closing the current sub-window activates the one used before it. Every
    // activation change runs syncToolbarWithDocument, including the null sub-window emitted when
    // the last one closes.
    mdiArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    connect(mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::syncToolbarWithDocument);
}

void MainWindow::connectDisplayActions()
{
    // The grouped actions use triggered, which fires on a user click or trigger() but not on
    // setChecked. The three ungrouped modes below use toggled, which also fires when their checked
    // state is set from code.
    connect(hexAction, &QAction::triggered, this, &MainWindow::showHexValues);
    connect(decAction, &QAction::triggered, this, &MainWindow::showDecimalValues);
    connect(width8Action, &QAction::triggered, this, &MainWindow::show8BitValues);
    connect(width16Action, &QAction::triggered, this, &MainWindow::show16BitValues);
    connect(width32Action, &QAction::triggered, this, &MainWindow::show32BitValues);
    connect(float32Action, &QAction::triggered, this, &MainWindow::show32BitFloatValues);
    connect(percentAction, &QAction::toggled, this, &MainWindow::setPercentMode);
    connect(originalAction, &QAction::toggled, this, &MainWindow::setOriginalMode);
    connect(colorAction, &QAction::toggled, this, &MainWindow::setColorMode);

    // widgetForAction gives the tool button the toolbar made for the action. Hovering that button
    // previews the mode and leaving it ends the preview, without checking the action.
    if (QWidget* percentButton = hexToolBar->widgetForAction(percentAction)) {
        auto* filter = new HoverFilter(
            this, [this] { previewPercent(); }, [this] { endPercentPreview(); });
        percentButton->installEventFilter(filter);
        // The filters are kept in this list so the destructor can delete them before the buttons
        // go.
        hoverFilters.append(filter);
    }
    if (QWidget* originalButton = hexToolBar->widgetForAction(originalAction)) {
        auto* filter = new HoverFilter(
            this, [this] { previewOriginal(); }, [this] { endOriginalPreview(); });
        originalButton->installEventFilter(filter);
        hoverFilters.append(filter);
    }
}

void MainWindow::buildCentralSplitter()
{
    mainSplitter = new QSplitter(Qt::Horizontal, this);
    mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
    mainSplitter->addWidget(databasePanel);
    mainSplitter->addWidget(mdiArea);
    // With stretch factors of 1 to 5, extra width goes one sixth to the panel and five sixths to
    // the MDI area.
    mainSplitter->setStretchFactor(0, 1);
    mainSplitter->setStretchFactor(1, 5);
    setCentralWidget(mainSplitter);
    // This is connected here because toggleDatabasePanel works on mainSplitter, which exists only
    // from this point.
    connect(databaseToggleButton, &QToolButton::clicked, this, &MainWindow::toggleDatabasePanel);
}

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();

    QMenu* fileMenu = bar->addMenu(QStringLiteral("&File"));
    saveAction = fileMenu->addAction(QStringLiteral("Salva"));
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, &MainWindow::saveCurrentProject);
    openFirmwareAction = fileMenu->addAction(QStringLiteral("Apri Firmware..."));
    connect(openFirmwareAction, &QAction::triggered, this, &MainWindow::openFirmwareFile);
    fileMenu->addSeparator();
    QAction* projectDataAction = fileMenu->addAction(QStringLiteral("Dati progetto..."));
    // These File entries click the toolbar buttons instead of calling the dialogs directly, so the
    // menu and the buttons share one path through connectButtonBridges.
    connect(projectDataAction, &QAction::triggered, projectDataButton, &QToolButton::click);
    QAction* openProjectAction = fileMenu->addAction(QStringLiteral("Apri progetto..."));
    connect(openProjectAction, &QAction::triggered, openProjectButton, &QToolButton::click);
    fileMenu->addSeparator();
    importA2LAction = fileMenu->addAction(QStringLiteral("Importa A2L / DAMOS..."));
    connect(importA2LAction, &QAction::triggered, this, &MainWindow::importA2L);
    importOlsAction = fileMenu->addAction(QStringLiteral("Importa progetto OLS..."));
    connect(importOlsAction, &QAction::triggered, this, &MainWindow::importOlsProject);
    QMenu* exchangeMenu = fileMenu->addMenu(QStringLiteral("Importa / Esporta"));
    exportFirmwareAction = exchangeMenu->addAction(QStringLiteral("Esporta firmware..."));
    connect(exportFirmwareAction, &QAction::triggered, this, &MainWindow::exportFirmware);
    exchangeMenu->addSeparator();
    connect(exchangeMenu->addAction(QStringLiteral("Importa pacchetto mappe...")), &QAction::triggered, this,
            &MainWindow::importMapPack);
    connect(exchangeMenu->addAction(QStringLiteral("Esporta pacchetto mappe...")), &QAction::triggered, this,
            &MainWindow::exportMapPack);
    fileMenu->addSeparator();
    // close goes through the window's normal close handling, just like closing the window frame.
    connect(fileMenu->addAction(QStringLiteral("Esci")), &QAction::triggered, this, &QWidget::close);

    QMenu* editMenu = bar->addMenu(QStringLiteral("Modifica"));
    connect(editMenu->addAction(QStringLiteral("Valore originale")), &QAction::triggered, this,
            &MainWindow::restoreOriginalValues);
    editMenu->addSeparator();
    connect(editMenu->addAction(QStringLiteral("+1")), &QAction::triggered, this, &MainWindow::incrementValues);
    connect(editMenu->addAction(QStringLiteral("-1")), &QAction::triggered, this, &MainWindow::decrementValues);
    editMenu->addSeparator();
    connect(editMenu->addAction(QStringLiteral("Modifica in assoluto...")), &QAction::triggered, this,
            &MainWindow::modifyValuesAbsolute);
    connect(editMenu->addAction(QStringLiteral("Modifica in percentuale...")), &QAction::triggered, this,
            &MainWindow::modifyValuesPercent);
    editMenu->addSeparator();
    QAction* undoAction = editMenu->addAction(QStringLiteral("Undo"));
    undoAction->setShortcut(QKeySequence::Undo);
    connect(undoAction, &QAction::triggered, this, &MainWindow::undo);
    QAction* redoAction = editMenu->addAction(QStringLiteral("Redo"));
    redoAction->setShortcut(QKeySequence::Redo);
    connect(redoAction, &QAction::triggered, this, &MainWindow::redo);
    editMenu->addSeparator();
    QAction* copyAction = editMenu->addAction(QStringLiteral("Copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, &MainWindow::copySelection);
    QAction* pasteAction = editMenu->addAction(QStringLiteral("Paste"));
    pasteAction->setShortcut(QKeySequence::Paste);
    connect(pasteAction, &QAction::triggered, this, &MainWindow::pasteBytes);

    // The text after the tab is a hint only: M, W, Ctrl+arrows and K are keys of
    // each document and of its views.
    QMenu* viewMenu = bar->addMenu(QStringLiteral("Visualizza"));
    connect(viewMenu->addAction(QStringLiteral("Più colonne\tM")), &QAction::triggered, this,
            &MainWindow::addColumn);
    connect(viewMenu->addAction(QStringLiteral("Meno colonne\tW")), &QAction::triggered, this,
            &MainWindow::removeColumn);
    viewMenu->addSeparator();
    connect(viewMenu->addAction(QStringLiteral("Zoom avanti")), &QAction::triggered, this, &MainWindow::zoomIn);
    connect(viewMenu->addAction(QStringLiteral("Zoom indietro")), &QAction::triggered, this, &MainWindow::zoomOut);
    viewMenu->addSeparator();
    connect(viewMenu->addAction(QStringLiteral("Marcatura a sinistra\tCtrl+\u2190")), &QAction::triggered, this,
            &MainWindow::shiftRowOriginLeft);
    connect(viewMenu->addAction(QStringLiteral("Marcatura a destra\tCtrl+\u2192")), &QAction::triggered, this,
            &MainWindow::shiftRowOriginRight);
    viewMenu->addSeparator();
    connect(viewMenu->addAction(QStringLiteral("CREA MAPPA\tK")), &QAction::triggered, this,
            &MainWindow::createMapFromSelection);
    viewMenu->addSeparator();

    QMenu* selectionMenu = bar->addMenu(QStringLiteral("Selezione"));
    connect(selectionMenu->addAction(QStringLiteral("Crea selezione...")), &QAction::triggered, this,
            &MainWindow::showCreateSelectionDialog);

    QMenu* byteOrderMenu = bar->addMenu(QStringLiteral("Byte Order"));
    auto* byteOrderGroup = new QActionGroup(this);
    byteOrderGroup->setExclusive(true);
    // Exactly one byte order is checked at a time, and Auto is the starting choice. As with the
    // other grouped actions, each reports through triggered.
    littleEndianAction = byteOrderMenu->addAction(QStringLiteral("Little Endian"));
    littleEndianAction->setObjectName(QStringLiteral("littleEndianAction"));
    bigEndianAction = byteOrderMenu->addAction(QStringLiteral("Big Endian"));
    bigEndianAction->setObjectName(QStringLiteral("bigEndianAction"));
    autoByteOrderAction = byteOrderMenu->addAction(QStringLiteral("Auto"));
    autoByteOrderAction->setObjectName(QStringLiteral("autoByteOrderAction"));
    for (QAction* action : {littleEndianAction, bigEndianAction, autoByteOrderAction}) {
        action->setCheckable(true);
        byteOrderGroup->addAction(action);
    }
    autoByteOrderAction->setChecked(true);
    connect(littleEndianAction, &QAction::triggered, this, &MainWindow::setLittleEndianOrder);
    connect(bigEndianAction, &QAction::triggered, this, &MainWindow::setBigEndianOrder);
    connect(autoByteOrderAction, &QAction::triggered, this, &MainWindow::setAutoByteOrder);

    QMenu* searchMenu = bar->addMenu(QStringLiteral("Cerca"));
    QAction* findAction = searchMenu->addAction(QStringLiteral("Trova..."));
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, &MainWindow::findValue);
    QAction* calculatorAction = searchMenu->addAction(QStringLiteral("Calcolatrice..."));
    // Ctrl+K opens the calculator. It is a different key from the plain K shown beside CREA MAPPA,
    // which is only a hint.
    calculatorAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(calculatorAction, &QAction::triggered, this, &MainWindow::openCalculator);
    searchMenu->addSeparator();
    QAction* goToAction = searchMenu->addAction(QStringLiteral("Vai a offset..."));
    goToAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    connect(goToAction, &QAction::triggered, this, &MainWindow::goToOffset);

    QMenu* toolsMenu = bar->addMenu(QStringLiteral("Varie"));
    QMenu* customerMenu = toolsMenu->addMenu(QStringLiteral("Strumenti cliente"));
    // The window is the action's parent, so the submenu only lists it, and the member keeps it
    // reachable after the menu is built.
    driverRequestAction = new QAction(QStringLiteral("Richiesta Driver..."), this);
    customerMenu->addAction(driverRequestAction);
    connect(driverRequestAction, &QAction::triggered, this, &MainWindow::showDriverRequestDialog);
    connect(toolsMenu->addAction(QStringLiteral("Accesso e aggiornamenti...")), &QAction::triggered, this,
            &MainWindow::openAccountDialog);

    QMenu* infoMenu = bar->addMenu(QStringLiteral("Info"));
    connect(infoMenu->addAction(QStringLiteral("Info su Torvane...")), &QAction::triggered, this,
            &MainWindow::showAboutDialog);
}

void MainWindow::connectButtonBridges()
{
    connect(projectDataButton, &QToolButton::clicked, this, &MainWindow::showProjectDataDialog);
    connect(openProjectButton, &QToolButton::clicked, this, &MainWindow::showOpenProjectDialog);

    // Each tool-row button runs its menu entry, so both always do the same.
    connect(openFirmwareButton, &QToolButton::clicked, openFirmwareAction, &QAction::trigger);
    connect(saveProjectButton, &QToolButton::clicked, saveAction, &QAction::trigger);
    connect(olsButton, &QToolButton::clicked, importOlsAction, &QAction::trigger);
    connect(a2lButton, &QToolButton::clicked, importA2LAction, &QAction::trigger);

    // The menu's parent is the button. In MenuButtonPopup mode the button's main part still emits
    // clicked, which triggers openFirmwareAction, while its arrow opens this menu, which also
    // offers the export.
    auto* openMenu = new QMenu(openFirmwareButton);
    openMenu->addAction(openFirmwareAction);
    openMenu->addSeparator();
    openMenu->addAction(exportFirmwareAction);
    openFirmwareButton->setMenu(openMenu);
    openFirmwareButton->setPopupMode(QToolButton::MenuButtonPopup);
}

QWidget* MainWindow::activeDocumentWidget() const
{
    // This returns null before buildMdiArea has run and when no sub-window is current. Otherwise
    // it returns the sub-window's content widget, which is the key activeDocument looks up in
    // documents.
    if (!mdiArea)
        return nullptr;
    QMdiSubWindow* subWindow = mdiArea->currentSubWindow();
    return subWindow ? subWindow->widget() : nullptr;
}

DocumentState* MainWindow::activeDocument() const
{
    QWidget* widget = activeDocumentWidget();
    if (!widget)
        return nullptr;
    // documents.value gives null for a widget that is not a key, so anything other than a document
    // window goes on to the map-window search.
    if (DocumentState* record = documents.value(widget))
        return record;

    // A map window: the document whose 2D view opened it. The stored address
    // is only compared, never followed: the view may be gone (a released
    // document's map windows are closed with it).
    const quintptr source = quintptr(widget->property("sourceHex2DViewPtr").toULongLong());
    if (source == 0)
        return nullptr;
    // The first document whose hex2DView address equals the stored one is returned. Null entries
    // are skipped.
    for (DocumentState* record : documents) {
        if (record && quintptr(record->hex2DView) == source)
            return record;
    }
    return nullptr;
}

Firmware* MainWindow::activeFirmware() const
{
    QWidget* widget = activeDocumentWidget();
    if (!widget)
        return nullptr;
    // Unlike activeDocument, there is no fallback through a source view: the active widget must
    // carry firmwarePtr itself. A widget without it gives 0, which converts to a null pointer.
    return reinterpret_cast<Firmware*>(quintptr(widget->property("firmwarePtr").toULongLong()));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only Leave on the tree's viewport is handled. Clearing both the selection and the current
    // item leaves nothing highlighted once the pointer is off the tree.
    if (mapsTree && watched == mapsTree->viewport() && event->type() == QEvent::Leave) {
        if (hoverLabel)
            hoverLabel->hide();
        mapsTree->clearSelection();
        mapsTree->setCurrentItem(nullptr);
    }
    // The event is never consumed, so the viewport still gets its Leave.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QString path = firstLocalFile(event->mimeData());
    // Returning without accepting leaves the drag refused, so no dropEvent follows for it.
    if (path.isEmpty())
        return;
    // A2L / DAMOS descriptions belong to an open firmware: they are imported
    // with their own command, never dropped.
    if (QFileInfo(path).suffix().toLower() == QLatin1String("a2l"))
        return;
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString path = firstLocalFile(event->mimeData());
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // An .ols file starts the OLS import instead of opening as a firmware.
    if (suffix == QLatin1String("ols")) {
        startOlsImport(path);
        event->acceptProposedAction();
        return;
    }
    if (suffix == QLatin1String("a2l")) {
        // The drop is left unaccepted, so it counts as ignored, and the message points to the
        // dedicated A2L command.
        Prompts::information(this, QStringLiteral("Importa A2L / DAMOS"),
                             QStringLiteral("Per importare un file A2L / DAMOS usa il comando A2L dedicato dopo "
                                            "aver aperto il firmware associato."));
        return;
    }
    // Any other suffix, or none at all, is treated as a firmware image and goes through the
    // wizard.
    openFirmwareThroughWizard(path);
    event->acceptProposedAction();
}

// The panel's current width becomes the width to restore only when it is over 40 pixels. A
// narrower panel, or a splitter with fewer than two parts, keeps the old value. For example, sizes
// {300, 1100} with remembered 250 give 300, while {28, 1372} keep 250.
int MainWindow::rememberedWidthAfterCollapse(const QList<int>& sizes, int remembered)
{
    if (sizes.size() >= 2 && sizes.at(0) > 40)
        return sizes.at(0);
    return remembered;
}

// The panel width is clamped to at least 180 pixels while leaving at least 100 to the MDI area,
// and the second limit wins when both cannot hold. For example, {28, 1372} with remembered 120
// give a total of 1400 and {180, 1220}. With remembered 300 the result is {300, 1100}. A total of
// 200 gives {100, 100}.
QList<int> MainWindow::splitterSizesAfterReopen(const QList<int>& sizes, int remembered)
{
    if (sizes.size() < 2)
        return sizes;
    const int total = sizes.at(0) + sizes.at(1);
    const int panelWidth = qMin(qMax(remembered, 180), total - 100);
    return {panelWidth, total - panelWidth};
}

void MainWindow::toggleDatabasePanel()
{
    const QList<QWidget*> collapsing = {mapsTree,  openFirmwareButton, saveProjectButton,
                                        olsButton, a2lButton,          mapFilterButton};
    // The panel is open while the maps tree is not hidden.
    if (!mapsTree->isHidden()) {
        // The width is read before anything is hidden, while the splitter still holds the open
        // panel's real size.
        rememberedPanelWidth = rememberedWidthAfterCollapse(mainSplitter->sizes(), rememberedPanelWidth);
        // A part that goes while it holds the keyboard would pass it down the
        // window's focus chain, into whichever document comes first, and the
        // MDI area would make that one active: the active sub-window takes it
        // first, a document on the page it shows.
        const QWidget* focused = QApplication::focusWidget();
        // Focus counts as in the panel when the focused widget is one of the collapsing parts or
        // lies inside one of them.
        const bool panelFocused = focused && std::any_of(collapsing.begin(), collapsing.end(), [focused](QWidget* w) {
                                      return w == focused || w->isAncestorOf(focused);
                                  });
        if (panelFocused) {
            // documents.value gives null for a map window or for no window. A map window falls to
            // the next branch, and with no active sub-window at all, focus is not moved here.
            if (DocumentState* record = documents.value(activeDocumentWidget()))
                record->hexViewer->focusShownPage();
            else if (QWidget* shown = activeDocumentWidget())
                (shown->focusWidget() ? shown->focusWidget() : shown)->setFocus(Qt::OtherFocusReason);
        }
        // Hiding comes only after focus has moved, so no focused widget is left in the panel for
        // Qt to pass along.
        for (QWidget* widget : collapsing)
            widget->hide();
        // Fixing both the minimum and the maximum pins the collapsed panel at 28 pixels, the
        // 24-pixel row plus the panel layout's 2-pixel margins on each side, so the splitter
        // cannot widen it.
        databaseToolRow->setMinimumWidth(24);
        databaseToolRow->setMaximumWidth(24);
        databasePanel->setMinimumWidth(28);
        databasePanel->setMaximumWidth(28);
        databaseToggleButton->setArrowType(Qt::RightArrow);
        databaseToggleButton->setToolTip(QStringLiteral("Apri Database"));
        return;
    }

    // The limits are lifted before the sizes are set, because the splitter cannot give the panel
    // its remembered width while the 28-pixel maximum still holds.
    databasePanel->setMaximumWidth(QWIDGETSIZE_MAX);
    databaseToolRow->setMaximumWidth(QWIDGETSIZE_MAX);
    databasePanel->setMinimumWidth(0);
    databaseToolRow->setMinimumWidth(0);
    for (QWidget* widget : collapsing)
        widget->show();
    databaseToggleButton->setArrowType(Qt::LeftArrow);
    databaseToggleButton->setToolTip(QStringLiteral("Chiudi Database"));
    const QList<int> sizes = mainSplitter->sizes();
    // The sizes are computed from the current total, so reopening never changes the width the
    // window as a whole gives the splitter.
    if (sizes.size() >= 2)
        mainSplitter->setSizes(splitterSizesAfterReopen(sizes, rememberedPanelWidth));
}

void MainWindow::onVersionCheckFinished(bool ok, const QString& message, const QString& latestVersion,
                                        bool mandatory, const QString& downloadUrl, const QString& notes,
                                        const QString& packageSha256)
{
    // A failed check is only logged, and no dialog appears.
    if (!ok) {
        qInfo().noquote() << "Controllo versione fallito:" << message;
        return;
    }
    const QString installed = QCoreApplication::applicationVersion();
    // Only an exact string match with the installed version counts as up to date. Any other latest
    // version string leads on to the prompts below.
    if (latestVersion == installed) {
        qInfo().noquote() << "Software aggiornato:" << latestVersion;
        return;
    }

    QString text = QStringLiteral("È disponibile una nuova versione di Torvane.\n\n"
                                  "Versione installata: %1\nNuova versione: %2")
                       .arg(installed, latestVersion);
    const QString trimmedNotes = notes.trimmed();
    if (!trimmedNotes.isEmpty())
        text += QStringLiteral("\n\nNovità:\n") + trimmedNotes;

    // Without a download address there is only a warning, even for a mandatory update, and the
    // editor keeps running.
    if (downloadUrl.trimmed().isEmpty()) {
        text += QStringLiteral("\n\nIl pacchetto di aggiornamento non è ancora disponibile.");
        Prompts::warning(this, QStringLiteral("Aggiornamento disponibile"), text);
        return;
    }

    const QList<QMessageBox::ButtonRole> roles = {QMessageBox::AcceptRole, QMessageBox::RejectRole};
    if (!mandatory) {
        // Choice 0 is AGGIORNA. Any other answer leaves the editor running.
        const int chosen = Prompts::choice(this, QMessageBox::Information, QStringLiteral("Aggiornamento disponibile"),
                                           text, {QStringLiteral("AGGIORNA"), QStringLiteral("PIÙ TARDI")}, 0, 1,
                                           QStringLiteral("Vuoi scaricare adesso il nuovo aggiornamento?"), roles);
        if (chosen == 0)
            startUpdaterHandOver(downloadUrl, packageSha256);
        return;
    }

    // For a mandatory update, any answer other than AGGIORNA quits the editor.
    const int chosen = Prompts::choice(this, QMessageBox::Warning, QStringLiteral("Aggiornamento obbligatorio"), text,
                                       {QStringLiteral("AGGIORNA"), QStringLiteral("ESCI")}, 0, 1,
                                       QStringLiteral("Per continuare è necessario installare la nuova versione."),
                                       roles);
    // startUpdaterHandOver can still return without quitting, for a refused address or digest or
    // when the user stays to keep unsaved work.
    if (chosen == 0)
        startUpdaterHandOver(downloadUrl, packageSha256);
    else
        quitApplication();
}

void MainWindow::startUpdaterHandOver(const QString& downloadUrl, const QString& packageSha256)
{
    // The updater refuses a package that does not come over HTTPS; the editor
    // says so at once instead of quitting for an update that cannot happen.
    if (!SecureTransport::isSecureAddress(QUrl(downloadUrl.trimmed(), QUrl::TolerantMode))) {
        Prompts::critical(this, QStringLiteral("Errore aggiornamento"),
                          QStringLiteral("L'indirizzo del pacchetto di aggiornamento non è sicuro: è richiesto "
                                         "HTTPS.\n\n%1")
                              .arg(ServiceText::excerpt(downloadUrl.trimmed())));
        return;
    }
    // Nor does it take a digest that is not one: the editor stays open.
    QByteArray digest;
    const QString trimmedDigest = packageSha256.trimmed();
    // An empty digest is allowed and is simply not passed on. Only a non-empty digest that
    // PackageDigest::parse rejects stops the hand-over.
    if (!trimmedDigest.isEmpty() && !PackageDigest::parse(trimmedDigest, &digest)) {
        Prompts::critical(this, QStringLiteral("Errore aggiornamento"),
                          QStringLiteral("L'impronta SHA-256 del pacchetto di aggiornamento indicata dal server non "
                                         "è valida: servono 64 cifre esadecimali.\n\n%1")
                              .arg(ServiceText::excerpt(trimmedDigest)));
        return;
    }
    // The updater replaces the editor once it has ended, so it starts only
    // when the editor is sure to quit: after the questions about unsaved
    // work, which the user may answer by staying.
    if (!unsavedWorkSettled())
        return;
    const QString editorFolder = QCoreApplication::applicationDirPath();
    // On Windows this is the editor folder joined with "TorvaneUpdater.exe", and elsewhere with
    // "TorvaneUpdater".
    const QString updater = QDir(editorFolder).filePath(updaterExecutableName());
    // The editor's process id lets the updater wait until the editor has
    // really ended before it replaces the executable.
    QStringList arguments = {downloadUrl, editorFolder, QCoreApplication::applicationFilePath(),
                             QStringLiteral("--wait-pid"), QString::number(QCoreApplication::applicationPid())};
    // The digest travels after them, as an extra check besides the signature.
    if (!trimmedDigest.isEmpty())
        arguments.append(trimmedDigest);
    // The updater runs detached, so it outlives the editor that is about to quit.
    if (launchDetached(updater, arguments)) {
        // Only the close this quit brings is spared the question: once the
        // quit is over (or, kept for the event loop, once that has carried
        // it out) any close asks again.
        quitDecided = true;
        quitApplication();
        // When quitApplication has only recorded the quit as pending, quitDecided stays set until
        // eventLoopStarted carries out the quit and clears it.
        if (!quitPending)
            quitDecided = false;
        return;
    }
    // A failed launch keeps the editor open, since quitDecided was never set.
    Prompts::critical(this, QStringLiteral("Errore aggiornamento"),
                      QStringLiteral("Impossibile avviare %1.").arg(updaterExecutableName()));
}

bool MainWindow::launchDetached(const QString& program, const QStringList& arguments)
{
    // An empty working directory makes the child start in the calling process's current directory.
    // The launch is a single call whose result decides between quitting and showing an error.
    return QProcess::startDetached(program, arguments, QString());
}

void MainWindow::quitApplication()
{
    // Before the event loop runs, QCoreApplication::quit() does nothing.
    if (!eventLoopRunning) {
        // The quit is only recorded here, and eventLoopStarted carries it out once the loop is
        // running.
        quitPending = true;
        return;
    }
    QCoreApplication::quit();
}

void MainWindow::eventLoopStarted()
{
    eventLoopRunning = true;
    // std::exchange reads and clears quitPending in one step, so a deferred quit runs once.
    // eventLoopRunning is set first, or quitApplication would simply defer again.
    if (!std::exchange(quitPending, false))
        return;
    quitApplication();
    // quitDecided is cleared once the quit is carried out, matching startUpdaterHandOver, so any
    // later close asks about unsaved work again.
    quitDecided = false;
}

// Undo and redo act on the active document's hex model, whatever page it
// shows: the 2D page's edits go through the same model.
void MainWindow::undo()
{
    // Nothing happens when there is no active viewer or when the viewer has no model.
    if (HexViewer* viewer = activeHexViewer(); viewer && viewer->model())
        viewer->model()->undo();
}

void MainWindow::redo()
{
    if (HexViewer* viewer = activeHexViewer(); viewer && viewer->model())
        viewer->model()->redo();
}

// "CREA MAPPA": on the Text page the table's selection becomes the 2D view's
// first, read as the table shows it; on the 2D page the view's own selection
// is used, in the order the curve is drawn in.
void MainWindow::createMapFromSelection()
{
    HexViewer* viewer = activeHexViewer();
    Hex2DView* view = activeHex2DView();
    if (!viewer || !view)
        return;
    // The page is read from the viewer's parent, a QStackedWidget whose index 0 is the Text page
    // and 1 is the 2D page. A viewer with any other parent does nothing.
    auto* stack = qobject_cast<QStackedWidget*>(viewer->parentWidget());
    if (!stack)
        return;
    switch (stack->currentIndex()) {
    case 0: {
        const int start = viewer->model()->selectionStart();
        const int end = viewer->model()->selectionEnd();
        // A selection with a negative start, or an end not past the start, creates nothing. For
        // example, start 16 and end 32 pass, while start 16 and end 16 do not.
        if (start < 0 || start >= end)
            return;
        createMapFromTableSelection(viewer, view, start, end);
        break;
    }
    case 1:
        view->createMapFromSelection();
        break;
    // Any other page index leaves the command without effect.
    default:
        break;
    }
}

