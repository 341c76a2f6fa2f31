// The 2D view's painting, rendered into fixed-size images and checked by
// sampling colours away from any text.
#include "Hex2DViewProbe.h"

#include <QtTest>

namespace {

// 877 x 498: plot (65, 28)-(864, 427), 800 x 400 pixels; overview strip
// (65, 468)-(864, 491), its columns on rows 470 to 489.
const QSize Size(877, 498);
constexpr int PlotLeft = 65;
constexpr int PlotBottom = 427;
constexpr int StripRow = 480;

const QColor WidgetBackground(0x121418);
const QColor PlotBackground(0x0A121C);
const QColor BandValues(0x084AC6);
const QColor BandAxes(0x082A80);
const QColor Curve(0xDCDCDC);
const QColor Red(0xFF0000);
const QColor Green(0x00FF00);
const QColor Frame(0x5A5F69);
const QColor Cursor(0x5AC8FF);
const QColor ActiveFrame(0xDC2323);
const QColor StripBackground(0x0C121C);
const QColor StripBorder(0x465F7D);

// The translucent colours as the painter lays them over what lies under them:
// each channel top x alpha / 255 + under x (255 - alpha) / 255, in the
// painter's integer steps (which may land one level below the exact rounding).
const QColor SelectionOverPlot(0x172A45);    // selection #4682DC at 55 over the plot #0A121C
const QColor OutlineOverSelection(0x4E7DBD); // outline #64A0F0 at 180 over the selection above
const QColor GridOverPlot(0x223947);         // row grid #41697D at 115 over the plot
const QColor StripValuesOverStrip(0x0C46BA); // map values #0C52E1 at 205 over the strip #0C121C
const QColor StripAxesOverStrip(0x0B2B80);   // map axes #0A36AA at 180 over the strip

QImage render(QWidget& view, QSize size = Size)
{
    view.resize(size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    view.render(&image);
    return image;
}

QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

MapDefinition map(int mapOffset, int rows, int columns, int elementSize = 2)
{
    MapDefinition d;
    d.mapOffset = mapOffset;
    d.rows = rows;
    d.columns = columns;
    d.zElementSize = elementSize;
    return d;
}

bool hasColourIn(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixelColor(x, y)))
                return true;
    return false;
}

} // namespace

class TestHex2DPaint : public QObject
{
    Q_OBJECT

private slots:
    void emptyView_data();
    void emptyView();
    void tooSmallForThePlot_data();
    void tooSmallForThePlot();
    void backgroundsFrameAndWindowBox();
    void savedMapBands();
    void changedValues_data();
    void changedValues();
    void decimatedCurveShowsNoChanges();
    void changeAtRowStart_data();
    void changeAtRowStart();
    void selectionRectangle_data();
    void selectionRectangle();
    void cursorOnlyWithFocus();
    void activeMapAxisFrame();
    void rowGrid_data();
    void rowGrid();
    void stripMarksAndTicks_data();
    void stripMarksAndTicks();
    void stripTicksShowTheLastChangePerColumn_data();
    void stripTicksShowTheLastChangePerColumn();
    void stripStructureColumns();
    void stripAfterEditsMatchesFreshView();
    void oneByteSpanStopsAfterBands();
    void floatModeOnFill();
};

void TestHex2DPaint::emptyView_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("normal") << Size;
    QTest::newRow("tiny") << QSize(60, 40);
}

void TestHex2DPaint::emptyView()
{
    QFETCH(QSize, size);
    Hex2DView view;
    const QImage image = render(view, size);
    QCOMPARE(at(image, 0, 0), WidgetBackground);
    QCOMPARE(at(image, size.width() - 1, size.height() - 1), WidgetBackground);
    QCOMPARE(at(image, 1, size.height() / 2), WidgetBackground);
    QCOMPARE(at(image, size.width() / 2, 1), WidgetBackground);
}

