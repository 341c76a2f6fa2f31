// The 2D view's input: presses, drags and releases in the plot and on the
// overview strip, the pan, double clicks, the key K, the context menu with
// its go-to dialog, the word edits, the row-origin shifts and file drops.
#include "Hex2DViewProbe.h"
#include "support/FakePrompts.h"
#include "support/TestBytes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

// A view of 877 x 400: plot x 65 ... 864 (800 pixels), y 28 ... 329; strip y 370 ... 393.
constexpr int PlotY = 150;
// Both rows sit well inside their bands: PlotY lies in the plot's rows, and StripY lies in the
// overview strip, so a press at StripY never reaches the plot.
constexpr int StripY = 380;

// Fills each byte with i * 3 cut to 8 bits, so the values wrap and repeat every 256 bytes. For
// example, byte 100 holds 300 mod 256 = 44. The edits and the copied addresses then work on data
// that is not all zero.
QByteArray ramp(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 3);
    return bytes;
}

// Sizes the widget before it takes the data and is shown, so the pixel constants above match the
// layout from the first paint. The caller owns the view for the whole test.
std::unique_ptr<Hex2DViewProbe> makeView(const QByteArray& bytes)
{
    auto view = std::make_unique<Hex2DViewProbe>();
    view->resize(877, 400);
    view->setData(bytes);
    view->show();
    return view;
}

// The x of a byte offset while the whole image of 800 bytes is shown.
int xOf(int offset)
{
    // Holds only while 800 bytes fill the 800-pixel plot at zoom 1, one pixel per byte; for
    // example, offset 100 gives x 165. With other sizes or zooms, tests use offsetAtPixel or their
    // own mapping instead.
    return 65 + offset;
}

// A freshly built event counts as accepted, so the flag is cleared before sending. The return
// value then reports only whether the view itself accepted the event. The global position is
// mapped from the widget, so a handler that uses screen coordinates sees a matching point.
bool send(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPointF& pos,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, modifiers);
    event.setAccepted(false);
    QCoreApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// A press reports its own button as the only held button, as Qt does for a single-button press.
bool press(QWidget* w, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton)
{
    return send(w, QEvent::MouseButtonPress, button, button, pos);
}

// No button changes during a move. The held set defaults to the left button for drags; pass
// Qt::NoButton to send a plain hover move.
bool move(QWidget* w, const QPointF& pos, Qt::MouseButtons buttons = Qt::LeftButton)
{
    return send(w, QEvent::MouseMove, Qt::NoButton, buttons, pos);
}

bool release(QWidget* w, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton)
{
    // After a release no button is held any more, so the held set is empty.
    return send(w, QEvent::MouseButtonRelease, button, Qt::NoButton, pos);
}

bool doubleClick(QWidget* w, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton)
{
    return send(w, QEvent::MouseButtonDblClick, button, button, pos);
}

// Turns one signal's argument list into ints, so a spy entry can be compared with a QList<int>
// literal.
QList<int> ints(const QList<QVariant>& args)
{
    QList<int> result;
    for (const QVariant& v : args)
        result.append(v.toInt());
    return result;
}

// Fills only the four fields the tests use. xAxisOffset stays -1 unless a caller passes an axis
// offset.
MapDefinition mapAt(int offset, int rows, int columns, int xAxisOffset = -1)
{
    MapDefinition d;
    d.mapOffset = offset;
    d.rows = rows;
    d.columns = columns;
    d.xAxisOffset = xAxisOffset;
    return d;
}

// The caller owns the returned object; dragAndDrop wraps it in a unique_ptr. An empty list sets no
// URL format at all, so the "no addresses" case carries text only.
QMimeData* mimeWithUrls(const QList<QUrl>& list)
{
    auto* mime = new QMimeData;
    if (!list.isEmpty())
        mime->setUrls(list);
    return mime;
}

} // namespace

// The slots ending in _data feed rows to the slot of the same name without the suffix. Every other
// slot builds its own view, so no state carries over between tests.
class TestHex2DInput : public QObject
{
    Q_OBJECT

private slots:
    void pressInPlotPlacesCursor_data();
    void pressInPlotPlacesCursor();
    void dragSelection();
    void pressOnSavedMap();
    void pressElsewhereGoesToTheBase();
    void pressTakesTheFocus();
    void stripPaging_data();
    void stripPaging();
    void stripPageRepeat();
    void stripWindowDrag();
    void emptyView();
    void middleButtonPan();
    void doubleClicks();
    void keyK();
    void contextMenuEntries_data();
    void contextMenuEntries();
    void contextMenuActions();
    void contextMenuWithoutAByteUnderTheMouse();
    void goToAddress_data();
    void goToAddress();
    void wordEdits_data();
    void wordEdits();
    void inputDialogs();
    void rowOriginShifts();
    void dragAndDrop_data();
    void dragAndDrop();
};

// The press snaps to the start of the element under x and spans elementSize bytes, clipped to the
// image. An odd pixel 101 with words snaps down to 100. A dword at 798 would reach 801, so it ends
// at 799. The last plot pixel, 864, is offset 799, whose word starts at 798.
void TestHex2DInput::pressInPlotPlacesCursor_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("byte") << 1 << xOf(100) << 100 << 100;
    QTest::newRow("word") << 2 << xOf(100) << 100 << 101;
    QTest::newRow("odd pixel: even offset") << 2 << xOf(101) << 100 << 101;
    QTest::newRow("dword") << 4 << xOf(100) << 100 << 103;
    QTest::newRow("dword at the end stays in the image") << 4 << xOf(798) << 798 << 799;
    QTest::newRow("plot's last pixel: last word") << 2 << 864 << 798 << 799;
}

