/*
 * Tests MapPlotCanvas in four areas: its widget setup, how it paints, where its drawing runs, and
 * how it turns left-button mouse input into clicks or rubber bands. makeCanvas installs three
 * callbacks on each canvas, all writing into the one Recorder the test reads back. The paint
 * callback gets the widget rect and returns a drawing; the tests check which thread runs that
 * drawing. The send helpers build mouse events and deliver them synchronously, so each assertion
 * sees the canvas state right after the event.
 */
#include "views/MapPlotCanvas.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// One per test; the canvas callbacks fill it in the order the canvas calls them, and the click and
// rect callbacks append to the same modifiers list.
struct Recorder
{
    QList<QPoint> clicks;
    QList<QRect> bands;
    QList<Qt::KeyboardModifiers> modifiers;
    // Counts calls of the paint callback that builds the drawing, not runs of the drawing itself.
    int paints = 0;
    QRect paintRect;
    // Set by the drawing when it runs, so it names the thread that painted, not the one that asked
    // for the drawing.
    QThread* paintThread = nullptr;
    bool paintedInPool = false;
};

// With withRect false the RectCallback stays empty; dragWithoutRectCallbackIsAClick shows the
// canvas then reports a drag as a click.
MapPlotCanvas* makeCanvas(QWidget* parent, Recorder& recorder, bool withRect = true)
{
    MapPlotCanvas::RectCallback rect;
    if (withRect) {
        rect = [&recorder](const QRect& band, Qt::KeyboardModifiers modifiers) {
            recorder.bands.append(band);
            recorder.modifiers.append(modifiers);
        };
    }
    return new MapPlotCanvas(
        parent,
        [&recorder](const QRect& rect) -> PlotDrawing {
            ++recorder.paints;
            recorder.paintRect = rect;
            // The drawing captures rect by value because the tests expect it to run later,
            // possibly on a pool thread, after the paint callback has returned.
            return [rect, &recorder](QPainter& painter) {
                recorder.paintThread = QThread::currentThread();
                // Records whether the painting thread belongs to Qt's global pool;
                // paintsOnAThreadOfQtsPool compares this with where it expected the drawing to
                // run.
                recorder.paintedInPool = QThreadPool::globalInstance()->contains(QThread::currentThread());
                painter.fillRect(rect, Qt::red);
            };
        },
        [&recorder](const QPoint& position, Qt::KeyboardModifiers modifiers) {
            recorder.clicks.append(position);
            recorder.modifiers.append(modifiers);
        },
        std::move(rect));
}

void send(QWidget* widget, QEvent::Type type, const QPointF& position, Qt::MouseButton button,
          Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The global position is derived from the widget, and sendEvent delivers the event before
    // returning, so no event loop is needed.
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

void press(QWidget* w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    send(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
}
void move(QWidget* w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    // A drag move: no button changes, but the left button is still held in buttons.
    send(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
}
void release(QWidget* w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    // The left button is the one released, and no button stays held afterwards.
    send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, m);
}

} // namespace

class TestMapPlotCanvas : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void paintHandsOverItsRect();
    void paintsOnAThreadOfQtsPool_data();
    void paintsOnAThreadOfQtsPool();
    void dragThreshold_data();
    void dragThreshold();
    void pressModifiersCount();
    void positionsAreRounded();
    void otherButtonsAreIgnored();
    void dragWithoutRectCallbackIsAClick();
    void rubberBandFollowsTheDrag();
};

// Checks the canvas's setup without showing it, including that its rubber band exists and starts
// hidden.
void TestMapPlotCanvas::construction()
{
    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder);
    QCOMPARE(canvas->minimumSize(), QSize(320, 220));
    QCOMPARE(canvas->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(canvas->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(canvas->focusPolicy(), Qt::StrongFocus);
    QVERIFY(canvas->hasMouseTracking());
    QVERIFY(!canvas->autoFillBackground());
    QVERIFY(canvas->rubberBand());
    QCOMPARE(canvas->rubberBand()->shape(), QRubberBand::Rectangle);
    QVERIFY(canvas->rubberBand()->isHidden());
}

void TestMapPlotCanvas::paintHandsOverItsRect()
{
    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder);
    canvas->resize(400, 300);
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::black);
    // render paints into the image without showing the widget; the test expects exactly one paint
    // callback with the full 400 x 300 rect, and a red centre pixel from the drawing.
    canvas->render(&image);
    QCOMPARE(recorder.paints, 1);
    QCOMPARE(recorder.paintRect, QRect(0, 0, 400, 300));
    QCOMPARE(image.pixelColor(200, 150), QColor(Qt::red));
}