void TestHex2DPaint::tooSmallForThePlot_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("insidePlot");
    QTest::newRow("87 wide") << QSize(87, 400) << QPoint(70, 100);
    QTest::newRow("108 high") << QSize(400, 108) << QPoint(100, 32);
}

void TestHex2DPaint::tooSmallForThePlot()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, insidePlot);
    Hex2DView view;
    view.setMinimumHeight(0); // the view's own minimum would keep it taller
    view.setData(QByteArray(8192, '\x40'));
    const QImage image = render(view, size);
    QCOMPARE(at(image, insidePlot.x(), insidePlot.y()), WidgetBackground);
    QCOMPARE(at(image, 70, size.height() - 12), WidgetBackground); // where the strip would be
}

void TestHex2DPaint::backgroundsFrameAndWindowBox()
{
    Hex2DView view;
    view.setData(QByteArray(8192, '\0')); // window 2048 to 6144
    view.setRowWidth(1);
    const QImage image = render(view);
    QCOMPARE(at(image, 30, 250), WidgetBackground);
    QCOMPARE(at(image, 400, 100), PlotBackground);
    // Frame around the plot.
    QCOMPARE(at(image, PlotLeft, 200), Frame);
    QCOMPARE(at(image, 864, 200), Frame);
    QCOMPARE(at(image, 400, 28), Frame);
    // Strip: border, background, white box over the window's bytes (x 264 to 665).
    QCOMPARE(at(image, PlotLeft, StripRow), StripBorder);
    QCOMPARE(at(image, 100, StripRow), StripBackground);
    QCOMPARE(at(image, 263, StripRow), StripBackground);
    QCOMPARE(at(image, 264, StripRow), QColor(Qt::white));
    QCOMPARE(at(image, 400, StripRow), QColor(Qt::white));
    QCOMPARE(at(image, 665, StripRow), QColor(Qt::white));
    QCOMPARE(at(image, 700, StripRow), StripBackground);
}

void TestHex2DPaint::savedMapBands()
{
    // 1000 bytes over 800 pixels: byte b at x = 65 + 0.8 b.
    Hex2DView view;
    view.setData(QByteArray(1000, '\0'));
    view.setRowWidth(1);
    MapDefinition a = map(100, 5, 10); // values 100 to 199
    a.xAxisOffset = 150;               // axis 150 to 249, half under the values
    a.xElementSize = 10;
    a.yAxisSource = 0;
    view.addOrReplaceSavedMap(a);
    view.addOrReplaceSavedMap(map(600, 1, 1, 1)); // one byte: one column
    const QImage image = render(view);
    QCOMPARE(at(image, PlotLeft + 100, 100), BandValues);
    QCOMPARE(at(image, PlotLeft + 130, 100), BandValues); // values win over the axis
    QCOMPARE(at(image, PlotLeft + 180, 100), BandAxes);
    QCOMPARE(at(image, PlotLeft + 199, 100), BandAxes);
    QCOMPARE(at(image, PlotLeft + 200, 100), PlotBackground);
    QCOMPARE(at(image, PlotLeft + 480, 100), BandValues);
    QCOMPARE(at(image, PlotLeft + 481, 100), PlotBackground);
    QCOMPARE(at(image, PlotLeft + 79, 100), PlotBackground);
}

void TestHex2DPaint::changedValues_data()
{
    QTest::addColumn<int>("newValue");
    QTest::addColumn<int>("currentY");
    QTest::addColumn<QColor>("colour");
    // 8-bit values at Y zoom 2: y = 427 - trunc(400 * v / 255).
    QTest::newRow("raised 0x10 to 0x20") << 0x20 << 377 << Red;
    QTest::newRow("lowered 0x10 to 0x08") << 0x08 << 415 << Green;
}