// The blink timer is stopped and the blink turned off first, so the checks after the press prove
// that the press itself restarted both. Exactly one selectionChanged carries the new range, and
// activeSavedMapChanged reports -1 because no saved map lies under the point.
void TestHex2DInput::pressInPlotPlacesCursor()
{
    QFETCH(int, elementSize);
    QFETCH(int, x);
    QFETCH(int, start);
    QFETCH(int, end);
    const auto view = makeView(ramp(800));
    view->setElementSize(elementSize);
    view->blinkTimer()->stop();
    view->setBlinkOn(false);
    QSignalSpy selections(view.get(), &Hex2DView::selectionChanged);
    QSignalSpy active(view.get(), &Hex2DView::activeSavedMapChanged);
    QVERIFY(press(view.get(), QPointF(x, PlotY)));
    QCOMPARE(view->selectionStart(), start);
    QCOMPARE(view->selectionEnd(), end);
    QCOMPARE(selections.size(), 1);
    QCOMPARE(ints(selections.first()), (QList<int>{start, end}));
    QCOMPARE(active.size(), 1);
    QCOMPARE(active.first().first().toInt(), -1);
    QVERIFY(view->blinkOn());
    QVERIFY(view->blinkTimer()->isActive());
    QCOMPARE(view->cursorOffset(), start);
}

// With words, the press at 100 selects 100 ... 101. Dragging to 160 gives 100 ... 161. Dragging
// left to 40 gives 40 ... 101: the start follows the mouse, and the end stays one past the word of
// the press. So far three signals have come from the press and two moves.
void TestHex2DInput::dragSelection()
{
    const auto view = makeView(ramp(800));
    view->setElementSize(2);
    QSignalSpy selections(view.get(), &Hex2DView::selectionChanged);
    press(view.get(), QPointF(xOf(100), PlotY));

    QVERIFY(move(view.get(), QPointF(xOf(160), PlotY)));
    QCOMPARE(ints(selections.last()), (QList<int>{100, 161}));
    QVERIFY(!view->blinkOn());
    // To the left of the press: always one byte after the later of the two.
    move(view.get(), QPointF(xOf(40), PlotY));
    QCOMPARE(ints(selections.last()), (QList<int>{40, 101}));
    QCOMPARE(selections.size(), 3);
    // Unchanged: accepted, not announced.
    QVERIFY(move(view.get(), QPointF(xOf(41), PlotY)));
    QCOMPARE(selections.size(), 3);
    QCOMPARE(view->cursorOffset(), 100); // the byte where the drag began

    // The release announces the range once more, even though it has not changed, and only then
    // moves the cursor to the selection start, 40.
    QVERIFY(release(view.get(), QPointF(xOf(41), PlotY)));
    QCOMPARE(selections.size(), 4);
    QCOMPARE(ints(selections.last()), (QList<int>{40, 101}));
    QCOMPARE(view->cursorOffset(), 40);
    // Moves without the button change nothing now.
    QVERIFY(!move(view.get(), QPointF(xOf(300), PlotY), Qt::NoButton));
    QCOMPARE(selections.size(), 4);
    QCOMPARE(view->selectionEnd(), 101);
}

// The map of 2 rows by 4 columns covers 200 ... 215, and its axis covers 600 ... 607. The
// selection is set before the spies, so they count only the presses. A press on the map or on its
// axis makes the map active, clears the selection to -1, -1 and stops the blink.
void TestHex2DInput::pressOnSavedMap()
{
    const auto view = makeView(ramp(800));
    view->addOrReplaceSavedMap(mapAt(200, 2, 4, 600)); // values 200 ... 215, X axis 600 ... 607
    view->setSelection(10, 20);
    QSignalSpy selections(view.get(), &Hex2DView::selectionChanged);
    QSignalSpy active(view.get(), &Hex2DView::activeSavedMapChanged);

    QVERIFY(press(view.get(), QPointF(xOf(210), PlotY)));
    QCOMPARE(view->activeSavedMapOffset(), 200);
    QCOMPARE(active.last().first().toInt(), 200);
    QCOMPARE(ints(selections.last()), (QList<int>{-1, -1}));
    QCOMPARE(view->selectionStart(), -1);
    QVERIFY(!view->blinkTimer()->isActive());
    QVERIFY(!view->blinkOn());
    release(view.get(), QPointF(xOf(210), PlotY));

    // On the map's X axis: the same map.
    press(view.get(), QPointF(xOf(604), PlotY));
    QCOMPARE(active.last().first().toInt(), 200);
    release(view.get(), QPointF(xOf(604), PlotY));

    // Beside every map: -1, and a cursor again.
    press(view.get(), QPointF(xOf(400), PlotY));
    QCOMPARE(view->activeSavedMapOffset(), -1);
    QCOMPARE(active.size(), 3);
    QCOMPARE(active.last().first().toInt(), -1);
    QCOMPARE(view->selectionStart(), 400);
    QVERIFY(view->blinkTimer()->isActive());
}

// x 30 lies left of the plot's first pixel 65, y 10 lies above row 28, and y 350 lies between the
// plot's end at 329 and the strip at 370. A right press inside the plot is refused too. Releases
// with no matching press are refused as well, and no signal fires.
void TestHex2DInput::pressElsewhereGoesToTheBase()
{
    const auto view = makeView(ramp(800));
    QSignalSpy selections(view.get(), &Hex2DView::selectionChanged);
    QSignalSpy active(view.get(), &Hex2DView::activeSavedMapChanged);
    QVERIFY(!press(view.get(), QPointF(30, PlotY)));   // left margin
    QVERIFY(!press(view.get(), QPointF(300, 10)));     // header
    QVERIFY(!press(view.get(), QPointF(300, 350)));    // between plot and strip
    QVERIFY(!press(view.get(), QPointF(xOf(100), PlotY), Qt::RightButton));
    QVERIFY(selections.isEmpty());
    QVERIFY(active.isEmpty());
    QVERIFY(!release(view.get(), QPointF(300, 10)));
    QVERIFY(!release(view.get(), QPointF(300, 10), Qt::RightButton));
}

