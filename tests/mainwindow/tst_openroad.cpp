/*
 * Drives the main window's firmware-opening flow from the File menu or a file drop through to the
 * import wizard and the document it produces. FakePrompts records every file prompt, message and
 * dialog the window raises and answers each with what the test queued beforehand. `importWith`
 * answers the wizard: it steps to the last page, lets a test read or type into its fields, and
 * presses the import button. `existingProjectChosen` answers it differently, stepping back to the
 * matches table to open a saved project. `initTestCase` pins the projects root to this run's own
 * folder, and `cleanup` empties it after every test, so a project written by one test never shows
 * up as a match in another.
 */
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "projects/ImportPreparation.h"
#include "projects/ImportWizard.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "support/RequiredChild.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"
#include "support/TestProjectsRoot.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace MainWindowFixture;

namespace {

// The title the wizard's dialog call is recorded under; cancelledWizard compares against it to be
// sure the one dialog shown was the import wizard and not some other dialog.
const QString WizardTitle = QStringLiteral("Importazione firmware - Torvane");

// Flattens every ProjectInfo member into one list in a fixed order, so a single QCOMPARE checks
// them all and a failure prints both lists side by side; fileSize becomes decimal text so it fits
// in the same list.
QStringList fieldsOf(const ProjectInfo& info)
{
    return {info.ecu,          info.software,     info.calibration, info.hardware, info.upgrade,
            info.ecuNumber,    info.engineCode,   info.customer,    info.vehicleBrand,
            info.vehicleModel, info.engine,       info.year,        info.notes,    info.fileName,
            info.fileExtension, QString::number(info.fileSize)};
}

// Brings the wizard to its last page, lets `fill` type into it, then clicks
// "IMPORTA FIRMWARE".
std::function<int(QDialog*)> importWith(std::function<void(QDialog*)> fill = {})
{
    // The lambda is handed to answerDialog, and what it returns is what the window's dialog run
    // receives, so the wizard counts as accepted only if the import click accepted it.
    return [fill](QDialog* dialog) {
        auto* wizard = qobject_cast<ImportWizard*>(dialog);
        // Any dialog other than the wizard is rejected untouched, so an unexpected dialog is never
        // driven as if it were the wizard.
        if (!wizard)
            return int(QDialog::Rejected);
        // Two steps reach the last page, where the editable identity fields, the customer fields
        // and the import button are; `fill` runs only there, so its lookups by object name find
        // the fields on that page.
        wizard->wizardNextPage();
        wizard->wizardNextPage();
        if (fill)
            fill(dialog);
        requiredChild<QPushButton>(*dialog, "importButton")->click();
        // The wizard's own result after the click is returned rather than a fixed Accepted, so a
        // click the wizard refuses shows up as a rejected import.
        return wizard->result();
    };
}

} // namespace

// Each private slot is a test; a slot ending in _data runs first and feeds rows to its namesake,
// which then runs once per row.
class TestOpenRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fileDialog();
    void failedLoad_data();
    void failedLoad();
    void cancelledWizard_data();
    void cancelledWizard();
    void newDocumentFromWizard_data();
    void newDocumentFromWizard();
    void automaticMapSearchAsked();
    void existingProjectChosen();

private:
    TestSettings m_settings;     // no customer code of a sign-in
    TestProjectsRoot m_projects; // where the open road looks for saved projects
};

// Runs once before any test. The comparison proves the window's default projects root resolves to
// this run's temporary folder, so the wizard's search for existing projects sees only projects the
// tests write.
void TestOpenRoad::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QVERIFY(m_projects.isValid());
    // Saved projects live in this run's own folder.
    QCOMPARE(defaultProjectsRoot(), m_projects.path());
}

// Runs after every test function and data row; without it, the project written by
// existingProjectChosen would appear as a match in any later import of the same bytes.
void TestOpenRoad::cleanup()
{
    QDir(m_projects.path()).removeRecursively();
}

