/*
 * Drives the map editor window end to end with Qt Test. Each case builds a byte image and opens a
 * MapWindow on it, mostly through openWindow with a definition from definitionOf. It then works
 * the window through its public slots, key clicks on its table, or scripted answers from
 * FakePrompts and NumberBoxAnswer. Results are read back from the window's value lists, from the
 * table cells through MapTableCells, from QSignalSpy captures of mapValueChanged, mapBlockChanged
 * and mapDefinitionChanged, and from pictures the window paints into a QImage. Prompt answers must
 * be queued before the key click or menu call that uses them, and a prompt left without an answer
 * acts as a cancel.
 */
#include "drivers/DriverMaps.h"
#include "importers/A2LParser.h"
#include "support/FakePrompts.h"
#include "support/MapTableCells.h"
#include "support/NumberBoxAnswer.h"
#include "support/TestBytes.h"
#include "support/TestPaths.h"
#include "views/MapPlotCanvas.h"
#include "views/MapPropertiesDialog.h"
#include "views/MapWindow.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QRandomGenerator>
#include <QItemSelectionModel>
#include <QtTest>

#include <climits>
#include <memory>

// Registers Qt::KeyboardModifiers as a metatype so that selectCellRules_data can hold it in a
// QTest column and QFETCH can read it back.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

using Values = QList<quint16>;

// Builds a minimal definition: one map of rows x columns at mapOffset, with the given cell width
// in bytes and byte order. Every other field keeps MapDefinition's defaults, so axis offsets,
// factor and decimals are whatever the type starts with unless a test sets them afterwards.
MapDefinition definitionOf(int rows, int columns, int mapOffset, int elementSize = 2, bool littleEndian = true)
{
    MapDefinition d;
    d.name = QStringLiteral("Mappa prova");
    d.rows = rows;
    d.columns = columns;
    d.mapOffset = mapOffset;
    d.zElementSize = elementSize;
    d.littleEndian = littleEndian;
    return d;
}

// Opens a window the way a definition would open it. The current values are passed empty, so the
// window has to read them from bytes at d.mapOffset. The axis lists and addresses come from d.
std::unique_ptr<MapWindow> openWindow(const MapDefinition& d, const QByteArray& bytes, const Values& original = {})
{
    Values originals = original;
    // Without explicit originals every cell's original is 0, so any non-zero current value counts
    // as changed. A 2 x 3 map gets six zeros.
    if (originals.isEmpty()) {
        for (int i = 0; i < d.rows * d.columns; ++i)
            originals.append(0);
    }
    return std::make_unique<MapWindow>(d.rows, d.columns, d.xAxis, d.yAxis, Values(), originals, bytes,
                                       d.mapOffset, d.xAxisOffset, d.yAxisOffset, d.headerOffset, nullptr, d.name,
                                       &d);
}

// Returns the text the table shows for a cell, after any factor, decimals, percent or
// original-value option has been applied.
QString cellText(const MapWindow& window, int row, int column)
{
    return MapTableCells::text(window.table(), row, column);
}

// Returns one label per column. The tests expect scaled axis values, the plain numbers 1..n for a
// numbered axis, or "-" where no value exists.
QStringList horizontalLabels(const MapWindow& window)
{
    QStringList labels;
    for (int c = 0; c < window.table()->columnCount(); ++c)
        labels.append(MapTableCells::headerText(window.table(), Qt::Horizontal, c));
    return labels;
}

// Returns one label per row, with the same forms as the column labels.
QStringList verticalLabels(const MapWindow& window)
{
    QStringList labels;
    for (int r = 0; r < window.table()->rowCount(); ++r)
        labels.append(MapTableCells::headerText(window.table(), Qt::Vertical, r));
    return labels;
}

// Selected cells as "r,c" in row-major order.
QStringList selectedCells(const MapWindow& window)
{
    // Scanning in a fixed order makes the result independent of the order in which cells were
    // selected, so tests can compare it with literal lists.
    QStringList cells;
    for (int r = 0; r < window.table()->rowCount(); ++r) {
        for (int c = 0; c < window.table()->columnCount(); ++c) {
            if (MapTableCells::isSelected(window.table(), r, c))
                cells.append(QStringLiteral("%1,%2").arg(r).arg(c));
        }
    }
    return cells;
}

// Adds each cell to the selection without clearing what is already selected. Tests call
// clearSelection themselves when they need a fresh selection.
void selectItems(MapWindow& window, const QList<QPoint>& cells) // x = column, y = row
{
    for (const QPoint& cell : cells)
        MapTableCells::setSelected(window.table(), cell.y(), cell.x());
}

// Returns the first push button whose text matches exactly, or nullptr. A missing control then
// fails the QVERIFY that follows.
QPushButton* buttonWithText(const MapWindow& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Compares only red, green and blue and ignores alpha. A tolerance of 0 demands exact channels.
// With tolerance 4, (146, 210, 248) matches (149, 207, 250) but not (151, 210, 248).
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Counts matching pixels over the whole image; at the default chart size of 486 x 380 that is 184
// 680 pixels.
int pixelsNear(const QImage& image, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    }
    return count;
}

QImage paintedChart(MapWindow& window, const QSize& size = QSize(486, 380))
{
    // The image is filled black first, so a pixel the window leaves unpainted stays black and
    // cannot pass for the window's background colour.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    // canvasShowsTheWindowsPicture compares a canvas with this image pixel for pixel, so the
    // format, the fill and the render hint used here are part of what that test checks.
    painter.setRenderHint(QPainter::Antialiasing, true);
    window.paintChart(painter, QRect(QPoint(0, 0), size));
    return image;
}

// Works like paintedChart but calls paintSurface; the default size is the one sizeSurface gives
// the surface canvas.
QImage paintedSurface(MapWindow& window, const QSize& size = QSize(476, 370))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    window.paintSurface(painter, QRect(QPoint(0, 0), size));
    return image;
}

// The window fills both plots with this colour; the painting tests compare pixel (2, 2) with it
// exactly.
const QColor background(8, 92, 190);
// Patch fills of the surface as they show over the background: each channel is
// fill x alpha / 255 + background x (255 - alpha) / 255, rounded.
const QColor TopFill(146, 210, 248);          // k = 70: (162, 224, 255) at alpha 228
// Worked through the formula for the red channel: 127 x 228 / 255 + 8 x 27 / 255 = 113.6 + 0.8 =
// 114.4, which rounds to 114. For green, 189 gives 169.0 + 9.7 = 178.7, which rounds to 179.
const QColor HalfFill(114, 179, 248);         // k = 35: (127, 189, 255) at alpha 228
const QColor SelectedHalfFill(142, 197, 231); // k = 35 selected: (155, 207, 235) at alpha 232
const QColor BottomFill(83, 147, 221);        // k = 0: (92, 154, 225) at alpha 228
// Red channel: 210 x 210 / 255 + 8 x 45 / 255 = 172.9 + 1.4 = 174.3, which rounds to 174.
// surfacePainting expects this colour for a patch whose corners went up against the originals.
const QColor RaisedFill(174, 76, 93);         // (210, 72, 72) at alpha 210
// surfacePainting expects this colour for a patch with more corners lowered than raised.
const QColor LoweredFill(48, 150, 118);       // (58, 164, 100) at alpha 205

// Chart canvas of 486 x 380: plot area (62, 28) 400 x 300.
void sizeChart(MapWindow& window)
{
    // Every point in the chart tests follows from this size. Point i of n sits at x = 62 + 400 i /
    // (n - 1). In chartClick and chartBand, whose values start at 0, a value v with maximum m sits
    // at y = 328 - 300 v / m.
    window.chartCanvas()->resize(486, 380);
}

// Surface canvas of 476 x 370: plot area (42, 28) 400 x 300.
void sizeSurface(MapWindow& window)
{
    // A projected point at fractions (fx, fy) of the plot lands at (42 + 400 fx, 28 + 300 fy); the
    // surface tests write their expected corners this way.
    window.surfaceCanvas()->resize(476, 370);
}

} // namespace

// Qt Test case class. Each private slot is one test, and a slot ending in _data supplies the rows
// for the slot of the same name without that suffix.
class TestMapWindow : public QObject
{
    Q_OBJECT

private slots:
    void canvasShowsTheWindowsPicture_data();
    void canvasShowsTheWindowsPicture();
    void titles_data();
    void titles();
    void tableLook();
    void readsValuesAndAxesFromTheSnapshot();
    void axisSources_data();
    void axisSources();
    void driverMapsOpenWithNumberedAxes();
    void valueOrganisations_data();
    void valueOrganisations();
    void valuesThatDoNotFitKeepWhatWasGiven();
    void fitChecksDoNotWrapAroundInt();
    void columnMajorCells();
    void percentTexts();
    void heatColours();
    void differenceMarksAndOriginalValues();
    void displayOptionsActOnlyOnChange();
    void writtenTextBecomesTheCellsValue();
    void editedCellsShowTheirPlainValueUntilTheNextRefresh_data();
    void editedCellsShowTheirPlainValueUntilTheNextRefresh();
    void reciprocalValues();

    void returnEditsOneValue_data();
    void returnEditsOneValue();
    void returnWithoutUsableCell();
    void returnOnTheShownValue_data();
    void returnOnTheShownValue();
    void returnOnRealMapsLeftAsShown();
    void editsKeepTheComputedRawValue();
    void eightBitEditsSaturateAt255();
    void blockEdits_data();
    void blockEdits();
    void blockWithoutProviderCarriesTheWindowsOwnEdits();
    void reloadKeepsTheWindowsOwnEdits();
    void percentEdit();
    void originalValueRestoresEachCell();
    void contextMenu();
    void editOffsetsPastIntAreNotSent();

    void axisFromHexCursor();
    void pagesAndViewControls();
    void headerDoubleClickAsksForAxisTab();

    void chartCaption_data();
    void chartCaption();
    void chartClick();
    void chartClickTieTakesTheEarlierCell();
    void chartClickUsesCurrentValuesWhileOriginalsAreShown();
    void chartBand();
    void bandOverALargeMapIsOneRange();
    void selectCellRules_data();
    void selectCellRules();
    void chartPainting();
    void plotClicksThroughTheCanvas();

    void surfaceProjection();
    void surfaceClick();
    void surfaceBand();
    void surfacePainting();
};

void TestMapWindow::canvasShowsTheWindowsPicture_data()
{
    // The canvases paint their pictures off the GUI thread; what they show is
    // exactly what the window paints, pixel for pixel, on smooth maps and on
    // maps of random words, whose surface is thousands of tall, thin patches.
    QTest::addColumn<bool>("surface");
    QTest::addColumn<bool>("spiky");
    QTest::addColumn<bool>("selected");
    // Gives three rows per page, six in all: a smooth map with and without a selected block, and a
    // map of random words.
    for (const bool surface : {true, false}) {
        const QString page = surface ? QStringLiteral("surface") : QStringLiteral("chart");
        QTest::addRow("%s, smooth", qPrintable(page)) << surface << false << false;
        QTest::addRow("%s, smooth, selected", qPrintable(page)) << surface << false << true;
        QTest::addRow("%s, random words", qPrintable(page)) << surface << true << false;
    }
}