// Focus moves only inside an active window, so the test waits for the page to become active.
// Before each press the line edit takes the focus back. Each button then moves the focus to the
// view, even at (30, 10), where the press itself is not accepted.
void TestHex2DInput::pressTakesTheFocus()
{
    QWidget page;
    auto* other = new QLineEdit(&page);
    auto* view = new Hex2DViewProbe(&page);
    view->setGeometry(0, 30, 877, 400);
    view->setData(ramp(800));
    page.resize(877, 430);
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton, Qt::MiddleButton}) {
        other->setFocus();
        QVERIFY(other->hasFocus());
        press(view, QPointF(30, 10), button); // even outside the plot
        QVERIFY(view->hasFocus());
        release(view, QPointF(30, 10), button);
    }
}

// A press right of the window pages forward, and a press left of it pages back, both by 720 bytes,
// which is 90 % of the 800-byte span: 3600 + 720 = 4320 and 3600 − 720 = 2880. A press on the
// window starts a drag instead. x 505 does neither.
void TestHex2DInput::stripPaging_data()
{
    // 8000 bytes at X zoom 10: bytes 3600 ... 4400 in view; the strip's window
    // spans x 425 ... 504.
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("visibleStart");
    QTest::addColumn<bool>("dragging");
    QTest::newRow("right of the window") << 700 << 1 << 4320 << false;
    QTest::newRow("left of the window") << 200 << -1 << 2880 << false;
    QTest::newRow("on the window") << 460 << 0 << 3600 << true;
    QTest::newRow("window's first pixel") << 425 << 0 << 3600 << true;
    QTest::newRow("just past the window") << 506 << 1 << 4320 << false;
    QTest::newRow("between the window and its end") << 505 << 0 << 3600 << false;
}

// The selection 5 ... 9 is set before the spies, so the press's clearing of it shows up as a
// signal. The page timer runs only when a page was taken. Its first interval is 350 ms, and it
// stops on release.
void TestHex2DInput::stripPaging()
{
    QFETCH(int, x);
    QFETCH(int, direction);
    QFETCH(int, visibleStart);
    QFETCH(bool, dragging);
    const auto view = makeView(ramp(8000));
    view->setZoomX(10);
    QCOMPARE(view->visibleStart(), 3600);
    QCOMPARE(view->visibleEnd(), 4400);
    view->setSelection(5, 9);
    QSignalSpy selections(view.get(), &Hex2DView::selectionChanged);
    QSignalSpy ranges(view.get(), &Hex2DView::viewRangeChanged);
    QSignalSpy offsets(view.get(), &Hex2DView::viewOffsetChanged);

    QVERIFY(press(view.get(), QPointF(x, StripY)));
    QCOMPARE(ints(selections.last()), (QList<int>{-1, -1}));
    QVERIFY(!view->blinkTimer()->isActive());
    QCOMPARE(view->pageTimer()->isActive(), direction != 0);
    if (dragging) {
        QVERIFY(ranges.isEmpty());
        return;
    }
    QCOMPARE(view->pageTimer()->interval(), 350);
    // The centre is a double and the start is derived from it, so the start may differ from the
    // expected value by one byte.
    QVERIFY2(qAbs(view->visibleStart() - visibleStart) <= 1, qPrintable(QString::number(view->visibleStart())));
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ints(ranges.first()), (QList<int>{view->visibleStart(), view->visibleEnd()}));
    QCOMPARE(offsets.size(), 1);
    // The offset signal carries the image size times the centre, cut to an int; for example, 8000
    // × 0.59 gives 4720.
    QCOMPARE(offsets.first().first().toInt(), int(8000 * view->viewCenter()));

    release(view.get(), QPointF(x, StripY));
    QVERIFY(!view->pageTimer()->isActive());
}

// The first page moves the centre from 0.5 to 0.59, which is 720 / 8000. A manually driven tick
// then shortens the interval to 90 ms and adds 5 % of the 800-byte span, which is 40 / 8000 =
// 0.005.
void TestHex2DInput::stripPageRepeat()
{
    const auto view = makeView(ramp(8000));
    view->setZoomX(10);
    press(view.get(), QPointF(700, StripY));
    const double afterJump = view->viewCenter();
    QVERIFY(qAbs(afterJump - 0.59) < 1e-12);
    // The timer's ticks: 90 ms after the first, 5 % of the span each.
    const int span = view->visibleEnd() - view->visibleStart();
    view->pageRepeatTick();
    QCOMPARE(view->pageTimer()->interval(), 90);
    QVERIFY(qAbs(view->viewCenter() - (afterJump + 0.05 * span / 8000)) < 1e-12);
    // The manual tick alone reaches afterJump + 0.005, so passing 0.006 needs at least one tick
    // from the running timer.
    QTRY_VERIFY_WITH_TIMEOUT(view->viewCenter() > afterJump + 0.006, 2000);
    release(view.get(), QPointF(700, StripY));
    QVERIFY(!view->pageTimer()->isActive());
    const double stopped = view->viewCenter();
    // The wait of 250 ms is longer than the 90 ms interval. An unchanged centre therefore shows
    // that the release really stopped the ticks.
    QTest::qWait(250);
    QCOMPARE(view->viewCenter(), stopped);

    // Back to the left.
    press(view.get(), QPointF(80, StripY));
    QVERIFY(view->viewCenter() < stopped);
    view->pageRepeatTick();
    release(view.get(), QPointF(80, StripY));
    QVERIFY(!view->pageTimer()->isActive());
}