void TestMapPlotCanvas::paintsOnAThreadOfQtsPool_data()
{
    QTest::addColumn<bool>("poolBusy"); // every thread of Qt's global pool busy with other work
    QTest::newRow("pool idle") << false;
    QTest::newRow("pool busy") << true;
}

void TestMapPlotCanvas::paintsOnAThreadOfQtsPool()
{
    // The picture is drawn by a thread of Qt's global pool, never queued
    // behind the pool's other work: with every thread busy the GUI thread
    // draws it. (With the pool busy the picture is a band too low for Qt to
    // hand its fills to the pool: Qt's own large fills from the GUI thread,
    // the canvas showing its picture among them, wait for the pool's threads
    // whatever the canvas does.)
    QFETCH(bool, poolBusy);
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore blockers;
    QSemaphore started;
    // Busy means one task per pool thread, each blocked on blockers, so none is free for other
    // work; when idle, busy is 0 and the loop starts nothing.
    const int busy = poolBusy ? pool->maxThreadCount() : 0;
    for (int i = 0; i < busy; ++i) {
        pool->start([&blockers, &started] {
            started.release();
            blockers.acquire();
        });
    }
    // Waits up to 10 s for every blocking task to be running; with busy 0, tryAcquire(0) succeeds
    // at once.
    QVERIFY(started.tryAcquire(busy, 10000));
    // Should the painting wait for the busy threads after all, they are let
    // go after a while, so that the test ends and says so.
    std::atomic<bool> painted{false};
    std::atomic<bool> letGo{false};
    // Polls at most 300 times at 100 ms, about 30 s; with busy 0 it returns at once and never
    // releases anything.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !painted && busy > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!painted && busy > 0) {
            letGo = true;
            blockers.release(busy);
        }
    });

    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder);
    canvas->resize(400, 300);
    // Premultiplied ARGB; the busy case uses a 40-pixel-high image, the low band the existing
    // comment above describes.
    QImage image(400, poolBusy ? 40 : 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    if (poolBusy)
        paintPlotImage(image, [&recorder](QPainter& painter) {
            recorder.paintThread = QThread::currentThread();
            recorder.paintedInPool = QThreadPool::globalInstance()->contains(QThread::currentThread());
            painter.fillRect(QRect(0, 0, 400, 40), Qt::red);
        });
    else
        canvas->render(&image);
    // Set before join so the watchdog stops polling as soon as painting is over.
    painted = true;
    watchdog.join();
    // Only one side releases the blockers: the watchdog when it gave up, or the test here.
    if (!letGo)
        blockers.release(busy);
    // The blocking tasks reference the local semaphores, so they must finish before this function
    // returns and destroys them.
    pool->waitForDone(10000);
    // letGo set would mean painting waited on the busy pool.
    QVERIFY(!letGo);
    QCOMPARE(image.pixelColor(200, image.height() / 2), QColor(Qt::red));
    // The GUI thread paints only when the pool is busy, and a pool thread paints only when it is
    // idle.
    QCOMPARE(recorder.paintThread == QThread::currentThread(), poolBusy);
    QCOMPARE(recorder.paintedInPool, !poolBusy);
}

// Rows start at (100, 100): moves of 3 pixels on both axes stay clicks, while 4 pixels on a single
// axis start a band, so the threshold is not applied to the summed distance.
void TestMapPlotCanvas::dragThreshold_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("band");
    QTest::newRow("3 and 3 pixels: a click") << QPoint(103, 103) << false;
    QTest::newRow("-3 and -3 pixels: a click") << QPoint(97, 97) << false;
    QTest::newRow("4 pixels right: a band") << QPoint(104, 100) << true;
    QTest::newRow("4 pixels up: a band") << QPoint(100, 96) << true;
}

