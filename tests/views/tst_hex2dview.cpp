// The 2D view's data and view model: zoom, visible range, navigation and its
// signals, offsets under pixels, selection rules, samples, modified offsets
// and saved-map regions.
#include "Hex2DViewProbe.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Exercises Hex2DView's zoom, navigation, selection, sample decoding, modified-offset tracking and
// saved-map regions, mostly by calling its public API on a fresh view and checking readbacks and
// emitted signals with QSignalSpy. Hex2DViewProbe gives the tests access to the view's timers,
// internal state and static helpers such as plotValueRange and decimatedPoints. ramp fills a
// deterministic pattern, byte i being the low eight bits of i * 7 + i / 256, so neighbouring bytes
// and elements differ. definition builds a MapDefinition from three fields, and AllSignals watches
// every signal Hex2DView declares, so a test can assert that none fired. Several tests compare the
// view against a fresh view or a local reference computation rather than fixed numbers.
QByteArray ramp(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + (i >> 8));
    return bytes;
}

// Sets only the start, rows and columns; every other field keeps its MapDefinition default, which
// the region tests show as two-byte z elements and no axis regions.
MapDefinition definition(int mapOffset, int rows, int columns)
{
    MapDefinition d;
    d.mapOffset = mapOffset;
    d.rows = rows;
    d.columns = columns;
    return d;
}

// Spies on every signal of the view.
struct AllSignals
{
    // Starting at methodOffset() skips signals inherited from QWidget and QObject, so only those
    // Hex2DView declares get a spy; the spies sit behind unique_ptr because QSignalSpy is a
    // QObject and cannot be copied.
    explicit AllSignals(Hex2DView* view)
    {
        const QMetaObject* mo = view->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() == QMetaMethod::Signal)
                spies.emplace_back(std::make_unique<QSignalSpy>(view, m));
        }
    }
    // Sum over all spies; zero means the view emitted none of its own signals since this helper
    // was built.
    int total() const
    {
        int n = 0;
        for (const auto& s : spies)
            n += int(s->count());
        return n;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows for the slot of
// the same name, which reads them back with QFETCH.
class TestHex2DView : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void signalsInDeclaredOrder();
    void emptyView();
    void fitZoom_data();
    void fitZoom();
    void zoomFactor_data();
    void zoomFactor();
    void zoomYClamped_data();
    void zoomYClamped();
    void setDataResetsZoom();
    void scrollStepAtStart();
    void goToStartAndEnd();
    void pageMoves();
    void pageRepeat();
    void centerAtPixel_data();
    void centerAtPixel();
    void centerOnRangeAndOffset();
    void wheelZoom_data();
    void wheelZoom();
    void offsetAtPixel_data();
    void offsetAtPixel();
    void selection_data();
    void selection();
    void selectionEndStaysInImage_data();
    void selectionEndStaysInImage();
    void cursorOffset();
    void settersEmitNothing();
    void currentDataOfOtherSizeIgnored();
    void savedMapsOnePerStart();
    void elementSizeAndFloat();
    void samples_data();
    void samples();
    void modifiedOffsets();
    void modifiedOffsetsMatchFreshComparison_data();
    void modifiedOffsetsMatchFreshComparison();
    void regionFromDefinition_data();
    void regionFromDefinition();
    void savedMapsBeforeData();
    void addReplaceRemoveSavedMaps();
    void rowWidthAndOrigin();
    void cursorBlink();
    void floatValueRange_data();
    void floatValueRange();
    void decimatedCurve_data();
    void decimatedCurve();
    void curveReadFromTheBytes_data();
    void curveReadFromTheBytes();
};

// A probe fresh from construction: the blink timer already runs at 500 ms while the page-repeat
// timer sits idle at 350 ms, both owned by the view, and -1 marks no selection, no active saved
// map and no cursor.
void TestHex2DView::construction()
{
    Hex2DViewProbe view;
    QCOMPARE(view.minimumHeight(), 250);
    QVERIFY(view.acceptDrops());
    QVERIFY(view.hasMouseTracking());
    QVERIFY(!view.autoFillBackground());
    QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(view.contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(view.blinkTimer()->isActive());
    QCOMPARE(view.blinkTimer()->interval(), 500);
    QVERIFY(!view.pageTimer()->isActive());
    QCOMPARE(view.pageTimer()->interval(), 350);
    QCOMPARE(view.pageTimer()->parent(), &view);
    QCOMPARE(view.blinkTimer()->parent(), &view);
    QCOMPARE(view.rowWidth(), 8);
    QCOMPARE(view.rowOrigin(), 0);
    QCOMPARE(view.elementSize(), 1);
    QVERIFY(view.littleEndian());
    QVERIFY(!view.floatValues());
    QCOMPARE(view.selectionStart(), -1);
    QCOMPARE(view.selectionEnd(), -1);
    QCOMPARE(view.activeSavedMapOffset(), -1);
    QCOMPARE(view.cursorOffset(), -1);
}

// Meta-object methods come in declaration order, so this pins both the set and the order of the
// view's own signals; the QVERIFY2 in the loop fails on any own method that is not a signal.
void TestHex2DView::signalsInDeclaredOrder()
{
    const QStringList expected = {
        "viewRangeChanged(int,int)",       "viewOffsetChanged(int)",
        "selectionChanged(int,int)",       "dataEditRequested(int,QByteArray)",
        "mapDefinitionCreated(MapDefinition)", "mapNameChanged(int,QString,MapWindow*)",
        "mapDefinitionChanged(MapDefinition,MapWindow*)", "firmwareDropRequested(QString)",
        "rowOriginChanged(int)",           "xAxisHexCursorRequested(MapWindow*)",
        "yAxisHexCursorRequested(MapWindow*)", "deleteMapRequested(int)",
        "openSavedMapRequested(int)",      "mapPropertiesRequested(int)",
        "activeSavedMapChanged(int)",      "mapWindowOpened(MapWindow*)",
    };
    const QMetaObject& mo = Hex2DView::staticMetaObject;
    QStringList found;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        QVERIFY2(m.methodType() == QMetaMethod::Signal, m.methodSignature().constData()); // no slots
        found << QString::fromLatin1(m.methodSignature());
    }
    QCOMPARE(found, expected);
}