// The spy is created after the press, so it counts only the moves. The centre follows the mouse x
// in a way that is consistent with the strip mapping x 65 ... 864 onto 0 ... 1: (665 − 65) / 800 =
// 0.75 and (265 − 65) / 800 = 0.25.
void TestHex2DInput::stripWindowDrag()
{
    const auto view = makeView(ramp(8000));
    view->setZoomX(10);
    press(view.get(), QPointF(460, StripY));
    QSignalSpy ranges(view.get(), &Hex2DView::viewRangeChanged);
    QVERIFY(move(view.get(), QPointF(665, StripY)));
    QCOMPARE(view->viewCenter(), 0.75);
    QCOMPARE(ranges.size(), 1);
    // The window follows wherever the mouse goes, also off the strip.
    QVERIFY(move(view.get(), QPointF(265, 100)));
    QCOMPARE(view->viewCenter(), 0.25);
    QVERIFY(release(view.get(), QPointF(265, 100)));
    // Released: moves no longer drag.
    QVERIFY(!move(view.get(), QPointF(665, StripY), Qt::NoButton));
    QCOMPARE(view->viewCenter(), 0.25);
    // Two range signals came from the two drag moves. The release and the later hover move added
    // none.
    QCOMPARE(ranges.size(), 2);
}

// With no data, a press in the plot is refused, yet it still announces -1 as the active map once
// and leaves the selection unannounced. Strip presses are accepted, but they leave the range at 0
// ... 0, the offset at 0, the zoom at 1 and the centre at 0.5, and no page timer runs.
void TestHex2DInput::emptyView()
{
    const auto view = makeView(QByteArray());
    QSignalSpy selections(view.get(), &Hex2DView::selectionChanged);
    QSignalSpy active(view.get(), &Hex2DView::activeSavedMapChanged);
    QSignalSpy ranges(view.get(), &Hex2DView::viewRangeChanged);
    QSignalSpy offsets(view.get(), &Hex2DView::viewOffsetChanged);
    QVERIFY(!press(view.get(), QPointF(xOf(100), PlotY)));
    QCOMPARE(active.size(), 1);
    QVERIFY(selections.isEmpty());
    for (int x : {66, 300, 800}) {
        QVERIFY(press(view.get(), QPointF(x, StripY)));
        move(view.get(), QPointF(x + 5, StripY));
        release(view.get(), QPointF(x + 5, StripY));
    }
    QCOMPARE(ints(selections.last()), (QList<int>{-1, -1}));
    QCOMPARE(ints(ranges.last()), (QList<int>{0, 0}));
    QCOMPARE(offsets.last().first().toInt(), 0);
    QCOMPARE(view->zoomX(), 1.0);
    QCOMPARE(view->viewCenter(), 0.5);
    QVERIFY(!view->pageTimer()->isActive());
    // A middle drag pans nothing.
    press(view.get(), QPointF(300, PlotY), Qt::MiddleButton);
    QVERIFY(!move(view.get(), QPointF(350, PlotY), Qt::MiddleButton));
    release(view.get(), QPointF(350, PlotY), Qt::MiddleButton);
}

// The middle button grabs the data with a closed hand. The expected value uses 87 pixels rather
// than 87.7, divided by the widget width 877 and the zoom 10. This moves the centre back by about
// 0.00992. Moving back to the press point restores 0.5, so the pan is measured from where it
// began.
void TestHex2DInput::middleButtonPan()
{
    const auto view = makeView(ramp(8000));
    view->setZoomX(10);
    QSignalSpy ranges(view.get(), &Hex2DView::viewRangeChanged);
    QVERIFY(press(view.get(), QPointF(400, PlotY), Qt::MiddleButton));
    QCOMPARE(view->cursor().shape(), Qt::ClosedHandCursor);
    // Dragging 87.7 pixels to the right moves the data with the mouse: 1 % back.
    QVERIFY(move(view.get(), QPointF(487.7, PlotY), Qt::MiddleButton));
    QVERIFY(qAbs(view->viewCenter() - (0.5 - 87.0 / 877 / 10)) < 1e-12);
    QCOMPARE(ranges.size(), 1);
    move(view.get(), QPointF(400, PlotY), Qt::MiddleButton);
    QVERIFY(qAbs(view->viewCenter() - 0.5) < 1e-12);
    QVERIFY(release(view.get(), QPointF(400, PlotY), Qt::MiddleButton));
    QVERIFY(view->cursor().shape() != Qt::ClosedHandCursor);
    QVERIFY(!move(view.get(), QPointF(500, PlotY), Qt::NoButton));
    // The two pan moves each sent a range. The release and the hover move after it did not.
    QCOMPARE(ranges.size(), 2);
}

// The map at 200 has one row of four columns. A double click inside it asks to open it by its
// offset. At y 10, above the plot's rows, offset 204 is still found from x alone. A right-button
// double click in the plot is refused and opens nothing.
void TestHex2DInput::doubleClicks()
{
    const auto view = makeView(ramp(800));
    view->addOrReplaceSavedMap(mapAt(200, 1, 4));
    QSignalSpy opens(view.get(), &Hex2DView::openSavedMapRequested);
    QSignalSpy selections(view.get(), &Hex2DView::selectionChanged);

    QVERIFY(doubleClick(view.get(), QPointF(xOf(204), PlotY)));
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens.first().first().toInt(), 200);
    // Beside the map: accepted, nothing opened; above the plot's rows the offset under x still counts.
    QVERIFY(doubleClick(view.get(), QPointF(xOf(100), PlotY)));
    QVERIFY(doubleClick(view.get(), QPointF(xOf(204), 10)));
    QCOMPARE(opens.size(), 2);
    QVERIFY(!doubleClick(view.get(), QPointF(xOf(204), PlotY), Qt::RightButton));
    QCOMPARE(opens.size(), 2);

    // On the strip, any button clears the cursor and the selection.
    view->setSelection(10, 20);
    // On the strip even the right button is accepted, and it clears the selection and stops the
    // cursor blink.
    QVERIFY(doubleClick(view.get(), QPointF(300, StripY), Qt::RightButton));
    QCOMPARE(view->selectionStart(), -1);
    QCOMPARE(ints(selections.last()), (QList<int>{-1, -1}));
    QVERIFY(!view->blinkTimer()->isActive());
}

