// The mouse on the bands of the 2D page: the press, the double click and the
// band's menu act on the map whose band is under the pointer, also a map that
// starts at an odd byte, right after another map or alone.
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QPushButton>
#include <QWindow>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// One-byte values: two side by side at 0x100 and 0x101, one alone at 0x301.
QList<MapDefinition> oneByteMaps()
{
    QList<MapDefinition> maps;
    for (const auto& [offset, name] : {std::pair<int, const char*>{0x100, "LA-Variante"},
                                       std::pair<int, const char*>{0x101, "ABGAS-Variante"},
                                       std::pair<int, const char*>{0x301, "Einzeln"}}) {
        MapDefinition map = mapAt(offset, 1, 1, QString::fromLatin1(name));
        map.zElementSize = 1;
        map.dataType = 0;
        maps.append(map);
    }
    return maps;
}

// The middle of the byte's own stretch of the plot, in the view's coordinates.
QPoint middleOfByte(const Hex2DView* view, int offset)
{
    const QRect plot = view->plotRect();
    const double span = view->visibleEnd() - view->visibleStart();
    const double x = plot.left() + (offset + 0.5 - view->visibleStart()) / span * plot.width();
    return QPoint(int(x), plot.center().y());
}

} // namespace

class TestBandClicks : public QObject
{
    Q_OBJECT

private slots:
    void bandUnderThePointer_data();
    void bandUnderThePointer();
};

void TestBandClicks::bandUnderThePointer_data()
{
    QTest::addColumn<int>("target");        // the map whose band is under the pointer
    QTest::addColumn<QString>("gesture");    // "press", "double click", "Elimina mappa"
    QTest::addColumn<QStringList>("listed"); // the maps listed afterwards

    const QStringList all = {QStringLiteral("LA-Variante"), QStringLiteral("ABGAS-Variante"),
                             QStringLiteral("Einzeln")};
    const struct
    {
        const char* name;
        int target;
    } bands[] = {{"one byte at an odd address right after another", 0x101},
                 {"one byte alone at an odd address", 0x301},
                 {"one byte at an even address", 0x100}};
    for (const auto& band : bands) {
        QStringList remaining = all;
        remaining.removeAt(band.target == 0x100 ? 0 : band.target == 0x101 ? 1 : 2);
        QTest::addRow("%s, press", band.name) << band.target << "press" << all;
        QTest::addRow("%s, double click", band.name) << band.target << "double click" << all;
        QTest::addRow("%s, Elimina mappa", band.name) << band.target << "Elimina mappa" << remaining;
    }
}

void TestBandClicks::bandUnderThePointer()
{
    QFETCH(int, target);
    QFETCH(QString, gesture);
    QFETCH(QStringList, listed);

    FakePrompts prompts;
    TestWindow window;
    QVERIFY(shownOnScreen(window));
    DocumentState* record = window.openDocument(countingImage(), oneByteMaps());
    QVERIFY(record);
    pageButtonOf(window, record, "document2DButton")->click();
    Hex2DView* view = record->hex2DView;
    QTRY_VERIFY(view->isVisible());
    // About 15 pixels a byte.
    view->setZoomX(4096.0 * 15 / std::max(view->plotRect().width(), 1));
    view->centerOnOffset(target);
    QVERIFY(view->visibleStart() < target && target + 1 < view->visibleEnd());
    const QPoint onBand = middleOfByte(view, target);
    QVERIFY(view->plotRect().contains(onBand));

    // The platform's own events at that point of the main window.
    QWindow* handle = window.windowHandle();
    const QPoint at = view->mapTo(&window, onBand);
    QVERIFY(window.childAt(at) == view);
    const qsizetype windowsBefore = mapWindowsOf(window, record).size();
    if (gesture == QLatin1String("press")) {
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(view->activeSavedMapOffset(), target);
        QCOMPARE(view->selectionStart(), -1); // a press on a band selects nothing
    } else if (gesture == QLatin1String("double click")) {
        QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, at);
        const QList<MapWindow*> windows = mapWindowsOf(window, record);
        QCOMPARE(windows.size(), windowsBefore + 1);
        QCOMPARE(windows.last()->mapOffset(), target);
        for (const MapDefinition& map : std::as_const(record->maps)) {
            if (map.mapOffset == target)
                QCOMPARE(windows.last()->windowTitle(), map.name);
        }
    } else {
        prompts.answerMenu(QStringLiteral("Elimina mappa"));
        QTest::mouseClick(handle, Qt::RightButton, Qt::NoModifier, at);
        QCOMPARE(prompts.count(QStringLiteral("menu")), 1);
        QVERIFY(prompts.last().options.contains(QStringLiteral("Elimina mappa")));
        for (const Hex2DView::SavedMapRegion& region : view->savedMapRegions())
            QVERIFY(region.zStart != target);
    }
    QCOMPARE(childTexts(record->mapsItem), listed);
    QCOMPARE(int(record->maps.size()), int(listed.size()));
}

QTEST_MAIN(TestBandClicks)
#include "tst_bandclicks.moc"