void TestHex2DPaint::changedValues()
{
    QFETCH(int, newValue);
    QFETCH(int, currentY);
    QFETCH(QColor, colour);
    // 400 bytes over 800 pixels: byte b at x = 65 + 2 b.
    Hex2DView view;
    view.setData(QByteArray(400, '\x10'));
    view.setRowWidth(1);
    view.setZoomY(2);
    QByteArray edited(400, '\x10');
    for (int i = 200; i < 210; ++i)
        edited[i] = char(newValue);
    view.setCurrentData(edited);
    const QImage image = render(view);
    // The changed stretch through the current values.
    QCOMPARE(at(image, PlotLeft + 2 * 205, currentY), colour);
    // The grey curve keeps the original values.
    QCOMPARE(at(image, PlotLeft + 2 * 205, 402), Curve);
    QCOMPARE(at(image, PlotLeft + 2 * 100, 402), Curve);
    QCOMPARE(at(image, PlotLeft + 2 * 100, currentY), PlotBackground);
}

void TestHex2DPaint::decimatedCurveShowsNoChanges()
{
    const int n = 1 << 20;
    Hex2DView view;
    view.setData(QByteArray(n, '\x10'));
    view.setRowWidth(1);
    view.setZoomY(2);
    view.setZoomX(1); // the whole image: far more elements than pixels
    QByteArray edited(n, '\x10');
    for (int i = 0x80000; i < 0x81000; ++i)
        edited[i] = '\x20';
    view.setCurrentData(edited);
    const QImage image = render(view);
    const QRect inside(PlotLeft + 1, 29, 798, 398);
    QVERIFY(!hasColourIn(image, inside, [](QColor c) { return c == Red || c == Green; }));
    // The curve passes through 0x20 in the middle of the image.
    QVERIFY(hasColourIn(image, QRect(PlotLeft + 395, 377, 10, 1), [](QColor c) { return c == Curve; }));
    QCOMPARE(at(image, PlotLeft + 200, 377), PlotBackground);
}

void TestHex2DPaint::changeAtRowStart_data()
{
    QTest::addColumn<int>("rowOrigin");
    QTest::addColumn<bool>("segmentFromPrevious");
    // Byte 200 raised; rows of 8 bytes.
    QTest::newRow("row starts at 200 (origin 0)") << 0 << false;
    QTest::newRow("row starts at 200 (origin 200)") << 200 << false;
    QTest::newRow("row starts at 204 (origin 4)") << 4 << true;
}

void TestHex2DPaint::changeAtRowStart()
{
    QFETCH(int, rowOrigin);
    QFETCH(bool, segmentFromPrevious);
    Hex2DView view;
    view.setData(QByteArray(400, '\x10'));
    view.setRowWidth(8);
    view.setRowOrigin(rowOrigin);
    view.setZoomY(2);
    QByteArray edited(400, '\x10');
    edited[200] = '\x20';
    view.setCurrentData(edited);
    const QImage image = render(view);
    // Byte 199 at x 463 and byte 200 at x 465: a 2-pixel segment between them
    // would rise from y 402 to y 377 through columns 462 to 465; the one from
    // byte 200 to 201 starts in columns 464 and 465.
    const QRect between(PlotLeft + 2 * 199 - 1, 385, 2, 15);
    QCOMPARE(hasColourIn(image, between, [](QColor c) { return c == Red; }), segmentFromPrevious);
    // The segment towards the next byte of the row is there in every case.
    QVERIFY(hasColourIn(image, QRect(PlotLeft + 2 * 200 + 1, 380, 2, 20), [](QColor c) { return c == Red; }));
}

void TestHex2DPaint::selectionRectangle_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("bytes 100 to 199") << 1 << 100 << 199;
    QTest::newRow("16 bit, words 100 to 199") << 2 << 100 << 199;
}

void TestHex2DPaint::selectionRectangle()
{
    QFETCH(int, elementSize);
    QFETCH(int, start);
    QFETCH(int, end);
    Hex2DView view;
    view.setData(QByteArray(1000, '\0'));
    view.setRowWidth(1);
    view.setElementSize(elementSize);
    view.setSelection(start, end);
    const QImage image = render(view);
    QCOMPARE(at(image, PlotLeft + 120, 100), SelectionOverPlot);
    QCOMPARE(at(image, PlotLeft + 80, 100), OutlineOverSelection);
    QCOMPARE(at(image, PlotLeft + 159, 100), OutlineOverSelection);
    QCOMPARE(at(image, PlotLeft + 160, 100), PlotBackground);
}

