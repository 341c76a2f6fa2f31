// "Crea mappa" and the byte order of the words it reads: on the Text page (the
// menu entry, K in the table) the map holds the words the table shows; on the
// 2D page it holds those of the curve.
#include "firmware/ElementCodec.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "support/MapTableCells.h"
#include "views/Hex2DView.h"
#include "views/MapTableView.h"
#include "views/MapWindow.h"

#include <QAction>
#include <QPushButton>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// The selection: 2 rows of the table's 8 values, after a counted axis header
// (layout A: counts 2 and 8, then Y and X).
constexpr int MapStart = 0x200;
constexpr int MapRows = 2;
constexpr int MapColumns = 8;
constexpr int HeaderStart = MapStart - 2 * (2 + MapRows + MapColumns);
const QList<quint16> YValues = {100, 200};
const QList<quint16> XValues = {10, 20, 30, 40, 50, 60, 70, 80};

// 1 KiB of 16-bit words in one byte order: small counting words first (which
// the table's guess follows), the axis header, then the map's values.
QByteArray wordsImage(bool littleEndian)
{
    QByteArray bytes(1024, '\0');
    const auto put = [&](int offset, quint16 word) { ElementCodec::write(bytes, offset, word, 2, littleEndian); };
    for (int k = 0; k < 128; ++k)
        put(2 * k, quint16(k + 1));
    int at = HeaderStart;
    for (quint16 word : QList<quint16>{MapRows, MapColumns} + YValues + XValues) {
        put(at, word);
        at += 2;
    }
    for (int k = 0; k < MapRows * MapColumns; ++k)
        put(MapStart + 2 * k, quint16(0x1234 + 0x0101 * k));
    return bytes;
}

// The word the table shows at the offset, as a number.
quint16 tableWord(const HexViewer* viewer, int offset)
{
    bool ok = false;
    const quint16 word = quint16(viewer->model()->indexForOffset(offset).data().toString().toUInt(&ok, 16));
    return ok ? word : quint16(0xFFFF);
}

} // namespace

class TestMapByteOrder : public QObject
{
    Q_OBJECT

private slots:
    void creaMappaTakesTheOrderShown_data();
    void creaMappaTakesTheOrderShown();
};

void TestMapByteOrder::creaMappaTakesTheOrderShown_data()
{
    // The image's own order (the table's guess), the "Byte Order" entries
    // chosen after "16 Bit", the road to "Crea mappa", and the order the map
    // is read in: the table's on the Text page, the curve's on the 2D page.
    QTest::addColumn<bool>("imageLittle");
    QTest::addColumn<QStringList>("orders"); // object names of the "Byte Order" actions triggered
    QTest::addColumn<QString>("road");       // "menu", "K" (in the table), "2D" (K on the 2D page)
    QTest::addColumn<bool>("mapLittle");

    const QString big = QStringLiteral("bigEndianAction");
    const QString little = QStringLiteral("littleEndianAction");
    const QString automatic = QStringLiteral("autoByteOrderAction");
    struct Order
    {
        const char* name;
        QStringList actions;
    };
    const QList<Order> orders = {{"Auto as it starts", {}},
                                 {"Big Endian, then Auto", {big, automatic}},
                                 {"Little Endian, then Auto", {little, automatic}},
                                 {"Big Endian", {big}},
                                 {"Little Endian", {little}}};
    for (const bool imageLittle : {false, true}) {
        for (const Order& order : orders) {
            const bool chosen = !order.actions.isEmpty() && order.actions.last() != automatic;
            const bool tableLittle = chosen ? order.actions.last() == little : imageLittle;
            for (const char* road : {"menu", "K"}) {
                QTest::addRow("%s image, %s, %s", imageLittle ? "little-endian" : "big-endian", order.name, road)
                    << imageLittle << order.actions << QString::fromLatin1(road) << tableLittle;
            }
        }
    }
    // The 2D page keeps the order its curve is drawn in: low byte first as a
    // document starts, high byte first once "Big Endian" was chosen.
    QTest::newRow("big-endian image, Auto as it starts, 2D page") << false << QStringList{} << "2D" << true;
    QTest::newRow("big-endian image, Big Endian, 2D page") << false << QStringList{big} << "2D" << false;
    QTest::newRow("big-endian image, Big Endian, then Auto, 2D page")
        << false << QStringList{big, automatic} << "2D" << false;
}

