// Keys, commands and clicks act on the document and the page the user sees:
// a jump leaves the keyboard with the page shown (never with the hidden hex
// table and its inline editor), the Database panel's arrow keeps the active
// document, and the 2D page's value edits write only what the page draws as
// selected. Everything goes through the real window with real input.
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ValueSearchDialog.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "views/Hex2DView.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

constexpr int ImageSize = 0x4000;
const char* const PageButtons[3] = {"documentTextButton", "document2DButton", "document3DButton"};

// The window shown and active, so that the keyboard focus is real.
void showActive(MainWindow& window)
{
    window.resize(1280, 860);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// A document of 16 KiB counting bytes read as 16-bit values, maximized, on `page`.
DocumentState* openWords(MainWindowFixture::TestWindow& window, const QString& path, int page)
{
    DocumentState* record = window.openDocument(countingImage(path, ImageSize));
    areaOf(window)->currentSubWindow()->showMaximized();
    action(window, "width16Action")->trigger();
    QTest::mouseClick(pageButtonOf(window, record, PageButtons[page]), Qt::LeftButton);
    QCoreApplication::processEvents();
    return record;
}

// A key as the user presses it: to the widget that holds the keyboard now
// (an inline editor once one opened).
void keyOnFocus(Qt::Key key)
{
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, key);
    QCoreApplication::processEvents();
}

void typeOnFocus(const char* text)
{
    for (const char* c = text; *c; ++c) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, *c);
    }
}

// The two ways to edit the current cell of the hex table: F2, 1234, Return
// and Return, 1234, Return.
void typeCellEdits()
{
    for (Qt::Key open : {Qt::Key_F2, Qt::Key_Return}) {
        keyOnFocus(open);
        typeOnFocus("1234");
        keyOnFocus(Qt::Key_Return);
    }
}

QPushButton* navigationButton(MainWindow& window, const DocumentState* record, const QString& text)
{
    const QList<QPushButton*> buttons = subWindowOf(window, record)->widget()->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void wheel(QWidget* widget, const QPoint& pos)
{
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// A point of the overview strip right of its window box, where a press pages on.
QPoint besideStripBox(const Hex2DView* view)
{
    const QRect strip = view->overviewRect();
    return QPoint(strip.right() - 3, strip.center().y());
}

// A point inside the strip's window box.
QPoint onStripBox(const Hex2DView* view)
{
    const QRect strip = view->overviewRect();
    const double n = ImageSize;
    const int a = int(view->visibleStart() / n * strip.width());
    const int b = int(view->visibleEnd() / n * strip.width());
    return QPoint(strip.left() + (a + b) / 2 + 1, strip.center().y());
}

// A left-button drag on the widget from `from` to `to`, in steps.
void drag(QWidget* widget, const QPoint& from, const QPoint& to)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(widget, from + (to - from) * step / 4);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();
}

// A selection dragged in the plot over about a fifth of its width.
void dragInPlot(Hex2DView* view)
{
    const QRect plot = view->plotRect();
    const int y = plot.center().y();
    drag(view, QPoint(plot.left() + plot.width() / 5, y), QPoint(plot.left() + 2 * plot.width() / 5, y));
}

// The 16-bit words [start, end) that hold the 2D view's selection: those at
// even offsets whose second byte is selected; none without a selection.
void selectedWords(const Hex2DView* view, int* start, int* end)
{
    *start = 0;
    *end = 0;
    if (view->selectionStart() < 0)
        return;
    *start = view->selectionStart() & ~1;
    *end = (view->selectionEnd() & 1) ? view->selectionEnd() + 1 : view->selectionEnd();
}

// Only the words [start, end) of the image changed, each of them.
void verifyWritten(const QByteArray& before, const QByteArray& after, int start, int end)
{
    QCOMPARE(after.left(start), before.left(start));
    QCOMPARE(after.mid(end), before.mid(end));
    for (int word = start; word < end; word += 2)
        QVERIFY2(after.mid(word, 2) != before.mid(word, 2), qPrintable(QString::number(word, 16)));
}

// Whether the 2D view draws its cursor line somewhere in the plot now.
bool cursorDrawn(Hex2DView* view)
{
    const QImage image = view->grab().toImage();
    const QRect plot = view->plotRect();
    const int y = plot.top() + 3;
    for (int x = plot.left(); x <= plot.right(); ++x) {
        if (image.pixelColor(x, y) == QColor(0x5A, 0xC8, 0xFF))
            return true;
    }
    return false;
}

} // namespace