// FakePrompts catches the dialogs, so nothing blocks. K raises the "Crea mappa" message with or
// without Shift and Control. J raises nothing, so only two prompt calls in all are recorded.
void TestHex2DInput::keyK()
{
    const auto view = makeView(ramp(800));
    FakePrompts prompts;
    QTest::keyClick(view.get(), Qt::Key_K);
    QCOMPARE(prompts.count(QStringLiteral("message")), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Crea mappa"));
    QTest::keyClick(view.get(), Qt::Key_K, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(prompts.count(QStringLiteral("message")), 2);
    QTest::keyClick(view.get(), Qt::Key_J);
    QCOMPARE(prompts.calls.size(), 2);
}

// "---" stands for a separator. A selection of a single word, 0 ... 1, keeps the plain menu. From
// three bytes on, the edit entries replace that whole list. On a map, the map entries come first,
// followed by whichever list applies.
void TestHex2DInput::contextMenuEntries_data()
{
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<int>("x");
    QTest::addColumn<QStringList>("entries");
    const QStringList none = {"Vai all'indirizzo...", "Caratteristiche...", "Inserisci commento...", "---",
                              "Crea mappa",           "Copia indirizzo"};
    const QStringList edits = {"Modifica assoluta...", "Modifica in percentuale...", "---", "+1", "-1", "---",
                               "Valore originale"};
    const QStringList map = {"Elimina mappa", "---"};
    QTest::newRow("no selection") << -1 << -1 << xOf(100) << none;
    QTest::newRow("one word does not count") << 0 << 1 << xOf(100) << none;
    QTest::newRow("three bytes") << 0 << 2 << xOf(100) << edits;
    QTest::newRow("on a map") << -1 << -1 << xOf(204) << map + none;
    QTest::newRow("on a map with a selection") << 10 << 40 << xOf(204) << map + edits;
}

// The signal is emitted by hand, so the menu opens through the view's own connection at that
// point. The menu's parent must be the view itself.
void TestHex2DInput::contextMenuEntries()
{
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(int, x);
    QFETCH(QStringList, entries);
    const auto view = makeView(ramp(800));
    view->addOrReplaceSavedMap(mapAt(200, 1, 4));
    if (selectionStart >= 0)
        view->setSelection(selectionStart, selectionEnd);
    FakePrompts prompts;
    emit view->customContextMenuRequested(QPoint(x, PlotY)); // the view's own connection
    QCOMPARE(prompts.count(QStringLiteral("menu")), 1);
    QCOMPARE(prompts.last().options, entries);
    QCOMPARE(prompts.last().parent.data(), static_cast<QWidget*>(view.get()));
}

// 0xA300 is 41728 bytes. Fitting 4096 of them centres the view at (41728 − 4096) / 2 = 18816. xAt
// maps an offset linearly onto the 800 plot pixels and adds one pixel; at about 0.195 pixels per
// byte, each pixel covers around five bytes.
void TestHex2DInput::contextMenuActions()
{
    QByteArray bytes = ramp(0xA300);
    const auto view = makeView(bytes);
    view->setZoomX(view->fitZoom()); // 4096 bytes in view, from 18816
    const int vs = view->visibleStart();
    const int span = view->visibleEnd() - vs;
    auto xAt = [&](int offset) { return 65 + qRound((offset - vs) * 800.0 / span) + 1; };
    const int mapOffset = vs + 1000;
    view->addOrReplaceSavedMap(mapAt(mapOffset, 1, 8));
    FakePrompts prompts;
    QSignalSpy deletes(view.get(), &Hex2DView::deleteMapRequested);
    QSignalSpy properties(view.get(), &Hex2DView::mapPropertiesRequested);
    QSignalSpy edits(view.get(), &Hex2DView::dataEditRequested);

    prompts.answerMenu(QStringLiteral("Elimina mappa"));
    view->showContextMenu(QPoint(xAt(mapOffset + 4), PlotY));
    QCOMPARE(deletes.size(), 1);
    QCOMPARE(deletes.first().first().toInt(), mapOffset);

    prompts.answerMenu(QStringLiteral("Caratteristiche..."));
    view->showContextMenu(QPoint(xAt(mapOffset + 4), PlotY));
    QCOMPARE(properties.size(), 1);
    QCOMPARE(properties.first().first().toInt(), mapOffset);

    // The offset under that pixel is even and lies past the visible start. It is the address that
    // the message and the clipboard must show.
    const int o = view->offsetAtPixel(xAt(vs + 2000));
    QVERIFY(o > vs && o % 2 == 0);
    prompts.answerMenu(QStringLiteral("Caratteristiche..."));
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    QCOMPARE(prompts.last().kind, QStringLiteral("message"));
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().title, QStringLiteral("Caratteristiche"));
    QCOMPARE(prompts.last().text,
             QStringLiteral("NESSUNA MAPPA PRESENTE ALL'INDIRIZZO 0X%1.").arg(o, 8, 16, QLatin1Char('0')).toUpper());

    prompts.answerMenu(QStringLiteral("Copia indirizzo"));
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    // The copied address is eight upper-case hex digits without the 0x prefix.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("%1").arg(o, 8, 16, QLatin1Char('0')).toUpper());

    // Entries that start nothing, and a dismissed menu.
    const int callsBefore = int(prompts.calls.size());
    prompts.answerMenu(QStringLiteral("Inserisci commento..."));
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    prompts.answerMenu(QStringLiteral("Crea mappa"));
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    QCOMPARE(int(prompts.calls.size()), callsBefore + 3); // the three menus only
    QCOMPARE(deletes.size(), 1);
    QCOMPARE(properties.size(), 1);
    QVERIFY(edits.isEmpty());

    // The edit entries run the word edits.
    view->setSelection(vs, vs + 3);
    prompts.answerMenu(QStringLiteral("+1"));
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    prompts.answerMenu(QStringLiteral("-1"));
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    prompts.answerMenu(QStringLiteral("Valore originale"));
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(7);
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    prompts.answerMenu(QStringLiteral("Modifica in percentuale..."));
    prompts.answerDouble(0);
    view->showContextMenu(QPoint(xAt(vs + 2000), PlotY));
    QCOMPARE(edits.size(), 5);
    const QByteArray range = bytes.mid(vs, 4);
    // Adds one to each little-endian word with its carry. At vs = 18816 the bytes are 0x80 and
    // 0x83, since 18816 × 3 mod 256 = 128, so the word 0x8380 becomes 0x8381.
    auto plusOne = [](QByteArray b) {
        for (int i = 0; i < b.size(); i += 2) {
            const int w = (uchar(b[i]) | (uchar(b[i + 1]) << 8)) + 1;
            b[i] = char(w & 0xFF);
            b[i + 1] = char((w >> 8) & 0xFF);
        }
        return b;
    };
    QCOMPARE(edits.at(0).at(1).toByteArray().toHex(), plusOne(range).toHex());
    // Only setData was called, so the original values equal the current bytes and restoring sends
    // the range unchanged. Edit 1, the -1, is not compared byte by byte.
    QCOMPARE(edits.at(2).at(1).toByteArray().toHex(), range.toHex());
    QCOMPARE(edits.at(3).at(1).toByteArray().toHex(), words({7, 7}).toHex());
    // A change of 0 % sends each word back unchanged.
    QCOMPARE(edits.at(4).at(1).toByteArray().toHex(), range.toHex());
    for (const auto& edit : edits)
        QCOMPARE(edit.at(0).toInt(), vs);
}

void TestHex2DInput::contextMenuWithoutAByteUnderTheMouse()
{
    // An empty view has no offset under the mouse: no address is shown or
    // copied as "-0000001".
    const auto view = makeView(QByteArray());
    FakePrompts prompts;
    // The clipboard is filled first, so its unchanged text proves that "Copia indirizzo" copied
    // nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("prima"));
    prompts.answerMenu(QStringLiteral("Caratteristiche..."));
    view->showContextMenu(QPoint(300, PlotY));
    QCOMPARE(prompts.last().title, QStringLiteral("Caratteristiche"));
    QCOMPARE(prompts.last().text, QStringLiteral("NESSUNA MAPPA PRESENTE."));
    prompts.answerMenu(QStringLiteral("Copia indirizzo"));
    view->showContextMenu(QPoint(300, PlotY));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("prima"));
    prompts.answerMenu(QStringLiteral("Vai all'indirizzo..."));
    prompts.answerText(QStringLiteral("0"));
    view->showContextMenu(QPoint(300, PlotY));
    // The go-to dialog starts empty. Even address 0 is refused, because the image has no byte at
    // 0.
    QCOMPARE(prompts.last(QStringLiteral("text")).initial, QString());
    QCOMPARE(prompts.last().text, QStringLiteral("Indirizzo non valido."));
}