// Without data every zoom setter is ignored and reads back 1.0, and navigation, selection and
// centring neither emit viewRangeChanged nor select anything.
void TestHex2DView::emptyView()
{
    Hex2DViewProbe view;
    view.resize(1077, 500);
    QSignalSpy range(&view, &Hex2DView::viewRangeChanged);
    QSignalSpy offset(&view, &Hex2DView::viewOffsetChanged);

    QCOMPARE(view.visibleStart(), 0);
    QCOMPARE(view.visibleEnd(), 0);
    QCOMPARE(view.offsetAtPixel(300), -1);
    view.setZoomY(5);
    QCOMPARE(view.zoomY(), 1.0);
    view.setZoomX(50);
    QCOMPARE(view.zoomX(), 1.0);
    view.setZoomXFactor(4);
    QCOMPARE(view.zoomXFactor(), 1.0);

    view.goToStart();
    view.goToEnd();
    view.pageBack();
    view.pageForward();
    view.setSelection(0, 5);
    view.centerOnOffset(10);
    QCOMPARE(range.count(), 0);
    QCOMPARE(view.selectionStart(), -1);

    // The steps still move the centre; the strip press resets it and reports an empty range.
    view.scrollForwardStep();
    QVERIFY(view.viewCenter() > 0.5);
    view.centerAtPixel(400);
    QCOMPARE(view.viewCenter(), 0.5);
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0), (QList<QVariant>{0, 0}));
    QCOMPARE(offset.count(), 1);
    QCOMPARE(offset.at(0).at(0).toInt(), 0);
}

// Fit zoom is size / 4096 once the image exceeds 4096 bytes and 1.0 below that, so the visible
// span never exceeds 4096 bytes: 1 MB gives 1048576 / 4096 = 256, 8 MB gives 2048.
void TestHex2DView::fitZoom_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("fit");
    QTest::addColumn<int>("visible");
    QTest::newRow("1000 bytes") << 1000 << 1.0 << 1000;
    QTest::newRow("4096 bytes") << 4096 << 1.0 << 4096;
    QTest::newRow("4097 bytes") << 4097 << 4097 / 4096.0 << 4096;
    QTest::newRow("1 MB") << 1048576 << 256.0 << 4096;
    QTest::newRow("8 MB") << 8 * 1048576 << 2048.0 << 4096;
}

void TestHex2DView::fitZoom()
{
    QFETCH(int, size);
    QFETCH(double, fit);
    QFETCH(int, visible);
    Hex2DView view;
    view.setData(QByteArray(size, '\0'));
    QCOMPARE(view.fitZoom(), fit);
    QCOMPARE(view.zoomX(), fit);
    QCOMPARE(view.zoomXFactor(), 1.0);
    QCOMPARE(view.zoomY(), 1.0);
    QCOMPARE(view.viewCenter(), 0.5);
    // Rounding of the start and end may shift the span by one byte, hence the tolerance of 1.
    QVERIFY(std::abs(view.visibleEnd() - view.visibleStart() - visible) <= 1);
}

// zoomX is fitZoom times the stored factor, which is clamped to 0.25..64. For 1 MB, 256 * 64 =
// 16384 shows 1048576 / 16384 = 64 bytes, and 0.1 is stored as 0.25, giving zoom 64 and 16384
// bytes. A 4096-byte image keeps zoom 1 even at factor 0.25, and for 8 MB 2048 * 64 = 131072 is
// capped at 100000, leaving about 83 bytes.
void TestHex2DView::zoomFactor_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("storedFactor");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("visible");
    QTest::newRow("1 MB x64") << 1048576 << 64.0 << 64.0 << 16384.0 << 64;
    QTest::newRow("1 MB x0.1 taken as 0.25") << 1048576 << 0.1 << 0.25 << 64.0 << 16384;
    QTest::newRow("1 MB x100 taken as 64") << 1048576 << 100.0 << 64.0 << 16384.0 << 64;
    QTest::newRow("small image x0.25 stays whole") << 4096 << 0.25 << 0.25 << 1.0 << 4096;
    QTest::newRow("8 MB x64 capped at 100000") << 8 * 1048576 << 64.0 << 64.0 << 100000.0 << 83;
}

void TestHex2DView::zoomFactor()
{
    QFETCH(int, size);
    QFETCH(double, factor);
    QFETCH(double, storedFactor);
    QFETCH(double, zoom);
    QFETCH(int, visible);
    Hex2DView view;
    view.setData(QByteArray(size, '\0'));
    view.setZoomXFactor(factor);
    QCOMPARE(view.zoomXFactor(), storedFactor);
    QCOMPARE(view.zoomX(), zoom);
    QVERIFY2(std::abs(view.visibleEnd() - view.visibleStart() - visible) <= 1,
             qPrintable(QString::number(view.visibleEnd() - view.visibleStart())));
}

// zoomY is clamped to 0.1..10.
void TestHex2DView::zoomYClamped_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<double>("expected");
    QTest::newRow("below") << 0.05 << 0.1;
    QTest::newRow("inside") << 2.0 << 2.0;
    QTest::newRow("above") << 12.0 << 10.0;
}

void TestHex2DView::zoomYClamped()
{
    QFETCH(double, requested);
    QFETCH(double, expected);
    Hex2DView view;
    view.setData(QByteArray(100, '\0'));
    view.setZoomY(requested);
    QCOMPARE(view.zoomY(), expected);
}

// New data drops the factor, zoomY and centre back to their defaults and recomputes the fit, 2 MB
// / 4096 = 512; empty data leaves fit and zoom at 1 and an empty visible range.
void TestHex2DView::setDataResetsZoom()
{
    Hex2DView view;
    view.setData(QByteArray(1048576, '\0'));
    view.setZoomXFactor(4);
    view.setZoomY(3);
    view.centerOnOffset(1000);
    view.setData(QByteArray(2 * 1048576, '\1'));
    QCOMPARE(view.zoomXFactor(), 1.0);
    QCOMPARE(view.zoomY(), 1.0);
    QCOMPARE(view.zoomX(), 512.0);
    QCOMPARE(view.viewCenter(), 0.5);

    view.setData(QByteArray());
    QCOMPARE(view.zoomX(), 1.0);
    QCOMPARE(view.fitZoom(), 1.0);
    QCOMPARE(view.visibleEnd(), 0);
}

// goToStart centres on half a window, 0.5 / 256 for 1 MB. Each back step subtracts 1.2 % of the
// window (0.012 / 256) without clamping, so the left edge sticks at 0 while the right edge moves
// in, and no viewRangeChanged fires.
void TestHex2DView::scrollStepAtStart()
{
    Hex2DView view;
    QSignalSpy range(&view, &Hex2DView::viewRangeChanged);
    view.setData(QByteArray(1048576, '\0'));
    view.goToStart();
    // Drops the signal from goToStart so only the steps are counted.
    range.clear();
    QCOMPARE(view.visibleStart(), 0);
    QCOMPARE(view.visibleEnd(), 4096);
    view.scrollBackStep();
    view.scrollBackStep();
    QCOMPARE(view.visibleStart(), 0);
    QVERIFY(view.visibleEnd() < 4096);
    QCOMPARE(view.viewCenter(), 0.5 / 256 - 2 * 0.012 / 256);
    QCOMPARE(range.count(), 0);
    // The next clamped move brings back a full window.
    view.pageForward();
    QCOMPARE(view.visibleEnd() - view.visibleStart(), 4096);
}