void TestOpenRoad::fileDialog()
{
    // No open-file answer is queued, so the file prompt ends without a path.
    FakePrompts prompts;
    TestWindow window;
    entry(window, QStringLiteral("File > Apri Firmware..."))->trigger(); // cancelled
    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("open"));
    QCOMPARE(call.title, QStringLiteral("Apri Firmware"));
    QCOMPARE(call.initial, QString());
    // The filter string is compared whole: one group of firmware extensions, then a catch-all
    // group, separated by ";;" as Qt's file dialogs expect.
    QCOMPARE(call.text, QStringLiteral("Firmware (*.bin *.hex *.s19 *.mot *.ori *.mpc);;Tutti i file (*.*)"));
    QCOMPARE(call.parent.data(), &window);
    QVERIFY(!window.activeDocumentWidget());
}

// Rows: a path never written, an Intel HEX file whose record holds characters that are not hex
// digits, and a HEX record cut short that arrives by drop instead of through the menu.
void TestOpenRoad::failedLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents"); // none: the file does not exist
    QTest::addColumn<bool>("dropped");
    QTest::newRow("missing file") << "missing.bin" << QByteArray() << false;
    QTest::newRow("bad Intel HEX") << "broken.HEX" << QByteArray(":zz\n") << false;
    QTest::newRow("bad Intel HEX dropped") << "broken.ihx" << QByteArray(":0400000001\n") << true;
}

// Both ways into the window, menu or drop, must end the same way: one warning with the fixed title
// and text, no wizard, no document and no subwindow, because the load is tried before the wizard
// is built.
void TestOpenRoad::failedLoad()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(bool, dropped);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    // An empty contents cell writes nothing, which leaves the path missing for the first row.
    if (!contents.isEmpty())
        QVERIFY(writeFile(path, contents));
    FakePrompts prompts;
    TestWindow window;
    if (dropped) {
        QVERIFY(drop(window, path));
    } else {
        prompts.answerOpenFile(path);
        entry(window, QStringLiteral("File > Apri Firmware..."))->trigger();
    }
    // Dialogs are counted apart from messages, so a wizard shown before the warning would also
    // fail the test.
    QCOMPARE(prompts.count(QStringLiteral("dialog")), 0); // no wizard
    QCOMPARE(prompts.count(QStringLiteral("message")), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("message"));
    QCOMPARE(call.icon, QMessageBox::Warning);
    QCOMPARE(call.title, QStringLiteral("Errore"));
    QCOMPARE(call.text, QStringLiteral("Impossibile caricare il firmware."));
    QCOMPARE(call.parent.data(), &window);
    QVERIFY(!window.activeDocumentWidget());
    QVERIFY(areaOf(window)->subWindowList().isEmpty());
}

void TestOpenRoad::cancelledWizard_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("Apri Firmware") << false;
    QTest::newRow("dropped file") << true;
}

// Only the route into the window varies. The rejected wizard must leave the window with no
// document and no subwindow, and the wizard object itself must no longer be a child of the window.
void TestOpenRoad::cancelledWizard()
{
    QFETCH(bool, dropped);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("ecu.bin"));
    // The length 11 is passed because the literal holds NUL bytes: one NUL, nine text characters,
    // one NUL. Built from a plain char pointer, QByteArray would stop at the first NUL and an
    // empty file would be written.
    QVERIFY(writeFile(path, QByteArray("\x00" "EDC17C46 \x00", 11)));
    FakePrompts prompts; // the wizard is cancelled
    TestWindow window;
    if (dropped) {
        QVERIFY(drop(window, path));
    } else {
        prompts.answerOpenFile(path);
        entry(window, QStringLiteral("File > Apri Firmware..."))->trigger();
    }
    QCOMPARE(prompts.count(QStringLiteral("dialog")), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("dialog"));
    QCOMPARE(call.title, WizardTitle);
    QCOMPARE(call.parent.data(), &window);
    // A drop raises only the wizard (1 call); the menu raises the file prompt first (2 calls).
    // Either way nothing follows the rejected wizard, not even a warning.
    QCOMPARE(prompts.calls.size(), dropped ? 1 : 2); // nothing after the wizard
    QVERIFY(!window.activeDocument());
    QVERIFY(areaOf(window)->subWindowList().isEmpty());
    // The wizard went with the routine.
    QVERIFY(window.findChildren<ImportWizard*>().isEmpty());
}