void TestHex2DPaint::cursorOnlyWithFocus()
{
    Hex2DViewProbe view;
    view.blinkTimer()->stop();
    view.setData(QByteArray(1000, '\0'));
    view.setRowWidth(1);
    view.setElementSize(2);

    // Three bytes with 2-byte elements: the rectangle.
    view.setSelection(100, 102);
    QCOMPARE(at(render(view), PlotLeft + 80, 100), OutlineOverSelection);

    // One element: the cursor line, only with focus and in the blink's on phase.
    view.setSelection(100, 101);
    QCOMPARE(at(render(view), PlotLeft + 80, 100), PlotBackground);

    view.resize(Size);
    view.show();
    view.activateWindow();
    view.setFocus(Qt::OtherFocusReason);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTRY_VERIFY(view.hasFocus());
    view.setBlinkOn(true);
    QCOMPARE(at(render(view), PlotLeft + 80, 100), Cursor);
    view.setBlinkOn(false);
    QCOMPARE(at(render(view), PlotLeft + 80, 100), PlotBackground);
}

void TestHex2DPaint::activeMapAxisFrame()
{
    // 8192 bytes: window 2048 to 6144, byte b at x = 65 + (b - 2048) * 800 / 4096.
    Hex2DView view;
    view.setData(QByteArray(8192, '\0'));
    view.setRowWidth(1);
    MapDefinition m = map(7000, 2, 50); // values out of view
    m.xAxisOffset = 3000;               // X axis 3000 to 3099, x 250 to 270
    m.yAxisSource = 0;
    view.addOrReplaceSavedMap(m);

    QImage image = render(view);
    QCOMPARE(at(image, 251, 200), BandAxes);

    view.setActiveSavedMap(7000);
    image = render(view);
    QCOMPARE(at(image, 251, 200), ActiveFrame);
    QCOMPARE(at(image, 267, 200), ActiveFrame);
    QCOMPARE(at(image, 259, 200), BandAxes);
    QCOMPARE(at(image, 259, 29), ActiveFrame);
    // Nothing red elsewhere in the plot: the values are out of view.
    QVERIFY(!hasColourIn(image, QRect(300, 100, 560, 1), [](QColor c) { return c == ActiveFrame; }));
}

void TestHex2DPaint::rowGrid_data()
{
    QTest::addColumn<int>("rowWidth");
    QTest::addColumn<int>("rowOrigin");
    QTest::addColumn<QList<int>>("lineXs");
    QTest::addColumn<QList<int>>("emptyXs");
    // 1000 bytes over 800 pixels; rows of 8 bytes draw a line every 16 bytes.
    QTest::newRow("origin 0") << 8 << 0 << QList<int>{77, 90} << QList<int>{76, 78};
    QTest::newRow("origin -2") << 8 << -2 << QList<int>{76, 89} << QList<int>{77, 90};
    QTest::newRow("origin -18") << 8 << -18 << QList<int>{76, 89} << QList<int>{77, 90};
    QTest::newRow("origin 6") << 8 << 6 << QList<int>{69, 82} << QList<int>{77};
    QTest::newRow("one value per row") << 1 << 0 << QList<int>{} << QList<int>{77, 90};
}

void TestHex2DPaint::rowGrid()
{
    QFETCH(int, rowWidth);
    QFETCH(int, rowOrigin);
    QFETCH(QList<int>, lineXs);
    QFETCH(QList<int>, emptyXs);
    Hex2DView view;
    view.setData(QByteArray(1000, '\0'));
    view.setRowWidth(rowWidth);
    view.setRowOrigin(rowOrigin);
    const QImage image = render(view);
    for (int x : lineXs)
        QCOMPARE(at(image, x, 100), GridOverPlot);
    for (int x : emptyXs)
        QCOMPARE(at(image, x, 100), PlotBackground);
    // Horizontal lines every 6 pixels upward from the bottom at Y zoom 1.
    if (rowWidth > 1) {
        QCOMPARE(at(image, 400, PlotBottom - 6), GridOverPlot);
        QCOMPARE(at(image, 400, PlotBottom - 7), PlotBackground);
    } else {
        QCOMPARE(at(image, 400, PlotBottom - 6), PlotBackground);
    }
}

