/*
 * Tests the ORI/MOD comparison at two levels: the figures computed over two equal-size byte
 * buffers, and the dialog flow that starts when a file is dropped on a document's 2D view. The
 * figure tests check CompareFigures against hand-worked tables and against a byte-by-byte recount
 * over random buffers. The flow tests queue answers on a FakePrompts, emit firmwareDropRequested,
 * and then inspect the recorded prompt calls, the MDI area and the resulting documents. In the
 * flow, an unreadable MOD or a size mismatch gets a single warning. Otherwise a figures choice
 * comes first and then an analysis message, and after the choice's second button and Ok a new
 * active document opens with the ORI as original data and the MOD as current data. Every file a
 * test drops is written into one shared temporary directory.
 */
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/CompareFigures.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/Startup.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"
#include "views/Hex2DView.h"

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace MainWindowFixture;

namespace {

// Title heads the warning boxes. FirstTitle heads the figures choice and SecondTitle heads the
// analysis message; the tests compare against these three exactly.
const QString Title = QStringLiteral("Confronto ORI / MOD");
const QString FirstTitle = QStringLiteral("Confronto ORI / MOD - Torvane");
const QString SecondTitle = QStringLiteral("Analisi differenze ORI / MOD - Torvane");

// The ORI document's image.
Firmware* oriImage(const QByteArray& bytes)
{
    return imageOf(bytes, QStringLiteral("/data/ecu/ori.bin"));
}

// Only ori's size is passed to compute, so mod must be at least as long; every caller here passes
// two buffers of equal length.
CompareFigures figuresOf(const QByteArray& ori, const QByteArray& mod)
{
    return CompareFigures::compute(reinterpret_cast<const std::uint8_t*>(ori.constData()),
                                   reinterpret_cast<const std::uint8_t*>(mod.constData()), std::size_t(ori.size()));
}

// The same figures counted the plain way, one byte and one bit at a time.
CompareFigures plainFigures(const QByteArray& ori, const QByteArray& mod)
{
    // This relies on a default-constructed CompareFigures having first below zero, as the
    // identical row expects -1; otherwise the first differing offset would never be recorded.
    CompareFigures f;
    f.size = ori.size();
    // A block is counted at a differing byte whose predecessor matched, so adjacent differing
    // bytes such as offsets 1 and 2 form one block while offsets 0x10 and 0x12 form two.
    bool previous = false;
    for (qsizetype i = 0; i < ori.size(); ++i) {
        // The XOR leaves a set bit wherever the two bytes disagree, so summing its bits gives the
        // differing-bit count; for example 0x00 against 0x0F adds 4.
        const int x = quint8(ori[i]) ^ quint8(mod[i]);
        for (int bit = 0; bit < 8; ++bit)
            f.differingBits += (x >> bit) & 1;
        if (x) {
            ++f.differingBytes;
            if (!previous)
                ++f.blocks;
            // The first offset is set once, at the earliest differing byte, while last is
            // overwritten at every differing byte and so ends at the highest one.
            if (f.first < 0)
                f.first = i;
            f.last = i;
        }
        previous = x != 0;
    }
    return f;
}

// FakePrompts that can do something while a compare dialog is open.
class PromptsWithHook : public FakePrompts
{
public:
    // This hook is run at most once, inside the next choice call, so a test can change the window
    // while a compare dialog is showing.
    std::function<void()> duringChoice;

    int choice(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
               const QStringList& buttons, int defaultIndex, int escapeIndex, const QString& informativeText,
               const QList<QMessageBox::ButtonRole>& roles) override
    {
        // std::exchange clears the hook before calling it, so the hook runs only once and a choice
        // made from inside the hook does not run it again.
        if (duringChoice)
            std::exchange(duringChoice, nullptr)();
        // After the hook, the call is forwarded so that FakePrompts still records the call and
        // returns the queued answer.
        return FakePrompts::choice(parent, icon, title, text, buttons, defaultIndex, escapeIndex, informativeText,
                                   roles);
    }
};

} // namespace

class TestCompare : public QObject
{
    Q_OBJECT

private:
    // The test case checks in initTestCase that this object is valid before any test runs.
    TestSettings m_settings;
    // Every file a test drops is written here, and the directory is removed together with the test
    // object.
    QTemporaryDir m_files;