void TestMapWindow::canvasShowsTheWindowsPicture()
{
    QFETCH(bool, surface);
    QFETCH(bool, spiky);
    QFETCH(bool, selected);
    // Builds a 48 x 48 map of 16-bit words written low byte first, 4608 bytes in all, which
    // matches definitionOf's default cell width and byte order.
    const int side = 48;
    QByteArray bytes;
    // The fixed seed makes the random map the same on every run, so a failing row reproduces.
    QRandomGenerator random(26);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            // Smooth values run from 1000 at (0, 0) to 1000 + 4 x 47 + 3 x 47 = 1329 at (47, 47).
            const quint16 value = spiky ? quint16(random.generate()) : quint16(1000 + 4 * r + 3 * c);
            bytes.append(char(value & 0xFF));
            bytes.append(char(value >> 8));
        }
    }
    const auto window = openWindow(definitionOf(side, side, 0), bytes);
    // Selects rows 4..30 and columns 4..20, a block of 27 x 17 = 459 cells, so the selected look
    // appears in both pictures.
    if (selected)
        window->table()->selectionModel()->select(
            QItemSelection(window->table()->model()->index(4, 4), window->table()->model()->index(30, 20)),
            QItemSelectionModel::Select);
    MapPlotCanvas* canvas = surface ? window->surfaceCanvas() : window->chartCanvas();
    // The direct paint below uses the canvas's own size, so both pictures cover the same plot
    // area.
    canvas->resize(640, 420);
    QImage shown(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::black);
    canvas->render(&shown);
    const QImage painted = surface ? paintedSurface(*window, canvas->size()) : paintedChart(*window, canvas->size());
    QCOMPARE(shown, painted);
}

void TestMapWindow::titles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("named") << QStringLiteral(" Coppia ") << QStringLiteral("Coppia");
    // Without a usable name the title falls back to the map size, with columns first. The window
    // below has 2 rows and 3 columns, so the title reads "Mappa 3 x 2".
    QTest::newRow("empty") << QString() << QStringLiteral("Mappa 3 x 2");
    QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("Mappa 3 x 2");
}

void TestMapWindow::titles()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    // Opens 2 rows by 3 columns with six given values. The -1 offsets mean no addresses, and the
    // null definition makes hasDefinition false.
    MapWindow window(2, 3, {}, {}, Values(6, 1), Values(6, 1), QByteArray(), -1, -1, -1, -1, nullptr, name, nullptr);
    QCOMPARE(window.title(), title);
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(window.size(), QSize(900, 600));
    QVERIFY(!window.hasDefinition());
    QCOMPARE(window.table()->rowCount(), 2);
    QCOMPARE(window.table()->columnCount(), 3);
    // The three pages are the table at index 0, the chart and the surface, as pagesAndViewControls
    // switches between them.
    QCOMPARE(window.pages()->count(), 3);
    QCOMPARE(window.pages()->currentIndex(), 0);
}

void TestMapWindow::tableLook()
{
    MapWindow window(3, 4, {}, {}, Values(12, 1), Values(12, 1), QByteArray(), -1, -1, -1, -1, nullptr, QString(),
                     nullptr);
    MapTableView* table = window.table();
    QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectItems);
    // The table opens no built-in editors; values change through Return and the context menu, as
    // the edit tests show.
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(table->styleSheet().startsWith(QStringLiteral("QTableView { gridline-color: #C7CDD3;")));
    // Header and section sizes are checked only after the window is exposed, once layout has run.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Headers of a fixed thickness, sections as wide and high as set.
    QCOMPARE(table->horizontalHeader()->height(), 34);
    QCOMPARE(table->verticalHeader()->width(), 72);
    QCOMPARE(table->horizontalHeader()->sizeHint().height(), 34);
    QCOMPARE(table->verticalHeader()->sizeHint().width(), 72);
    QCOMPARE(table->columnWidth(0), 72);
    QCOMPARE(table->rowHeight(0), 32);
    QVERIFY(table->horizontalHeader()->sectionsClickable());
    QVERIFY(table->verticalHeader()->highlightSections());
}

void TestMapWindow::readsValuesAndAxesFromTheSnapshot()
{
    // X axis (3 values) at 0, Y axis (2 values) at 6, map 2 x 3 at 10.
    const QByteArray bytes = words({100, 200, 300, 7, 8, 1, 2, 3, 4, 5, 6, 99});
    MapDefinition d = definitionOf(2, 3, 10);
    d.xAxisOffset = 0;
    d.yAxisOffset = 6;
    d.xAxis = {9, 9, 9};
    d.xFactor = 0.5;
    d.xOffsetFactor = 1;
    d.xDecimals = 1;
    d.yFactor = 2;
    d.factor = 0.5;
    d.decimals = 2;
    // The given current values {0, 0} are ignored because the map fits in the image. The X list
    // {9, 9, 9} gives way to the axis read at offset 0.
    MapWindow window(2, 3, d.xAxis, {}, Values{0, 0}, Values(6, 1), bytes, 10, 0, 6, -1, nullptr, d.name, &d);
    QCOMPARE(window.currentValues(), (Values{1, 2, 3, 4, 5, 6}));
    QCOMPARE(window.xAxisValues(), (Values{100, 200, 300}));
    QCOMPARE(window.yAxisValues(), (Values{7, 8}));
    // X labels apply xFactor and then xOffsetFactor, with one decimal: 100 x 0.5 + 1 = 51.0, 200
    // gives 101.0 and 300 gives 151.0.
    QCOMPARE(horizontalLabels(window), (QStringList{"51.0", "101.0", "151.0"}));
    // With yFactor 2 and no decimals shown: 7 x 2 = 14 and 8 x 2 = 16.
    QCOMPARE(verticalLabels(window), (QStringList{"14", "16"}));
    // Cell (0, 0) holds raw 1, shown as 1 x 0.5 = 0.50 with two decimals. Cell (1, 2) holds the
    // sixth value, 6, which shows as 3.00.
    QCOMPARE(cellText(window, 0, 0), QStringLiteral("0.50"));
    QCOMPARE(cellText(window, 1, 2), QStringLiteral("3.00"));
}

void TestMapWindow::axisSources_data()
{
    // X axis (3 values) at 0, Y axis (2 values) at 6, map 2 x 3 at 10, 22 bytes.
    QTest::addColumn<int>("xSource");
    QTest::addColumn<int>("xAddress");
    QTest::addColumn<int>("ySource");
    QTest::addColumn<int>("yAddress");
    QTest::addColumn<Values>("givenX"); // the definition's stored X axis
    QTest::addColumn<QStringList>("xLabels");
    QTest::addColumn<QStringList>("yLabels");
    QTest::addColumn<Values>("xValues");
    const QStringList numberedX{"1", "2", "3"};
    const QStringList numberedY{"1", "2"};
    QTest::newRow("numbered, addresses in the image")
        << 0 << 0 << 0 << 6 << Values{} << numberedX << numberedY << Values{1, 2, 3};
    QTest::newRow("numbered, no addresses") << 0 << -1 << 0 << -1 << Values{} << numberedX << numberedY
                                            << Values{1, 2, 3};
    // "Past the end": X at 20 needs bytes 20..25 of only 22, and Y at 100 lies wholly beyond the
    // image.
    QTest::newRow("numbered, addresses past the end")
        << 0 << 20 << 0 << 100 << Values{} << numberedX << numberedY << Values{1, 2, 3};
    // A numbered axis ignores both the image and a stored list, so the labels are 1..n either way.
    QTest::newRow("numbered, stored values") << 0 << 0 << 0 << 6 << Values{9, 8, 7} << numberedX << numberedY
                                             << Values{1, 2, 3};
    QTest::newRow("image, addresses in the image")
        << 1 << 0 << 1 << 6 << Values{9, 8, 7} << QStringList{"100", "200", "300"} << QStringList{"7", "8"}
        << Values{100, 200, 300};
    // Reading from the image with no usable address falls back to the stored X list. Y has no
    // stored list, so every row label is "-".
    QTest::newRow("image, no addresses: the given values")
        << 1 << -1 << 1 << -1 << Values{9, 8, 7} << QStringList{"9", "8", "7"} << QStringList{"-", "-"}
        << Values{9, 8, 7};
    QTest::newRow("image, addresses past the end: the given values")
        << 1 << 20 << 1 << 100 << Values{9, 8, 7} << QStringList{"9", "8", "7"} << QStringList{"-", "-"}
        << Values{9, 8, 7};
    // Each axis picks its source on its own.
    QTest::newRow("numbered X, Y from the image")
        << 0 << 0 << 1 << 6 << Values{} << numberedX << QStringList{"7", "8"} << Values{1, 2, 3};
}

void TestMapWindow::axisSources()
{
    QFETCH(int, xSource);
    QFETCH(int, xAddress);
    QFETCH(int, ySource);
    QFETCH(int, yAddress);
    QFETCH(Values, givenX);
    QFETCH(QStringList, xLabels);
    QFETCH(QStringList, yLabels);
    QFETCH(Values, xValues);
    // The image holds 11 words, 22 bytes: the X axis in bytes 0..5, the Y axis in 6..9 and the map
    // in 10..21.
    const QByteArray bytes = words({100, 200, 300, 7, 8, 1, 2, 3, 4, 5, 6});
    MapDefinition d = definitionOf(2, 3, 10);
    d.xAxisSource = xSource;
    d.xAxisOffset = xAddress;
    d.yAxisSource = ySource;
    d.yAxisOffset = yAddress;
    d.xAxis = givenX;
    const auto window = openWindow(d, bytes);
    QCOMPARE(horizontalLabels(*window), xLabels);
    QCOMPARE(verticalLabels(*window), yLabels);
    QCOMPARE(window->xAxisValues(), xValues);
    QCOMPARE(window->currentValues(), (Values{1, 2, 3, 4, 5, 6}));

    // A change of the image anywhere leaves a numbered axis numbered.
    QByteArray changed = bytes;
    changed[0] = char(0x11);
    changed[6] = char(0x22);
    window->setDocumentBytes(changed);
    // Only a numbered axis is compared again after the change.
    if (xSource == 0)
        QCOMPARE(horizontalLabels(*window), xLabels);
    if (ySource == 0)
        QCOMPARE(verticalLabels(*window), yLabels);
}

void TestMapWindow::driverMapsOpenWithNumberedAxes()
{
    // A driver map keeps the axis addresses the scan found, with numbered axes.
    DriverScanItem item;
    item.displayName = QStringLiteral("Coppia richiesta");
    // Same layout as axisSources: map at 10, X axis at 0, Y axis at 6.
    item.foundZ = 10;
    item.foundX = 0;
    item.foundY = 6;
    item.rows = 2;
    item.columns = 3;
    item.zElementSize = 2;
    // Converts the scan result into a definition; the checks below show that its axes come out
    // numbered.
    const MapDefinition d = DriverMaps::definition(item);
    const auto window = openWindow(d, words({22530, 8195, 300, 7, 8, 1, 2, 3, 4, 5, 6}));
    QCOMPARE(horizontalLabels(*window), (QStringList{"1", "2", "3"}));
    QCOMPARE(verticalLabels(*window), (QStringList{"1", "2"}));
    QCOMPARE(window->xAxisValues(), (Values{1, 2, 3}));
    QCOMPARE(window->yAxisValues(), (Values{1, 2}));

    // Taking the axis from the image ("Eprom") reads it at the kept address.
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    // The first argument true picks the X axis, as the horizontal labels and sent.xAxisSource
    // show. Source 1 reads the X axis at the kept address 0.
    window->setAxisSource(true, 1);
    QCOMPARE(horizontalLabels(*window), (QStringList{"22530", "8195", "300"}));
    // Each change of axis source sends exactly one definition.
    QCOMPARE(definitions.size(), 1);
    const auto sent = definitions.first().first().value<MapDefinition>();
    QCOMPARE(sent.xAxisSource, 1);
    QCOMPARE(sent.xAxisOffset, 0);
    QCOMPARE(sent.xAxis, (Values{22530, 8195, 300}));
    QCOMPARE(sent.yAxisSource, 0);
    QCOMPARE(verticalLabels(*window), (QStringList{"1", "2"}));

    // And back to numbered.
    window->setAxisSource(true, 0);
    QCOMPARE(horizontalLabels(*window), (QStringList{"1", "2", "3"}));
    // The definition sent after returning to numbered carries 1, 2, 3 as its X list.
    QCOMPARE(definitions.last().first().value<MapDefinition>().xAxis, (Values{1, 2, 3}));
}