class TestShownPage : public QObject
{
    Q_OBJECT

private slots:
    void jumpLeavesKeysWithPageShown_data();
    void jumpLeavesKeysWithPageShown();
    void databaseArrowKeepsActiveDocument_data();
    void databaseArrowKeepsActiveDocument();
    void editsWriteWhat2DPageSelects_data();
    void editsWriteWhat2DPageSelects();
    void navigationAfterStripShowsCursor();
    void jumpAfterAStripPressWhoseReleaseNeverCame();
};

// ---------------------------------------------------------------------------
// Jumps and the keyboard

void TestShownPage::jumpLeavesKeysWithPageShown_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("jump");
    QTest::newRow("2D, Parte successiva") << 1 << "next part";
    QTest::newRow("2D, wheel") << 1 << "wheel";
    QTest::newRow("2D, overview strip") << 1 << "strip";
    QTest::newRow("2D, Vai a offset") << 1 << "go to";
    QTest::newRow("2D, search step") << 1 << "search";
    QTest::newRow("Text, Vai a offset") << 0 << "go to";
    QTest::newRow("Text, search step") << 0 << "search";
}

void TestShownPage::jumpLeavesKeysWithPageShown()
{
    QFETCH(int, page);
    QFETCH(QString, jump);
    FakePrompts prompts;
    TestWindow window;
    showActive(window);
    DocumentState* record = openWords(window, QStringLiteral("/data/ecu/stock.bin"), page);
    HexViewer* viewer = record->hexViewer;
    Hex2DView* view = record->hex2DView;
    if (page == 1)
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->plotRect().center()); // into the graph

    if (jump == QLatin1String("next part")) {
        QPushButton* next = navigationButton(window, record, QStringLiteral("\u25B6"));
        QVERIFY(next);
        QCOMPARE(next->toolTip(), QStringLiteral("Parte successiva"));
        QTest::mouseClick(next, Qt::LeftButton);
    } else if (jump == QLatin1String("wheel")) {
        wheel(view, QPoint(view->plotRect().left() + 40, view->plotRect().center().y()));
    } else if (jump == QLatin1String("strip")) {
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, besideStripBox(view));
    } else if (jump == QLatin1String("go to")) {
        prompts.answerText(QStringLiteral("400"));
        trigger(window, QStringLiteral("Cerca > Vai a offset..."));
        QCOMPARE(viewer->model()->selectionStart(), 0x400);
    } else {
        // The value at 0x400 as the table shows it.
        const QByteArray bytes = bytesOf(*record->firmware).mid(0x400, 2);
        const bool bigEndian = viewer->model()->effectiveBigEndian();
        const int high = uchar(bytes[bigEndian ? 0 : 1]);
        const int value = high << 8 | uchar(bytes[bigEndian ? 1 : 0]);
        prompts.answerDialog([value](QDialog* d) {
            auto* dialog = qobject_cast<ValueSearchDialog*>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->valueEdit()->setText(QString::number(value, 16));
            dialog->forwardButton()->click();
            return int(QDialog::Rejected);
        });
        trigger(window, QStringLiteral("Cerca > Trova..."));
        QVERIFY(viewer->model()->selectionStart() > 0);
    }
    QCoreApplication::processEvents();
    QCOMPARE(stackOf(record)->currentIndex(), page);

    // The keyboard is with the page shown.
    QWidget* shown = page == 0 ? static_cast<QWidget*>(viewer->table()) : view;
    QCOMPARE(QApplication::focusWidget(), shown);
    QVERIFY(shown->isVisible());

    const QByteArray image = bytesOf(*record->firmware);
    const int cell = viewer->model()->selectionStart();
    typeCellEdits();
    if (page != 0) {
        QCOMPARE(bytesOf(*record->firmware), image);
        return;
    }
    // The Text page edits its current cell, the value the jump selected.
    QByteArray expected = image;
    const bool bigEndian = viewer->model()->effectiveBigEndian();
    expected[cell] = char(bigEndian ? 0x12 : 0x34);
    expected[cell + 1] = char(bigEndian ? 0x34 : 0x12);
    QCOMPARE(bytesOf(*record->firmware), expected);
}