    // Returns the path writeFileIn produces; the tests pass it straight to firmwareDropRequested.
    QString writeFile(const QString& name, const QByteArray& bytes) { return writeFileIn(m_files, name, bytes); }

private slots:
    void initTestCase();

    void figures_data();
    void figures();
    void figuresMatchPlainCount();

    void unreadableMod();
    void sizesDiffer();
    void identicalFile();
    void stronglyDifferentIsCancelledByDefault();
    void verdicts_data();
    void verdicts();
    void cancelAtAnalysis();
    void fileNameWithPlaceholder();
    void displayStateCarriedOver();
    void originalValuesAfterCompare();
    void oriClosedDuringDialog();
    void realPairs_data();
    void realPairs();
};

void TestCompare::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QVERIFY(m_files.isValid());
}

void TestCompare::figures_data()
{
    QTest::addColumn<QByteArray>("ori");
    QTest::addColumn<QByteArray>("mod");
    // For the 00 FF 0F 00 row the XORs are 00 FF 0F 00, which gives 2 differing bytes, 8+4 = 12
    // bits, one block at offsets 1 to 2, a range of 2, and 2/4 = 50% difference.
    QTest::addColumn<QList<qint64>>("expected"); // bytes, bits, blocks, first, last, range
    QTest::addColumn<double>("difference");
    QTest::addColumn<double>("similarity");

    // With no differing byte, first and last are -1, the range is 0 and the similarity is 100%;
    // the empty row expects the same and never divides by a zero size.
    QTest::newRow("identical") << QByteArray(4, '\0') << QByteArray(4, '\0') << QList<qint64>{0, 0, 0, -1, -1, 0}
                               << 0.0 << 100.0;
    QTest::newRow("00 FF 0F 00") << QByteArray(4, '\0') << QByteArray::fromHex("00ff0f00")
                                 << QList<qint64>{2, 12, 1, 1, 2, 2} << 50.0 << 50.0;
    QByteArray twoBlocks(32, '\x11');
    // 0x11^0x10 and 0x11^0x01 each differ in one bit, and the unchanged byte at 0x11 splits them
    // into two blocks. The range is 0x12-0x10+1 = 3 and the difference is 2/32 = 6.25%.
    twoBlocks[0x10] = '\x10';
    twoBlocks[0x12] = '\x01';
    QTest::newRow("0x10 and 0x12") << QByteArray(32, '\x11') << twoBlocks << QList<qint64>{2, 2, 2, 0x10, 0x12, 3}
                                   << 6.25 << 93.75;
    QTest::newRow("all differ") << QByteArray(8, '\0') << QByteArray(8, '\xff') << QList<qint64>{8, 64, 1, 0, 7, 8}
                                << 100.0 << 0.0;
    QByteArray edges(20, 'a');
    // 'a'^'b' is 0x03, which is two bits per edge and 4 bits in all. The range spans the whole
    // buffer, 19-0+1 = 20, and 2 bytes out of 20 is a 10% difference.
    edges[0] = 'b';
    edges[19] = 'b';
    QTest::newRow("first and last byte") << QByteArray(20, 'a') << edges << QList<qint64>{2, 4, 2, 0, 19, 20} << 10.0
                                         << 90.0;
    QTest::newRow("empty") << QByteArray() << QByteArray() << QList<qint64>{0, 0, 0, -1, -1, 0} << 0.0 << 100.0;
}

void TestCompare::figures()
{
    QFETCH(QByteArray, ori);
    QFETCH(QByteArray, mod);
    QFETCH(QList<qint64>, expected);
    QFETCH(double, difference);
    QFETCH(double, similarity);
    const CompareFigures f = figuresOf(ori, mod);
    // range() is checked here together with the counts, because the realPairs texts derive the
    // affected interval as last - first + 1.
    QCOMPARE((QList<qint64>{f.differingBytes, f.differingBits, f.blocks, f.first, f.last, f.range()}), expected);
    // QCOMPARE on doubles is fuzzy, so for example 6.25 matches a computed 2*100/32 exactly.
    QCOMPARE(f.difference(), difference);
    QCOMPARE(f.similarity(), similarity);
}

