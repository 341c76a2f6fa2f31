// The documents of the main window: creating one from an image, the wiring
// that keeps its two pages in step and brings every edit to its image, the
// close guard and the release when its sub-window goes.
#include "mainwindow/MainWindow.h"

#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MapsJoin.h"
#include "mainwindow/ZoomSpinBox.h"
#include "projects/EcuIdentity.h"
#include "prompts/Prompts.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <climits>

namespace {

// One more value per row ("M"), the viewer keeping its top row's offset.
void addColumnTo(HexViewer* viewer, Hex2DView* view)
{
    const int columns = viewer->model()->columnsPerRow();
    if (columns >= INT_MAX)
        return;
    const int n = columns + 1;
    const int top = viewer->topVisibleOffset();
    viewer->setColumnsPerRow(n, top);
    if (view)
        view->setRowWidth(n);
    qDebug() << "M -> COLONNE =" << n;
}

// One value per row fewer ("W"); nothing with one value per row.
void removeColumnFrom(HexViewer* viewer, Hex2DView* view)
{
    const int n = viewer->model()->columnsPerRow();
    if (n <= 1)
        return;
    const int top = viewer->topVisibleOffset();
    viewer->setColumnsPerRow(n - 1, top);
    if (view)
        view->setRowWidth(n - 1);
    qDebug() << "W -> COLONNE =" << n - 1;
}

QPushButton* navigationButton(QWidget* parent, const QString& text, const QString& toolTip = QString())
{
    auto* button = new QPushButton(text, parent);
    button->setFixedWidth(42);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

void makeRepeating(QPushButton* button)
{
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(150);
    button->setAutoRepeatInterval(16);
}

} // namespace

void MainWindow::createDocumentFromFirmware(Firmware* firmware, const QList<MapDefinition>& maps)
{
    if (!firmware)
        return;

    // The record and the document widget.
    auto* documentWidget = new QWidget;
    auto* record = new DocumentState;
    record->firmware = firmware;
    // One buffer for the image, the originals and both pages: each copy
    // below shares it until its holder changes its bytes.
    const QByteArray bytes = firmware->bytes();
    record->originalData = bytes;
    record->versionName = QStringLiteral("Originale");
    const QString fileName = QString::fromStdString(firmware->fileName());
    DocumentLinks& links = documentLinks[record];

    auto* documentLayout = new QVBoxLayout(documentWidget);
    documentLayout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget(documentWidget);

    auto* viewer = new HexViewer;
    stack->addWidget(viewer);
    record->hexViewer = viewer;
    auto* view = new Hex2DView(stack);
    record->hex2DView = view;
    HexModel* model = viewer->model();

    // The document's branch of the maps tree.
    auto* root = new QTreeWidgetItem(mapsTree, QStringList{fileName});
    auto* mapsItem = new QTreeWidgetItem(root, QStringList{QStringLiteral("Mappe")});
    root->setExpanded(true);
    mapsItem->setExpanded(true);
    record->treeRoot = root;
    record->mapsItem = mapsItem;

    // The saved maps go to both views before the bytes do, so no view redraws
    // anything per map. The maps a document opens with are not a change.
    MapsJoin opening;
    opening.modifies = false;
    joinMaps(record, maps, opening);

    documents.insert(documentWidget, record);

    // The views in step, and the saved-map requests of both pages.
    connect(viewer, &HexViewer::activeSavedMapChanged, view, &Hex2DView::setActiveSavedMap);
    connect(view, &Hex2DView::activeSavedMapChanged, viewer, [viewer](int mapOffset) {
        viewer->setActiveSavedMap(mapOffset);
        viewer->setProperty("pending2DMapOffset", mapOffset);
    });
    links.connections << connect(view, &Hex2DView::firmwareDropRequested, this,
                                 [this, firmware, record](const QString& dropped) {
                                     compareWithModFile(firmware, record, dropped);
                                 });
    links.connections << connect(view, &Hex2DView::mapDefinitionCreated, this,
                                 [this, record](const MapDefinition& definition) { addSavedMap(record, definition); });
    // "Crea mappa" refuses a second map where the document lists one, not
    // where a band of a map it no longer lists is left. The view is the
    // document's own page: it asks only while the document is open.
    view->setMapList([record](int mapOffset) { return listsMapAt(record, mapOffset); });
    links.connections << connect(mapsTree, &QTreeWidget::itemDoubleClicked, documentWidget,
                                 [this, record, view](QTreeWidgetItem* item, int column) {
                                     openMapFromTree(record, view, item, column);
                                 });
    const auto removeMap = [this, record, view, viewer](int mapOffset) {
        removeSavedMap(record, view, viewer, mapOffset);
    };
    links.connections << connect(view, &Hex2DView::deleteMapRequested, this, removeMap);
    links.connections << connect(viewer, &HexViewer::deleteMapRequested, this, removeMap);
    mapsTree->setContextMenuPolicy(Qt::CustomContextMenu);
    links.connections << connect(mapsTree, &QWidget::customContextMenuRequested, documentWidget,
                                 [this, record, view, viewer](const QPoint& pos) {
                                     showMapsTreeContextMenu(record, view, viewer, pos);
                                 });
    links.connections << connect(view, &Hex2DView::mapPropertiesRequested, this,
                                 [this, record](int mapOffset) { showMapCharacteristics(record, mapOffset); });
    links.connections << connect(view, &Hex2DView::openSavedMapRequested, this,
                                 [this, record, view](int mapOffset) { openSavedMapAtOnce(record, view, mapOffset); });
    links.connections << connect(viewer, &HexViewer::openSavedMapRequested, this,
                                 [this, record, view](int mapOffset) { openSavedMap(record, view, mapOffset); });
    // Each map window the 2D view opens is bound to the map it shows; a
    // window of a tree item is bound to that item's map next.
    links.connections << connect(view, &Hex2DView::mapWindowOpened, this,
                                 [this, record](MapWindow* window) { bindMapWindowAtItsAddress(record, window); });
    links.connections << connect(view, &Hex2DView::mapNameChanged, this,
                                 [this, record](int mapOffset, const QString& name, MapWindow* window) {
                                     renameSavedMap(record, mapOffset, name, window);
                                 });
    links.connections << connect(view, &Hex2DView::mapDefinitionChanged, this,
                                 [this, record](const MapDefinition& definition, MapWindow* window) {
                                     updateSavedMap(record, definition, window);
                                 });

    // The document's keys act wherever the focus is inside the document.
    const auto documentShortcut = [documentWidget](const QKeySequence& keys) {
        auto* shortcut = new QShortcut(keys, documentWidget);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        return shortcut;
    };
    connect(documentShortcut(QKeySequence(Qt::Key_M)), &QShortcut::activated, view,
            [viewer, view] { addColumnTo(viewer, view); });
    connect(documentShortcut(QKeySequence(Qt::Key_W)), &QShortcut::activated, view,
            [viewer, view] { removeColumnFrom(viewer, view); });

    stack->addWidget(view);

    connect(documentShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left)), &QShortcut::activated, view,
            &Hex2DView::shiftRowOriginLeft);
    connect(documentShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right)), &QShortcut::activated, view,
            &Hex2DView::shiftRowOriginRight);

    auto* placeholder = new QLabel(QStringLiteral("Visualizzazione 3D\n\nModulo 3D non ancora implementato."), stack);
    placeholder->setAlignment(Qt::AlignCenter);
    stack->addWidget(placeholder);

    // The navigation bar: page buttons, then the 2D view's navigation.
    auto* navigationBar = new QWidget;
    auto* navigationLayout = new QHBoxLayout(navigationBar);
    navigationLayout->setContentsMargins(4, 4, 4, 4);
    navigationLayout->setSpacing(4);
    auto* pageGroup = new QButtonGroup(navigationBar);
    pageGroup->setExclusive(true);
    QPushButton* pageButtons[3] = {};
    const char* pageNames[3] = {"documentTextButton", "document2DButton", "document3DButton"};
    const QString pageTexts[3] = {QStringLiteral("Text"), QStringLiteral("2D"), QStringLiteral("3D")};
    for (int i = 0; i < 3; ++i) {
        pageButtons[i] = new QPushButton(pageTexts[i], navigationBar);
        pageButtons[i]->setObjectName(QString::fromLatin1(pageNames[i]));
        pageButtons[i]->setCheckable(true);
        pageGroup->addButton(pageButtons[i]);
        navigationLayout->addWidget(pageButtons[i]);
    }
    pageButtons[0]->setChecked(true);
    navigationLayout->addStretch();
    QPushButton* startButton = navigationButton(navigationBar, QStringLiteral("|\u25C0"));
    QPushButton* backStepButton = navigationButton(navigationBar, QStringLiteral("\u25C0\u25C0"));
    makeRepeating(backStepButton);
    QPushButton* pageBackButton =
        navigationButton(navigationBar, QStringLiteral("\u25C0"), QStringLiteral("Parte precedente"));
    QPushButton* pageForwardButton =
        navigationButton(navigationBar, QStringLiteral("\u25B6"), QStringLiteral("Parte successiva"));
    QPushButton* forwardStepButton = navigationButton(navigationBar, QStringLiteral("\u25B6\u25B6"));
    makeRepeating(forwardStepButton);
    QPushButton* endButton = navigationButton(navigationBar, QStringLiteral("\u25B6|"));
    for (QPushButton* button :
         {startButton, backStepButton, pageBackButton, pageForwardButton, forwardStepButton, endButton})
        navigationLayout->addWidget(button);
    connect(startButton, &QPushButton::clicked, view, &Hex2DView::goToStart);
    connect(backStepButton, &QPushButton::clicked, view, &Hex2DView::scrollBackStep);
    connect(pageBackButton, &QPushButton::clicked, view, &Hex2DView::pageBack);
    connect(pageForwardButton, &QPushButton::clicked, view, &Hex2DView::pageForward);
    connect(forwardStepButton, &QPushButton::clicked, view, &Hex2DView::scrollForwardStep);
    connect(endButton, &QPushButton::clicked, view, &Hex2DView::goToEnd);

    auto* containerLayout = new QVBoxLayout;
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    containerLayout->addWidget(stack, 1);
    containerLayout->addWidget(navigationBar, 0);

    // Every change of the bytes reaches the image and the 2D page; edits of
    // the 2D page and of its map windows come back through the hex model,
    // which keeps the undo history.
    links.connections << connect(model, &HexModel::dataModified, this, [this, firmware, record](const QByteArray& data) {
        syncFirmwareData(firmware, record, data);
    });
    connect(model, &HexModel::dataModified, view, &Hex2DView::setCurrentData);
    connect(view, &Hex2DView::dataEditRequested, this,
            [viewer = QPointer<HexViewer>(viewer)](int offset, const QByteArray& data) {
                if (viewer)
                    viewer->model()->applyEdit(offset, data); // a refused edit is dropped
            });
    connect(viewer, &HexViewer::viewRangeChanged, view, &Hex2DView::centerOnRange);
    connect(view, &Hex2DView::viewOffsetChanged, documentWidget, [viewer](int offset) {
        const QSignalBlocker quiet(viewer);
        viewer->goToOffset(offset);
    });
    connect(model, &HexModel::selectionChanged, view, &Hex2DView::setSelection);
    connect(view, &Hex2DView::selectionChanged, viewer, &HexViewer::setSelectionRange);
    connect(view, &Hex2DView::rowOriginChanged, model, &HexModel::setRowOrigin);
    connect(viewer, &HexViewer::rowOriginChangeRequested, documentWidget, [viewer, view](int deltaBytes) {
        HexModel* rows = viewer->model();
        const int origin = int(std::clamp<qint64>(qint64(rows->rowOrigin()) + deltaBytes, INT_MIN, INT_MAX));
        rows->setRowOrigin(origin);
        view->setRowOrigin(origin); // repaints only when it changes; announces nothing
    });
    connect(viewer, &HexViewer::createMapRequested, documentWidget, [viewer, view](int startOffset, int endOffset) {
        createMapFromTableSelection(viewer, view, startOffset, endOffset);
    });
    connect(view, &Hex2DView::xAxisHexCursorRequested, documentWidget, [viewer](MapWindow* mapWindow) {
        const int offset = viewer->currentOffset();
        if (mapWindow && offset >= 0)
            mapWindow->setXAxisAddress(offset);
    });
    connect(view, &Hex2DView::yAxisHexCursorRequested, documentWidget, [viewer](MapWindow* mapWindow) {
        const int offset = viewer->currentOffset();
        if (mapWindow && offset >= 0)
            mapWindow->setYAxisAddress(offset);
    });

    // The bytes, in the default display.
    viewer->loadData(bytes);
    view->setData(bytes);
    hexAction->setChecked(true);
    width8Action->setChecked(true);
    viewer->setDecimalMode(false);
    viewer->setDataWidth(0);
    view->setElementSize(1);
    {
        const QSignalBlocker quietX(zoomXSpinBox);
        const QSignalBlocker quietY(zoomYSpinBox);
        zoomXSpinBox->setValue(100);
        zoomYSpinBox->setValue(100);
    }
    view->setProperty("userZoomXPercent", 100);
    view->setProperty("userZoomYPercent", 100);
    view->setZoomXFactor(1.0);
    view->setZoomY(2.0);
    view->setRowWidth(model->columnsPerRow());
    viewer->setProperty("pending2DMapOffset", -1);

    // Page switching.
    connect(pageButtons[0], &QPushButton::clicked, documentWidget, [stack, viewer] {
        stack->setCurrentIndex(0);
        bool known = false;
        const int pending = viewer->property("pending2DMapOffset").toInt(&known);
        if (known && pending >= 0) {
            {
                const QSignalBlocker quiet(viewer);
                viewer->goToOffset(pending);
            }
            viewer->setProperty("pending2DMapOffset", -1);
        } else {
            viewer->centerOnSelection();
        }
        viewer->focusTable();
    });
    connect(pageButtons[1], &QPushButton::clicked, documentWidget, [stack, viewer, view] {
        if (!viewer->property("initial2DSyncDone").toBool()) {
            viewer->emitViewRange();
            viewer->setProperty("initial2DSyncDone", true);
        }
        stack->setCurrentIndex(1);
        view->setFocus(Qt::OtherFocusReason);
    });

    // The project data start from what the image itself tells.
    const EcuIdentity identity = extractEcuIdentity(*firmware);
    record->info.ecu = identity.ecuFamily;
    record->info.software = identity.softwareNumber;
    record->info.calibration = identity.calibration;
    record->info.hardware = identity.hardwareNumber;
    record->info.upgrade = identity.upgrade;
    record->info.ecuNumber = identity.ecuPartNumber;
    record->info.engineCode = identity.engineCode;
    record->info.fileName = fileName;
    record->info.fileSize = qint64(firmware->size());
    record->info.fileExtension = QString::fromStdString(firmware->extension());

    auto* container = new QWidget(documentWidget);
    container->setLayout(containerLayout);
    documentLayout->addWidget(container);

    // The sub-window, its close guard and its release.
    QMdiSubWindow* subWindow = mdiArea->addSubWindow(documentWidget);
    subWindow->setWindowTitle(fileName);
    subWindow->setAttribute(Qt::WA_DeleteOnClose);
    links.closeFilter = new SubWindowCloseFilter(subWindow, [this, record] {
        if (!saveBeforeDocumentClose(record))
            return false;
        // The document widget never refuses a close: the sub-window closes
        // now, and goes a little later.
        markDocumentClosing(record);
        return true;
    });
    subWindow->installEventFilter(links.closeFilter);
    links.connections << connect(subWindow, &QObject::destroyed, this,
                                 [this, documentWidget, record](QObject* dying) {
                                     releaseDocument(documentWidget, record, dying);
                                 });
    documentWidget->setProperty("firmwarePtr", qulonglong(quintptr(firmware)));

    subWindow->show();
    mdiArea->setActiveSubWindow(subWindow);
    statusBar()->showMessage(QStringLiteral("Firmware caricato: ") + fileName);
}