// Three real images found through realDataPath: two Intel HEX files, one opened by menu and one by
// drop, and a dropped raw dump. The identity column is what the wizard must prefill, in the field
// order of the loop in the test, with empty strings where the image yields nothing.
void TestOpenRoad::newDocumentFromWizard_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QStringList>("identity"); // ecu, software, calibration, hardware, ecuNumber
    // An Intel HEX image of about 9 MB: the wizard and the document count the
    // decoded bytes, the project data the file on disk.
    QTest::newRow("EDC16 Intel HEX")
        << "vw_edc16_edc17_hex/03G906016AA_5568_369103P379_U8592_EDC16U1_4.41.HEX" << false
        << QStringList{"EDC16.A000", "", "", "0281011728", "03G906016AA 5568"};
    QTest::newRow("EDC17 Intel HEX dropped")
        << "vw_edc16_edc17_hex/03G906013Q_4631_501961_P391_L30N_EDC17U01_4.41.hex" << true
        << QStringList{"EDC17", "1037501961", "P391L30N", "", ""};
    QTest::newRow("raw dump dropped") << "opel_z22se_ori_mod/OpelAstraG_Z22SE_GMPT-E15_Stock.bin" << true
                                      << QStringList{"", "", "", "", ""};
}

// The test loads the image itself into `loaded`, apart from the window, so the document's bytes,
// the wizard's digest and the size checks all have a reference. The fill callback first records
// what the wizard prefilled and showed, then overwrites some fields with values whose trimming the
// expected record checks.
void TestOpenRoad::newDocumentFromWizard()
{
    QFETCH(QString, file);
    QFETCH(bool, dropped);
    QFETCH(QStringList, identity);
    // realDataPath returns an empty string when the data set is not on this machine; the test is
    // then skipped rather than failed.
    const QString path = realDataPath(file);
    if (path.isEmpty())
        QSKIP("real test data not present");
    Firmware loaded;
    QVERIFY(loaded.load(path.toStdString()));
    FakePrompts prompts;
    QStringList prefilled;
    QString digestShown;
    prompts.answerDialog(importWith([&](QDialog* dialog) {
        // Read before anything is typed, so this is the digest the wizard computed by itself.
        digestShown = requiredChild<QLineEdit>(*dialog, "digestEdit")->text();
        // Collected in the same order as the identity column: ecu, software, calibration,
        // hardware, ECU number.
        for (const char* name : {"ecuEdit", "softwareEdit", "calibrationEdit", "hardwareEdit", "ecuNumberEdit"})
            prefilled << requiredChild<QLineEdit>(*dialog, name)->text();
        // Blanks on both sides; the stored value must come out as "1037999999".
        requiredChild<QLineEdit>(*dialog, "softwareEdit")->setText(QStringLiteral(" 1037999999 "));
        requiredChild<QLineEdit>(*dialog, "customerEdit")->setText(QStringLiteral("Officina Rossi"));
        requiredChild<QLineEdit>(*dialog, "vehicleBrandEdit")->setText(QStringLiteral("VW"));
        requiredChild<QLineEdit>(*dialog, "vehicleModelEdit")->setText(QStringLiteral("Golf V"));
        requiredChild<QLineEdit>(*dialog, "yearEdit")->setText(QStringLiteral("2006"));
        // The trailing newline must be gone from the stored notes.
        requiredChild<QPlainTextEdit>(*dialog, "notesEdit")->setPlainText(QStringLiteral("Stage 1 richiesto\n"));
    }));
    TestWindow window;
    if (dropped) {
        QVERIFY(drop(window, path));
    } else {
        prompts.answerOpenFile(path);
        entry(window, QStringLiteral("File > Apri Firmware..."))->trigger();
    }

    QCOMPARE(prefilled, identity);
    // The expected digest is the lower-case hex SHA-256 of the decoded bytes, so for a HEX file it
    // differs from a hash of the text file on disk.
    QCOMPARE(digestShown, QString::fromLatin1(QCryptographicHash::hash(bytesOf(loaded), QCryptographicHash::Sha256)
                                                  .toHex()));
    DocumentState* document = window.activeDocument();
    QVERIFY(document);
    QCOMPARE(areaOf(window)->subWindowList().size(), 1);
    QCOMPARE(document->firmwarePath, path);
    // Three views of the same bytes must agree with `loaded`: the firmware, the kept original that
    // edits are measured against, and the hex viewer's model, whose size is compared as qsizetype.
    QCOMPARE(bytesOf(*document->firmware), bytesOf(loaded));
    QCOMPARE(document->originalData, bytesOf(loaded));
    QCOMPARE(document->hexViewer->model()->currentData().size(), qsizetype(loaded.size()));
    QVERIFY(document->maps.isEmpty());
    // A fresh import is the unsaved original: versionName "Originale", no project folder yet, and
    // no edits.
    QCOMPARE(document->versionName, QStringLiteral("Originale"));
    QVERIFY(document->projectPath.isEmpty());
    QVERIFY(!document->modified);

    // Exactly the wizard's project data.
    const QFileInfo onDisk(path);
    // Built field by field from what the wizard showed and what was typed: software trimmed and
    // notes without the newline. The file name, lower-cased extension and size are taken from the
    // file on disk, so a HEX file records the size of its text, not of its decoded image.
    ProjectInfo expected;
    expected.ecu = identity.at(0);
    expected.software = QStringLiteral("1037999999");
    expected.calibration = identity.at(2);
    expected.hardware = identity.at(3);
    expected.ecuNumber = identity.at(4);
    expected.engineCode = document->info.engineCode; // whatever four-letter word the image holds first
    expected.customer = QStringLiteral("Officina Rossi");
    expected.vehicleBrand = QStringLiteral("VW");
    expected.vehicleModel = QStringLiteral("Golf V");
    expected.year = QStringLiteral("2006");
    expected.notes = QStringLiteral("Stage 1 richiesto");
    expected.fileName = onDisk.fileName();
    expected.fileExtension = onDisk.suffix().toLower();
    expected.fileSize = onDisk.size();
    QCOMPARE(fieldsOf(document->info), fieldsOf(expected));
    // Ties the engine code to what prepareFirmwareImport finds on the same image with no
    // overrides, so the check needs no value written into the test.
    QCOMPARE(document->info.engineCode, prepareFirmwareImport(path, loaded, {}, QString()).info.engineCode);

    // The file dialog (when used) and the wizard, nothing else.
    QCOMPARE(prompts.calls.size(), dropped ? 1 : 2);
    // The last call is the wizard, so no message came after the import.
    QCOMPARE(prompts.last().kind, QStringLiteral("dialog"));
}