void TestMapWindow::valueOrganisations_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<Values>("values");
    // bytes 01 02 03 04 05 06 07 08 from offset 0, 1 x 2 map
    QTest::newRow("8 bit") << 1 << true << Values{0x01, 0x02};
    // LoHi takes each byte pair low byte first: 01 02 gives 0x0201.
    QTest::newRow("16 LoHi") << 2 << true << Values{0x0201, 0x0403};
    QTest::newRow("16 HiLo") << 2 << false << Values{0x0102, 0x0304};
    // A 4-byte cell reads as its first two bytes, low byte first, even with the byte-order flag
    // off. Cell 0 is 01 02, giving 0x0201. Cell 1 starts at byte 4 with 05 06, giving 0x0605.
    QTest::newRow("32 bit") << 4 << false << Values{0x0201, 0x0605};
    // A 3-byte width reads like 16 LoHi with 2-byte steps. Cell 1 therefore starts at byte 2, not
    // 3, and reads 0x0403.
    QTest::newRow("odd size reads 16 LoHi") << 3 << false << Values{0x0201, 0x0403};
}

void TestMapWindow::valueOrganisations()
{
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QFETCH(Values, values);
    const auto window = openWindow(definitionOf(1, 2, 0, elementSize, littleEndian),
                                   QByteArray::fromHex("0102030405060708"));
    QCOMPARE(window->currentValues(), values);
}

void TestMapWindow::valuesThatDoNotFitKeepWhatWasGiven()
{
    // A 2 x 2 map at 4 in 8 bytes does not fit; only three values were handed over.
    MapWindow window(2, 2, {5}, {}, Values{10, 20, 30}, Values{10, 20, 30, 40}, QByteArray(8, '\x01'), 4, -1, 100,
                     -1, nullptr, QString(), nullptr);
    QCOMPARE(window.currentValues(), (Values{10, 20, 30}));
    QCOMPARE(cellText(window, 0, 0), QStringLiteral("10"));
    // Cell (1, 0) is index 2, which holds 30.
    QCOMPARE(cellText(window, 1, 0), QStringLiteral("30"));
    // Cell (1, 1) is index 3, past the three given values, so it shows "-".
    QCOMPARE(cellText(window, 1, 1), QStringLiteral("-"));
    // Axis without address: raw integers, "-" past the list; axis past the end: raw labels stay.
    QCOMPARE(horizontalLabels(window), (QStringList{"5", "-"}));
    QCOMPARE(verticalLabels(window), (QStringList{"-", "-"}));
    // Refresh and edits leave the cell without a value alone.
    window.setColorMode(true);
    QCOMPARE(cellText(window, 1, 1), QStringLiteral("-"));
}

void TestMapWindow::fitChecksDoNotWrapAroundInt()
{
    // mapOffset + 2 x 2 would wrap around in int and pass the fit check.
    MapWindow window(1, 2, {1, 2}, {}, Values{7, 8}, Values{7, 8}, QByteArray(16, '\x05'), INT_MAX - 1, INT_MAX - 1,
                     INT_MAX - 3, -1, nullptr, QString(), nullptr);
    QCOMPARE(window.currentValues(), (Values{7, 8}));
    QCOMPARE(window.xAxisValues(), (Values{1, 2}));
    QCOMPARE(horizontalLabels(window), (QStringList{"1", "2"}));
}

void TestMapWindow::columnMajorCells()
{
    MapDefinition d = definitionOf(2, 3, 2);
    d.zColumnMajor = true;
    // The map starts at byte 2. The 0xFFFF in bytes 0..1 lies before the map and must not appear
    // in any cell.
    const auto window = openWindow(d, words({0xFFFF, 10, 11, 12, 13, 14, 15}));
    // Cell (r, c) shows index c * rows + r.
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("10"));
    QCOMPARE(cellText(*window, 1, 0), QStringLiteral("11"));
    QCOMPARE(cellText(*window, 0, 1), QStringLiteral("12"));
    QCOMPARE(cellText(*window, 1, 2), QStringLiteral("15"));
    // cellIndex gives the column-major index 2 x 2 + 1 = 5 for (1, 2).
    QCOMPARE(window->cellIndex(1, 2), qint64(5));

    FakePrompts prompts;
    prompts.answerDouble(77);
    QSignalSpy values(window.get(), &MapWindow::mapValueChanged);
    // Cell (1, 1) has column-major index 1 x 2 + 1 = 3.
    window->table()->setCurrentCell(1, 1);
    QTest::keyClick(window->table(), Qt::Key_Return);
    QCOMPARE(values.size(), 1);
    // The offset sent is mapOffset plus index times cell width: 2 + 3 x 2 = 8.
    QCOMPARE(values.first().at(0).toInt(), 2 + (1 * 2 + 1) * 2);
    QCOMPARE(values.first().at(1).value<ushort>(), ushort(77));
    // currentValues is kept in storage order, so the edit lands at index 3.
    QCOMPARE(window->currentValues().at(3), quint16(77));
}

void TestMapWindow::percentTexts()
{
    MapDefinition d = definitionOf(1, 4, 0);
    d.factor = 0.5;
    const auto window = openWindow(d, words({225, 194, 0, 7}), Values{200, 200, 0, 0});
    window->setPercentMode(true);
    // (225 - 200) / 200 = 12.5 %. The factor of 0.5 scales both sides alike, so the ratio is
    // unchanged.
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("12.5%"));
    QCOMPARE(cellText(*window, 0, 1), QStringLiteral("-3.0%"));
    // Equal values give 0.0 %, even when both are 0.
    QCOMPARE(cellText(*window, 0, 2), QStringLiteral("0.0%"));
    // A cell whose original is 0 but whose value has changed (7 against 0) has no percentage and
    // shows "--".
    QCOMPARE(cellText(*window, 0, 3), QStringLiteral("--"));
    // The percentage compares current with original also while the originals are shown.
    window->setShowOriginal(true);
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("12.5%"));
    window->setPercentMode(false);
    // With percent mode off while originals are shown, the cell shows the original 200 x 0.5 =
    // 100.
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("100"));
}

void TestMapWindow::heatColours()
{
    const auto window = openWindow(definitionOf(1, 4, 0), words({0, 8, 54, 100}));
    window->setColorMode(true);
    auto backgroundOf = [&](int column) { return MapTableCells::data(window->table(), 0, column, Qt::BackgroundRole); };
    // The values span 0..100; the test expects no colour for the minimum.
    QVERIFY(!backgroundOf(0).isValid());
    QVERIFY(!backgroundOf(1).isValid()); // 8 % of the range: no colour
    // The maximum of the range takes hue 0 with fixed saturation, value and alpha.
    QCOMPARE(backgroundOf(3).value<QBrush>().color(), QColor::fromHsvF(0.0f, 0.72f, 0.96f, 0.58f));
    // 54 sits mid-range, and its hue lies further from red than the maximum's.
    QVERIFY(backgroundOf(2).value<QBrush>().color().hsvHueF() > 0.1f);
    window->setColorMode(false);
    QVERIFY(!backgroundOf(3).isValid());

    // When every value is equal there is no range, and no cell is coloured.
    const auto flat = openWindow(definitionOf(1, 3, 0), words({5, 5, 5}));
    flat->setColorMode(true);
    for (int c = 0; c < 3; ++c)
        QVERIFY(!MapTableCells::data(flat->table(), 0, c, Qt::BackgroundRole).isValid());
}

void TestMapWindow::differenceMarksAndOriginalValues()
{
    // Originals are all 10; the current values are 12, 8 and 10.
    const auto window = openWindow(definitionOf(1, 3, 0), words({12, 8, 10}), Values{10, 10, 10});
    auto foreground = [&](int column) { return MapTableCells::data(window->table(), 0, column, Qt::ForegroundRole); };
    // An increase is marked red, a decrease green, and an unchanged cell has no foreground.
    QCOMPARE(foreground(0).value<QBrush>().color(), QColor(Qt::red));
    QCOMPARE(foreground(1).value<QBrush>().color(), QColor(Qt::green));
    QVERIFY(!foreground(2).isValid());
    window->setShowOriginal(true);
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("10"));
    // Still marked by the current values.
    QCOMPARE(foreground(0).value<QBrush>().color(), QColor(Qt::red));
    window->setShowOriginal(false);
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("12"));
}

void TestMapWindow::displayOptionsActOnlyOnChange()
{
    const auto window = openWindow(definitionOf(1, 2, 0), words({3, 4}));
    window->setColorMode(true);
    {
        // Written without telling the window, so that only a refresh can replace it.
        const QSignalBlocker blocker(window->table()->model());
        // With the model's signals blocked, "x" reaches the cell without the window reacting, so
        // "x" survives until something rebuilds the table.
        window->table()->model()->setData(MapTableCells::cell(window->table(), 0, 0), QStringLiteral("x"));
    }
    window->setColorMode(true); // unchanged: no refresh
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("x"));
    // Percent and original modes are already off, so these setters are no change either and must
    // leave "x" in place.
    window->setPercentMode(false);
    window->setShowOriginal(false);
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("x"));
    // This is a real change, so the table refreshes and the cell shows raw 3 again.
    window->setColorMode(false);
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("3"));
}

void TestMapWindow::writtenTextBecomesTheCellsValue()
{
    // Factor 0.5, one decimal: a number written into a cell is taken as the
    // value it stands for; the cell keeps the text as written. Nothing is sent.
    MapDefinition d = definitionOf(1, 3, 0);
    d.factor = 0.5;
    d.decimals = 1;
    const auto window = openWindow(d, words({10, 20, 30}), Values{10, 20, 30});
    QSignalSpy values(window.get(), &MapWindow::mapValueChanged);
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    QAbstractItemModel* model = window->table()->model();
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    // The model accepts edits even though the view opens no editors itself.
    QVERIFY(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);

    // 12.74 / 0.5 = 25.48, which rounds to raw 25. The cell keeps the typed "12.74" rather than
    // showing 12.5.
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("12.74")));
    QCOMPARE(window->currentValues(), (Values{10, 25, 30}));
    QCOMPARE(cellText(*window, 0, 1), QStringLiteral("12.74"));
    // 25 against the original 20 counts as an increase, so the cell is red.
    QCOMPARE(MapTableCells::data(window->table(), 0, 1, Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::red));
    QVERIFY(!changes.isEmpty());
    // Not a number: the text stays, the value does not change.
    QVERIFY(model->setData(model->index(0, 2), QStringLiteral("abc")));
    QCOMPARE(window->currentValues(), (Values{10, 25, 30}));
    QCOMPARE(cellText(*window, 0, 2), QStringLiteral("abc"));
    // The text a cell shows already changes nothing.
    const qsizetype announced = changes.size();
    // Cell 0 already shows 10 x 0.5 = 5.0, so writing that same text announces no change.
    QVERIFY(model->setData(model->index(0, 0), QStringLiteral("5.0")));
    QCOMPARE(changes.size(), announced);
    // Text typed into a cell is not sent anywhere: neither a single-value signal nor a block
    // signal appears.
    QVERIFY(values.isEmpty());
    QVERIFY(blocks.isEmpty());

    // A refresh shows the values again.
    window->refreshTable();
    // 25 x 0.5 = 12.5. Cell 2 holds raw 30, which shows as 15.0 once the typed "abc" is gone.
    QCOMPARE(cellText(*window, 0, 1), QStringLiteral("12.5"));
    QCOMPARE(cellText(*window, 0, 2), QStringLiteral("15.0"));
}