// ---------------------------------------------------------------------------
// The Database panel's arrow

void TestShownPage::databaseArrowKeepsActiveDocument_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("page"); // of the active document
    QTest::newRow("maps tree, Text page") << "tree" << 0;
    QTest::newRow("maps tree, 2D page") << "tree" << 1;
    QTest::newRow("hex table") << "table" << 0;
    QTest::newRow("2D view") << "view" << 1;
}

void TestShownPage::databaseArrowKeepsActiveDocument()
{
    QFETCH(QString, focus);
    QFETCH(int, page);
    FakePrompts prompts;
    TestWindow window;
    showActive(window);
    DocumentState* first = openWords(window, QStringLiteral("/data/ecu/a.bin"), 1);
    DocumentState* second = openWords(window, QStringLiteral("/data/ecu/b.bin"), 0);
    second->hexViewer->goToOffset(0x40);
    QTest::mouseClick(pageButtonOf(window, second, PageButtons[page]), Qt::LeftButton);
    QTreeWidget* tree = treeOf(window);
    if (focus == QLatin1String("tree"))
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(second->treeRoot).center());
    else if (focus == QLatin1String("table"))
        second->hexViewer->focusTable();
    QCoreApplication::processEvents();
    QWidget* shown = stackOf(second)->currentWidget() == second->hexViewer
                         ? static_cast<QWidget*>(second->hexViewer->table())
                         : stackOf(second)->currentWidget();
    QCOMPARE(QApplication::focusWidget(), focus == QLatin1String("tree") ? static_cast<QWidget*>(tree) : shown);
    QCOMPARE(window.activeDocument(), second);

    auto* arrow = window.findChild<QToolButton*>(QStringLiteral("databaseToggleButton"));
    QVERIFY(arrow);
    for (const char* tip : {"Apri Database", "Chiudi Database"}) {
        QTest::mouseClick(arrow, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(arrow->toolTip(), QString::fromLatin1(tip));
        QCOMPARE(window.activeDocument(), second);
        QCOMPARE(areaOf(window)->activeSubWindow(), subWindowOf(window, second));
        QCOMPARE(stackOf(second)->currentIndex(), page);
        QCOMPARE(QApplication::focusWidget(), shown);
    }

    // M and "+1" act on the document the user worked in.
    const int firstColumns = first->hexViewer->model()->columnsPerRow();
    const int secondColumns = second->hexViewer->model()->columnsPerRow();
    const QByteArray firstImage = bytesOf(*first->firmware);
    QByteArray secondImage = bytesOf(*second->firmware);
    keyOnFocus(Qt::Key_M);
    QCOMPARE(first->hexViewer->model()->columnsPerRow(), firstColumns);
    QCOMPARE(second->hexViewer->model()->columnsPerRow(), secondColumns + 1);
    trigger(window, QStringLiteral("Modifica > +1"));
    QCOMPARE(bytesOf(*first->firmware), firstImage);
    QVERIFY(bytesOf(*second->firmware) != secondImage);
    secondImage.replace(0x40, 2, bytesOf(*second->firmware).mid(0x40, 2));
    QCOMPARE(bytesOf(*second->firmware), secondImage); // only the value at 0x40
}

// ---------------------------------------------------------------------------
// The 2D page's value edits

void TestShownPage::editsWriteWhat2DPageSelects_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("writes");
    const QStringList edits = {QStringLiteral("+1"), QStringLiteral("-1"), QStringLiteral("Modifica in assoluto..."),
                               QStringLiteral("Modifica in percentuale...")};
    const struct
    {
        const char* gesture;
        bool writes;
    } gestures[] = {{"strip press", false}, {"strip drag", false}, {"strip double click", false}, {"plot drag", true}};
    for (const auto& g : gestures) {
        for (const QString& edit : edits)
            QTest::addRow("%s, %s", g.gesture, qPrintable(edit)) << QString::fromLatin1(g.gesture) << edit << g.writes;
    }
}