void TestCompare::figuresMatchPlainCount()
{
    // Runs that start, end and cross eight-byte words anywhere, sparse and dense.
    QRandomGenerator random(42);
    // The fixed seed makes every round reproducible, so a failure can be replayed with the same
    // buffers.
    for (int round = 0; round < 60; ++round) {
        const int size = int(random.bounded(1, 400));
        QByteArray ori(size, '\0');
        for (char& c : ori)
            c = char(random.bounded(256));
        QByteArray mod = ori;
        // Every third round allows up to size changes, which is dense; the other rounds divide by
        // 16, which is sparse and can be zero, so identical buffers are covered too.
        const int changes = int(random.bounded(0, size + 1)) / (round % 3 == 0 ? 1 : 16);
        for (int k = 0; k < changes; ++k) {
            const int at = int(random.bounded(size));
            const int run = int(random.bounded(1, 12));
            // Each run XORs with a value from 1 to 255, which always alters the byte. Overlapping
            // runs may cancel each other, and the plain count handles that case like any other.
            for (int i = at; i < std::min(size, at + run); ++i)
                mod[i] = char(mod[i] ^ char(random.bounded(1, 256)));
        }
        const CompareFigures fast = figuresOf(ori, mod);
        const CompareFigures plain = plainFigures(ori, mod);
        // Only the five counted fields are compared; range, difference and similarity are derived
        // from them and are covered by the figures table.
        QCOMPARE(fast.differingBytes, plain.differingBytes);
        QCOMPARE(fast.differingBits, plain.differingBits);
        QCOMPARE(fast.blocks, plain.blocks);
        QCOMPARE(fast.first, plain.first);
        QCOMPARE(fast.last, plain.last);
    }
}

void TestCompare::unreadableMod()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(oriImage(countingBytes(64)));
    // missing.bin is never written, so loading fails: one warning parented to the window, and no
    // second sub-window opens.
    emit record->hex2DView->firmwareDropRequested(m_files.filePath(QStringLiteral("missing.bin")));
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, Title);
    QCOMPARE(prompts.last().text, QStringLiteral("Impossibile caricare il file MOD."));
    QCOMPARE(prompts.last().parent.data(), &window);
    QCOMPARE(areaOf(window)->subWindowList().size(), 1);

    // An Intel HEX file that does not read is refused the same way.
    const QString badHex = writeFile(QStringLiteral("bad.hex"), QByteArray(":zz\n"));
    emit record->hex2DView->firmwareDropRequested(badHex);
    QCOMPARE(prompts.last().text, QStringLiteral("Impossibile caricare il file MOD."));
    QCOMPARE(areaOf(window)->subWindowList().size(), 1);
}

void TestCompare::sizesDiffer()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(oriImage(countingBytes(4)));
    const QString longer = writeFile(QStringLiteral("longer.bin"), countingBytes(5));
    // The queued answers go unused, since only one prompt is recorded: a 4-byte ORI against a
    // 5-byte MOD stops at the size warning, and the ORI stays active.
    prompts.answerChoice(1);
    prompts.answerMessage(QMessageBox::Ok);
    emit record->hex2DView->firmwareDropRequested(longer);
    // Only the size warning: no figures, no document.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, Title);
    QCOMPARE(prompts.last().text, QStringLiteral("ORI e MOD hanno dimensioni differenti.\n\nORI: 4 bytes\nMOD: 5 bytes"));
    QCOMPARE(areaOf(window)->subWindowList().size(), 1);
    QCOMPARE(window.activeDocument(), record);
}