void TestMapWindow::editedCellsShowTheirPlainValueUntilTheNextRefresh_data()
{
    QTest::addColumn<bool>("percent"); // else the original values are shown
    QTest::addColumn<bool>("block");   // else the cell is edited with Return
    QTest::addColumn<QStringList>("refreshed");
    QTest::addColumn<QStringList>("refreshedAgain");
    // Percent rows: 15 against 10 is 50.0 %, and 20 and 30 are unchanged at 0.0 %. After the edit
    // to 40, the next refresh shows 40 against 20 = 100.0 %.
    QTest::newRow("percent, Return") << true << false << QStringList{"50.0%", "0.0%", "0.0%"}
                                     << QStringList{"50.0%", "100.0%", "0.0%"};
    QTest::newRow("percent, block") << true << true << QStringList{"50.0%", "0.0%", "0.0%"}
                                    << QStringList{"50.0%", "100.0%", "0.0%"};
    // Originals rows: the originals 10, 20, 30 never change, so both refreshes show the same
    // texts.
    QTest::newRow("originals, Return") << false << false << QStringList{"10", "20", "30"}
                                       << QStringList{"10", "20", "30"};
    QTest::newRow("originals, block") << false << true << QStringList{"10", "20", "30"}
                                      << QStringList{"10", "20", "30"};
}

void TestMapWindow::editedCellsShowTheirPlainValueUntilTheNextRefresh()
{
    QFETCH(bool, percent);
    QFETCH(bool, block);
    QFETCH(QStringList, refreshed);
    QFETCH(QStringList, refreshedAgain);
    const auto window = openWindow(definitionOf(1, 3, 0), words({15, 20, 30}), Values{10, 20, 30});
    // Colour mode is on so that the edited cell has a heat colour to compare before and after.
    window->setColorMode(true);
    if (percent)
        window->setPercentMode(true);
    else
        window->setShowOriginal(true);
    auto texts = [&] {
        return QStringList{cellText(*window, 0, 0), cellText(*window, 0, 1), cellText(*window, 0, 2)};
    };
    auto background = [&](int column) {
        return MapTableCells::data(window->table(), 0, column, Qt::BackgroundRole).value<QBrush>().color();
    };
    QCOMPARE(texts(), refreshed);
    const QColor heatBefore = background(1);
    QVERIFY(heatBefore.isValid());

    FakePrompts prompts;
    QSignalSpy changes(window->table()->model(), &QAbstractItemModel::dataChanged);
    if (block) {
        // Selects row 0, column 1 (x is the column) for the block edit.
        selectItems(*window, {QPoint(1, 0)});
        prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
        prompts.answerInt(40);
        window->showTableContextMenu(QPoint(1, 1));
    } else {
        prompts.answerDouble(40);
        // NoUpdate moves the current cell without touching the selection.
        window->table()->setCurrentCell(0, 1, QItemSelectionModel::NoUpdate);
        QTest::keyClick(window->table(), Qt::Key_Return);
    }
    QCOMPARE(window->currentValues(), (Values{15, 40, 30}));
    // The edited cell shows its new value plainly, with the heat colour of the
    // last refresh; the others keep what the refresh showed.
    QStringList edited = refreshed;
    edited[1] = QStringLiteral("40");
    QCOMPARE(texts(), edited);
    // The edit does not recompute the heat colour; that waits for the next refresh.
    QCOMPARE(background(1), heatBefore);
    QCOMPARE(MapTableCells::data(window->table(), 0, 1, Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::red));
    QVERIFY(!changes.isEmpty());
    // Some dataChanged range must cover (0, 1), since a view repaints only the cells that
    // dataChanged announces.
    const QModelIndex cell = MapTableCells::cell(window->table(), 0, 1);
    bool announced = false;
    for (const QList<QVariant>& change : changes) {
        const QModelIndex topLeft = change.at(0).toModelIndex();
        const QModelIndex bottomRight = change.at(1).toModelIndex();
        announced = announced
                    || (topLeft.row() <= cell.row() && cell.row() <= bottomRight.row()
                        && topLeft.column() <= cell.column() && cell.column() <= bottomRight.column());
    }
    QVERIFY(announced);

    // The next refresh shows every cell as the options ask, coloured anew.
    window->refreshTable();
    QCOMPARE(texts(), refreshedAgain);
    if (percent)
        QCOMPARE(background(1), QColor::fromHsvF(0.0f, 0.72f, 0.96f, 0.58f));
}

void TestMapWindow::reciprocalValues()
{
    // The reciprocal option only comes from the properties dialog; its rule is
    // the window's conversion, checked on the window without it here.
    const auto window = openWindow(definitionOf(1, 1, 0), words({4}));
    // With the definition's default factor, raw 4 converts to physical 4.0.
    QCOMPARE(window->rawToPhysical(4), 4.0);
    // Converting back saturates: 70000 is above the 16-bit range and gives 65535, while a negative
    // physical value gives 0.
    QCOMPARE(window->physicalToRaw(70000), quint16(65535));
    QCOMPARE(window->physicalToRaw(-3), quint16(0));
}

void TestMapWindow::returnEditsOneValue_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("snapshot");
    // map 1 x 3 at offset 2; the middle cell becomes 0x0123; bytes AA fill the rest
    QTest::newRow("16 LoHi") << 2 << true << 4 << QByteArray::fromHex("AAAAAAAA2301AAAAAAAAAAAAAAAA");
    QTest::newRow("16 HiLo") << 2 << false << 4 << QByteArray::fromHex("AAAAAAAA0123AAAAAAAAAAAAAAAA");
    // A 4-byte cell 1 starts at 2 + 4 = 6. Its low half becomes 23 01, and bytes 8..9 keep AA.
    QTest::newRow("32 bit") << 4 << true << 6 << QByteArray::fromHex("AAAAAAAAAAAA2301AAAAAAAAAAAA");
    // An 8-bit cell 1 is byte 3. 0x0123 = 291 exceeds a byte, so FF is written.
    QTest::newRow("8 bit") << 1 << true << 3 << QByteArray::fromHex("AAAAAAFFAAAAAAAAAAAAAAAAAAAA");
}

void TestMapWindow::returnEditsOneValue()
{
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QFETCH(int, offset);
    QFETCH(QByteArray, snapshot);
    const auto window =
        openWindow(definitionOf(1, 3, 2, elementSize, littleEndian), QByteArray(14, '\xAA'), Values{0, 0, 0});
    FakePrompts prompts;
    prompts.answerDouble(0x0123);
    QSignalSpy values(window.get(), &MapWindow::mapValueChanged);
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    window->table()->setCurrentCell(0, 1);
    QTest::keyClick(window->table(), Qt::Key_Return);

    QCOMPARE(prompts.count(QStringLiteral("double")), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Modifica valore"));
    QCOMPARE(prompts.last().text, QStringLiteral("Nuovo valore:"));
    // 8-bit cells saturate at 255, the same rule eightBitEditsSaturateAt255 checks for block
    // edits.
    const quint16 expected = elementSize == 1 ? 255 : 0x0123;
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.first().at(0).toInt(), offset);
    QCOMPARE(values.first().at(1).value<ushort>(), expected);
    QVERIFY(blocks.isEmpty());
    QCOMPARE(window->currentValues().at(1), expected);
    QCOMPARE(cellText(*window, 0, 1), QString::number(expected));
    // All originals are 0, so the new value counts as an increase.
    QCOMPARE(MapTableCells::data(window->table(), 0, 1, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    // The window's own edit reaches its snapshot, encoded as the document receives it.
    QCOMPARE(window->firmwareBytes().toHex(), snapshot.toHex());

    // Enter does the same; a cancelled entry changes nothing.
    QTest::keyClick(window->table(), Qt::Key_Enter);
    QCOMPARE(prompts.count(QStringLiteral("double")), 2);
    QCOMPARE(values.size(), 1);
}

void TestMapWindow::returnWithoutUsableCell()
{
    // Values{4} gives a value only to cell (0, 0), and there are no bytes to read the rest from.
    MapWindow window(1, 2, {}, {}, Values{4}, Values{4}, QByteArray(), -1, -1, -1, -1, nullptr, QString(), nullptr);
    FakePrompts prompts;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return is consumed even without a current cell, so the table does not act on it.
    QVERIFY(window.eventFilter(window.table(), &press)); // consumed without a current cell
    window.table()->setCurrentCell(0, 1); // no value there
    // Cell (0, 1) has no value, so no prompt opens.
    QVERIFY(window.eventFilter(window.table(), &press));
    QCOMPARE(prompts.calls.size(), 0);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // Keys other than Return and Enter pass through to the table.
    QVERIFY(!window.eventFilter(window.table(), &other));
}

void TestMapWindow::editsKeepTheComputedRawValue()
{
    // Decimals 0 and factor 0.01: the cell shows 12, but the value kept and sent is 1234.
    MapDefinition d = definitionOf(1, 3, 0);
    d.factor = 0.01;
    d.decimals = 0;
    // Cell 0 has original 1250; every cell currently holds raw 1000.
    const auto window = openWindow(d, words({1000, 1000, 1000}), Values{1250, 1000, 1000});
    FakePrompts prompts;
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    QSignalSpy values(window.get(), &MapWindow::mapValueChanged);

    selectItems(*window, {QPoint(0, 0)});
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    // The integer answered to the absolute edit is taken as the raw value, so 1234 goes into the
    // block as is.
    prompts.answerInt(1234);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(prompts.last(QStringLiteral("int")).title, QStringLiteral("Modifica assoluta"));
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.first().at(1).toByteArray().toHex(), words({1234}).toHex());
    QCOMPARE(window->currentValues().at(0), quint16(1234));
    // 1234 x 0.01 = 12.34, shown with no decimals as 12.
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("12"));
    // Coloured by comparing 1234 (not 1200) with the original 1250.
    QCOMPARE(MapTableCells::data(window->table(), 0, 0, Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::green));

    // Return / Enter: 12.34 is raw 1234 even though the cell shows 12.
    prompts.answerDouble(12.34);
    window->table()->setCurrentCell(0, 2, QItemSelectionModel::NoUpdate);
    QTest::keyClick(window->table(), Qt::Key_Return);
    QCOMPARE(values.size(), 1);
    // 12.34 / 0.01 = 1234, not the 1200 that the shown 12 would give.
    QCOMPARE(values.first().at(1).value<ushort>(), ushort(1234));
    QCOMPARE(window->currentValues().at(2), quint16(1234));
    QCOMPARE(cellText(*window, 0, 2), QStringLiteral("12"));
}

void TestMapWindow::eightBitEditsSaturateAt255()
{
    // Read as 8-bit cells, FA FA 10 gives 250, 250 and 16.
    const auto window = openWindow(definitionOf(1, 3, 0, 1), QByteArray::fromHex("FAFA10"), Values{0, 0, 0});
    QCOMPARE(window->currentValues(), (Values{250, 250, 16}));
    FakePrompts prompts;
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);

    selectItems(*window, {QPoint(0, 0)});
    prompts.answerMenu(QStringLiteral("Modifica in percentuale..."));
    // +10 % of 250 is 275, which does not fit in a byte.
    prompts.answerDouble(10);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.first().at(1).toByteArray().toHex(), QByteArray("ff")); // not 19 (0x113 cut to a byte)
    QCOMPARE(window->currentValues().at(0), quint16(255));

    window->table()->clearSelection();
    selectItems(*window, {QPoint(1, 0)});
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(300);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(blocks.size(), 2);
    // A block for cell 1 of 1-byte cells starts at byte 1.
    QCOMPARE(blocks.last().at(0).toInt(), 1);
    QCOMPARE(blocks.last().at(1).toByteArray().toHex(), QByteArray("ff"));
    QCOMPARE(window->currentValues().at(1), quint16(255));
}