void TestHex2DPaint::stripMarksAndTicks_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<int>("original");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QColor>("tick");
    QTest::newRow("byte raised") << 1 << 0x10 << 0x30 << Red;
    QTest::newRow("byte lowered") << 1 << 0x10 << 0x00 << Green;
    QTest::newRow("16-bit word raised") << 2 << 0x10 << 0x30 << Red;
}

void TestHex2DPaint::stripMarksAndTicks()
{
    QFETCH(int, elementSize);
    QFETCH(int, original);
    QFETCH(int, changed);
    QFETCH(QColor, tick);
    // 8192 bytes over an 800-pixel strip of 798 columns.
    Hex2DView view;
    view.setData(QByteArray(8192, char(original)));
    view.setElementSize(elementSize);
    MapDefinition m = map(0, 1, 500); // values 0 to 999: columns 0 to 97
    m.xAxisOffset = 7000;             // axis 7000 to 7099: columns 681 to 691
    m.xElementSize = 100;
    m.columns = 1;
    m.rows = 1000;
    m.zElementSize = 1;
    m.yAxisSource = 0;
    view.addOrReplaceSavedMap(m);
    QByteArray edited(8192, char(original));
    edited[7501] = char(changed); // the element at 7500 (7501 with bytes): x = 65 + 732
    view.setCurrentData(edited);
    const QImage image = render(view);
    QCOMPARE(at(image, 100, StripRow), StripValuesOverStrip);
    QCOMPARE(at(image, 66, StripRow), StripValuesOverStrip);
    QCOMPARE(at(image, 164, StripRow), StripBackground);
    QCOMPARE(at(image, 750, StripRow), StripAxesOverStrip);
    QCOMPARE(at(image, 797, 487), tick);
    QCOMPARE(at(image, 797, 478), StripBackground);
    QCOMPARE(at(image, 820, 487), StripBackground);
}

void TestHex2DPaint::stripTicksShowTheLastChangePerColumn_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::newRow("bytes") << 1;
    QTest::newRow("16-bit words") << 2;
    QTest::newRow("32-bit words") << 4;
}

// Where several changed elements fall on one column of the strip, the last
// of them in offset order gives the tick's colour; columns without a change
// stay empty, also beside columns where every byte changed.
void TestHex2DPaint::stripTicksShowTheLastChangePerColumn()
{
    QFETCH(int, elementSize);
    // An 800-pixel strip: ticks of exactly 64 bytes each, drawn at 65 + x.
    const int n = 800 * 64;
    const QByteArray original(n, char(0x80));
    QByteArray edited = original;
    QList<QColor> expected(800, StripBackground);
    for (int x = 0; x < 800; x += 4) {
        const int first = x * 64;
        switch ((x / 4) % 4) {
        case 0: // every byte changed, the last element raised
            for (int i = first; i < first + 64; ++i)
                edited[i] = char((i / elementSize) % 2 ? 0x90 : 0x70);
            edited[first + 63] = char(0xF0);
            expected[x] = Red;
            break;
        case 1: // raised early, lowered late
            edited[first + 3] = char(0xC0);
            edited[first + 40] = char(0x10);
            expected[x] = Green;
            break;
        case 2: // lowered early, raised at the column's last byte
            edited[first] = char(0x00);
            edited[first + 63] = char(0x81);
            expected[x] = Red;
            break;
        default: // nothing changed
            break;
        }
    }
    Hex2DView view;
    view.setElementSize(elementSize);
    view.setData(original);
    view.setCurrentData(edited);
    const QImage image = render(view);
    for (int x = 0; x < 798; x += 2) {
        const QColor wanted = x % 4 == 0 ? expected.at(x) : StripBackground;
        // The white box of the shown window lies under the ticks.
        if (wanted == StripBackground && at(image, 65 + x, 487) == QColor(Qt::white))
            continue;
        if (at(image, 65 + x, 487) != wanted)
            QFAIL(qPrintable(QStringLiteral("column %1: %2 instead of %3")
                                 .arg(x)
                                 .arg(at(image, 65 + x, 487).name(), wanted.name())));
    }
}