void TestMapPlotCanvas::dragThreshold()
{
    QFETCH(QPoint, to);
    QFETCH(bool, band);
    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder);
    canvas->resize(400, 300);
    press(canvas, QPointF(100, 100));
    move(canvas, to);
    release(canvas, to);
    if (band) {
        QCOMPARE(recorder.bands.size(), 1);
        QVERIFY(recorder.clicks.isEmpty());
        const QPoint from(100, 100);
        // The band is the normalised rectangle between the press and release corners; for (100,
        // 96) it is QRect((100, 96), (100, 100)), 1 wide and 5 high, since this QRect constructor
        // includes both corners.
        QCOMPARE(recorder.bands.first(), QRect(QPoint(qMin(from.x(), to.x()), qMin(from.y(), to.y())),
                                               QPoint(qMax(from.x(), to.x()), qMax(from.y(), to.y()))));
    } else {
        QVERIFY(recorder.bands.isEmpty());
        QCOMPARE(recorder.clicks, QList<QPoint>{to}); // the release position
    }
    QVERIFY(canvas->rubberBand()->isHidden());

    // Back to idle: a plain press and release is a click again.
    recorder.clicks.clear();
    // A second plain press and release checks that the canvas has returned to its idle state after
    // the first gesture.
    press(canvas, QPointF(50, 50));
    release(canvas, QPointF(50, 50));
    QCOMPARE(recorder.clicks, QList<QPoint>{QPoint(50, 50)});
}

// The modifiers reported are those held at the press, not at the release: the click pressed with
// Control records Control, and the band pressed with Shift and released with Control records
// Shift.
void TestMapPlotCanvas::pressModifiersCount()
{
    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder);
    canvas->resize(400, 300);
    press(canvas, QPointF(10, 10), Qt::ControlModifier);
    release(canvas, QPointF(10, 10), Qt::NoModifier);
    press(canvas, QPointF(10, 10), Qt::ShiftModifier);
    move(canvas, QPointF(60, 60), Qt::NoModifier);
    release(canvas, QPointF(60, 60), Qt::ControlModifier);
    // Two entries because the click callback and the rect callback both append to the same list.
    QCOMPARE(recorder.modifiers.size(), 2);
    QCOMPARE(recorder.modifiers.at(0), Qt::KeyboardModifiers(Qt::ControlModifier));
    QCOMPARE(recorder.modifiers.at(1), Qt::KeyboardModifiers(Qt::ShiftModifier));
}

// Fractional positions are rounded, not truncated: (10.5, 20.4) becomes (11, 20).
void TestMapPlotCanvas::positionsAreRounded()
{
    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder);
    canvas->resize(400, 300);
    press(canvas, QPointF(10.5, 20.4));
    release(canvas, QPointF(10.5, 20.4));
    QCOMPARE(recorder.clicks, QList<QPoint>{QPoint(11, 20)});
}

void TestMapPlotCanvas::otherButtonsAreIgnored()
{
    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder);
    canvas->resize(400, 300);
    // A right-button press, move and release must report neither a click nor a band.
    send(canvas, QEvent::MouseButtonPress, QPointF(10, 10), Qt::RightButton, Qt::RightButton);
    send(canvas, QEvent::MouseMove, QPointF(80, 80), Qt::NoButton, Qt::RightButton);
    send(canvas, QEvent::MouseButtonRelease, QPointF(80, 80), Qt::RightButton, Qt::NoButton);
    QVERIFY(recorder.clicks.isEmpty());
    QVERIFY(recorder.bands.isEmpty());
    // A move without a pending press does not start a band.
    move(canvas, QPointF(200, 200));
    QVERIFY(canvas->rubberBand()->isHidden());
}

// Without a rect callback, an 80-pixel drag is still reported as a single click at the release
// position.
void TestMapPlotCanvas::dragWithoutRectCallbackIsAClick()
{
    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder, false);
    canvas->resize(400, 300);
    press(canvas, QPointF(10, 10));
    move(canvas, QPointF(90, 90));
    release(canvas, QPointF(90, 90));
    QCOMPARE(recorder.clicks, QList<QPoint>{QPoint(90, 90)});
}

void TestMapPlotCanvas::rubberBandFollowsTheDrag()
{
    QWidget parent;
    Recorder recorder;
    MapPlotCanvas* canvas = makeCanvas(&parent, recorder);
    canvas->resize(400, 300);
    press(canvas, QPointF(100, 100));
    move(canvas, QPointF(50, 150));
    QVERIFY(!canvas->rubberBand()->isHidden());
    // While dragging, the band spans the press point and the current move: press (100, 100) and
    // move (50, 150) give QRect((50, 100), (100, 150)).
    QCOMPARE(canvas->rubberBand()->geometry(), QRect(QPoint(50, 100), QPoint(100, 150)));
    release(canvas, QPointF(40, 160));
    QVERIFY(canvas->rubberBand()->isHidden());
    // The reported band uses the release point (40, 160), not the last move point.
    QCOMPARE(recorder.bands, QList<QRect>{QRect(QPoint(40, 100), QPoint(100, 160))});
}

// QTEST_MAIN builds the test's main; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TestMapPlotCanvas)
#include "tst_mapplotcanvas.moc"