void TestCompare::identicalFile()
{
    FakePrompts prompts;
    TestWindow window;
    const QByteArray bytes = countingBytes(1000);
    const QString path = writeFile(QStringLiteral("ori.bin"), bytes);
    MapDefinition map = mapAt(100, 2, 2, QStringLiteral("Coppia"));
    DocumentState* ori = window.openDocument(imageOf(bytes, path), {map});

    prompts.answerChoice(1);
    prompts.answerMessage(QMessageBox::Ok);
    // Dropping the ORI's own file gives zero differences. Choice index 1 is Avanti, and Ok on the
    // analysis message opens the MOD document.
    emit ori->hex2DView->firmwareDropRequested(path);

    QCOMPARE(prompts.calls.size(), 2);
    const PromptCall first = prompts.calls.at(0);
    QCOMPARE(first.kind, QStringLiteral("choice"));
    QCOMPARE(first.title, FirstTitle);
    QCOMPARE(first.icon, QMessageBox::Information);
    QCOMPARE(first.text, QStringLiteral("File MOD: ori.bin\n\nDimensione ORI: 1000 byte\nDimensione MOD: 1000 byte\n\n"
                                        "Byte differenti: 0\nBit differenti: 0\nSomiglianza file: 100.0000%\n"
                                        "\nIl file MOD è identico all'ORI."));
    QCOMPARE(first.options, (QStringList{"Annulla", "Avanti"}));
    QCOMPARE(first.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::RejectRole, QMessageBox::AcceptRole}));
    // With 0% difference the verdict is informational, so the default button is Avanti; a strongly
    // different file defaults to Annulla instead.
    QCOMPARE(first.defaultOption, QStringLiteral("Avanti"));
    QCOMPARE(first.parent.data(), &window);

    const PromptCall second = prompts.calls.at(1);
    QCOMPARE(second.kind, QStringLiteral("message"));
    QCOMPARE(second.title, SecondTitle);
    QCOMPARE(second.icon, QMessageBox::Information);
    QCOMPARE(second.text, QStringLiteral("File MOD: ori.bin\n\nByte modificati totali: 0\nBit modificati totali: 0\n"
                                         "Blocchi di modifica rilevati: 0\n\nPrima modifica: -\nUltima modifica: -\n"
                                         "Intervallo interessato: 0 byte\n\nDifferenza complessiva: 0.0000%\n"
                                         "Somiglianza complessiva: 100.0000%\n\n"
                                         "Nessuna differenza rilevata.\nIl file è identico all'originale."));
    QCOMPARE(second.options, (QStringList{"Ok", "Cancel"}));
    QCOMPARE(second.defaultOption, QStringLiteral("Ok"));
    QCOMPARE(second.parent.data(), &window);

    // A second document, active, with the ORI's maps and nothing marked.
    QCOMPARE(areaOf(window)->subWindowList().size(), 2);
    DocumentState* mod = window.activeDocument();
    QVERIFY(mod && mod != ori);
    // The map placed at offset 100 on the ORI is copied to the MOD document, both as a document
    // map and as a saved map in its hex model.
    QCOMPARE(mod->maps.size(), 1);
    QCOMPARE(mod->maps.first().name, QStringLiteral("Coppia"));
    QCOMPARE(mod->hexViewer->model()->savedMaps().size(), 1);
    // Identical bytes leave no modification marks, no undo entries and no modified flag on either
    // document.
    QCOMPARE(mod->hex2DView->modifiedCount(), 0);
    QVERIFY(!mod->hexViewer->model()->isModified(0, 1000));
    QVERIFY(mod->hexViewer->model()->undoList().isEmpty());
    QVERIFY(!mod->modified);
    QVERIFY(!ori->modified);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("MOD caricato - confronto ORI/MOD attivo."));
}

void TestCompare::stronglyDifferentIsCancelledByDefault()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(oriImage(QByteArray(4, '\0')));
    const QString path = writeFile(QStringLiteral("mod.bin"), QByteArray::fromHex("00ff0f00"));

    // The box closed without a choice: nothing opens.
    emit record->hex2DView->firmwareDropRequested(path);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Critical);
    QCOMPARE(prompts.last().defaultOption, QStringLiteral("Annulla"));
    QVERIFY(prompts.last().text.endsWith(QStringLiteral(
        "Byte differenti: 2\nBit differenti: 12\nSomiglianza file: 50.0000%\n"
        "\nATTENZIONE: il file è fortemente differente dall'ORI.")));
    QCOMPARE(areaOf(window)->subWindowList().size(), 1);

    // Going on: the analysis, with Cancel as its default.
    prompts.clear();
    prompts.answerChoice(1);
    // On the second drop the choice goes on, but no message answer is queued, so the analysis box
    // ends without Ok and the sub-window count stays at 1.
    emit record->hex2DView->firmwareDropRequested(path);
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().icon, QMessageBox::Critical);
    QCOMPARE(prompts.last().defaultOption, QStringLiteral("Cancel"));
    // Offsets appear as 0X plus upper-case hex without padding, so the differing bytes at offsets
    // 1 and 2 read 0X1 and 0X2.
    QCOMPARE(prompts.last().text,
             QStringLiteral("File MOD: mod.bin\n\nByte modificati totali: 2\nBit modificati totali: 12\n"
                            "Blocchi di modifica rilevati: 1\n\nPrima modifica: 0X1\nUltima modifica: 0X2\n"
                            "Intervallo interessato: 2 byte\n\nDifferenza complessiva: 50.0000%\n"
                            "Somiglianza complessiva: 50.0000%\n\n"
                            "ATTENZIONE:\nil file risulta molto diverso dall'ORI.\n"
                            "Potrebbe trattarsi di un firmware differente."));
    QCOMPARE(areaOf(window)->subWindowList().size(), 1);
}