void MainWindow::releaseDocument(QWidget* documentWidget, DocumentState* record, const QObject* dyingSubWindow)
{
    if (!record)
        return;
    // A sub-window can go without a close event (deleted outright).
    markDocumentClosing(record);
    // First end everything that could still reach the record: its handlers
    // and its close guard. A release therefore runs once per record.
    const DocumentLinks links = documentLinks.take(record);
    for (const QMetaObject::Connection& connection : links.connections)
        disconnect(connection);
    if (links.closeFilter)
        links.closeFilter->setCallback({});

    // Map windows opened from the document would edit nothing any more, and
    // their view address could later name another document's view.
    closeMapWindowsOf(record, dyingSubWindow);

    const auto it = documents.find(documentWidget);
    if (it != documents.end() && it.value() == record)
        documents.erase(it);
    delete record->treeRoot;
    record->treeRoot = nullptr;
    record->mapsItem = nullptr;
    delete record->firmware;
    record->firmware = nullptr;
    delete record;
}

void MainWindow::closeMapWindowsOf(DocumentState* record, const QObject* dyingSubWindow)
{
    const qulonglong source = qulonglong(quintptr(record->hex2DView));
    if (!mdiArea || source == 0)
        return;
    const QList<QMdiSubWindow*> subWindows = mdiArea->subWindowList();
    for (QMdiSubWindow* subWindow : subWindows) {
        // The document's own sub-window, in the middle of its destruction, is
        // still listed: it is only compared, never asked.
        if (subWindow == dyingSubWindow)
            continue;
        QWidget* widget = subWindow->widget();
        if (!widget || widget->property("sourceHex2DViewPtr").toULongLong() != source)
            continue;
        // The address is compared only, never followed.
        widget->setProperty("sourceHex2DViewPtr", QVariant());
        subWindow->setAttribute(Qt::WA_DeleteOnClose);
        subWindow->close();
    }
}