void TestHex2DPaint::stripStructureColumns()
{
    // The first quarter holds smooth tables, the rest zeros.
    QByteArray bytes(8192, '\0');
    for (int i = 0; i < 2048; ++i)
        bytes[i] = char(0x20 + (i % 16) * 8);
    Hex2DView view;
    view.setData(bytes);
    const QImage image = render(view);
    const QVector<QRgb> expected = OverviewClassifier::classify(bytes, 798, 1, true);
    QVERIFY(expected.at(4) != OverviewClassifier::NoColour);
    QCOMPARE(at(image, 66 + 4, StripRow), QColor::fromRgba(expected.at(4)));
    QCOMPARE(at(image, 66 + 150, StripRow), QColor::fromRgba(expected.at(150)));
    QCOMPARE(at(image, 66 + 700, StripRow), StripBackground);
}

// The strip's cached columns after edits look exactly like those of a view
// that was given the edited bytes from the start.
void TestHex2DPaint::stripAfterEditsMatchesFreshView()
{
    const int n = 1 << 18;
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = char((i / 4096) % 3 == 0 ? (i * 2654435761u) >> 24 : (i / 16) & 0x7F);
    Hex2DView edited;
    edited.setElementSize(2);
    edited.setData(bytes);
    render(edited);
    for (int round = 0; round < 5; ++round) {
        for (int i = 1000 + round * 40000; i < 9000 + round * 40000; ++i)
            bytes[i] = char(round * 50 + (i & 0x1F));
        edited.setCurrentData(bytes);
        render(edited);
    }
    edited.setLittleEndian(false);
    const QImage a = render(edited);

    Hex2DView fresh;
    fresh.setElementSize(2);
    fresh.setLittleEndian(false);
    fresh.setData(bytes);
    const QImage b = render(fresh);
    // Rows 470 to 482: the structure columns above the change ticks.
    QCOMPARE(a.copy(0, 470, a.width(), 13), b.copy(0, 470, b.width(), 13));
}

void TestHex2DPaint::oneByteSpanStopsAfterBands()
{
    const int n = 100000;
    Hex2DView view;
    view.setData(QByteArray(n, '\0'));
    view.setRowWidth(1);
    view.setZoomX(100000);
    view.centerOnOffset(50001);
    QCOMPARE(view.visibleEnd() - view.visibleStart(), 1);
    QCOMPARE(view.visibleStart() % 2, 0);

    view.setElementSize(1);
    QCOMPARE(at(render(view), PlotLeft, 200), Frame);
    // With 2-byte elements no element fits: no curve, frame or anything after it.
    view.setElementSize(2);
    const QImage image = render(view);
    QCOMPARE(at(image, PlotLeft, 200), PlotBackground);
    QCOMPARE(at(image, 400, PlotBottom), PlotBackground);
}

void TestHex2DPaint::floatModeOnFill()
{
    // A 0x7F fill read as floats: one huge value everywhere, drawn on the bottom.
    Hex2DView view;
    view.setData(QByteArray(4096, '\x7F'));
    view.setFloatValues(true);
    view.setRowWidth(1);
    view.setZoomY(2);
    const QImage image = render(view);
    QVERIFY(!hasColourIn(image, QRect(PlotLeft + 1, 29, 798, 397), [](QColor c) { return c == Curve; }));
    QCOMPARE(at(image, PlotLeft, 200), Frame);
}

QTEST_MAIN(TestHex2DPaint)
#include "tst_hex2dpaint.moc"