void TestCompare::verdicts_data()
{
    // Each changed byte turns 0x20 into 0x21, a single bit, so the difference percent equals
    // changed; for example 10 of 100 bytes gives 10.0000%.
    QTest::addColumn<int>("changed"); // bytes changed out of 100
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("firstVerdict");
    QTest::addColumn<QString>("secondVerdict");
    QTest::addColumn<QString>("firstDefault");
    QTest::addColumn<QString>("secondDefault");
    const QString few = QStringLiteral("\nSono state rilevate modifiche rispetto all'ORI.");
    const QString fewAnalysis =
        QStringLiteral("Le differenze sono concentrate in una porzione limitata del firmware.");
    const QString many = QStringLiteral("\nAttenzione: sono presenti molte differenze.");
    const QString manyAnalysis =
        QStringLiteral("Le modifiche sono molto estese.\nControllare che il MOD appartenga realmente a questo ORI.");
    const QString strong = QStringLiteral("\nATTENZIONE: il file è fortemente differente dall'ORI.");
    const QString strongAnalysis = QStringLiteral(
        "ATTENZIONE:\nil file risulta molto diverso dall'ORI.\nPotrebbe trattarsi di un firmware differente.");
    const int information = QMessageBox::Information;
    const int warning = QMessageBox::Warning;
    const int critical = QMessageBox::Critical;
    // The rows pin the verdict thresholds from both sides: 9% is informational and 10% is a
    // warning, while 49% is a warning and 50% is critical, which also moves both defaults to
    // cancel.
    QTest::newRow("1%") << 1 << information << few << fewAnalysis << "Avanti" << "Ok";
    QTest::newRow("9%") << 9 << information << few << fewAnalysis << "Avanti" << "Ok";
    QTest::newRow("10%") << 10 << warning << many << manyAnalysis << "Avanti" << "Ok";
    QTest::newRow("49%") << 49 << warning << many << manyAnalysis << "Avanti" << "Ok";
    QTest::newRow("50%") << 50 << critical << strong << strongAnalysis << "Annulla" << "Cancel";
    QTest::newRow("100%") << 100 << critical << strong << strongAnalysis << "Annulla" << "Cancel";
}

void TestCompare::verdicts()
{
    QFETCH(int, changed);
    QFETCH(int, icon);
    QFETCH(QString, firstVerdict);
    QFETCH(QString, secondVerdict);
    QFETCH(QString, firstDefault);
    QFETCH(QString, secondDefault);
    FakePrompts prompts;
    TestWindow window;
    const QByteArray ori(100, '\x20');
    QByteArray mod = ori;
    for (int i = 0; i < changed; ++i)
        mod[i] = '\x21';
    window.openDocument(oriImage(ori));
    prompts.answerChoice(1);
    // No message answer is queued, yet the test still expects exactly two calls: the analysis
    // message is shown whatever it returns.
    emit window.activeHex2DView()->firmwareDropRequested(writeFile(QStringLiteral("v.bin"), mod));
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(int(prompts.calls.at(0).icon), icon);
    QVERIFY(prompts.calls.at(0).text.endsWith(firstVerdict));
    QCOMPARE(prompts.calls.at(0).defaultOption, firstDefault);
    QCOMPARE(int(prompts.calls.at(1).icon), icon);
    QVERIFY(prompts.calls.at(1).text.endsWith(QStringLiteral("\n\n") + secondVerdict));
    QCOMPARE(prompts.calls.at(1).defaultOption, secondDefault);
    // The percent uses four decimals, as the message prints it, so changed = 49 is expected as
    // 49.0000.
    const QString percent = QString::number(double(changed), 'f', 4);
    QVERIFY(prompts.calls.at(1).text.contains(QStringLiteral("Differenza complessiva: %1%").arg(percent)));
}

void TestCompare::cancelAtAnalysis()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(oriImage(countingBytes(64)));
    QByteArray mod = countingBytes(64);
    // One changed byte out of 64 is under 10%, so both boxes are informational; Cancel on the
    // analysis still opens no document.
    mod[5] = 'x';
    prompts.answerChoice(1);
    prompts.answerMessage(QMessageBox::Cancel);
    emit window.activeHex2DView()->firmwareDropRequested(writeFile(QStringLiteral("c.bin"), mod));
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(areaOf(window)->subWindowList().size(), 1);
}