// goToEnd reports the last full window and offset n - 1, whereas goToStart reports offset 0; each
// emits exactly one range and one offset signal.
void TestHex2DView::goToStartAndEnd()
{
    const int n = 1048576;
    Hex2DView view;
    view.setData(QByteArray(n, '\0'));
    QSignalSpy range(&view, &Hex2DView::viewRangeChanged);
    QSignalSpy offset(&view, &Hex2DView::viewOffsetChanged);

    view.goToEnd();
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0), (QList<QVariant>{n - 4096, n}));
    QCOMPARE(offset.count(), 1);
    QCOMPARE(offset.at(0).at(0).toInt(), n - 1);

    view.goToStart();
    QCOMPARE(range.at(1), (QList<QVariant>{0, 4096}));
    QCOMPARE(offset.at(1).at(0).toInt(), 0);
}

// After goToStart the window is 0..4096, centred on 2048. A forward page moves by int(0.05 * 4096)
// = 204, and viewOffsetChanged carries the new centre offset, 2048 + 204.
void TestHex2DView::pageMoves()
{
    const int n = 1048576;
    Hex2DView view;
    view.setData(QByteArray(n, '\0'));
    view.goToStart();
    QSignalSpy range(&view, &Hex2DView::viewRangeChanged);
    QSignalSpy offset(&view, &Hex2DView::viewOffsetChanged);

    // 5 % of the 4096-byte span.
    view.pageForward();
    QCOMPARE(view.visibleStart(), 204);
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0), (QList<QVariant>{view.visibleStart(), view.visibleEnd()}));
    QCOMPARE(offset.at(0).at(0).toInt(), 2048 + 204);

    view.pageBack();
    view.pageBack(); // clamped at the start
    QCOMPARE(view.visibleStart(), 0);
    // The clamped second pageBack still emits, so there are three range signals in total.
    QCOMPARE(range.count(), 3);
    QCOMPARE(offset.at(2).at(0).toInt(), 2048);
}

// pageRepeatTick steps in the stored direction: direction 0 moves nothing and only sets the timer
// to its 90 ms repeat interval, while 1 and -1 move one page forward or back.
void TestHex2DView::pageRepeat()
{
    Hex2DViewProbe view;
    view.setData(QByteArray(1048576, '\0'));
    view.goToStart();
    QSignalSpy range(&view, &Hex2DView::viewRangeChanged);

    view.setPageDirection(0);
    view.pageRepeatTick();
    QCOMPARE(view.pageTimer()->interval(), 90);
    QCOMPARE(range.count(), 0);

    view.setPageDirection(1);
    view.pageRepeatTick();
    QCOMPARE(range.count(), 1);
    QCOMPARE(view.visibleStart(), 204);

    view.setPageDirection(-1);
    view.pageRepeatTick();
    QCOMPARE(range.count(), 2);
    QCOMPARE(view.visibleStart(), 0);
}

// At width 1077 the plot starts at x = 65 and spans 1000 pixels, so the centre is (x - 65) / 1000:
// 565 gives 0.5 and 315 gives 0.25. Results are clamped to h..1 - h, so x = 0 and x = 5000 land on
// the edges.
void TestHex2DView::centerAtPixel_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<double>("center");
    // 1 MB at fit zoom: h = 0.5 / 256.
    QTest::newRow("middle of the plot") << 1077 << 565 << 0.5;
    QTest::newRow("left of the plot") << 1077 << 0 << 0.5 / 256;
    QTest::newRow("right of the plot") << 1077 << 5000 << 1 - 0.5 / 256;
    QTest::newRow("quarter") << 1077 << 315 << 0.25;
    // Plot narrower than 2 pixels: the raw distance from the plot's left, clamped.
    QTest::newRow("no plot, left") << 78 << 65 << 0.5 / 256;
    QTest::newRow("no plot, right") << 78 << 66 << 1 - 0.5 / 256;
}

// Unlike the centring setters, a strip press emits one range and one offset signal, the offset
// being int(n * centre).
void TestHex2DView::centerAtPixel()
{
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(double, center);
    const int n = 1048576;
    Hex2DView view;
    view.resize(width, 400);
    view.setData(QByteArray(n, '\0'));
    QSignalSpy range(&view, &Hex2DView::viewRangeChanged);
    QSignalSpy offset(&view, &Hex2DView::viewOffsetChanged);
    view.centerAtPixel(x);
    QCOMPARE(view.viewCenter(), center);
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0), (QList<QVariant>{view.visibleStart(), view.visibleEnd()}));
    QCOMPARE(offset.count(), 1);
    QCOMPARE(offset.at(0).at(0).toInt(), int(n * center));
}

// 0x20000..0x21000 is exactly 4096 bytes, the fit window for 1 MB, so the visible range matches
// it. Negative ranges clamp to the start and offsets past the end clamp the window to the end;
// none of these calls changes zoomX or emits any signal, which AllSignals checks.
void TestHex2DView::centerOnRangeAndOffset()
{
    const int n = 1048576;
    Hex2DView view;
    view.setData(QByteArray(n, '\0'));
    AllSignals spies(&view);

    view.centerOnRange(0x20000, 0x21000);
    QCOMPARE(view.visibleStart(), 0x20000);
    QCOMPARE(view.visibleEnd(), 0x21000);
    // An end before the start is taken as one byte past it.
    view.centerOnRange(0x30000, 0);
    QCOMPARE(view.viewCenter(), (0x30000 + 0.5) / n);
    view.centerOnRange(-50, -10);
    QCOMPARE(view.visibleStart(), 0);

    view.centerOnOffset(0x40000);
    QCOMPARE(view.viewCenter(), double(0x40000) / n);
    view.centerOnOffset(n + 5);
    QCOMPARE(view.visibleEnd(), n);
    QCOMPARE(view.zoomX(), 256.0);
    QCOMPARE(spies.total(), 0);
}