void TestShownPage::editsWriteWhat2DPageSelects()
{
    QFETCH(QString, gesture);
    QFETCH(QString, edit);
    QFETCH(bool, writes);
    FakePrompts prompts;
    TestWindow window;
    showActive(window);
    DocumentState* record = openWords(window, QStringLiteral("/data/ecu/stock.bin"), 1);
    Hex2DView* view = record->hex2DView;

    dragInPlot(view);
    QVERIFY(view->selectionEnd() - view->selectionStart() > 4);
    const int shownFrom = view->visibleStart();
    if (gesture == QLatin1String("strip press"))
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, besideStripBox(view));
    else if (gesture == QLatin1String("strip drag"))
        drag(view, onStripBox(view), onStripBox(view) + QPoint(view->overviewRect().width() / 3, 0));
    else if (gesture == QLatin1String("strip double click")) {
        // The window system delivers a press and a release before the double click.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, besideStripBox(view));
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, besideStripBox(view));
    }
    QCoreApplication::processEvents();
    QCOMPARE(view->visibleStart() != shownFrom, !writes); // the strip moved the view

    // What the page draws as selected: nothing after the strip, the dragged
    // words after a drag in the plot.
    QCOMPARE(view->selectionStart() >= 0, writes);
    const QByteArray image = bytesOf(*record->firmware);
    int start = 0;
    int end = 0;
    selectedWords(view, &start, &end);
    prompts.answerInt(4660);
    prompts.answerDouble(10);
    trigger(window, QStringLiteral("Modifica > ") + edit);
    verifyWritten(image, bytesOf(*record->firmware), start, end);
}

// After the strip cleared the selection, "Parte successiva" selects the value
// at the new centre: the page shows it as its cursor, and "+1" writes it.
void TestShownPage::navigationAfterStripShowsCursor()
{
    FakePrompts prompts;
    TestWindow window;
    showActive(window);
    DocumentState* record = openWords(window, QStringLiteral("/data/ecu/stock.bin"), 1);
    Hex2DView* view = record->hex2DView;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, besideStripBox(view));
    QCOMPARE(view->selectionStart(), -1);
    QTest::mouseClick(navigationButton(window, record, QStringLiteral("\u25B6")), Qt::LeftButton);
    QCoreApplication::processEvents();
    const int centre = view->selectionStart();
    QVERIFY(centre >= 0);
    QCOMPARE(view->selectionEnd(), centre + 1);
    QVERIFY(view->hasFocus());
    QTRY_VERIFY(cursorDrawn(view));

    int start = 0;
    int end = 0;
    selectedWords(view, &start, &end);
    QVERIFY(end > start);
    const QByteArray image = bytesOf(*record->firmware);
    trigger(window, QStringLiteral("Modifica > +1"));
    verifyWritten(image, bytesOf(*record->firmware), start, end);
}

// Only the strip's own moves leave the 2D page unselected: once the strip
// moves no more, a jump selects in both pages again, also when the release of
// the press on the strip never reached the view.
void TestShownPage::jumpAfterAStripPressWhoseReleaseNeverCame()
{
    FakePrompts prompts;
    TestWindow window;
    showActive(window);
    DocumentState* record = openWords(window, QStringLiteral("/data/ecu/stock.bin"), 1);
    Hex2DView* view = record->hex2DView;
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, onStripBox(view));
    QCOMPARE(view->selectionStart(), -1);
    prompts.answerText(QStringLiteral("400"));
    trigger(window, QStringLiteral("Cerca > Vai a offset..."));
    QCOMPARE(record->hexViewer->model()->selectionStart(), 0x400);
    QCOMPARE(view->selectionStart(), 0x400);
    QCOMPARE(view->selectionEnd(), 0x401);
}

QTEST_MAIN(TestShownPage)
#include "tst_shownpage.moc"