// The parser accepts an optional 0x or 0X prefix, blanks around the text and either case of
// letters. Only 0 ... size − 1 is valid, so 0x1F3F = 7999 is accepted and 0x1F40 = 8000 is
// refused. The last row does not fit in an int.
void TestHex2DInput::goToAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("centre"); // -1: "Indirizzo non valido."
    QTest::newRow("0X prefix") << "0X1A" << 26;
    QTest::newRow("lower case") << "1a" << 26;
    QTest::newRow("blanks and 0x") << "  0x0000001A " << 26;
    QTest::newRow("last byte") << "1F3F" << 7999;
    QTest::newRow("image size") << "1F40" << -1;
    QTest::newRow("negative") << "-5" << -1;
    QTest::newRow("not hexadecimal") << "12G" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("beyond int") << "1FFFFFFFF" << -1;
}

// The dialog starts from the offset under the click, written as eight upper-case hex digits. An
// accepted address moves the centre to address / 8000, clamped to half a span (h = 800 / 8000 / 2
// = 0.05) from each end. So 26 gives 0.05 and 7999 gives 0.95. Neither a range nor a selection
// signal is sent.
void TestHex2DInput::goToAddress()
{
    QFETCH(QString, typed);
    QFETCH(int, centre);
    const auto view = makeView(ramp(8000));
    view->setZoomX(10);
    FakePrompts prompts;
    QSignalSpy ranges(view.get(), &Hex2DView::viewRangeChanged);
    QSignalSpy selections(view.get(), &Hex2DView::selectionChanged);
    const int o = view->offsetAtPixel(300);
    const double before = view->viewCenter();
    prompts.answerMenu(QStringLiteral("Vai all'indirizzo..."));
    prompts.answerText(typed);
    view->showContextMenu(QPoint(300, PlotY));
    const PromptCall input = prompts.calls.at(1);
    QCOMPARE(input.kind, QStringLiteral("text"));
    QCOMPARE(input.title, QStringLiteral("Vai all'indirizzo"));
    QCOMPARE(input.text, QStringLiteral("Indirizzo HEX:"));
    QCOMPARE(input.initial, QStringLiteral("%1").arg(o, 8, 16, QLatin1Char('0')).toUpper());
    if (centre < 0) {
        QCOMPARE(prompts.last().kind, QStringLiteral("message"));
        QCOMPARE(prompts.last().icon, QMessageBox::Warning);
        QCOMPARE(prompts.last().title, QStringLiteral("Vai all'indirizzo"));
        QCOMPARE(prompts.last().text, QStringLiteral("Indirizzo non valido."));
        QCOMPARE(view->viewCenter(), before);
    } else {
        QCOMPARE(prompts.calls.size(), 2);
        const double h = 0.05;
        QCOMPARE(view->viewCenter(), qBound(h, centre / 8000.0, 1 - h));
    }
    QVERIFY(ranges.isEmpty());
    QVERIFY(selections.isEmpty());

    // Cancel does nothing.
    prompts.answerMenu(QStringLiteral("Vai all'indirizzo..."));
    const double now = view->viewCenter();
    view->showContextMenu(QPoint(300, PlotY));
    QCOMPARE(view->viewCenter(), now);
}