void TestCompare::fileNameWithPlaceholder()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(oriImage(countingBytes(64)));
    prompts.answerChoice(1);
    emit window.activeHex2DView()->firmwareDropRequested(
        writeFile(QStringLiteral("mod %2 %10.bin"), countingBytes(64)));
    QVERIFY(prompts.calls.at(0).text.startsWith(QStringLiteral("File MOD: mod %2 %10.bin\n\nDimensione ORI: 64 byte")));
    QVERIFY(prompts.calls.at(1).text.startsWith(QStringLiteral("File MOD: mod %2 %10.bin\n\nByte modificati totali: 0")));
}

void TestCompare::displayStateCarriedOver()
{
    FakePrompts prompts;
    TestWindow window;
    const QByteArray ori = countingBytes(4096);
    DocumentState* record = window.openDocument(oriImage(ori));
    // The ORI shows 16-bit big-endian decimal values on its 2D page, zoomed.
    HexModel* model = record->hexViewer->model();
    // Data width 1 is the setting that the MOD's toolbar later reports as width16Action checked,
    // together with two-byte elements on the 2D view.
    record->hexViewer->setDecimalMode(true);
    record->hexViewer->setDataWidth(1);
    model->setByteOrderSet(true);
    model->setBigEndian(true);
    record->hex2DView->setLittleEndian(false);
    record->hex2DView->setElementSize(2);
    // Clicking the 2D page button is what puts the ORI's stack on index 1, which the MOD document
    // must then match.
    window.activeDocumentWidget()->findChild<QPushButton*>(QStringLiteral("document2DButton"))->click();
    record->hex2DView->setZoomX(4.0);
    record->hex2DView->setZoomY(3.0);
    // The zooms are read back from the view rather than taken from the values set, so the MOD is
    // compared with what the ORI actually holds.
    const double oriZoomX = record->hex2DView->zoomX();
    const double oriZoomY = record->hex2DView->zoomY();

    QByteArray mod = ori;
    // Two adjacent changed bytes give exactly two marks, at 0x10 and 0x11. Nothing from 0x12
    // onward is marked, and the compare adds no undo step and no modified flag.
    mod[0x10] = char(0xAA);
    mod[0x11] = char(0xBB);
    prompts.answerChoice(1);
    prompts.answerMessage(QMessageBox::Ok);
    emit record->hex2DView->firmwareDropRequested(writeFile(QStringLiteral("mod.bin"), mod));

    DocumentState* modRecord = window.activeDocument();
    QVERIFY(modRecord != record);
    HexModel* modModel = modRecord->hexViewer->model();
    QVERIFY(modModel->isDecimalMode());
    QCOMPARE(modModel->dataWidth(), 1);
    QVERIFY(modModel->isByteOrderSet());
    QVERIFY(modModel->isBigEndian());
    QVERIFY(!modRecord->hex2DView->littleEndian());
    QCOMPARE(modRecord->hex2DView->elementSize(), 2);
    QCOMPARE(modRecord->hex2DView->zoomX(), oriZoomX);
    QCOMPARE(modRecord->hex2DView->zoomY(), oriZoomY);
    QCOMPARE(stackOf(modRecord->hexViewer)->currentIndex(), 1);
    QVERIFY(window.activeDocumentWidget()->findChild<QPushButton*>(QStringLiteral("document2DButton"))->isChecked());
    // The toolbar shows the display the MOD document has.
    QVERIFY(window.findChild<QAction*>(QStringLiteral("decAction"))->isChecked());
    QVERIFY(window.findChild<QAction*>(QStringLiteral("width16Action"))->isChecked());

    // ORI as original, MOD as current, in both views; the image is the MOD.
    QCOMPARE(modModel->originalData(), ori);
    QCOMPARE(modModel->currentData(), mod);
    QCOMPARE(modRecord->hex2DView->originalBytes(), ori);
    QCOMPARE(modRecord->hex2DView->currentBytes(), mod);
    QCOMPARE(bytesOf(*modRecord->firmware), mod);
    QCOMPARE(modRecord->hex2DView->modifiedCount(), 2);
    QVERIFY(modRecord->hex2DView->isModified(0x10));
    QVERIFY(!modRecord->hex2DView->isModified(0x12));
    QVERIFY(modModel->isModified(0x10, 2));
    QVERIFY(!modModel->isModified(0x12, 100));
    QVERIFY(modModel->undoList().isEmpty());
    QVERIFY(!modRecord->modified);

    // The ORI document is as it was.
    QCOMPARE(bytesOf(*record->firmware), ori);
    QCOMPARE(record->hex2DView->zoomX(), oriZoomX);

    // An ORI on its text page gives a MOD on its text page.
    window.activeDocumentWidget()->findChild<QPushButton*>(QStringLiteral("documentTextButton"))->click();
    prompts.answerChoice(1);
    prompts.answerMessage(QMessageBox::Ok);
    emit modRecord->hex2DView->firmwareDropRequested(writeFile(QStringLiteral("mod2.bin"), ori));
    QCOMPARE(stackOf(window.activeHexViewer())->currentIndex(), 0);
    QCOMPARE(areaOf(window)->subWindowList().size(), 3);
}