void TestMapWindow::blockEdits_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<bool>("withDefinition");
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("data");
    // 1 x 4 map at offset 4; cells 0 and 3 become 0x1234; the document has changed
    // everything else since the window opened (bytes 0x50 + i, snapshot 0x00).
    QTest::newRow("8 bit, saturated") << 1 << true << true << 4 << QByteArray::fromHex("ff5556ff");
    // The 16-bit block spans bytes 4..11: 34 12 for cell 0, the document's 56..59 for cells 1 and
    // 2, and 34 12 for cell 3.
    QTest::newRow("16 LoHi") << 2 << true << true << 4 << QByteArray::fromHex("3412565758593412");
    QTest::newRow("16 HiLo") << 2 << false << true << 4 << QByteArray::fromHex("1234565758591234");
    // Without a definition this row's byte-order flag plays no part, and the block comes out
    // 16-bit low byte first.
    QTest::newRow("no definition: 16 LoHi") << 2 << false << false << 4 << QByteArray::fromHex("3412565758593412");
    QTest::newRow("32 bit keeps the upper halves")
        << 4 << true << true << 4 << QByteArray::fromHex("3412565758595a5b5c5d5e5f34126263");
}

void TestMapWindow::blockEdits()
{
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QFETCH(bool, withDefinition);
    QFETCH(int, start);
    QFETCH(QByteArray, data);
    MapDefinition d = definitionOf(1, 4, 4, elementSize, littleEndian);
    // The snapshot is all zeros, so any 0x5x byte in the block proves it came from the provider's
    // document.
    const QByteArray snapshot(32, '\0');
    QByteArray document;
    for (int i = 0; i < 32; ++i)
        document.append(char(0x50 + i));
    std::unique_ptr<MapWindow> window;
    if (withDefinition)
        window = openWindow(d, snapshot);
    else
        window = std::make_unique<MapWindow>(1, 4, Values(), Values(), Values(), Values(4, 0), snapshot, 4, -1, -1,
                                             -1, nullptr, QString(), nullptr);
    int providerCalls = 0;
    window->setCurrentBytesProvider([&] {
        ++providerCalls;
        return document;
    });
    FakePrompts prompts;
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    QSignalSpy values(window.get(), &MapWindow::mapValueChanged);
    // Cells 3 and 0 are selected, last cell first; the block still starts at cell 0.
    selectItems(*window, {QPoint(3, 0), QPoint(0, 0)});
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(0x1234);
    window->showTableContextMenu(QPoint(1, 1));

    // The provider is asked exactly once per block edit.
    QCOMPARE(providerCalls, 1);
    QVERIFY(values.isEmpty());
    QCOMPARE(blocks.size(), 1); // one edit, one undo step
    QCOMPARE(blocks.first().at(0).toInt(), start);
    QCOMPARE(blocks.first().at(1).toByteArray().toHex(), data.toHex());
    // The untouched cells keep their values in the window; the snapshot follows the document.
    QCOMPARE(window->currentValues().at(1), quint16(0));
    QCOMPARE(window->firmwareBytes().mid(start, data.size()).toHex(), data.toHex());
}

void TestMapWindow::blockWithoutProviderCarriesTheWindowsOwnEdits()
{
    const auto window = openWindow(definitionOf(1, 3, 0), words({1, 2, 3}));
    FakePrompts prompts;
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    // Return first puts 50 into cell 1, which reaches only the window's own snapshot.
    prompts.answerDouble(50);
    window->table()->setCurrentCell(0, 1, QItemSelectionModel::NoUpdate);
    QTest::keyClick(window->table(), Qt::Key_Return);
    // Only cells 0 and 2 are selected. The block still spans cell 1 between them and carries its
    // 50 from the snapshot.
    selectItems(*window, {QPoint(0, 0), QPoint(2, 0)});
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(9);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.first().at(0).toInt(), 0);
    QCOMPARE(blocks.first().at(1).toByteArray().toHex(), words({9, 50, 9}).toHex());

    // A provider whose document is gone (no bytes) falls back to the snapshot too.
    window->setCurrentBytesProvider([] { return QByteArray(); });
    // The selection of cells 0 and 2 is still in place from the first edit.
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(8);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks.last().at(1).toByteArray().toHex(), words({8, 50, 8}).toHex());
}

void TestMapWindow::reloadKeepsTheWindowsOwnEdits()
{
    // A re-read from the snapshot (as after a cancelled properties dialog) keeps the window's edits.
    const auto window = openWindow(definitionOf(1, 3, 0), words({1, 2, 3}));
    FakePrompts prompts;
    prompts.answerDouble(40);
    window->table()->setCurrentCell(0, 0, QItemSelectionModel::NoUpdate);
    QTest::keyClick(window->table(), Qt::Key_Return);
    selectItems(*window, {QPoint(2, 0)});
    prompts.answerMenu(QStringLiteral("Modifica in percentuale..."));
    prompts.answerDouble(100);
    // Cell 2 goes up by 100 %: 3 x 2 = 6.
    window->showTableContextMenu(QPoint(1, 1));
    // Reading back from the snapshot gives 40, 2, 6, which shows that both edit paths wrote
    // through to it.
    window->reloadValues();
    QCOMPARE(window->currentValues(), (Values{40, 2, 6}));
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("40"));
}

void TestMapWindow::percentEdit()
{
    MapDefinition d = definitionOf(1, 2, 0);
    d.factor = 0.1;
    d.offset = 10;
    // With factor 0.1 and offset 10, raw 1000 is physical 110 and raw 900 is physical 100.
    const auto window = openWindow(d, words({1000, 900}));
    FakePrompts prompts;
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    selectItems(*window, {QPoint(0, 0), QPoint(1, 0)});
    prompts.answerMenu(QStringLiteral("Modifica in percentuale..."));
    prompts.answerDouble(-10);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(prompts.last(QStringLiteral("double")).title, QStringLiteral("Modifica in percentuale"));
    QCOMPARE(prompts.last(QStringLiteral("double")).text, QStringLiteral("Percentuale:"));
    QCOMPARE(prompts.last(QStringLiteral("double")).initial, QStringLiteral("5"));
    // physical 110 -> 99 -> raw 890; physical 100 -> 90 -> raw 800
    QCOMPARE(window->currentValues(), (Values{890, 800}));
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.first().at(1).toByteArray().toHex(), words({890, 800}).toHex());
    // Raw 890 x 0.1 + 10 = 99.
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("99"));

    // Cancelled entries change nothing.
    prompts.answerMenu(QStringLiteral("Modifica in percentuale..."));
    window->showTableContextMenu(QPoint(1, 1));
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(window->currentValues(), (Values{890, 800}));
}

void TestMapWindow::originalValueRestoresEachCell()
{
    // Two zero bytes come first, then the map at offset 2 holding 5, 6, 7 against originals 1, 2,
    // 3.
    const auto window = openWindow(definitionOf(1, 3, 2), QByteArray(2, '\0') + words({5, 6, 7}), Values{1, 2, 3});
    FakePrompts prompts;
    QSignalSpy values(window.get(), &MapWindow::mapValueChanged);
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    selectItems(*window, {QPoint(0, 0), QPoint(2, 0)});
    prompts.answerMenu(QStringLiteral("Valore originale"));
    window->showTableContextMenu(QPoint(1, 1));
    // Restoring sends one value signal per cell and never a block, even when several cells are
    // restored.
    QCOMPARE(values.size(), 2);
    QCOMPARE(blocks.size(), 0);
    QList<QPair<int, int>> sent;
    for (const auto& call : values)
        sent.append({call.at(0).toInt(), int(call.at(1).value<ushort>())});
    // The two signals are sorted because their order is not part of the rule.
    std::sort(sent.begin(), sent.end());
    // Cell 0 at offset 2 gets 1; cell 2 at 2 + 2 x 2 = 6 gets 3.
    QCOMPARE(sent, (QList<QPair<int, int>>{{2, 1}, {6, 3}}));
    QCOMPARE(window->currentValues(), (Values{1, 6, 3}));
    QCOMPARE(cellText(*window, 0, 0), QStringLiteral("1"));
    // A cell restored to its original carries no change mark.
    QVERIFY(!MapTableCells::data(window->table(), 0, 0, Qt::ForegroundRole).isValid());
    QCOMPARE(window->firmwareBytes().mid(2).toHex(), words({1, 6, 3}).toHex());
}

void TestMapWindow::contextMenu()
{
    const auto window = openWindow(definitionOf(1, 2, 0), words({5, 6}));
    FakePrompts prompts;
    QSignalSpy values(window.get(), &MapWindow::mapValueChanged);
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(prompts.count(QStringLiteral("menu")), 0); // no selection, no menu

    selectItems(*window, {QPoint(0, 0)});
    prompts.answerMenu(QStringLiteral("+1"));
    window->showTableContextMenu(QPoint(1, 1));
    // The entries are compared in order, "---" entries included.
    QCOMPARE(prompts.last(QStringLiteral("menu")).options,
             (QStringList{"Modifica assoluta...", "Modifica in percentuale...", "---", "+1", "-1", "---",
                          "Valore originale"}));
    prompts.answerMenu(QStringLiteral("-1"));
    window->showTableContextMenu(QPoint(1, 1));
    window->showTableContextMenu(QPoint(1, 1)); // dismissed
    QCOMPARE(window->currentValues(), (Values{5, 6}));
    QVERIFY(values.isEmpty());
    QVERIFY(blocks.isEmpty());
}

void TestMapWindow::editOffsetsPastIntAreNotSent()
{
    // The map at INT_MAX - 1 cannot fit in 8 bytes, so the given 7, 8 are kept.
    MapWindow window(1, 2, {}, {}, Values{7, 8}, Values{7, 8}, QByteArray(8, '\0'), INT_MAX - 1, -1, -1, -1, nullptr,
                     QString(), nullptr);
    FakePrompts prompts;
    QSignalSpy values(&window, &MapWindow::mapValueChanged);
    QSignalSpy blocks(&window, &MapWindow::mapBlockChanged);
    prompts.answerDouble(9);
    window.table()->setCurrentCell(0, 1, QItemSelectionModel::NoUpdate);
    // Cell 1 would sit at INT_MAX - 1 + 2, one past INT_MAX.
    QTest::keyClick(window.table(), Qt::Key_Return);
    QVERIFY(values.isEmpty()); // INT_MAX + 1 is no offset
    prompts.answerDouble(3);
    window.table()->setCurrentCell(0, 0, QItemSelectionModel::NoUpdate);
    QTest::keyClick(window.table(), Qt::Key_Return);
    QCOMPARE(values.size(), 1);
    // Cell 0's offset still fits in int, so its value is sent.
    QCOMPARE(values.first().at(0).toInt(), INT_MAX - 1);
    // The window keeps 9 for cell 1 even though no offset was sent for it.
    QCOMPARE(window.currentValues(), (Values{3, 9}));
    // Neither offset lies inside the 8 bytes, so the snapshot stays all zero.
    QCOMPARE(window.firmwareBytes(), QByteArray(8, '\0'));
}

void TestMapWindow::axisFromHexCursor()
{
    MapDefinition d = definitionOf(1, 2, 0);
    d.xAxisSource = 0;
    d.xDecimals = 1;
    // The map occupies bytes 0..3 (values 1, 2); bytes 4..7 hold 30 and 40 and bytes 8..9 hold 50.
    const auto window = openWindow(d, words({1, 2, 30, 40, 50}));
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);

    // -1 means no address, so nothing is stored or sent.
    window->setXAxisAddress(-1);
    QVERIFY(definitions.isEmpty());
    QCOMPARE(window->xAxisAddress(), -1);

    window->setXAxisAddress(4);
    QCOMPARE(window->xAxisAddress(), 4);
    QCOMPARE(window->xAxisValues(), (Values{30, 40}));
    QCOMPARE(horizontalLabels(*window), (QStringList{"30.0", "40.0"}));
    QCOMPARE(definitions.size(), 1);
    MapDefinition sent = definitions.last().first().value<MapDefinition>();
    QCOMPARE(sent.xAxisOffset, 4);
    // Setting an address switches the X source from numbered (0) to the image (1).
    QCOMPARE(sent.xAxisSource, 1);
    QCOMPARE(sent.xAxis, (Values{30, 40}));
    // The window's own definition takes the new address as well.
    QCOMPARE(window->definition().xAxisOffset, 4);

    // An axis that does not fit: the address is stored and sent, the labels stay.
    window->setYAxisAddress(9);
    QCOMPARE(window->yAxisAddress(), 9);
    QCOMPARE(definitions.size(), 2);
    sent = definitions.last().first().value<MapDefinition>();
    QCOMPARE(sent.yAxisOffset, 9);
    QCOMPARE(sent.yAxisSource, 1);
    QCOMPARE(verticalLabels(*window), (QStringList{"-"}));

    // Without a definition nothing is sent.
    MapWindow plain(1, 2, {}, {}, Values{1, 2}, Values{1, 2}, words({1, 2, 3, 4}), 0, -1, -1, -1, nullptr, QString(),
                    nullptr);
    QSignalSpy none(&plain, &MapWindow::mapDefinitionChanged);
    plain.setXAxisAddress(4);
    QCOMPARE(plain.xAxisValues(), (Values{3, 4}));
    QVERIFY(none.isEmpty());
}