void TestMapByteOrder::creaMappaTakesTheOrderShown()
{
    QFETCH(bool, imageLittle);
    QFETCH(QStringList, orders);
    QFETCH(QString, road);
    QFETCH(bool, mapLittle);

    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QByteArray image = wordsImage(imageLittle);
    DocumentState* record = window.openDocument(imageOf(image));
    QVERIFY(record);
    HexViewer* viewer = record->hexViewer;
    Hex2DView* view = record->hex2DView;
    action(window, "width16Action")->trigger();
    for (const QString& name : orders)
        action(window, name.toLatin1().constData())->trigger();
    QCOMPARE(viewer->model()->effectiveBigEndian(),
             orders.isEmpty() || orders.last() == QLatin1String("autoByteOrderAction")
                 ? !imageLittle
                 : orders.last() == QLatin1String("bigEndianAction"));
    QCOMPARE(view->rowWidth(), MapColumns);

    // The two rows selected in the table, then "Crea mappa".
    viewer->setSelectionRange(MapStart, MapStart + 2 * MapRows * MapColumns - 1);
    if (road == QLatin1String("menu")) {
        trigger(window, QStringLiteral("Visualizza > CREA MAPPA\tK"));
    } else if (road == QLatin1String("K")) {
        viewer->table()->setFocus();
        QTest::keyClick(viewer->table(), Qt::Key_K);
    } else {
        pageButtonOf(window, record, "document2DButton")->click();
        QCOMPARE(view->selectionStart(), MapStart);
        QTest::keyClick(view, Qt::Key_K);
    }
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);

    // The map stored in the order it was read in.
    QCOMPARE(record->maps.size(), 1);
    const MapDefinition map = record->maps.first();
    QCOMPARE(map.name, QStringLiteral("Mappa 8 x 2"));
    QCOMPARE(map.mapOffset, MapStart);
    QCOMPARE(map.littleEndian, mapLittle);
    QCOMPARE(map.dataType, mapLittle ? 1 : 2);
    QCOMPARE(map.xLittleEndian, mapLittle);
    QCOMPARE(map.xDataType, map.dataType);

    // Its window shows the words of the image in that order: on the Text
    // page, those the table shows.
    const QList<MapWindow*> windows = mapWindowsOf(window, record);
    QCOMPARE(windows.size(), 1);
    MapWindow* mapWindow = windows.first();
    const bool byTable = road != QLatin1String("2D");
    for (int c = 0; c < MapColumns; ++c) {
        const int offset = MapStart + 2 * c;
        const quint16 word = quint16(ElementCodec::read(image, offset, 2, mapLittle));
        QCOMPARE(MapTableCells::text(mapWindow->table(), 0, c), QString::number(word));
        if (byTable)
            QCOMPARE(word, tableWord(viewer, offset));
    }

    // The counted axis header before the selection is found when the words
    // are read in the image's own order.
    if (mapLittle == imageLittle) {
        QCOMPARE(map.headerOffset, HeaderStart);
        QCOMPARE(map.yAxisOffset, HeaderStart + 4);
        QCOMPARE(map.xAxisOffset, HeaderStart + 4 + 2 * MapRows);
        QCOMPARE(map.yAxis, YValues);
        QCOMPARE(map.xAxis, XValues);
    } else {
        QCOMPARE(map.headerOffset, -1);
        QCOMPARE(map.xAxis, (QList<quint16>{0, 1, 2, 3, 4, 5, 6, 7}));
    }

    // A value typed into "Modifica valore" reads back the same.
    prompts.answerDouble(1000);
    mapWindow->table()->setCurrentCell(0, 1);
    QTest::keyClick(mapWindow->table(), Qt::Key_Return);
    QCOMPARE(prompts.count(QStringLiteral("double")), 1);
    QCOMPARE(quint16(ElementCodec::read(bytesOf(*record->firmware), MapStart + 2, 2, mapLittle)), quint16(1000));
    if (byTable)
        QCOMPARE(tableWord(viewer, MapStart + 2), quint16(1000));
}

QTEST_MAIN(TestMapByteOrder)
#include "tst_mapbyteorder.moc"