void TestCompare::originalValuesAfterCompare()
{
    FakePrompts prompts;
    TestWindow window;
    const QByteArray ori = countingBytes(256);
    window.openDocument(oriImage(ori));
    QByteArray mod = ori;
    // Sixteen bytes, 0x20 to 0x2F, differ after the compare.
    for (int i = 0x20; i < 0x30; ++i)
        mod[i] = char(0xEE);
    prompts.answerChoice(1);
    prompts.answerMessage(QMessageBox::Ok);
    emit window.activeHex2DView()->firmwareDropRequested(writeFile(QStringLiteral("mod.bin"), mod));
    DocumentState* record = window.activeDocument();
    HexModel* model = record->hexViewer->model();

    // "Valore originale" on a selection writes the ORI's bytes there, with undo.
    model->setSelection(0x24, 0x27);
    record->hexViewer->restoreOriginalValues();
    QByteArray expected = mod;
    for (int i = 0x24; i <= 0x27; ++i)
        expected[i] = ori[i];
    QCOMPARE(model->currentData(), expected);
    QCOMPARE(bytesOf(*record->firmware), expected);
    QCOMPARE(record->hex2DView->currentBytes(), expected);
    QCOMPARE(record->hex2DView->modifiedCount(), 12);
    // The restore is an ordinary edit: it updates the model, the image and the 2D view together,
    // marks the document modified and adds one undo entry.
    QVERIFY(record->modified);
    QCOMPARE(model->undoList().size(), 1);
}