// Ticking the automatic search box makes the window run the search after it builds the document.
// TestSettings holds no sign-in, so the search stops at once; the test checks that the document
// was already made from the wizard's data and that the search left it unmodified and without maps.
void TestOpenRoad::automaticMapSearchAsked()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("golf.bin"));
    // 13 bytes: one NUL, nine text characters, one NUL and two more bytes.
    const QByteArray bytes("\x00" "EDC17C46 \x00\x01\x02", 13);
    QVERIFY(writeFile(path, bytes));
    FakePrompts prompts;
    prompts.answerDialog(importWith([](QDialog* dialog) {
        requiredChild<QLineEdit>(*dialog, "customerEdit")->setText(QStringLiteral("Rossi"));
        requiredChild<QCheckBox>(*dialog, "autoSearchCheckBox")->setChecked(true);
    }));
    TestWindow window;
    prompts.answerOpenFile(path);
    entry(window, QStringLiteral("File > Apri Firmware..."))->trigger();

    // The document is made and filled first; the search then runs on it.
    // Without a sign-in it stops at once with its first warning and leaves
    // the document as it is.
    DocumentState* document = window.activeDocument();
    QVERIFY(document);
    QCOMPARE(document->info.customer, QStringLiteral("Rossi"));
    QCOMPARE(document->firmwarePath, path);
    QVERIFY(document->maps.isEmpty());
    QVERIFY(!document->modified);
    // Three calls in order: the file prompt, the wizard, then the search's warning.
    QCOMPARE(prompts.calls.size(), 3);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("message"));
    QCOMPARE(call.icon, QMessageBox::Warning);
    QCOMPARE(call.title, QStringLiteral("Driver Scanner"));
    QCOMPARE(call.text, QStringLiteral("Codice cliente non disponibile.\nEffettua prima l'accesso."));
    QCOMPARE(call.parent.data(), &window);
}