// One notch up (delta 120) multiplies zoomX by 1.35, so 2 * 1.35 = 2.7; one notch down divides,
// giving 2 / 1.35. A zero vertical delta changes nothing and emits nothing.
void TestHex2DView::wheelZoom_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("signalCount");
    QTest::newRow("up") << 120 << 2.7 << 1;
    QTest::newRow("down") << -120 << 2.0 / 1.35 << 1;
    QTest::newRow("no vertical delta") << 0 << 2.0 << 0;
}

void TestHex2DView::wheelZoom()
{
    QFETCH(int, delta);
    QFETCH(double, zoom);
    QFETCH(int, signalCount);
    const int n = 1048576;
    Hex2DView view;
    view.resize(1000, 400);
    view.setData(QByteArray(n, '\0'));
    view.setZoomX(2);
    QCOMPARE(view.viewCenter(), 0.5);
    QSignalSpy range(&view, &Hex2DView::viewRangeChanged);
    QSignalSpy offset(&view, &Hex2DView::viewOffsetChanged);

    // ignore() first, so that isAccepted() afterwards proves the view accepted the event itself,
    // zero delta included.
    QWheelEvent event(QPointF(500, 200), QPointF(500, 200), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    event.ignore();
    QCoreApplication::sendEvent(&view, &event);
    QVERIFY(event.isAccepted());
    // qFuzzyCompare absorbs rounding in the multiplication; the wheel changes zoomX directly and
    // keeps both the centre and the stored factor.
    QVERIFY(qFuzzyCompare(view.zoomX(), zoom));
    QVERIFY(qFuzzyCompare(view.viewCenter(), 0.5));
    QCOMPARE(view.zoomXFactor(), 1.0);
    QCOMPARE(range.count(), signalCount);
    QCOMPARE(offset.count(), signalCount);
    if (signalCount) {
        QCOMPARE(range.at(0), (QList<QVariant>{view.visibleStart(), view.visibleEnd()}));
        QCOMPARE(offset.at(0).at(0).toInt(), n / 2);
    }
}

// With 1000 bytes over 1000 pixels, x maps to byte x - 65. The result is cleared to an even offset
// (566 gives 501, then 500) and clamped into the image, so a point past the right edge gives 998.
// For 1001 bytes x = 1064 lands on 999, which is cleared to 998. A one-byte image yields -1 and a
// two-byte image 0.
void TestHex2DView::offsetAtPixel_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("expected");
    // Width 1077: plot width 1000, whole image in view.
    QTest::newRow("plot left") << 1000 << 65 << 0;
    QTest::newRow("left margin") << 1000 << 3 << 0;
    QTest::newRow("middle") << 1000 << 565 << 500;
    QTest::newRow("odd cleared") << 1000 << 566 << 500;
    QTest::newRow("past the right") << 1000 << 2000 << 998;
    QTest::newRow("odd size, last") << 1001 << 1064 << 998;
    QTest::newRow("one byte") << 1 << 565 << -1;
    QTest::newRow("two bytes") << 2 << 1064 << 0;
}

void TestHex2DView::offsetAtPixel()
{
    QFETCH(int, size);
    QFETCH(int, x);
    QFETCH(int, expected);
    Hex2DView view;
    view.resize(1077, 400);
    view.setData(QByteArray(size, '\0'));
    QCOMPARE(view.offsetAtPixel(x), expected);

    // At width 77 the margins leave no plot, and every x yields -1.
    view.resize(77, 400); // no plot
    QCOMPARE(view.offsetAtPixel(x), -1);
}

// On 1000 bytes, setSelection turns a cleared pair into byte 0, raises an end below the start to
// the start, and clamps both ends into 0..999.
void TestHex2DView::selection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");
    QTest::newRow("cleared becomes byte 0") << -1 << -1 << 0 << 0;
    QTest::newRow("end before start") << 10 << 5 << 10 << 10;
    QTest::newRow("end past the image") << 5 << 2000 << 5 << 999;
    QTest::newRow("start past the image") << 2000 << 3000 << 999 << 999;
    QTest::newRow("normal") << 16 << 31 << 16 << 31;
}

void TestHex2DView::selection()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);
    Hex2DView view;
    view.setData(QByteArray(1000, '\0'));
    QSignalSpy spy(&view, &Hex2DView::selectionChanged);
    view.setSelection(start, end);
    QCOMPARE(view.selectionStart(), expectedStart);
    QCOMPARE(view.selectionEnd(), expectedEnd);
    // setSelection is a setter and does not emit selectionChanged.
    QCOMPARE(spy.count(), 0);
}

// An element-wide cursor near the end of the image never reaches past it.
void TestHex2DView::selectionEndStaysInImage_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");
    // 10 bytes; the last offset under the mouse is 8, a 4-byte element would end at 11.
    QTest::newRow("4-byte element at the last even offset") << 8 << 11 << 8 << 9;
    QTest::newRow("inside") << 2 << 5 << 2 << 5;
    // storeSelection keeps a cleared pair at -1, unlike setSelection, which maps it to byte 0.
    QTest::newRow("cleared") << -1 << -1 << -1 << -1;
    QTest::newRow("start past the end") << 12 << 15 << 9 << 9;
}

// With element size 4 on 10 bytes, storeSelection clamps both ends to the last byte, 9.
void TestHex2DView::selectionEndStaysInImage()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);
    Hex2DViewProbe view;
    view.setData(QByteArray(10, '\0'));
    view.setElementSize(4);
    view.storeSelection(start, end);
    QCOMPARE(view.selectionStart(), expectedStart);
    QCOMPARE(view.selectionEnd(), expectedEnd);
}

void TestHex2DView::cursorOffset()
{
    Hex2DViewProbe view;
    view.setData(QByteArray(100, '\0'));
    QCOMPARE(view.cursorOffset(), -1);
    view.setSelection(20, 30);
    // Without an anchor the cursor is the selection start.
    QCOMPARE(view.cursorOffset(), 20);
    // During a mouse drag the byte where it began counts, not the selection start.
    view.setAnchor(30);
    QCOMPARE(view.cursorOffset(), 30);
    view.setAnchor(-1);
    QCOMPARE(view.cursorOffset(), 20);
}

// 16 matches the signal list in signalsInDeclaredOrder; every call below is a setter or a
// programmatic move, and none of them may emit any of those signals.
void TestHex2DView::settersEmitNothing()
{
    Hex2DView view;
    view.resize(1077, 400);
    AllSignals spies(&view);
    QCOMPARE(int(spies.spies.size()), 16);

    view.setData(ramp(100000));
    view.setCurrentData(QByteArray(100000, 'x'));
    view.setLittleEndian(false);
    view.setElementSize(2);
    view.setFloatValues(true);
    view.setRowWidth(12);
    view.setRowOrigin(-6);
    view.centerOnRange(100, 200);
    view.centerOnOffset(5000);
    view.setZoomX(3);
    view.setZoomXFactor(2);
    view.setZoomY(4);
    view.scrollBackStep();
    view.scrollForwardStep();
    view.setSelection(10, 20);
    view.addOrReplaceSavedMap(definition(10, 2, 2));
    view.setActiveSavedMap(10);
    view.removeSavedMap(10);
    QCOMPARE(spies.total(), 0);
}