void TestCompare::oriClosedDuringDialog()
{
    PromptsWithHook prompts;
    TestWindow window;
    const QByteArray ori = countingBytes(512);
    MapDefinition map = mapAt(64, 1, 4, QStringLiteral("Rail"));
    window.openDocument(oriImage(ori), {map});
    QMdiSubWindow* oriSub = areaOf(window)->currentSubWindow();
    QByteArray mod = ori;
    mod[3] = 'x';

    // The ORI document goes while the first dialog is open: the compare goes
    // on with what it took before, and never reaches the released document.
    prompts.duringChoice = [oriSub] {
        // Deleting the ORI's sub-window and flushing deferred deletes makes its widgets truly gone
        // before the compare continues past the first dialog.
        delete oriSub;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    prompts.answerChoice(1);
    prompts.answerMessage(QMessageBox::Ok);
    emit window.activeHex2DView()->firmwareDropRequested(writeFile(QStringLiteral("mod.bin"), mod));
    QCOMPARE(areaOf(window)->subWindowList().size(), 1);
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    // The map, the original bytes and the single mark at offset 3 all match the ORI's state as it
    // was before the sub-window was deleted.
    QCOMPARE(record->maps.size(), 1);
    QCOMPARE(record->maps.first().name, QStringLiteral("Rail"));
    QCOMPARE(record->hexViewer->model()->originalData(), ori);
    QCOMPARE(record->hex2DView->modifiedCount(), 1);
}

void TestCompare::realPairs_data()
{
    QTest::addColumn<QString>("oriName");
    QTest::addColumn<QString>("modName");
    QTest::addColumn<QList<qint64>>("expected"); // bytes, bits, blocks, first, last
    QTest::newRow("Stock / Stage 1") << "opel_z22se_ori_mod/OpelAstraG_Z22SE_GMPT-E15_Stock.bin"
                                     << "opel_z22se_ori_mod/OpelAstraG_Z22SE_GMPT-E15_Stage 1.bin"
                                     << QList<qint64>{846, 1876, 134, 0x82c9, 0xc927};
    QTest::newRow("Original / Stage1") << "opel_z22se_ori_mod/Opel_Astra-G_2.2_L_2001_Benzin___108.1KWKW_____DD1D.Original"
                                       << "opel_z22se_ori_mod/Opel_Astra-G_2.2_L_2001_Benzin___108.1KWKW_____E718.Stage1"
                                       << QList<qint64>{1954, 4722, 12, 0x8000, 0xe2bf};
}

void TestCompare::realPairs()
{
    QFETCH(QString, oriName);
    QFETCH(QString, modName);
    QFETCH(QList<qint64>, expected);
    const QString oriPath = realDataPath(oriName);
    const QString modPath = realDataPath(modName);
    // The real file pairs are optional, so the test is skipped when either path is empty.
    if (oriPath.isEmpty() || modPath.isEmpty())
        QSKIP("real test data not present: opel_z22se_ori_mod");
    FakePrompts prompts;
    TestWindow window;
    // The ORI is loaded with Firmware::load, as for a real file, and its bytes are kept as the
    // expected original data.
    auto* firmware = new Firmware;
    QVERIFY(firmware->load(oriPath.toStdString()));
    const QByteArray ori = bytesOf(*firmware);
    window.openDocument(firmware);
    prompts.answerChoice(1);
    prompts.answerMessage(QMessageBox::Ok);
    emit window.activeHex2DView()->firmwareDropRequested(modPath);

    QCOMPARE(prompts.calls.size(), 2);
    const QString size = QString::number(ori.size());
    // d is differing bytes over size in percent. It feeds both the similarity of the first box and
    // the difference of the second, each printed with four decimals.
    const double d = double(expected.at(0)) * 100.0 / double(ori.size());
    QCOMPARE(prompts.calls.at(0).text,
             QStringLiteral("File MOD: %1\n\nDimensione ORI: %2 byte\nDimensione MOD: %2 byte\n\n"
                            "Byte differenti: %3\nBit differenti: %4\nSomiglianza file: %5%\n"
                            "\nSono state rilevate modifiche rispetto all'ORI.")
                 .arg(QFileInfo(modPath).fileName(), size, QString::number(expected.at(0)),
                      QString::number(expected.at(1)), QString::number(100.0 - d, 'f', 4)));
    // Both pairs get the limited-changes verdict, so their difference is under 10%. Their ranges
    // are 0xc927-0x82c9+1 = 18015 and 0xe2bf-0x8000+1 = 25280 bytes.
    QCOMPARE(prompts.calls.at(1).text,
             QStringLiteral("File MOD: %1\n\nByte modificati totali: %2\nBit modificati totali: %3\n"
                            "Blocchi di modifica rilevati: %4\n\nPrima modifica: %5\nUltima modifica: %6\n"
                            "Intervallo interessato: %7 byte\n\nDifferenza complessiva: %8%\n"
                            "Somiglianza complessiva: %9%\n\n"
                            "Le differenze sono concentrate in una porzione limitata del firmware.")
                 .arg(QFileInfo(modPath).fileName(), QString::number(expected.at(0)), QString::number(expected.at(1)),
                      QString::number(expected.at(2)),
                      QStringLiteral("0X") + QString::number(expected.at(3), 16).toUpper(),
                      QStringLiteral("0X") + QString::number(expected.at(4), 16).toUpper(),
                      QString::number(expected.at(4) - expected.at(3) + 1), QString::number(d, 'f', 4),
                      QString::number(100.0 - d, 'f', 4)));

    DocumentState* record = window.activeDocument();
    QCOMPARE(record->hex2DView->modifiedCount(), int(expected.at(0)));
    QCOMPARE(record->hexViewer->model()->originalData(), ori);
    // A separate load of the MOD file gives the reference bytes, so the document's current data
    // and its image are checked against what Firmware reads, whatever the file's format.
    Firmware reference;
    QVERIFY(reference.load(modPath.toStdString()));
    QCOMPARE(record->hexViewer->model()->currentData(), bytesOf(reference));
    QCOMPARE(bytesOf(*record->firmware), bytesOf(reference));
}

QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