// The project record's originalSha256 is the hash of exactly the bytes the dropped file holds, so
// the wizard lists that project as identical. Choosing it must open the project's own copy of the
// original, not the dropped file, and must skip the search even though its box was ticked.
void TestOpenRoad::existingProjectChosen()
{
    // A saved project holding the same original image as the file.
    const QByteArray projectImage("\x00" "EDC17C46 the saved original\x00", 29);
    // Inside this run's projects root, so cleanup removes it after this test.
    const QString project = m_projects.path() + QStringLiteral("/Golf 1.9 TDI");
    QJsonObject record;
    // Besides the format, the record holds only the hash and a customer; the match is found
    // through the hash.
    record.insert(QStringLiteral("projectFormat"), 2);
    record.insert(QStringLiteral("originalSha256"),
                  QString::fromLatin1(QCryptographicHash::hash(projectImage, QCryptographicHash::Sha256).toHex()));
    record.insert(QStringLiteral("customer"), QStringLiteral("Bianchi"));
    QVERIFY(writeFile(project + QStringLiteral("/project.json"), QJsonDocument(record).toJson()));
    QVERIFY(writeFile(project + QStringLiteral("/Originale/firmware.bin"), projectImage));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("same image.ori"));
    QVERIFY(writeFile(path, projectImage));

    FakePrompts prompts;
    QStringList rows;
    prompts.answerDialog([&rows](QDialog* dialog) {
        auto* wizard = qobject_cast<ImportWizard*>(dialog);
        // The search box ticked, then back to the projects and open the match.
        wizard->wizardNextPage();
        wizard->wizardNextPage();
        requiredChild<QCheckBox>(*dialog, "autoSearchCheckBox")->setChecked(true);
        wizard->wizardPreviousPage();
        auto* table = requiredChild<QTableWidget>(*dialog, "matchesTable");
        // Columns 0, 1 and 5 of each row are joined with '|': the match kind, the project folder
        // name and the customer, as the expected row shows.
        for (int row = 0; row < table->rowCount(); ++row)
            rows << table->item(row, 0)->text() + QLatin1Char('|') + table->item(row, 1)->text() + QLatin1Char('|')
                    + table->item(row, 5)->text();
        requiredChild<QPushButton>(*dialog, "openProjectButton")->click();
        return wizard->result();
    });
    TestWindow window;
    QVERIFY(drop(window, path));
    QCOMPARE(rows, QStringList{QStringLiteral("IDENTICO|Golf 1.9 TDI|Bianchi")});

    // The file itself never becomes a document, and no online search runs.
    for (const PromptCall& call : prompts.calls)
        QVERIFY(call.title != QStringLiteral("Driver Scanner"));
    // The dropped file's name would be a subwindow title if the file itself had been opened.
    for (QMdiSubWindow* subWindow : areaOf(window)->subWindowList())
        QVERIFY(subWindow->windowTitle() != QStringLiteral("same image.ori"));
    // The project store opened the project's own original.
    DocumentState* document = window.activeDocument();
    QVERIFY(document);
    QCOMPARE(document->projectPath, project);
    // The document points at the firmware inside the project's Originale folder, the copy written
    // above.
    QCOMPARE(document->firmwarePath, project + QStringLiteral("/Originale/firmware.bin"));
    QCOMPARE(document->info.customer, QStringLiteral("Bianchi"));
}

// QTEST_MAIN builds the application object and runs every private slot; the moc include supplies
// the meta-object for the Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestOpenRoad)
#include "tst_openroad.moc"
