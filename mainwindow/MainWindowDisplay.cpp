// The display controls of the main window: the zoom boxes, the "Hex Viewer"
// toolbar's base, width and mode actions with the hover previews of "%" and
// "ORG", the column, zoom and row-origin entries of "Visualizza", the "Byte
// Order" menu, and the toolbar's update when another document becomes active.
#include "mainwindow/MainWindow.h"

#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/ZoomSpinBox.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QSignalBlocker>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The zoom entries' factor per step.
constexpr double ZoomStep = 1.35;

// A double rounded to the nearest int, halves away from zero, kept in the int range.
int roundedPercent(double value)
{
    return int(std::clamp(std::round(value), double(INT_MIN), double(INT_MAX)));
}

} // namespace

// ---------------------------------------------------------------------------
// Zoom boxes: the active 2D view remembers the percentages chosen for it.

void MainWindow::applyZoomX(int percent)
{
    if (Hex2DView* view = activeHex2DView()) {
        view->setProperty("userZoomXPercent", percent);
        view->setZoomXFactor(percent / 100.0);
    }
}

void MainWindow::applyZoomY(int percent)
{
    if (Hex2DView* view = activeHex2DView()) {
        view->setProperty("userZoomYPercent", percent);
        view->setZoomY(percent / 50.0);
    }
}

void MainWindow::zoomIn()
{
    if (!activeHex2DView())
        return;
    const int value = roundedPercent(zoomXSpinBox->value() * ZoomStep);
    zoomXSpinBox->setValue(std::min(zoomXSpinBox->maximum(), value));
}

void MainWindow::zoomOut()
{
    if (!activeHex2DView())
        return;
    const int value = roundedPercent(zoomXSpinBox->value() / ZoomStep);
    zoomXSpinBox->setValue(std::max(zoomXSpinBox->minimum(), value));
}

// ---------------------------------------------------------------------------
// Base and width of the values.

void MainWindow::showHexValues()
{
    if (HexViewer* viewer = activeHexViewer())
        viewer->setDecimalMode(false);
}

void MainWindow::showDecimalValues()
{
    if (HexViewer* viewer = activeHexViewer())
        viewer->setDecimalMode(true);
}

void MainWindow::show8BitValues()
{
    if (HexViewer* viewer = activeHexViewer(); viewer && viewer->model()) {
        viewer->model()->setFloat32(false);
        viewer->setDataWidth(0);
    }
    if (Hex2DView* view = activeHex2DView()) {
        view->setElementSize(1);
        view->setFloatValues(false);
    }
}

void MainWindow::show16BitValues()
{
    if (HexViewer* viewer = activeHexViewer(); viewer && viewer->model()) {
        viewer->model()->setFloat32(false);
        viewer->setDataWidth(1);
    }
    if (Hex2DView* view = activeHex2DView()) {
        view->setElementSize(2);
        view->setFloatValues(false);
    }
}

void MainWindow::show32BitValues()
{
    if (HexViewer* viewer = activeHexViewer(); viewer && viewer->model()) {
        viewer->model()->setFloat32(false);
        viewer->setDataWidth(2);
    }
    if (Hex2DView* view = activeHex2DView()) {
        view->setFloatValues(false);
        view->setElementSize(4);
    }
}

void MainWindow::show32BitFloatValues()
{
    if (HexViewer* viewer = activeHexViewer()) {
        viewer->setFloatMode(true);
        viewer->setDataWidth(2);
    }
    if (Hex2DView* view = activeHex2DView()) {
        view->setFloatValues(true);
        view->setElementSize(4);
    }
}

// ---------------------------------------------------------------------------
// Values per row and row origin. The document keys M and W do the same.

void MainWindow::addColumn()
{
    HexViewer* viewer = activeHexViewer();
    if (!viewer || !viewer->model())
        return;
    const int columns = viewer->model()->columnsPerRow();
    if (columns >= INT_MAX)
        return;
    const int top = viewer->topVisibleOffset();
    const int n = columns + 1;
    viewer->setColumnsPerRow(n, top);
    if (Hex2DView* view = activeHex2DView())
        view->setRowWidth(n);
}

void MainWindow::removeColumn()
{
    HexViewer* viewer = activeHexViewer();
    if (!viewer || !viewer->model())
        return;
    const int top = viewer->topVisibleOffset();
    const int n = viewer->model()->columnsPerRow();
    if (n <= 1)
        return;
    viewer->setColumnsPerRow(n - 1, top);
    if (Hex2DView* view = activeHex2DView())
        view->setRowWidth(n - 1);
}

// The 2D view announces its new row origin; the document's wiring brings it
// to the hex table.
void MainWindow::shiftRowOriginLeft()
{
    if (Hex2DView* view = activeHex2DView())
        view->shiftRowOriginLeft();
}

void MainWindow::shiftRowOriginRight()
{
    if (Hex2DView* view = activeHex2DView())
        view->shiftRowOriginRight();
}

// ---------------------------------------------------------------------------
// "Byte Order": the hex table's chosen order; the 2D view follows only when
// the hex table was found too, and keeps its own order on "Auto".

void MainWindow::setLittleEndianOrder()
{
    HexViewer* viewer = activeHexViewer();
    if (!viewer || !viewer->model())
        return;
    viewer->model()->setByteOrderSet(1);
    viewer->model()->setBigEndian(0);
    if (Hex2DView* view = activeHex2DView())
        view->setLittleEndian(true);
}