void TestHex2DView::savedMapsOnePerStart()
{
    // A map added again at the same start replaces the earlier one, also
    // after others were removed before it.
    Hex2DView view;
    view.setData(QByteArray(1000, '\0'));
    view.addOrReplaceSavedMap(definition(0, 1, 4));
    view.addOrReplaceSavedMap(definition(100, 1, 4));
    view.addOrReplaceSavedMap(definition(200, 1, 4));
    view.removeSavedMap(100);
    view.addOrReplaceSavedMap(definition(200, 2, 4)); // now 16 bytes
    view.addOrReplaceSavedMap(definition(100, 1, 2));
    view.removeSavedMap(0);
    // Replaces the map at 100 in place, so 200 stays ahead of 100 in region order; 1 x 3 two-byte
    // elements cover 6 bytes, 100..105.
    view.addOrReplaceSavedMap(definition(100, 1, 3));
    QList<QPair<int, int>> regions;
    for (const Hex2DView::SavedMapRegion& r : view.savedMapRegions())
        regions.append({r.zStart, r.zEnd});
    QCOMPARE(regions, (QList<QPair<int, int>>{{200, 215}, {100, 105}}));
}

// The view is shown and the blink timer stopped, so paints counts only repaints caused by
// setCurrentData. A 99-byte current image against 100 original bytes is dropped entirely: no
// repaint, current bytes unchanged and nothing modified. A same-sized one repaints and marks all
// 100 bytes.
void TestHex2DView::currentDataOfOtherSizeIgnored()
{
    Hex2DViewProbe view;
    view.resize(600, 400);
    view.setData(QByteArray(100, '\1'));
    view.blinkTimer()->stop();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.paints > 0);
    // Lets pending paints settle before the count is taken as the baseline.
    QCoreApplication::processEvents();
    const int paints = view.paints;

    view.setCurrentData(QByteArray(99, '\2'));
    QCoreApplication::processEvents();
    // A second round gives any scheduled update the chance to arrive before asserting that none
    // came.
    QCoreApplication::processEvents();
    QCOMPARE(view.paints, paints);
    QCOMPARE(view.currentBytes(), QByteArray(100, '\1'));
    QCOMPARE(view.modifiedCount(), 0);

    view.setCurrentData(QByteArray(100, '\2'));
    QTRY_VERIFY(view.paints > paints);
    QCOMPARE(view.modifiedCount(), 100);
}

// Element size 3 is not accepted and reads 1. Switching to floats forces 4 bytes, so 64 / 4 = 16
// samples; switching floats off keeps 4, and setting size 1 keeps the float flag.
void TestHex2DView::elementSizeAndFloat()
{
    Hex2DView view;
    view.setData(ramp(64));
    view.setElementSize(3);
    QCOMPARE(view.elementSize(), 1);
    view.setElementSize(2);
    QCOMPARE(view.elementSize(), 2);
    QCOMPARE(view.samples().size(), 32);
    view.setFloatValues(true);
    QCOMPARE(view.elementSize(), 4);
    QVERIFY(view.floatValues());
    QCOMPARE(view.samples().size(), 16);
    view.setFloatValues(false);
    QCOMPARE(view.elementSize(), 4);
    view.setFloatValues(true);
    view.setElementSize(1); // leaves the float flag as it is
    QVERIFY(view.floatValues());
    QCOMPARE(view.elementSize(), 1);
}

// The ten bytes are decoded into elements of the given size and byte order, and a tail shorter
// than one element is dropped, so 4-byte elements give two samples.
void TestHex2DView::samples_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<QList<quint32>>("expected");
    QTest::newRow("bytes") << 1 << true << QList<quint32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFA};
    QTest::newRow("16 bit low first") << 2 << true << QList<quint32>{0x0201, 0x0403, 0x0605, 0x0807, 0xFA09};
    QTest::newRow("16 bit high first") << 2 << false << QList<quint32>{0x0102, 0x0304, 0x0506, 0x0708, 0x09FA};
    // Bytes 8 and 9 do not fill a 4-byte element.
    QTest::newRow("32 bit low first") << 4 << true << QList<quint32>{0x04030201, 0x08070605};
    QTest::newRow("32 bit high first") << 4 << false << QList<quint32>{0x01020304, 0x05060708};
}

void TestHex2DView::samples()
{
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QFETCH(QList<quint32>, expected);
    const QByteArray bytes = QByteArray::fromHex("0102030405060708 09FA");
    Hex2DView view;
    view.setData(bytes);
    view.setElementSize(elementSize);
    view.setLittleEndian(littleEndian);
    QCOMPARE(view.samples(), expected);

    // An edit re-decodes the elements it touches.
    QByteArray edited = bytes;
    edited[1] = char(0xEE);
    view.setCurrentData(edited);
    // A fresh view that decodes the edited bytes from scratch is the reference; byte 1 lies in the
    // first element for every element size.
    Hex2DView fresh;
    fresh.setElementSize(elementSize);
    fresh.setLittleEndian(littleEndian);
    fresh.setData(edited);
    QCOMPARE(view.samples(), fresh.samples());
}

void TestHex2DView::modifiedOffsets()
{
    Hex2DView view;
    QByteArray bytes(100, '\0');
    view.setData(bytes);
    bytes[3] = 1;
    bytes[50] = 2;
    view.setCurrentData(bytes);
    QCOMPARE(view.modifiedCount(), 2);
    QVERIFY(view.isModified(3));
    QVERIFY(view.isModified(50));
    QVERIFY(!view.isModified(4));
    QVERIFY(!view.isModified(-1));
    QVERIFY(!view.isModified(100));

    bytes[3] = 0; // back to the original
    view.setCurrentData(bytes);
    QCOMPARE(view.modifiedCount(), 1);
    QVERIFY(!view.isModified(3));
    QCOMPARE(view.originalBytes(), QByteArray(100, '\0'));

    view.setData(bytes);
    QCOMPARE(view.modifiedCount(), 0);
    QVERIFY(!view.isModified(50));
}