// A word counts only when its second byte, the odd offset, lies in the selection. So 3 ... 6 takes
// the words at 2 and 4, 4 ... 4 takes none, and 5 ... 5 takes the word at 4. Results stay within 0
// ... 65535, and percentages round halves away from zero. For example, 30000 × 11 saturates to
// 65535, and 2 × 0.75 = 1.5 rounds to 2.
void TestHex2DInput::wordEdits_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("offset"); // -1: nothing sent
    QTest::addColumn<QList<int>>("sent");
    // Image: the words 0xFFFF, 0, 1000, 30000, 2, 0x0102 (little endian
    // unless said otherwise); originals: 5, 6, 7, 8, 9, 10.
    const QVariant none;
    QTest::newRow("+1 saturates") << "+1" << true << 0 << 3 << none << 0 << QList<int>{0xFFFF, 1};
    QTest::newRow("-1 saturates") << "-1" << true << 0 << 3 << none << 0 << QList<int>{0xFFFE, 0};
    QTest::newRow("[3, 6]: the words at 2 and 4") << "+1" << true << 3 << 6 << none << 2 << QList<int>{1, 1001};
    QTest::newRow("[4, 4]: nothing") << "+1" << true << 4 << 4 << none << -1 << QList<int>{};
    QTest::newRow("[5, 5]: the word at 4") << "+1" << true << 5 << 5 << none << 4 << QList<int>{1001};
    QTest::newRow("[4, 7]") << "+1" << true << 4 << 7 << none << 4 << QList<int>{1001, 30001};
    QTest::newRow("last word") << "-1" << true << 10 << 11 << none << 10 << QList<int>{0x0101};
    QTest::newRow("big endian") << "+1" << false << 10 << 11 << none << 10 << QList<int>{0x0103};
    QTest::newRow("absolute") << "abs" << true << 2 << 7 << QVariant(4660) << 2 << QList<int>{4660, 4660, 4660};
    QTest::newRow("absolute, no range") << "abs" << true << 4 << 4 << QVariant(4660) << -1 << QList<int>{};
    QTest::newRow("percent +10") << "pct" << true << 4 << 5 << QVariant(10.0) << 4 << QList<int>{1100};
    QTest::newRow("percent -100") << "pct" << true << 4 << 5 << QVariant(-100.0) << 4 << QList<int>{0};
    QTest::newRow("percent 1000 saturates") << "pct" << true << 6 << 7 << QVariant(1000.0) << 6 << QList<int>{65535};
    QTest::newRow("percent halves away from zero")
        << "pct" << true << 8 << 9 << QVariant(25.0) << 8 << QList<int>{3}; // 2 x 1.25 = 2.5
    QTest::newRow("percent -12.5") << "pct" << true << 8 << 9 << QVariant(-25.0) << 8 << QList<int>{2}; // 1.5 -> 2
    QTest::newRow("original") << "orig" << true << 1 << 6 << none << 0 << QList<int>{5, 6, 7};
    QTest::newRow("original, nothing") << "orig" << true << 2 << 2 << none << -1 << QList<int>{};
}

// The originals go in through makeView, and the current words are set afterwards, so "orig" can
// send values that differ from the current ones. The expected bytes are built in the same byte
// order as the view.
void TestHex2DInput::wordEdits()
{
    QFETCH(QString, operation);
    QFETCH(bool, littleEndian);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(QVariant, answer);
    QFETCH(int, offset);
    QFETCH(QList<int>, sent);
    const QList<int> current = {0xFFFF, 0, 1000, 30000, 2, 0x0102};
    const auto view = makeView(words({5, 6, 7, 8, 9, 10}, littleEndian));
    view->setCurrentData(words(current, littleEndian));
    view->setLittleEndian(littleEndian);
    view->setElementSize(4); // word edits ignore the element size
    view->setSelection(selectionStart, selectionEnd);
    FakePrompts prompts;
    if (operation == QLatin1String("abs"))
        prompts.answerInt(answer.toInt());
    if (operation == QLatin1String("pct"))
        prompts.answerDouble(answer.toDouble());
    QSignalSpy edits(view.get(), &Hex2DView::dataEditRequested);
    if (operation == QLatin1String("+1"))
        view->incrementSelection();
    else if (operation == QLatin1String("-1"))
        view->decrementSelection();
    else if (operation == QLatin1String("abs"))
        view->editSelectionAbsolute();
    else if (operation == QLatin1String("pct"))
        view->editSelectionPercent();
    else
        view->restoreOriginalSelection();

    if (offset < 0) {
        QVERIFY(edits.isEmpty());
        return;
    }
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.first().at(0).toInt(), offset);
    QCOMPARE(edits.first().at(1).toByteArray().toHex(), words(sent, littleEndian).toHex());
    // The view itself writes nothing.
    QCOMPARE(view->currentBytes(), words(current, littleEndian));
}

