// Edits of a map window over the document's image, for maps as the readers
// give them (an A2L description, a map pack): an edit changes only the bytes
// of the cell it was made on, and the cell then shows what the image holds;
// a map whose elements the table cannot show refuses every edit and leaves
// the image as it was.
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "importers/A2LParser.h"
#include "importers/MapPack.h"
#include "mainwindow/DocumentState.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "support/MapTableCells.h"
#include "support/TestFiles.h"
#include "views/Hex2DView.h"
#include "views/MapValues.h"
#include "views/MapWindow.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// Byte o of the image holds o & 0xFF.
QByteArray offsetBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int o = 0; o < size; ++o)
        bytes[o] = char(o & 0xFF);
    return bytes;
}

// A curve "K" of four values of `valueType` at 0x100, low byte first.
QByteArray a2lCurve(const QByteArray& valueType)
{
    return "/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST /end MOD_COMMON\n"
           "/begin RECORD_LAYOUT RL_K FNC_VALUES 1 "
           + valueType
           + " ROW_DIR DIRECT /end RECORD_LAYOUT\n"
             "/begin CHARACTERISTIC K \"curve\" CURVE 0x100 RL_K 0 NO_COMPU_METHOD 0 100000\n"
             "  /begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 4 0 3\n"
             "    FIX_AXIS_PAR_DIST 0 1 4 /end AXIS_DESCR\n"
             "/end CHARACTERISTIC\n";
}

} // namespace

class TestMapElementEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void editsWriteOnlyWhatTheCellShows_data();
    void editsWriteOnlyWhatTheCellShows();

private:
    // The map "K" as the reader of its source gives it.
    bool readMap(const QString& valueType, int elementSize, const QByteArray& image, MapDefinition* map);

    TestSettings m_settings;
    QTemporaryDir m_dir;
};

void TestMapElementEdits::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QVERIFY(m_dir.isValid());
}

bool TestMapElementEdits::readMap(const QString& valueType, int elementSize, const QByteArray& image,
                                  MapDefinition* map)
{
    if (!valueType.isEmpty()) {
        const QString path =
            writeFileIn(m_dir, valueType + QStringLiteral(".a2l"), a2lCurve(valueType.toLatin1()));
        A2LParser::Result parsed;
        if (!A2LParser::parse(path, parsed) || parsed.maps.size() != 1)
            return false;
        *map = parsed.maps.first();
        return true;
    }
    MapDefinition written = mapAt(0x100, 1, 4, QStringLiteral("K"));
    written.dataType = 1;
    written.littleEndian = true;
    written.zElementSize = elementSize;
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("size%1.mpk").arg(elementSize));
    QString error;
    MapPack pack;
    if (!writeMapPack(path, {written}, image, &error) || !readMapPack(path, &pack) || pack.maps.size() != 1)
        return false;
    *map = pack.maps.first();
    return true;
}

void TestMapElementEdits::editsWriteOnlyWhatTheCellShows_data()
{
    QTest::addColumn<QString>("valueType"); // of an A2L curve; empty for a map pack's map
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("title"); // of the command's box
    struct Source
    {
        const char* valueType;
        int elementSize;
        bool editable;
    };
    const Source sources[] = {
        {"UWORD", 2, true},      {"ULONG", 4, true}, {"FLOAT64_IEEE", 8, false}, {"A_UINT64", 8, false},
        {"A_INT64", 8, false},   {"", 0, false},     {"", 2, true},              {"", 3, false},
        {"", 4, true},           {"", 8, false},
    };
    for (const Source& source : sources) {
        const QString name = *source.valueType ? QStringLiteral("A2L %1").arg(QLatin1String(source.valueType))
                                               : QStringLiteral("pack, size %1").arg(source.elementSize);
        const QList<QPair<QString, QString>> commands = {
            {QStringLiteral("Return"), QStringLiteral("Modifica valore")},
            {QStringLiteral("Modifica assoluta..."), QStringLiteral("Modifica assoluta")},
            {QStringLiteral("Modifica in percentuale..."), QStringLiteral("Modifica in percentuale")},
            {QStringLiteral("Valore originale"), QStringLiteral("Valore originale")}};
        for (const auto& [command, title] : commands) {
            QTest::newRow(qPrintable(name + QStringLiteral(", ") + command))
                << QString::fromLatin1(source.valueType) << source.elementSize << source.editable << command << title;
        }
    }
}