// Each row applies three rounds of random edits, with changes random writes per round and half as
// many reverts.
void TestHex2DView::modifiedOffsetsMatchFreshComparison_data()
{
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("size");
    QTest::newRow("few") << 5 << (1 << 20);
    QTest::newRow("many scattered") << 40000 << (1 << 20); // more changed blocks than are tracked one by one
    // Sizes that end inside a group of eight offsets.
    QTest::newRow("few, odd size") << 5 << (1 << 20) + 5;
    QTest::newRow("many scattered, odd size") << 40000 << (1 << 20) + 3;
    QTest::newRow("small odd image") << 3 << 13;
}

void TestHex2DView::modifiedOffsetsMatchFreshComparison()
{
    QFETCH(int, changes);
    QFETCH(int, size);
    const int n = size;
    const QByteArray original = ramp(n);
    Hex2DView view;
    view.setElementSize(2);
    view.setData(original);
    // Fixed seed 42 keeps the offsets and values the same on every run.
    QRandomGenerator rng(42);
    QByteArray current = original;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < changes; ++k) {
            const int i = int(rng.bounded(n));
            current[i] = char(rng.bounded(256));
        }
        // Some edits return bytes to their original value.
        for (int k = 0; k < changes / 2; ++k) {
            const int i = int(rng.bounded(n));
            current[i] = original[i];
        }
        // Only the final bytes of each round reach the view; edits accumulate across rounds
        // against the same original.
        view.setCurrentData(current);
        int expectedCount = 0;
        for (int i = 0; i < n; ++i) {
            const bool differs = current[i] != original[i];
            expectedCount += differs;
            // QFAIL stops at the first mismatch and names its offset.
            if (view.isModified(i) != differs)
                QFAIL(qPrintable(QStringLiteral("offset %1").arg(i)));
        }
        QCOMPARE(view.modifiedCount(), expectedCount);
        Hex2DView fresh;
        fresh.setElementSize(2);
        fresh.setData(current);
        // With two-byte elements on odd sizes, decoding after edits must match decoding the whole
        // buffer anew.
        QVERIFY(view.samples() == fresh.samples());
    }
}

// Each row lists zStart, zEnd, xStart, xEnd, yStart and yEnd, with inclusive ends. The plain 4 x 8
// map of two-byte elements covers 64 z bytes, 0x100..0x13F. The x axis has one element per column,
// 16 bytes at 0x80..0x8F, and the y axis one per row, 8 bytes at 0xC0..0xC7.
void TestHex2DView::regionFromDefinition_data()
{
    QTest::addColumn<MapDefinition>("map");
    QTest::addColumn<qint64>("imageSize");
    QTest::addColumn<QList<int>>("expected");

    MapDefinition plain = definition(0x100, 4, 8);
    plain.xAxisOffset = 0x80;
    plain.yAxisOffset = 0xC0;
    QTest::newRow("16-bit map with both axes")
        << plain << qint64(0x10000) << QList<int>{0x100, 0x13F, 0x80, 0x8F, 0xC0, 0xC7};

    // z size 0 counts as 1, giving 32 bytes up to 0x11F; x size 1 gives 8 bytes up to 0x87, and y
    // size 4 gives 16 bytes up to 0xCF.
    MapDefinition bytes = plain;
    bytes.zElementSize = 0; // taken as 1
    bytes.xElementSize = 1;
    bytes.yElementSize = 4;
    QTest::newRow("element sizes") << bytes << qint64(0x10000) << QList<int>{0x100, 0x11F, 0x80, 0x87, 0xC0, 0xCF};

    // Setting the sources to 0 and 2 drops both axis regions to -1 while the z region stays.
    MapDefinition numbered = plain;
    numbered.xAxisSource = 0;
    numbered.yAxisSource = 2;
    QTest::newRow("axes not in the image") << numbered << qint64(0x10000)
                                           << QList<int>{0x100, 0x13F, -1, -1, -1, -1};

    MapDefinition noAxis = definition(0x100, 4, 8);
    QTest::newRow("no axis offsets") << noAxis << qint64(0x10000) << QList<int>{0x100, 0x13F, -1, -1, -1, -1};

    // Imported values whose byte count does not fit an int.
    MapDefinition huge = definition(100, INT_MAX, INT_MAX);
    huge.zElementSize = 4;
    huge.xAxisOffset = 10;
    huge.xElementSize = INT_MAX;
    huge.yAxisOffset = 20;
    // Ends are clipped to imageSize - 1 = 999; with imageSize 0 there is no clip, and they
    // saturate at INT_MAX instead of wrapping.
    QTest::newRow("overflowing sizes clipped to the image")
        << huge << qint64(1000) << QList<int>{100, 999, 10, 999, 20, 999};
    QTest::newRow("overflowing sizes, no image yet")
        << huge << qint64(0) << QList<int>{100, INT_MAX, 10, INT_MAX, 20, INT_MAX};

    MapDefinition late = definition(INT_MAX - 10, 0x10000, 0x10000);
    // A start past the image keeps its value while the end clips to 999, which leaves an end
    // before the start.
    QTest::newRow("map past the image") << late << qint64(1000) << QList<int>{INT_MAX - 10, 999, -1, -1, -1, -1};

    MapDefinition tail = definition(990, 2, 10);
    // 2 * 10 two-byte elements make 40 bytes and would end at 1029, so the end is clipped to 999.
    QTest::newRow("map running past the end") << tail << qint64(1000) << QList<int>{990, 999, -1, -1, -1, -1};

    MapDefinition empty = definition(50, 0, 8);
    // Zero rows give an empty region whose end is start - 1.
    QTest::newRow("no rows") << empty << qint64(1000) << QList<int>{50, 49, -1, -1, -1, -1};
}

void TestHex2DView::regionFromDefinition()
{
    QFETCH(MapDefinition, map);
    QFETCH(qint64, imageSize);
    QFETCH(QList<int>, expected);
    // Static, so no view or data is needed.
    const Hex2DView::SavedMapRegion r = Hex2DView::regionFromDefinition(map, imageSize);
    QCOMPARE((QList<int>{r.zStart, r.zEnd, r.xStart, r.xEnd, r.yStart, r.yEnd}), expected);
}

// The main window gives a new document its maps before its bytes.
void TestHex2DView::savedMapsBeforeData()
{
    Hex2DView view;
    MapDefinition map = definition(0x100, 4, 8);
    // Without data the region is computed unclipped, 0x100..0x13F; adding the same start after
    // setData replaces it instead of adding a second entry.
    view.addOrReplaceSavedMap(map);
    QCOMPARE(view.savedMapRegions().size(), 1);
    QCOMPARE(view.savedMapRegions().at(0).zEnd, 0x13F);
    view.setData(QByteArray(0x200, '\0'));
    view.addOrReplaceSavedMap(map);
    QCOMPARE(view.savedMapRegions().size(), 1);
    QCOMPARE(view.savedMapRegions().at(0).zEnd, 0x13F);
}