// No answers are queued, so both dialogs are cancelled and nothing is sent. The recorded calls
// keep their limits: 0 ... 65535 for a word value, and ±1000 with a start of 5 for a percentage.
void TestHex2DInput::inputDialogs()
{
    const auto view = makeView(words({1, 2, 3}));
    view->setSelection(0, 5);
    FakePrompts prompts;
    QSignalSpy edits(view.get(), &Hex2DView::dataEditRequested);
    view->editSelectionAbsolute(); // cancelled
    QCOMPARE(prompts.last().kind, QStringLiteral("int"));
    QCOMPARE(prompts.last().title, QStringLiteral("Modifica assoluta"));
    QCOMPARE(prompts.last().text, QStringLiteral("Nuovo valore:"));
    QCOMPARE(prompts.last().initial, QStringLiteral("0"));
    QCOMPARE(prompts.last().options, (QStringList{"0", "65535"}));
    view->editSelectionPercent(); // cancelled
    QCOMPARE(prompts.last().kind, QStringLiteral("double"));
    QCOMPARE(prompts.last().title, QStringLiteral("Modifica in percentuale"));
    QCOMPARE(prompts.last().text, QStringLiteral("Percentuale:"));
    QCOMPARE(prompts.last().initial, QStringLiteral("5"));
    QCOMPARE(prompts.last().options, (QStringList{"-1000", "1000"}));
    QVERIFY(edits.isEmpty());
}

// Each shift moves the row origin by 2 and logs a debug line. ignoreMessage must be registered
// before the call; it silences the line and also fails the test if the line never appears.
void TestHex2DInput::rowOriginShifts()
{
    const auto view = makeView(ramp(800));
    QSignalSpy origins(view.get(), &Hex2DView::rowOriginChanged);
    QTest::ignoreMessage(QtDebugMsg, "ROW ORIGIN LEFT = -2");
    view->shiftRowOriginLeft();
    QTest::ignoreMessage(QtDebugMsg, "ROW ORIGIN LEFT = -4");
    view->shiftRowOriginLeft();
    QCOMPARE(view->rowOrigin(), -4);
    QTest::ignoreMessage(QtDebugMsg, "ROW ORIGIN RIGHT = -2");
    view->shiftRowOriginRight();
    QCOMPARE(origins.size(), 3);
    QCOMPARE(ints({origins.at(0).first(), origins.at(1).first(), origins.at(2).first()}), (QList<int>{-2, -4, -2}));

    // No bound, but no wrap-around at the ends of the int range either.
    view->setRowOrigin(INT_MAX - 1);
    QTest::ignoreMessage(QtDebugMsg, QByteArray("ROW ORIGIN RIGHT = " + QByteArray::number(INT_MAX)).constData());
    view->shiftRowOriginRight();
    QCOMPARE(view->rowOrigin(), INT_MAX);
    view->setRowOrigin(INT_MIN + 1);
    QTest::ignoreMessage(QtDebugMsg, QByteArray("ROW ORIGIN LEFT = " + QByteArray::number(INT_MIN)).constData());
    view->shiftRowOriginLeft();
    QCOMPARE(view->rowOrigin(), INT_MIN);
}

// Only the local .bin file is accepted on enter. The A2L and .ols files are refused on enter, yet
// their drops are still sent with their paths. Web addresses are ignored. Only the first URL is
// looked at, so a local file in second place is ignored.
void TestHex2DInput::dragAndDrop_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("enterAccepted");
    QTest::addColumn<QString>("dropped"); // empty: the drop is ignored
    const QUrl bin = QUrl::fromLocalFile(QStringLiteral("/tmp/dump.bin"));
    QTest::newRow("firmware") << QList<QUrl>{bin} << true << "/tmp/dump.bin";
    QTest::newRow("A2L") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/MAP.A2L"))} << false
                         << "/tmp/MAP.A2L";
    QTest::newRow("WinOLS") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/progetto.ols"))} << false
                            << "/tmp/progetto.ols";
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/dump.bin"))} << false
                                 << "";
    QTest::newRow("only the first counts") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.bin")), bin}
                                           << false << "";
    QTest::newRow("no addresses") << QList<QUrl>{} << false << "";
}

// The handlers are called directly with hand-built events. The mime data must outlive both events,
// which hold it without owning it. The case without URLs gets plain text so that its mime data is
// not empty.
void TestHex2DInput::dragAndDrop()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, enterAccepted);
    QFETCH(QString, dropped);
    const auto view = makeView(ramp(800));
    std::unique_ptr<QMimeData> mime(mimeWithUrls(urls));
    if (urls.isEmpty())
        mime->setText(QStringLiteral("testo"));
    QSignalSpy drops(view.get(), &Hex2DView::firmwareDropRequested);

    QDragEnterEvent enter(QPoint(300, PlotY), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    view->dragEnterEvent(&enter);
    QCOMPARE(enter.isAccepted(), enterAccepted);

    // (Qt delivers a drop only after an accepted enter; the view's own rule is tested here.)
    QDropEvent drop(QPointF(300, PlotY), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    view->dropEvent(&drop);
    QCOMPARE(drop.isAccepted(), !dropped.isEmpty());
    QCOMPARE(drops.size(), dropped.isEmpty() ? 0 : 1);
    if (!dropped.isEmpty())
        QCOMPARE(drops.first().first().toString(), dropped);
}

// Creates the application object that the widgets and the clipboard need, then runs the slots. The
// .moc include builds the meta-object code for a Q_OBJECT class defined in this .cpp.
QTEST_MAIN(TestHex2DInput)
#include "tst_hex2dinput.moc"