void TestMapWindow::pagesAndViewControls()
{
    const auto window = openWindow(definitionOf(2, 2, 0), words({1, 2, 3, 4}));
    QPushButton* text = buttonWithText(*window, QStringLiteral("Text"));
    QPushButton* chart = buttonWithText(*window, QStringLiteral("2D"));
    QPushButton* surface = buttonWithText(*window, QStringLiteral("3D"));
    QVERIFY(text && chart && surface);
    QVERIFY(text->isChecked());
    chart->click();
    QCOMPARE(window->pages()->currentWidget(), static_cast<QWidget*>(window->chartCanvas()));
    QVERIFY(chart->isChecked());
    text->click();
    QCOMPARE(window->pages()->currentIndex(), 0);

    QPushButton* right = buttonWithText(*window, QStringLiteral("▶"));
    QPushButton* left = buttonWithText(*window, QStringLiteral("◀"));
    QPushButton* up = buttonWithText(*window, QStringLiteral("▲"));
    QPushButton* down = buttonWithText(*window, QStringLiteral("▼"));
    QPushButton* reset = buttonWithText(*window, QStringLiteral("R"));
    QVERIFY(right && left && up && down && reset);
    QCOMPARE(right->toolTip(), QStringLiteral("Vista 3D"));
    QCOMPARE(right->size(), QSize(34, 30));

    // A control used while the table is shown switches to the surface.
    right->click();
    QCOMPARE(window->pages()->currentWidget(), static_cast<QWidget*>(window->surfaceCanvas()));
    QVERIFY(surface->isChecked());
    // Each ▶ click turns the view a quarter. Rotation counts 0..3 and wraps, so 1 + 3 = 4 becomes
    // 0.
    QCOMPARE(window->viewRotation(), 1);
    for (int i = 0; i < 3; ++i)
        right->click();
    QCOMPARE(window->viewRotation(), 0);
    // ◀ from 0 wraps to 3.
    left->click();
    QCOMPARE(window->viewRotation(), 3);
    // Tilt is held to -3..3: four clicks up stop at 3, and seven clicks down go from 3 to -3.
    for (int i = 0; i < 4; ++i)
        up->click();
    QCOMPARE(window->viewTilt(), 3);
    for (int i = 0; i < 7; ++i)
        down->click();
    QCOMPARE(window->viewTilt(), -3);
    // R resets both rotation and tilt.
    reset->click();
    QCOMPARE(window->viewRotation(), 0);
    QCOMPARE(window->viewTilt(), 0);
}

void TestMapWindow::headerDoubleClickAsksForAxisTab()
{
    const auto window = openWindow(definitionOf(2, 2, 0), words({1, 2, 3, 4}));
    FakePrompts prompts;
    QList<int> tabs;
    // Three dialogs are queued; each records its open tab and is rejected, so nothing changes.
    for (int i = 0; i < 3; ++i) {
        prompts.answerDialog([&tabs](QDialog* dialog) {
            tabs.append(static_cast<MapPropertiesDialog*>(dialog)->tabs()->currentIndex());
            return int(QDialog::Rejected);
        });
    }
    QSignalSpy doubleClicks(window->table(), &MapTableView::cellDoubleClicked);
    // A horizontal header double click opens the dialog on tab 1 and a vertical one on tab 2, as
    // the recorded tabs show below.
    emit window->table()->horizontalHeader()->sectionDoubleClicked(1);
    emit window->table()->verticalHeader()->sectionDoubleClicked(1);
    // Each header double click is also passed on as a cellDoubleClicked, the first with (0, 0).
    QCOMPARE(doubleClicks.size(), 2);
    QCOMPARE(doubleClicks.first(), (QList<QVariant>{0, 0}));
    // The next plain cell double click opens on "Mappa" again.
    emit window->table()->cellDoubleClicked(1, 1);
    QCOMPARE(tabs, (QList<int>{1, 2, 0}));
    QCOMPARE(prompts.last(QStringLiteral("dialog")).title, QStringLiteral("Caratteristiche mappa"));
}

void TestMapWindow::chartCaption_data()
{
    QTest::addColumn<bool>("withDefinition");
    QTest::addColumn<QString>("xUnit");
    QTest::addColumn<QString>("yUnit");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("caption");
    // Without a definition the units are not used, and the caption is just "X".
    QTest::newRow("no definition") << false << "rpm" << "" << "" << "X";
    // A blank unit counts as no unit, while X is always named.
    QTest::newRow("no units") << true << "" << " " << "" << "X";
    QTest::newRow("only Y") << true << "" << "bar" << "" << "X   Y [bar]";
    // Units are shown as given, trailing blank kept, with three spaces between the axis parts.
    QTest::newRow("all, untrimmed") << true << "rpm " << "%" << "Nm" << "X [rpm ]   Y [%]   Z [Nm]";
}

void TestMapWindow::chartCaption()
{
    QFETCH(bool, withDefinition);
    QFETCH(QString, xUnit);
    QFETCH(QString, yUnit);
    QFETCH(QString, unit);
    QFETCH(QString, caption);
    MapDefinition d = definitionOf(1, 1, 0);
    d.xUnit = xUnit;
    d.yUnit = yUnit;
    d.unit = unit;
    MapWindow window(1, 1, {}, {}, Values{1}, Values{1}, QByteArray(), 0, -1, -1, -1, nullptr, QString(),
                     withDefinition ? &d : nullptr);
    QCOMPARE(window.chartCaption(), caption);
}