// Replacing 0x100 with a 4 x 4 map keeps its place at index 0 and takes the new extent, 32 bytes
// up to 0x11F, and the new axis start. Removing an unknown start changes nothing and removing
// another map keeps the active one; removing the active map resets activeSavedMapOffset to -1.
void TestHex2DView::addReplaceRemoveSavedMaps()
{
    Hex2DView view;
    view.setData(QByteArray(0x1000, '\0'));
    view.addOrReplaceSavedMap(definition(0x100, 2, 2));
    view.addOrReplaceSavedMap(definition(0x200, 2, 2));
    MapDefinition changed = definition(0x100, 4, 4);
    changed.xAxisOffset = 0x80;
    view.addOrReplaceSavedMap(changed);
    QCOMPARE(view.savedMapRegions().size(), 2);
    QCOMPARE(view.savedMapRegions().at(0).zStart, 0x100);
    QCOMPARE(view.savedMapRegions().at(0).zEnd, 0x11F);
    QCOMPARE(view.savedMapRegions().at(0).xStart, 0x80);
    QCOMPARE(view.savedMapRegions().at(1).zStart, 0x200);

    view.setActiveSavedMap(0x200);
    QCOMPARE(view.activeSavedMapOffset(), 0x200);
    view.removeSavedMap(0x999); // no such map
    QCOMPARE(view.savedMapRegions().size(), 2);
    QCOMPARE(view.activeSavedMapOffset(), 0x200);
    view.removeSavedMap(0x100);
    QCOMPARE(view.activeSavedMapOffset(), 0x200);
    view.removeSavedMap(0x200);
    QCOMPARE(view.activeSavedMapOffset(), -1);
    QVERIFY(view.savedMapRegions().isEmpty());
}

// Widths below 1 become 1; the origin takes negative values as given.
void TestHex2DView::rowWidthAndOrigin()
{
    Hex2DView view;
    view.setRowWidth(0);
    QCOMPARE(view.rowWidth(), 1);
    view.setRowWidth(-5);
    QCOMPARE(view.rowWidth(), 1);
    view.setRowWidth(16);
    QCOMPARE(view.rowWidth(), 16);
    view.setRowOrigin(-4);
    QCOMPARE(view.rowOrigin(), -4);
}

// The blink state starts on, and each toggle flips it.
void TestHex2DView::cursorBlink()
{
    Hex2DViewProbe view;
    QVERIFY(view.blinkOn());
    view.toggleCursorBlink();
    QVERIFY(!view.blinkOn());
    view.toggleCursorBlink();
    QVERIFY(view.blinkOn());
}

// Each row gives the lowest value and the range, max - min. A range that would be zero is reported
// as 1, which keeps it positive as the test requires.
void TestHex2DView::floatValueRange_data()
{
    QTest::addColumn<QList<quint32>>("samples");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("range");
    // Reads a float's bits as a raw 32-bit sample, the form the view's samples take.
    auto bits = [](float f) {
        quint32 raw;
        std::memcpy(&raw, &f, sizeof raw);
        return raw;
    };
    QTest::newRow("spread") << QList<quint32>{bits(-2.0f), bits(6.0f), bits(1.0f)} << -2.0 << 8.0;
    QTest::newRow("flat small values") << QList<quint32>{bits(3.0f), bits(3.0f)} << 3.0 << 1.0;
    // 0x7F fill reads as 3.39e38: adding one changes nothing there.
    float fill;
    const quint32 fillBits = 0x7F7F7F7Fu;
    std::memcpy(&fill, &fillBits, sizeof fill);
    QTest::newRow("0x7F fill") << QList<quint32>{fillBits, fillBits} << double(fill) << 1.0;
    // Samples that the row names call non-finite are skipped; with none left the result falls back
    // to (0, 1).
    QTest::newRow("only non-finite") << QList<quint32>{0x7F800000u, 0xFFC00000u} << 0.0 << 1.0;
    QTest::newRow("non-finite skipped") << QList<quint32>{0x7F800000u, bits(1.0f), bits(5.0f)} << 1.0 << 4.0;
}

void TestHex2DView::floatValueRange()
{
    QFETCH(QList<quint32>, samples);
    QFETCH(double, lo);
    QFETCH(double, range);
    // The arguments are the samples, the first and past-last index, the element size and the float
    // flag.
    const auto [gotLo, gotRange] = Hex2DViewProbe::plotValueRange(samples, 0, samples.size(), 4, true);
    QCOMPARE(gotLo, lo);
    QCOMPARE(gotRange, range);
    QVERIFY(gotRange > 0);

    // Outside float mode the range is the element's unsigned range.
    QCOMPARE(Hex2DViewProbe::plotValueRange(samples, 0, samples.size(), 2, false),
             (std::pair<double, double>(0.0, 65535.0)));
    QCOMPARE(Hex2DViewProbe::plotValueRange(samples, 0, samples.size(), 4, false),
             (std::pair<double, double>(0.0, 4294967295.0)));
    // The float flag alone is not enough: with one-byte elements the range 0..255 applies.
    QCOMPARE(Hex2DViewProbe::plotValueRange(samples, 0, samples.size(), 1, true),
             (std::pair<double, double>(0.0, 255.0)));
}

// vs and ve are byte offsets of the window, and columns is the number of pixel columns; odd starts
// test rounding down to an element boundary.
void TestHex2DView::decimatedCurve_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("floatValues");
    QTest::addColumn<int>("vs");
    QTest::addColumn<int>("ve");
    QTest::addColumn<int>("columns");
    QTest::newRow("bytes, whole image") << 1 << false << 0 << 100000 << 800;
    QTest::newRow("bytes, odd window") << 1 << false << 1234 << 98765 << 777;
    QTest::newRow("16 bit, odd window start") << 2 << false << 3333 << 90001 << 1323;
    QTest::newRow("32 bit, few columns") << 4 << false << 17 << 99999 << 3;
    QTest::newRow("one column") << 2 << false << 0 << 5000 << 1;
    QTest::newRow("more columns than elements") << 4 << false << 100 << 2100 << 1000;
    QTest::newRow("floats with non-finite values") << 4 << true << 4 << 99996 << 640;
}