void TestMapElementEdits::editsWriteOnlyWhatTheCellShows()
{
    QFETCH(QString, valueType);
    QFETCH(int, elementSize);
    QFETCH(bool, editable);
    QFETCH(QString, command);
    QFETCH(QString, title);
    const QByteArray original = offsetBytes(4096);
    MapDefinition map;
    QVERIFY(readMap(valueType, elementSize, original, &map));
    QCOMPARE(map.zElementSize, elementSize);
    QCOMPARE(map.mapOffset, 0x100);
    QCOMPARE(map.rows * map.columns, 4);

    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(imageOf(original), {map});
    // The map's bytes changed since loading, so that the originals differ.
    QVERIFY(record->hexViewer->model()->applyEdit(0x100, QByteArray(32, '\x5A')));
    MapWindow* mapWindow = record->hex2DView->openMapWindow(map);
    QVERIFY(mapWindow);
    QCOMPARE(mapWindow->valuesEditable(), editable);

    // The third cell, read where the table reads it.
    const int organisation = mapWindow->valueFormat();
    const int width = MapValues::elementWidth(organisation);
    const int cellStart = 0x100 + 2 * width;
    const int row = map.rows == 1 ? 0 : 2;
    const int column = map.rows == 1 ? 2 : 0;
    const QByteArray before = bytesOf(*record->firmware);
    const quint16 shown = mapWindow->currentValues().at(2);
    QCOMPARE(shown, MapValues::readElement(before, cellStart, organisation));
    const QString shownText = MapTableCells::text(mapWindow->table(), row, column);

    MapTableView* table = mapWindow->table();
    table->setCurrentCell(row, column, QItemSelectionModel::ClearAndSelect);
    // 4660 typed as the value, or 10 as the percentage.
    const bool percent = command == QStringLiteral("Modifica in percentuale...");
    prompts.answerDouble(percent ? 10 : 4660);
    prompts.answerInt(4660);
    if (command == QStringLiteral("Return")) {
        QTest::keyClick(table, Qt::Key_Return);
    } else {
        prompts.answerMenu(command);
        emit table->customContextMenuRequested(table->visualRect(MapTableCells::cell(table, row, column)).center());
    }

    const QByteArray after = bytesOf(*record->firmware);
    if (!editable) {
        // Refused with the reason; nothing written, asked or changed in the cell.
        QCOMPARE(after.toHex(), before.toHex());
        QCOMPARE(mapWindow->currentValues().at(2), shown);
        QCOMPARE(MapTableCells::text(table, row, column), shownText);
        QCOMPARE(prompts.count(QStringLiteral("double")) + prompts.count(QStringLiteral("int")), 0);
        QCOMPARE(prompts.count(QStringLiteral("message")), 1);
        QCOMPARE(prompts.last().title, title);
        QVERIFY2(prompts.last().text.contains(QStringLiteral("non si possono modificare")),
                 qPrintable(prompts.last().text));
        return;
    }

    // Only bytes of the cell changed, and the cell shows what the image now holds there.
    QVERIFY(after != before);
    for (int o = 0; o < after.size(); ++o) {
        if (after.at(o) != before.at(o))
            QVERIFY2(o >= cellStart && o < cellStart + width, qPrintable(QString::number(o, 16)));
    }
    const quint16 expected = command == QStringLiteral("Valore originale")
                                 ? MapValues::readElement(original, cellStart, organisation)
                             : percent ? mapWindow->physicalToRaw(mapWindow->rawToPhysical(shown) * 1.1)
                                       : quint16(4660);
    QCOMPARE(MapValues::readElement(after, cellStart, organisation), expected);
    QCOMPARE(mapWindow->currentValues().at(2), expected);
    QCOMPARE(MapTableCells::text(table, row, column), QString::number(expected));
}

QTEST_MAIN(TestMapElementEdits)
#include "tst_mapelementedits.moc"