void TestMapWindow::chartClick()
{
    // 1 x 2 map, values 0 and 10: points (62, 328) and (462, 28).
    const auto window = openWindow(definitionOf(1, 2, 0), words({0, 10}));
    sizeChart(*window);
    window->onChartClicked(QPoint(62, 301), Qt::NoModifier); // 27 pixels
    QVERIFY(selectedCells(*window).isEmpty());
    window->onChartClicked(QPoint(62, 302), Qt::NoModifier); // 26 pixels
    QCOMPARE(selectedCells(*window), QStringList{"0,0"});
    // A click also makes the picked cell current.
    QCOMPARE(window->table()->currentRow(), 0);
    QCOMPARE(window->table()->currentColumn(), 0);
    // (450, 40) is about 17 pixels from the point at (462, 28).
    window->onChartClicked(QPoint(450, 40), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,1"});
    // Outside the plot area nothing happens, however near.
    window->onChartClicked(QPoint(470, 28), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,1"});
}

void TestMapWindow::chartClickTieTakesTheEarlierCell()
{
    // 1 x 21 equal values: points 20 pixels apart along the bottom.
    const auto window = openWindow(definitionOf(1, 21, 0), QByteArray(42, '\x03'));
    sizeChart(*window);
    // x = 72 is 10 pixels from both cell 0 and cell 1, and the tie goes to the earlier cell.
    window->onChartClicked(QPoint(72, 328), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,0"});
    // x = 73 is 11 pixels from cell 0 and 9 from cell 1.
    window->onChartClicked(QPoint(73, 328), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,1"});
}

void TestMapWindow::chartClickUsesCurrentValuesWhileOriginalsAreShown()
{
    // Current values are 0, 10 and originals are 10, 0. The shown originals would put cell 0 at
    // the top, (62, 28).
    const auto window = openWindow(definitionOf(1, 2, 0), words({0, 10}), Values{10, 0});
    sizeChart(*window);
    window->setShowOriginal(true);
    window->onChartClicked(QPoint(62, 320), Qt::NoModifier); // the current point of cell 0 is at the bottom
    // The click is 8 pixels from cell 0's current point at (62, 328).
    QCOMPARE(selectedCells(*window), QStringList{"0,0"});
}

void TestMapWindow::chartBand()
{
    // 2 x 3 map, values 0..5: points x = 62 + 80 i, y = 328 - 60 v.
    const auto window = openWindow(definitionOf(2, 3, 0), words({0, 1, 2, 3, 4, 5}));
    sizeChart(*window);
    // A band over cells 1, 2 and 3.
    window->onChartRectSelected(QRect(QPoint(130, 140), QPoint(310, 280)), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), (QStringList{"0,1", "0,2", "1,0"}));
    // The current cell is the last one added, which is cell index 3.
    QCOMPARE(window->table()->currentRow(), 1); // the last cell added
    QCOMPARE(window->table()->currentColumn(), 0);
    // A plain band replaces the selection, Ctrl adds to it.
    window->onChartRectSelected(QRect(QPoint(450, 20), QPoint(470, 40)), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"1,2"});
    // Ctrl adds point 0 at (62, 328).
    window->onChartRectSelected(QRect(QPoint(50, 300), QPoint(70, 330)), Qt::ControlModifier);
    QCOMPARE(selectedCells(*window), (QStringList{"0,0", "1,2"}));
    // Edges count: a band whose edge runs through a point selects it.
    window->onChartRectSelected(QRect(QPoint(142, 200), QPoint(200, 268)), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,1"});
    // A band that touches the plot by one pixel column does nothing; an empty band changes nothing.
    window->onChartRectSelected(QRect(QPoint(20, 100), QPoint(62, 330)), Qt::NoModifier);
    // The band contains no point, and the selection is kept rather than cleared.
    window->onChartRectSelected(QRect(QPoint(300, 30), QPoint(310, 40)), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,1"});
}

void TestMapWindow::bandOverALargeMapIsOneRange()
{
    const int side = 96;
    QByteArray bytes;
    for (int i = 0; i < side * side; ++i)
        bytes += words({i % 977});
    const auto window = openWindow(definitionOf(side, side, 0), bytes);
    sizeChart(*window);
    // A band over the whole canvas must produce one selection range holding all 96 x 96 = 9216
    // cells.
    window->onChartRectSelected(QRect(0, 0, 486, 380), Qt::NoModifier);
    QCOMPARE(window->table()->selectionModel()->selection().size(), 1);
    QCOMPARE(window->table()->selectionModel()->selectedIndexes().size(), side * side);
    // A partial band stays a few ranges, not one per cell.
    window->onChartRectSelected(QRect(QPoint(62, 28), QPoint(262, 328)), Qt::NoModifier);
    const QItemSelection selection = window->table()->selectionModel()->selection();
    // The partial band may use at most one range per row.
    QVERIFY2(selection.size() <= side, qPrintable(QString::number(selection.size())));
    QVERIFY(window->table()->selectionModel()->selectedIndexes().size() > side);
}

void TestMapWindow::selectCellRules_data()
{
    QTest::addColumn<QList<QPoint>>("before"); // selected cells, x = column, y = row
    QTest::addColumn<QPoint>("current");       // (-1, -1): no current cell
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QStringList>("after");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
    // A plain click replaces the selection: (0, 0) and (2, 2) give way to (1, 1).
    QTest::newRow("plain") << QList<QPoint>{{0, 0}, {2, 2}} << QPoint(0, 0) << none << QStringList{"1,1"};
    QTest::newRow("ctrl adds") << QList<QPoint>{{0, 0}} << QPoint(0, 0) << ctrl << QStringList{"0,0", "1,1"};
    QTest::newRow("ctrl removes") << QList<QPoint>{{0, 0}, {1, 1}} << QPoint(0, 0) << ctrl << QStringList{"0,0"};
    // The current cell is row 0, column 2. Shift selects the rectangle of rows 0..1 and columns
    // 1..2 and drops the earlier selection.
    QTest::newRow("shift extends from the current cell")
        << QList<QPoint>{{0, 0}, {2, 2}} << QPoint(2, 0) << shift << QStringList{"0,1", "0,2", "1,1", "1,2"};
    // The rectangle from the current cell (0, 0) to (1, 1) is added to the kept (2, 2).
    QTest::newRow("shift and ctrl keep the selection")
        << QList<QPoint>{{2, 2}} << QPoint(0, 0) << both << QStringList{"0,0", "0,1", "1,0", "1,1", "2,2"};
    QTest::newRow("shift without a current cell is a plain click")
        << QList<QPoint>{{2, 2}} << QPoint(-1, -1) << shift << QStringList{"1,1"};
    // With no current cell to extend from, Shift+Ctrl toggles the cell like Ctrl.
    QTest::newRow("shift and ctrl without a current cell toggle")
        << QList<QPoint>{{2, 2}} << QPoint(-1, -1) << both << QStringList{"1,1", "2,2"};
}

void TestMapWindow::selectCellRules()
{
    QFETCH(QList<QPoint>, before);
    QFETCH(QPoint, current);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QStringList, after);
    const auto window = openWindow(definitionOf(3, 3, 0), QByteArray(18, '\x01'));
    // A new window starts without a current cell, which the rows marked (-1, -1) rely on.
    QVERIFY(!window->table()->currentIndex().isValid());
    selectItems(*window, before);
    if (current.x() >= 0)
        window->table()->setCurrentCell(current.y(), current.x(), QItemSelectionModel::NoUpdate);
    window->selectCell(1, 1, modifiers);
    QCOMPARE(selectedCells(*window), after);
    // Whatever the modifiers, (1, 1) becomes the current cell.
    QCOMPARE(window->table()->currentRow(), 1);
    QCOMPARE(window->table()->currentColumn(), 1);
    // Outside the map nothing changes.
    window->selectCell(3, 0, Qt::NoModifier);
    window->selectCell(0, -1, Qt::NoModifier);
    QCOMPARE(selectedCells(*window), after);
}

void TestMapWindow::chartPainting()
{
    const QColor selection(255, 191, 71);
    const QColor increase(232, 72, 72);
    const QColor decrease(55, 185, 105);
    // Current values equal the originals, so nothing is marked as changed before the edit.
    const auto window = openWindow(definitionOf(2, 4, 0), words({1, 5, 2, 8, 3, 3, 9, 4}), Values{1, 5, 2, 8, 3, 3, 9, 4});
    QImage image = paintedChart(*window);
    QCOMPARE(image.pixelColor(2, 2), background);
    QCOMPARE(pixelsNear(image, selection, 12), 0);
    QCOMPARE(pixelsNear(image, increase, 12), 0);

    // Cell (0, 1) stays selected, and the context menu below acts on it.
    window->selectCell(0, 1, Qt::NoModifier);
    image = paintedChart(*window);
    QVERIFY(pixelsNear(image, selection, 12) > 50);

    // Changed values: increase and decrease marks.
    FakePrompts prompts;
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(7);
    window->showTableContextMenu(QPoint(1, 1)); // cell (0, 1): 5 -> 7
    // The selection is cleared so that the selection colour is gone before the change marks are
    // counted.
    window->table()->clearSelection();
    image = paintedChart(*window);
    QVERIFY(pixelsNear(image, increase, 12) > 30);
    QCOMPARE(pixelsNear(image, decrease, 12), 0);

    // Too small a plot: only the background.
    image = paintedChart(*window, QSize(100, 100));
    QCOMPARE(pixelsNear(image, background, 0), 100 * 100);
    // A single cell draws no curve but still its frame.
    MapWindow single(1, 1, {}, {}, Values{5}, Values{5}, QByteArray(), -1, -1, -1, -1, nullptr, QString(), nullptr);
    image = paintedChart(single);
    // More than 100 non-background pixels must remain for the frame.
    QVERIFY(image.width() * image.height() - pixelsNear(image, background, 0) > 100);
}

void TestMapWindow::plotClicksThroughTheCanvas()
{
    const auto window = openWindow(definitionOf(1, 2, 0), words({0, 10}));
    sizeChart(*window);
    MapPlotCanvas* canvas = window->chartCanvas();
    // sendEvent delivers each event straight to the canvas, so only the canvas's own press, move
    // and release handling decides the outcome.
    auto send = [&](QEvent::Type type, QPoint position, Qt::MouseButton button, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, QPointF(position), canvas->mapToGlobal(QPointF(position)), button, buttons,
                          modifiers);
        QCoreApplication::sendEvent(canvas, &event);
    };
    // A press and release at the same point count as a click. (64, 325) is about 3.6 pixels from
    // point 0 at (62, 328).
    send(QEvent::MouseButtonPress, QPoint(64, 325), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, QPoint(64, 325), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,0"});
    // Ctrl held at the press, released before the release: still a toggle.
    send(QEvent::MouseButtonPress, QPoint(460, 30), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    send(QEvent::MouseButtonRelease, QPoint(460, 30), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCOMPARE(selectedCells(*window), (QStringList{"0,0", "0,1"}));
    // A band over both points.
    send(QEvent::MouseButtonPress, QPoint(40, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseMove, QPoint(300, 200), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, QPoint(480, 350), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCOMPARE(selectedCells(*window), (QStringList{"0,0", "0,1"}));
    // The current column is 1, the last point added.
    QCOMPARE(window->table()->currentColumn(), 1);
}

void TestMapWindow::surfaceProjection()
{
    // 2 x 2 flat map, axes 0..1: corners at rotation 0, tilt 0 (plot area (42, 28) 400 x 300).
    MapDefinition d = definitionOf(2, 2, 0);
    d.xAxisOffset = 8;
    d.yAxisOffset = 12;
    // The map holds four 5s, the X axis at 8 reads 0, 1 and the Y axis at 12 reads 0, 1.
    const auto window = openWindow(d, words({5, 5, 5, 5, 0, 1, 0, 1}));
    sizeSurface(*window);
    // Corner (0, 0) falls at fractions (0.08, 0.80) of the plot, the pixel (74, 268).
    QCOMPARE(window->projectPointForHitTest(0, 0), QPointF(42 + 0.08 * 400, 28 + 0.80 * 300));
    QCOMPARE(window->projectPointForHitTest(0, 1), QPointF(42 + 0.76 * 400, 28 + 0.88 * 300));
    QCOMPARE(window->projectPointForHitTest(1, 0), QPointF(42 + 0.28 * 400, 28 + 0.52 * 300));
    QCOMPARE(window->projectPointForHitTest(1, 1), QPointF(42 + 0.96 * 400, 28 + 0.60 * 300));

    window->rotateViewRight(); // (u, v) -> (v, 1 - u)
    // After one turn, (0, 0) takes the place that (1, 0) had at rotation 0. After two turns it
    // takes (1, 1)'s place, and after three (0, 1)'s.
    QCOMPARE(window->projectPointForHitTest(0, 0), QPointF(42 + 0.28 * 400, 28 + 0.52 * 300));
    window->rotateViewRight();
    QCOMPARE(window->projectPointForHitTest(0, 0), QPointF(42 + 0.96 * 400, 28 + 0.60 * 300));
    window->rotateViewRight();
    QCOMPARE(window->projectPointForHitTest(0, 0), QPointF(42 + 0.76 * 400, 28 + 0.88 * 300));
    window->resetView();

    // The highest far-left corner at tilt 3 lies above the plot: sy = -0.14.
    const auto raised = openWindow(d, words({0, 0, 9, 0, 0, 1, 0, 1}));
    sizeSurface(*raised);
    for (int i = 0; i < 3; ++i)
        raised->tiltViewUp();
    const QPointF high = raised->projectPointForHitTest(1, 0);
    QCOMPARE(high.x(), 42 + 0.28 * 400);
    // -0.14 x 300 = -42, so y = 28 - 42 = -14. The comparison uses a tolerance because the value
    // comes from floating-point sums.
    QVERIFY(qAbs(high.y() - (28 - 0.14 * 300)) < 1e-9);

    // Axis lists shorter than the map: the missing positions are the column numbers.
    MapWindow mixed(1, 3, Values{2}, {}, Values{1, 1, 1}, Values{1, 1, 1}, QByteArray(), -1, -1, -1, -1, nullptr,
                    QString(), nullptr);
    sizeSurface(mixed);
    // xs = 2, 1, 2: columns 0 and 2 both at the right end.
    QCOMPARE(mixed.projectPointForHitTest(0, 0), mixed.projectPointForHitTest(0, 2));
    // Column 1 has the smallest x, 1, so it sits at the left edge, x = 74.
    QCOMPARE(mixed.projectPointForHitTest(0, 1).x(), 42 + 0.08 * 400);

    // With the originals shown the painted heights differ from the hit-test heights.
    const auto changed = openWindow(d, words({0, 9, 0, 0, 0, 1, 0, 1}), Values{0, 0, 0, 9});
    sizeSurface(*changed);
    changed->setShowOriginal(true);
    // projectPoint follows the shown (original) heights, while the hit test follows the current
    // ones.
    QVERIFY(changed->projectPoint(0, 1) != changed->projectPointForHitTest(0, 1));
    // The original at (0, 1) is 0, the bottom, giving the same 0.88 as the flat map.
    QCOMPARE(changed->projectPoint(0, 1).y(), 28 + 0.88 * 300);
}

void TestMapWindow::surfaceClick()
{
    MapDefinition d = definitionOf(2, 2, 0);
    d.xAxisOffset = 8;
    d.yAxisOffset = 12;
    const auto window = openWindow(d, words({5, 5, 5, 5, 0, 1, 0, 1}));
    sizeSurface(*window);
    // Corners (74, 268), (346, 292), (154, 184), (426, 208).
    window->onSurfaceClicked(QPoint(426, 208), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"1,1"});
    // Inside the patch, far from every corner: the nearest corner.
    window->onSurfaceClicked(QPoint(260, 240), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,1"});
    // Off the surface: within 42 pixels only.
    window->onSurfaceClicked(QPoint(74, 311), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"0,1"});
    // The click is 42 pixels below, within reach, and Ctrl adds the cell to the selection.
    window->onSurfaceClicked(QPoint(74, 310), Qt::ControlModifier);
    QCOMPARE(selectedCells(*window), (QStringList{"0,0", "0,1"}));
    // Outside the plot area nothing happens.
    window->onSurfaceClicked(QPoint(20, 268), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), (QStringList{"0,0", "0,1"}));

    // One row: no patches, the 42-pixel rule alone.
    const auto row = openWindow(definitionOf(1, 2, 0), words({0, 0}));
    sizeSurface(*row);
    // These two clicks are 43 and 42 pixels above (74, 268).
    row->onSurfaceClicked(QPoint(74, 225), Qt::NoModifier);
    QVERIFY(selectedCells(*row).isEmpty());
    row->onSurfaceClicked(QPoint(74, 226), Qt::NoModifier);
    QCOMPARE(selectedCells(*row), QStringList{"0,0"});
}

void TestMapWindow::surfaceBand()
{
    MapDefinition d = definitionOf(2, 2, 0);
    d.xAxisOffset = 8;
    d.yAxisOffset = 12;
    const auto window = openWindow(d, words({5, 5, 5, 5, 0, 1, 0, 1}));
    sizeSurface(*window);
    // The band contains (74, 268) and (346, 292), the corners of cells (0, 0) and (0, 1).
    window->onSurfaceRectSelected(QRect(QPoint(60, 260), QPoint(360, 300)), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), (QStringList{"0,0", "0,1"}));
    QCOMPARE(window->table()->currentRow(), 0);
    QCOMPARE(window->table()->currentColumn(), 1);
    // Shift adds (1, 0), whose corner is at (154, 184), to the selection.
    window->onSurfaceRectSelected(QRect(QPoint(140, 170), QPoint(170, 200)), Qt::ShiftModifier);
    QCOMPARE(selectedCells(*window), (QStringList{"0,0", "0,1", "1,0"}));
    // A plain band around (426, 208) replaces the selection with (1, 1).
    window->onSurfaceRectSelected(QRect(QPoint(400, 190), QPoint(440, 220)), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"1,1"});
    // Too thin after clipping to the plot area: nothing.
    window->onSurfaceRectSelected(QRect(QPoint(0, 0), QPoint(42, 360)), Qt::NoModifier);
    QCOMPARE(selectedCells(*window), QStringList{"1,1"});
}

void TestMapWindow::surfacePainting()
{
    MapDefinition d = definitionOf(2, 3, 0);
    d.xAxisOffset = 12;
    d.yAxisOffset = 18;
    // Row values 0, 10, 10 in both rows: patch 0 lies half up, patch 1 at the top (k = 70).
    const auto window = openWindow(d, words({0, 10, 10, 0, 10, 10, 0, 1, 2, 0, 1}), Values{0, 10, 10, 0, 10, 10});
    sizeSurface(*window);
    // Finds the centre of the patch between columns c0 and c0 + 1 as the mean of its four
    // projected corners.
    auto centre = [&](int c0) {
        const QPointF sum = window->projectPoint(0, c0) + window->projectPoint(0, c0 + 1)
                            + window->projectPoint(1, c0) + window->projectPoint(1, c0 + 1);
        return (sum / 4).toPoint();
    };
    QImage image = paintedSurface(*window);
    QCOMPARE(image.pixelColor(2, 2), background);
    QVERIFY(near(image.pixelColor(centre(1)), TopFill, 4));
    QVERIFY(near(image.pixelColor(centre(0)), HalfFill, 4));

    // A selected corner: lighter fill.
    window->selectCell(0, 0, Qt::NoModifier);
    image = paintedSurface(*window);
    QVERIFY(near(image.pixelColor(centre(0)), SelectedHalfFill, 4));
    QVERIFY(near(image.pixelColor(centre(1)), TopFill, 4));
    window->table()->clearSelection();

    // Equal values: every patch at k = 0.
    const auto flat = openWindow(d, words({4, 4, 4, 4, 4, 4, 0, 1, 2, 0, 1}), Values(6, 4));
    sizeSurface(*flat);
    auto flatCentre = [&](MapWindow& w, int c0) {
        const QPointF sum =
            w.projectPoint(0, c0) + w.projectPoint(0, c0 + 1) + w.projectPoint(1, c0) + w.projectPoint(1, c0 + 1);
        return (sum / 4).toPoint();
    };
    image = paintedSurface(*flat);
    QVERIFY(near(image.pixelColor(flatCentre(*flat, 0)), BottomFill, 4));

    // Changes against the originals: one raised corner turns a patch red; two up
    // and two down cancel out; more down than up turns it green.
    const auto raised = openWindow(d, words({4, 4, 4, 4, 4, 4, 0, 1, 2, 0, 1}), Values{3, 4, 4, 4, 4, 4});
    sizeSurface(*raised);
    image = paintedSurface(*raised);
    QVERIFY(near(image.pixelColor(flatCentre(*raised, 0)), RaisedFill, 4));
    // Against 4, cell by cell the changes are up, down, down, down, up, equal. Patch 0's corners
    // are cells 0, 1, 3, 4: two up and two down. Patch 1's corners are cells 1, 2, 4, 5: two down
    // and one up.
    const auto mixed = openWindow(d, words({4, 4, 4, 4, 4, 4, 0, 1, 2, 0, 1}), Values{3, 5, 5, 5, 3, 4});
    sizeSurface(*mixed);
    image = paintedSurface(*mixed);
    QVERIFY(near(image.pixelColor(flatCentre(*mixed, 0)), BottomFill, 4));
    QVERIFY(near(image.pixelColor(flatCentre(*mixed, 1)), LoweredFill, 4));

    // Too small a plot: only the background.
    image = paintedSurface(*flat, QSize(110, 100));
    QCOMPARE(pixelsNear(image, background, 0), 110 * 100);
}

void TestMapWindow::returnOnTheShownValue_data()
{
    // One 16-bit cell holding `raw`, scaled by `factor` and `offset`, shown
    // with `decimals`; Return opens the real "Modifica valore", which is left
    // as shown or typed into, then Return. `written` is the raw value sent,
    // -1 for none.
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QVariant>("typed"); // a number, or nothing to leave the box as shown
    QTest::addColumn<QString>("shown");  // what the box shows (C locale)
    QTest::addColumn<int>("written");
    const QVariant asShown;
    // 7680 x 0.001 = 7.68, shown as 8 with no decimals. Accepting 8 unchanged must not write 8000.
    QTest::newRow("rounded up, left as shown") << 0.001 << 0.0 << 0 << 7680 << asShown << "8" << -1;
    // 58111 x 0.001 = 58.111, shown as 58.
    QTest::newRow("rounded down, left as shown") << 0.001 << 0.0 << 0 << 58111 << asShown << "58" << -1;
    // 400 x 0.001 = 0.4, shown as 0.
    QTest::newRow("below a half, shown as 0") << 0.001 << 0.0 << 0 << 400 << asShown << "0" << -1;
    // 101 x 0.75 - 48 = 27.75, shown as 27.8.
    QTest::newRow("rounded to one decimal, with an offset") << 0.75 << -48.0 << 1 << 101 << asShown << "27.8" << -1;
    // 60000 x 100 = 6 000 000, but the box shows 1000000. Leaving it so still sends nothing.
    QTest::newRow("beyond the box's range") << 100.0 << 0.0 << 0 << 60000 << asShown << "1000000" << -1;
    QTest::newRow("shown exactly") << 0.01 << 0.0 << 2 << 1234 << asShown << "12.34" << -1;
    // Typing the same 8 the box showed counts as no change.
    QTest::newRow("typed back to what it showed") << 0.001 << 0.0 << 0 << 7680 << QVariant(8.0) << "8" << -1;
    QTest::newRow("typed 0 where 0 was shown") << 0.001 << 0.0 << 0 << 400 << QVariant(0.0) << "0" << -1;
    // 9 / 0.001 = 9000.
    QTest::newRow("a new value typed") << 0.001 << 0.0 << 0 << 7680 << QVariant(9.0) << "8" << 9000;
    // 7.6 / 0.001 = 7600. The box showed 7.68 rounded to 7.7.
    QTest::newRow("a new value typed, one decimal") << 0.001 << 0.0 << 1 << 7680 << QVariant(7.6) << "7.7" << 7600;
    // With factor 1 the typed number is the raw value.
    QTest::newRow("a new value typed, no scaling") << 1.0 << 0.0 << 0 << 300 << QVariant(301.0) << "300" << 301;
}

void TestMapWindow::returnOnTheShownValue()
{
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(int, decimals);
    QFETCH(int, raw);
    QFETCH(QVariant, typed);
    QFETCH(QString, shown);
    QFETCH(int, written);
    MapDefinition d = definitionOf(1, 2, 0);
    d.factor = factor;
    d.offset = offset;
    d.decimals = decimals;
    const QByteArray bytes = words({raw, raw});
    const auto window = openWindow(d, bytes, Values{quint16(raw), quint16(raw)});
    // The cell text is taken before the edit so that a case with no write can show it unchanged.
    const QString cell = cellText(*window, 0, 0);
    QSignalSpy values(window.get(), &MapWindow::mapValueChanged);
    QSignalSpy blocks(window.get(), &MapWindow::mapBlockChanged);
    window->table()->setCurrentCell(0, 0);

    // Set up before Return, so that it answers the box that Return opens.
    const NumberBoxAnswer box(typed.isValid() ? std::optional<double>(typed.toDouble()) : std::nullopt);
    QTest::keyClick(window->table(), Qt::Key_Return);
    QVERIFY(box.seen());
    // The expected text is formatted in the default locale without group separators, so "1000000"
    // and "27.8" take the same form the box shows.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QCOMPARE(box.shown(), locale.toString(shown.toDouble(), 'f', decimals));
    QVERIFY(blocks.isEmpty());
    // When nothing is written, the value, the image bytes and the cell text must all be unchanged.
    if (written < 0) {
        QCOMPARE(values.size(), 0);
        QCOMPARE(window->currentValues().at(0), quint16(raw));
        QCOMPARE(window->firmwareBytes(), bytes);
        QCOMPARE(cellText(*window, 0, 0), cell);
    } else {
        QCOMPARE(values.size(), 1);
        // Cell 0 of a map at offset 0 is sent at offset 0.
        QCOMPARE(values.first().at(0).toInt(), 0);
        QCOMPARE(values.first().at(1).value<ushort>(), ushort(written));
        QCOMPARE(window->currentValues().at(0), quint16(written));
    }
}

void TestMapWindow::returnOnRealMapsLeftAsShown()
{
    // The scaled 16-bit maps of a real description over their real image:
    // "Modifica valore" on each map's first cell, left as shown, sends
    // nothing, however the cell's value is rounded for the box.
    const QString description = realDataPath(QStringLiteral("bmw_mss54_v508_a2l_bin/52_V508_little_endian.A2L"));
    const QString image = realDataPath(QStringLiteral("bmw_mss54_v508_a2l_bin/52_508a2lform.bin"));
    // Without both files the test is skipped rather than failed.
    if (description.isEmpty() || image.isEmpty())
        QSKIP("real test data not present");
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    A2LParser::Result parsed;
    QVERIFY(A2LParser::parse(description, parsed));
    int tried = 0;
    int rounded = 0;
    // std::as_const keeps the range-for from detaching the implicitly shared list.
    for (const MapDefinition& map : std::as_const(parsed.maps)) {
        if (tried == 400)
            break;
        // Only 16-bit, scaled maps of 1..256 rows and columns whose first cell lies inside the
        // image are tried. A factor of 1 leaves no rounding to test.
        if (map.zElementSize != 2 || map.factor == 1.0 || map.rows < 1 || map.columns < 1 || map.rows > 256
            || map.columns > 256 || qint64(map.mapOffset) + 2 > bytes.size())
            continue;
        ++tried;
        const auto window = openWindow(map, bytes);
        QSignalSpy values(window.get(), &MapWindow::mapValueChanged);
        window->table()->setCurrentCell(0, 0);
        // value(0) returns 0 for an empty list instead of asserting.
        const quint16 held = window->currentValues().value(0);
        const double physical = window->rawToPhysical(held);
        // Counts maps whose shown text would convert back to a different raw value. qBound keeps
        // the precision given to QString::number between 0 and 323.
        if (window->physicalToRaw(QString::number(physical, 'f', qBound(0, map.decimals, 323)).toDouble()) != held)
            ++rounded;
        // Answers with no number, leaving the box as it shows.
        const NumberBoxAnswer box;
        QTest::keyClick(window->table(), Qt::Key_Return);
        QVERIFY2(box.seen(), qPrintable(map.name));
        QVERIFY2(values.isEmpty(), qPrintable(map.name));
        QCOMPARE(window->currentValues().value(0), held);
    }
    // Exactly 400 maps must be tried, so the image has to hold enough suitable maps.
    QCOMPARE(tried, 400);
    // Most of them show a rounded value: the box's rounding is what is tried.
    QVERIFY2(rounded > 100, qPrintable(QString::number(rounded)));
}

// QTEST_MAIN provides main, which creates the application object and runs every private slot of
// TestMapWindow.
QTEST_MAIN(TestMapWindow)
#include "tst_mapwindow.moc"