void MainWindow::setBigEndianOrder()
{
    HexViewer* viewer = activeHexViewer();
    if (!viewer || !viewer->model())
        return;
    viewer->model()->setByteOrderSet(1);
    viewer->model()->setBigEndian(1);
    if (Hex2DView* view = activeHex2DView())
        view->setLittleEndian(false);
}

void MainWindow::setAutoByteOrder()
{
    if (HexViewer* viewer = activeHexViewer(); viewer && viewer->model())
        viewer->model()->setByteOrderSet(0);
}

// ---------------------------------------------------------------------------
// "%", "ORG" and "COLOR". "%" and "COLOR" act on every hex table and map
// window; "ORG" switches on the active hex table only, together with every
// map window. The application properties tell map windows opened later.

void MainWindow::setPercentMode(bool on)
{
    if (on && originalAction->isChecked())
        originalAction->setChecked(false); // its handler switches the original display off first
    qApp->setProperty("ecuPercentMode", on);
    for (HexViewer* viewer : findChildren<HexViewer*>())
        viewer->setPercentMode(on);
    for (MapWindow* window : findChildren<MapWindow*>())
        window->setPercentMode(on);
}

void MainWindow::setOriginalMode(bool on)
{
    if (on && percentAction->isChecked())
        percentAction->setChecked(false);
    if (on) {
        if (HexViewer* viewer = activeHexViewer(); viewer && viewer->model())
            viewer->model()->setShowOriginal(true);
    } else {
        // Off everywhere: a table switched on while it was active, or by the
        // hover preview, never keeps showing the original bytes once "ORG" is off.
        for (HexViewer* viewer : findChildren<HexViewer*>()) {
            if (viewer->model())
                viewer->model()->setShowOriginal(false);
        }
    }
    for (MapWindow* window : findChildren<MapWindow*>())
        window->setShowOriginal(on);
}

void MainWindow::setColorMode(bool on)
{
    qApp->setProperty("ecuColorMode", on);
    for (HexViewer* viewer : findChildren<HexViewer*>())
        viewer->setDarkColorMode(on);
    for (MapWindow* window : findChildren<MapWindow*>())
        window->setColorMode(on);
}

// The hover previews show a mode on every hex table and map window while the
// mouse is on its button, unless "%" or "ORG" is already on. They change
// neither the actions nor the application properties.

namespace {

void previewPercentOn(const QList<HexViewer*>& viewers, const QList<MapWindow*>& windows, bool on)
{
    for (HexViewer* viewer : viewers)
        viewer->setPercentMode(on);
    for (MapWindow* window : windows)
        window->setPercentMode(on);
}

void previewOriginalOn(const QList<HexViewer*>& viewers, const QList<MapWindow*>& windows, bool on)
{
    for (HexViewer* viewer : viewers) {
        if (viewer->model())
            viewer->model()->setShowOriginal(on);
    }
    for (MapWindow* window : windows)
        window->setShowOriginal(on);
}

} // namespace

void MainWindow::previewPercent()
{
    if (percentAction->isChecked() || originalAction->isChecked())
        return;
    previewPercentOn(findChildren<HexViewer*>(), findChildren<MapWindow*>(), true);
}

void MainWindow::endPercentPreview()
{
    if (percentAction->isChecked() || originalAction->isChecked())
        return;
    previewPercentOn(findChildren<HexViewer*>(), findChildren<MapWindow*>(), false);
}

void MainWindow::previewOriginal()
{
    if (percentAction->isChecked() || originalAction->isChecked())
        return;
    previewOriginalOn(findChildren<HexViewer*>(), findChildren<MapWindow*>(), true);
}

void MainWindow::endOriginalPreview()
{
    if (percentAction->isChecked() || originalAction->isChecked())
        return;
    previewOriginalOn(findChildren<HexViewer*>(), findChildren<MapWindow*>(), false);
}

// ---------------------------------------------------------------------------
// A newly active document shows its own zoom, base and width in the toolbar.
// Nothing is applied again: the boxes' signals are blocked and the actions'
// handlers answer only to triggered. Byte order, "%", "ORG" and "COLOR" stay.

void MainWindow::syncToolbarWithDocument(QMdiSubWindow* subWindow)
{
    if (!subWindow || !subWindow->widget())
        return;
    QWidget* widget = subWindow->widget();

    if (auto* view = widget->findChild<Hex2DView*>()) {
        const int zoomX = view->property("userZoomXPercent").toInt();
        const int zoomY = view->property("userZoomYPercent").toInt();
        const QSignalBlocker quietX(zoomXSpinBox);
        const QSignalBlocker quietY(zoomYSpinBox);
        zoomXSpinBox->setValue(zoomX < 1 ? 100 : zoomX);
        zoomYSpinBox->setValue(zoomY < 1 ? 100 : zoomY);
    }

    auto* viewer = widget->findChild<HexViewer*>();
    if (!viewer || !viewer->model())
        return;
    const HexModel* model = viewer->model();
    (model->isDecimalMode() ? decAction : hexAction)->setChecked(true);
    if (model->isFloat32()) {
        float32Action->setChecked(true);
        return;
    }
    switch (model->dataWidth()) {
    case 0:
        width8Action->setChecked(true);
        break;
    case 1:
        width16Action->setChecked(true);
        break;
    case 2:
        width32Action->setChecked(true);
        break;
    default:
        break;
    }
}