void MainWindow::syncFirmwareData(Firmware* firmware, DocumentState* record, const QByteArray& data)
{
    if (firmware)
        firmware->setBytes(data); // shared with the hex model's current bytes
    if (record)
        record->modified = true;
}

bool MainWindow::saveBeforeDocumentClose(DocumentState* record)
{
    if (!record || !record->modified)
        return true;
    return saveProject(record);
}

bool MainWindow::documentStillOpen(const QPointer<QWidget>& documentWidget, const DocumentState* record) const
{
    return documentWidget && record && documents.value(documentWidget.data()) == record && !record->closing;
}

void MainWindow::markDocumentClosing(DocumentState* record)
{
    if (record->closing)
        return;
    record->closing = true;
    emit documentClosing(record);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close that goes ahead ends the automatic map searches.
    const auto stopSearches = qScopeGuard([this, event] {
        if (event->isAccepted())
            stopDriverSearches();
    });
    // The update hand-over has asked already.
    if (quitDecided || unsavedWorkSettled())
        event->accept();
    else
        event->ignore();
}

bool MainWindow::unsavedWorkSettled()
{
    const bool anyModified =
        std::any_of(documents.cbegin(), documents.cend(), [](const DocumentState* r) { return r && r->modified; });
    if (!anyModified)
        return true;

    const int chosen = Prompts::choice(
        this, QMessageBox::Question, QStringLiteral("Torvane"),
        QStringLiteral("Ci sono progetti con modifiche non salvate."),
        {QStringLiteral("Salva tutto"), QStringLiteral("Esci senza salvare"), QStringLiteral("Annulla")}, 0, 2,
        QString(), {QMessageBox::AcceptRole, QMessageBox::DestructiveRole, QMessageBox::RejectRole});
    if (chosen == 1)
        return true;
    if (chosen != 0)
        return false;

    const QList<DocumentState*> records = documents.values();
    for (DocumentState* record : records) {
        // A save's prompts run their own event loops: a document released
        // meanwhile is passed by.
        if (!record || !documents.values().contains(record) || !record->modified)
            continue;
        if (!saveProject(record)) {
            Prompts::warning(this, QStringLiteral("Salva tutto"),
                             QStringLiteral("Non è stato possibile salvare uno dei progetti."));
            return false;
        }
    }
    return true;
}