// The run-wise scan gives exactly what the per-element rule gives.
void TestHex2DView::decimatedCurve()
{
    QFETCH(int, elementSize);
    QFETCH(bool, floatValues);
    QFETCH(int, vs);
    QFETCH(int, ve);
    QFETCH(int, columns);
    const int n = 100000;
    // Seed 99 keeps the random samples the same on every run.
    QRandomGenerator rng(99);
    QList<quint32> samples(n / elementSize);
    for (quint32& v : samples) {
        v = rng.generate();
        if (elementSize == 1)
            v &= 0xFF;
        else if (elementSize == 2)
            v &= rng.bounded(4) == 0 ? 0x00FF : 0xFFFF; // repeated values test the first-offset rule
        // About one in ten float samples is replaced by one of two fixed patterns, which exercises
        // the reference's isfinite skip.
        if (floatValues && rng.bounded(10) == 0)
            v = rng.bounded(2) ? 0x7F800000u : 0x7FC00001u;
        // About one in seven integer samples becomes 0, which adds repeated minima.
        if (!floatValues && rng.bounded(7) == 0)
            v = 0;
    }
    // The window is rounded down to element boundaries: vs 3333 with two-byte elements starts at a
    // = 3332, so the first element can lie before vs, and its column index is clamped to 0.
    const qint64 a = vs - vs % elementSize;
    const qint64 b = ve - ve % elementSize;
    const qint64 count = (b - a) / elementSize;

    struct Column
    {
        double low = DBL_MAX;
        double high = -DBL_MAX;
        qint64 lowOffset = -1;
        qint64 highOffset = -1;
    };
    QVector<Column> cols(columns);
    // The span is at least 1, so an empty window cannot divide by zero.
    const double span = std::max(ve - vs, 1);
    for (qint64 i = a; i < b; i += elementSize) {
        const quint32 raw = samples[i / elementSize];
        double v = raw;
        if (floatValues) {
            float f;
            std::memcpy(&f, &raw, sizeof f);
            if (!std::isfinite(f))
                continue;
            v = f;
        }
        // The column comes from the element's byte offset relative to vs: with vs 0, ve 100000 and
        // 800 columns, offset 250 falls in column 2.
        const int c = std::clamp(int(double(i - vs) / span * columns), 0, columns - 1);
        // Strict comparisons keep the first offset of a repeated minimum or maximum.
        if (v < cols[c].low) {
            cols[c].low = v;
            cols[c].lowOffset = i;
        }
        if (v > cols[c].high) {
            cols[c].high = v;
            cols[c].highOffset = i;
        }
    }
    QList<QPair<qint64, double>> expected;
    // Each column's two extremes are emitted in offset order. A column whose low and high share
    // one offset, a single finite element or all values equal, yields one point, and a column with
    // no finite values yields none.
    for (const Column& c : cols) {
        if (c.lowOffset < 0)
            continue;
        const bool lowFirst = c.lowOffset <= c.highOffset;
        expected.append({lowFirst ? c.lowOffset : c.highOffset, lowFirst ? c.low : c.high});
        if (c.lowOffset != c.highOffset)
            expected.append({lowFirst ? c.highOffset : c.lowOffset, lowFirst ? c.high : c.low});
    }

    // The probe scans from the first element of the window, with a as its byte offset and count as
    // the number of elements.
    const auto points = Hex2DViewProbe::decimatedPoints(samples.constData() + a / elementSize, a, count,
                                                        elementSize, vs, ve, columns, floatValues);
    QList<QPair<qint64, double>> got;
    for (const auto& p : points)
        got.append({p.offset, p.value});
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(got, expected);
}

// The rows cover both byte orders for each size and for float mode, with windows that start and
// end off element boundaries.
void TestHex2DView::curveReadFromTheBytes_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<bool>("floatValues");
    QTest::addColumn<int>("vs");
    QTest::addColumn<int>("ve");
    QTest::addColumn<int>("columns");
    QTest::newRow("bytes, whole image") << 1 << true << false << 0 << 100003 << 800;
    QTest::newRow("bytes, odd window") << 1 << true << false << 1234 << 98765 << 777;
    QTest::newRow("16 bit low first") << 2 << true << false << 3333 << 90001 << 1323;
    QTest::newRow("16 bit high first") << 2 << false << false << 3 << 100003 << 640;
    QTest::newRow("32 bit low first") << 4 << true << false << 17 << 99999 << 3;
    QTest::newRow("32 bit high first") << 4 << false << false << 101 << 100001 << 500;
    QTest::newRow("floats low first") << 4 << true << true << 4 << 99996 << 640;
    QTest::newRow("floats high first") << 4 << false << true << 0 << 100003 << 999;
}

// The paint reads the elements straight from the bytes: its curve and value
// scale are those of the decoded elements.
void TestHex2DView::curveReadFromTheBytes()
{
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QFETCH(bool, floatValues);
    QFETCH(int, vs);
    QFETCH(int, ve);
    QFETCH(int, columns);
    // 100003 is not a multiple of 2 or 4, so the last bytes do not form a whole element.
    QByteArray bytes(100003, Qt::Uninitialized);
    QRandomGenerator rng(5);
    for (char& c : bytes)
        c = char(rng.bounded(256));
    // Some runs of equal and of non-finite values.
    bytes.replace(5000, 4000, QByteArray(4000, char(0x7F)));
    bytes.replace(20000, 400, QByteArray(400, char(0xFF)));
    Hex2DViewProbe view;
    view.setData(bytes);
    view.setElementSize(elementSize);
    view.setLittleEndian(littleEndian);
    view.setFloatValues(floatValues);
    const QList<quint32> samples = view.samples();
    // The decoded sample count is the byte count divided by the element size, rounded down.
    QCOMPARE(samples.size(), bytes.size() / elementSize);

    const qint64 a = vs - vs % elementSize;
    const qint64 b = ve - ve % elementSize;
    const auto expected = Hex2DViewProbe::decimatedPoints(samples.constData() + a / elementSize, a,
                                                          (b - a) / elementSize, elementSize, vs, ve, columns,
                                                          floatValues);
    // viewDecimatedPoints reads the view's bytes directly for the same window and must give the
    // same points as the reference built from the decoded samples.
    const auto got = view.viewDecimatedPoints(vs, ve, columns);
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).offset, expected.at(i).offset);
        QCOMPARE(got.at(i).value, expected.at(i).value);
    }
    // The value scale must equal plotValueRange over element indices a / size to b / size of the
    // decoded samples.
    QCOMPARE(view.viewValueRange(vs, ve),
             Hex2DViewProbe::plotValueRange(samples, a / elementSize, b / elementSize, elementSize, floatValues));
}

// Creates the application object that the widget tests need and runs every private slot in order.
QTEST_MAIN(TestHex2DView)
#include "tst_hex2dview.moc"
