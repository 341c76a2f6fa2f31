/*
 * Checks how the main window saves firmware documents into project folders, opens them again, and
 * guards them when other editors work on the same projects folder. A project folder holds
 * project.json, an Originale folder and a Versioni folder with one subfolder per named version,
 * each holding firmware.bin, maps.mpk and version.json. Helpers such as writeProject build these
 * folders by hand, while chooseProject, chooseVersion and manageList answer the open and version
 * dialogs. Each test sets up a TestProjectsRoot, a FakePrompts that records and answers every
 * question, and one or more TestWindow instances, then acts through menu entries and checks the
 * files on disk, the prompt calls and the document state. The tests on concurrent work run a
 * second editor's save through OtherEditorSave or through ProjectStore's step hook while a box is
 * shown, and check that the first save writes only into what the user agreed to.
 */
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "importers/MapPack.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/Startup.h"
#include "projects/OpenProjectDialog.h"
#include "projects/ProjectDataDialog.h"
#include "projects/ProjectLock.h"
#include "projects/ProjectStore.h"
#include "projects/VersionChooserDialog.h"
#include "support/FakePrompts.h"
#include "support/FileSizeLimit.h"
#include "support/LeftBehindLock.h"
#include "support/MainWindowFixture.h"
#include "support/OpenGesture.h"
#include "support/OtherEditorSave.h"
#include "support/TestFiles.h"
#include "support/TestProjectsRoot.h"
#include "views/Hex2DView.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace MainWindowFixture;

namespace {

// The one text every failed or refused save ends with, whether a name was cancelled, a replacement
// refused or a write failed; tests tell the cause apart by the prompts that came before it.
const QString SaveFailed = QStringLiteral("Non è stato possibile salvare il progetto.");

// A map with a unit and a factor, so that saved map packs carry both.
MapDefinition scaledMapAt(int offset, int rows, int columns, const QString& name)
{
    MapDefinition map = mapAt(offset, rows, columns, name);
    map.unit = QStringLiteral("Nm");
    map.factor = 0.1;
    return map;
}

// Lists hidden and system entries too, sorted by name, so a dot-prefixed work folder left behind
// by a save makes a comparison of entries fail.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QStringList mapNames(const QList<MapDefinition>& maps)
{
    QStringList names;
    for (const MapDefinition& map : maps)
        names << map.name;
    return names;
}

// A pack that cannot be read gives an empty list, so a missing or broken maps.mpk shows up as a
// name mismatch rather than as an error.
QList<MapDefinition> packMaps(const QString& path)
{
    MapPack pack;
    return readMapPack(path, &pack) ? pack.maps : QList<MapDefinition>();
}

// Emits the 2D view's edit request as the view does for a user edit, so the document's own handler
// changes one byte at `offset` and sets its modified flag.
void edit(DocumentState* record, int offset, char value)
{
    emit record->hex2DView->dataEditRequested(offset, QByteArray(1, value));
}

// Goes through the menu entry, the same path a user's save takes.
void save(MainWindow& window)
{
    entry(window, QStringLiteral("File > Salva"))->trigger();
}

// A project folder of format 2 written by hand: the original, and named
// versions given as folder name -> (version name, bytes).
void writeProject(const QString& folder, const QByteArray& original, const QList<MapDefinition>& originalMaps,
                  const QList<QPair<QString, QPair<QString, QByteArray>>>& versions = {},
                  const QJsonObject& extra = {})
{
    // A few fixed project data members: fileName and fileExtension describe the imported file, and
    // fileSize is the original's length.
    ProjectInfo info;
    info.vehicleBrand = QStringLiteral("Audi");
    info.customer = QStringLiteral("Rossi");
    info.fileName = QStringLiteral("golf.bin");
    info.fileExtension = QStringLiteral("bin");
    info.fileSize = original.size();
    // ProjectStore itself makes the record, with a fixed time stamp, so lists built from it show
    // exactly that stamp; `extra` then adds members or replaces them, for example fileName.
    QJsonObject record = ProjectStore::projectRecord(info, original, QStringLiteral("01/02/2024 10:00"));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.insert(it.key(), it.value());
    QVERIFY(writeFile(folder + "/project.json", QJsonDocument(record).toJson()));
    QVERIFY(writeFile(folder + "/Originale/firmware.bin", original));
    // The pack is written against `original`, so it belongs to that image.
    QVERIFY(writeMapPack(folder + "/Originale/maps.mpk", originalMaps, original, nullptr));
    for (const auto& version : versions) {
        const QString path = folder + "/Versioni/" + version.first;
        QVERIFY(writeFile(path + "/firmware.bin", version.second.second));
        // Every version gets one map named after its version name plus " map", so a test can tell
        // whose maps.mpk it read back. Each also gets a version record marked modified, with its
        // own stamp.
        QVERIFY(writeMapPack(path + "/maps.mpk", {scaledMapAt(64, 1, 2, version.second.first + " map")},
                             version.second.second, nullptr));
        QVERIFY(writeFile(path + "/version.json",
                          QJsonDocument(ProjectStore::versionRecord(version.second.first, true, "02/02/2024 11:00"))
                              .toJson()));
    }
}

// Answers the open-project dialog with the row of `folderName` (none: accepted without a row).
void chooseProject(FakePrompts& prompts, const QString& folderName, int result = QDialog::Accepted)
{
    // Rows are matched by the folder name of the path stored under Qt::UserRole in column 0, not
    // by the displayed text, which shows project data. With no match, no row is made current and
    // the dialog still returns `result`.
    prompts.answerDialog([folderName, result](QDialog* dialog) {
        auto* projects = qobject_cast<OpenProjectDialog*>(dialog);
        if (!projects)
            return int(QDialog::Rejected);
        QTreeWidget* list = projects->projectList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (QFileInfo(list->topLevelItem(i)->data(0, Qt::UserRole).toString()).fileName() == folderName)
                list->setCurrentItem(list->topLevelItem(i));
        }
        return result;
    });
}

// Answers the version chooser with the row named `versionName`.
void chooseVersion(FakePrompts& prompts, const QString& versionName, QStringList* shown = nullptr)
{
    // Rows are matched on column 0, which shows the version name from its record, not the folder
    // name. When `shown` is given, every row is added as "column 0 | column 1" in list order,
    // whichever row is chosen.
    prompts.answerDialog([versionName, shown](QDialog* dialog) {
        auto* chooser = qobject_cast<VersionChooserDialog*>(dialog);
        if (!chooser)
            return int(QDialog::Rejected);
        QTreeWidget* list = chooser->versionList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (shown)
                shown->append(list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->text(1));
            if (list->topLevelItem(i)->text(0) == versionName)
                list->setCurrentItem(list->topLevelItem(i));
        }
        return int(QDialog::Accepted);
    });
}

// Answers the next dialog, a `Dialog` whose list is `listOf`, by running
// `actions` on that list, shown so that its rows can be right-clicked, and
// then closes it without opening anything.
template <typename Dialog>
void manageList(FakePrompts& prompts, QTreeWidget* (Dialog::*listOf)() const,
                const std::function<void(QTreeWidget*)>& actions)
{
    // The dialog is shown and waited for so that row rectangles have real geometry for the right
    // clicks. It is always rejected, so managing a list never opens a document.
    prompts.answerDialog([listOf, actions](QDialog* dialog) {
        auto* shown = qobject_cast<Dialog*>(dialog);
        if (!shown)
            return int(QDialog::Rejected);
        shown->show();
        if (!QTest::qWaitForWindowExposed(shown))
            return int(QDialog::Rejected);
        actions((shown->*listOf)());
        return int(QDialog::Rejected);
    });
}

// The version chooser managed that way.
void manageVersions(FakePrompts& prompts, const std::function<void(QTreeWidget*)>& actions)
{
    manageList(prompts, &VersionChooserDialog::versionList, actions);
}

// "Apri progetto..." answered with the project of the folder `folderName`
// and its version `versionName` (the rows the chooser showed go to `shown`).
void openThroughDialog(QMainWindow& window, FakePrompts& prompts, const QString& folderName,
                       const QString& versionName, QStringList* shown = nullptr)
{
    // Answers are queued in the order the window asks: the project list first, then the version
    // chooser.
    chooseProject(prompts, folderName);
    chooseVersion(prompts, versionName, shown);
    entry(window, QStringLiteral("File > Apri progetto..."))->trigger();
}

// A right click on the first row for which `matches` holds (`what` names it).
void rightClickRow(QTreeWidget* list, const std::function<bool(const QTreeWidgetItem*)>& matches, const QString& what)
{
    // Emits the list's context-menu signal at the centre of the row, which is what a right click
    // on it sends; the menu that follows is answered from the queued menu answer.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (matches(row)) {
            emit list->customContextMenuRequested(list->visualItemRect(row).center());
            return;
        }
    }
    // QFAIL here returns only from this helper; the caller carries on, but the test is already
    // marked failed.
    QFAIL(qPrintable("no row " + what));
}

// A right click on the version row named `versionName`.
void rightClick(QTreeWidget* list, const QString& versionName)
{
    rightClickRow(list, [versionName](const QTreeWidgetItem* row) { return row->text(0) == versionName; },
                  versionName);
}

// A right click on the project row of the folder `folderName`.
void rightClickProject(QTreeWidget* list, const QString& folderName)
{
    rightClickRow(
        list,
        [folderName](const QTreeWidgetItem* row) {
            return QFileInfo(row->data(0, Qt::UserRole).toString()).fileName() == folderName;
        },
        folderName);
}

// The files of a folder with their bytes.
QMap<QString, QByteArray> filesOf(const QString& folder)
{
    // One level deep: each entry name maps to whatever readFile returns for it. Used to compare a
    // folder before and after a save.
    QMap<QString, QByteArray> files;
    for (const QString& name : entriesOf(folder))
        files.insert(name, readFile(folder + "/" + name));
    return files;
}

// A project of "Stage 1" whose "Salva in" ended between its two renames,
// leaving in the work folder `work` of the project the old files stepped
// aside and the new ones (`fresh`, with the map "Nuova", saved at 03/02/2024
// 09:00) whole, with the record naming the version.
void salvaInCutShort(const QString& work, const QByteArray& fresh)
{
    // `work` sits directly in the project folder, so the project is its parent.
    const QString project = QFileInfo(work).absolutePath();
    // One version, "Stage 1", whose bytes are what the cut-short save moved aside.
    writeProject(project, countingBytes(1024), {}, {{"Stage 1", {"Stage 1", countingBytes(1024, 4)}}});
    QVERIFY(QDir().mkpath(work));
    // The old version folder is moved into the work folder as "precedente": the first rename,
    // already done.
    QVERIFY(QDir().rename(project + "/Versioni/Stage 1", work + "/precedente"));
    // The complete new save, with its maps and a record carrying a later stamp, not yet moved into
    // place.
    QVERIFY(writeFile(work + "/nuova/firmware.bin", fresh));
    QVERIFY(writeMapPack(work + "/nuova/maps.mpk", {scaledMapAt(8, 1, 1, "Nuova")}, fresh, nullptr));
    QVERIFY(writeFile(work + "/nuova/version.json",
                      QJsonDocument(ProjectStore::versionRecord("Stage 1", true, "03/02/2024 09:00")).toJson()));
    // Names the place, relative to the project, where the new contents belong: the target of the
    // second rename, which never happened.
    QVERIFY(writeFile(work + "/destinazione.json", R"({"folder": "Versioni/Stage 1"})"));
}

// Another editor's save of the version `name` with `image` into `folder` of
// `project`, run once while the box whose text is `box` is shown; its exit
// code (OtherEditorSave::run) and how long it took go to `result`.
struct OtherSave
{
    // -1 means the other save has not run; saveWhileShown starts it only while the code is still
    // -1, so at most once.
    int exitCode = -1;
    qint64 ms = -1;
};
void saveWhileShown(FakePrompts& prompts, const QString& box, const QString& project, const QString& folder,
                    const QString& name, const QByteArray& image, OtherSave* result)
{
    // Called for each prompt while it is shown; only the first prompt whose text equals `box`
    // starts the other editor's save. That save runs to completion inside the prompt, so its time
    // tells whether it had to wait for a lock this window held.
    prompts.whileShown([=](const PromptCall& call) {
        if (call.text != box || result->exitCode != -1)
            return;
        OtherEditorSave other(project, folder, image, name, QStringLiteral("Mappa dell'altro"));
        QElapsedTimer clock;
        clock.start();
        result->exitCode = other.run();
        result->ms = clock.elapsed();
    });
}

// Makes `record` the active document of `window`.
void activate(TestWindow& window, const DocumentState* record)
{
    // Menu actions act on the active subwindow, and each open makes the newest document active, so
    // tests switch back before acting on an earlier one.
    areaOf(window)->setActiveSubWindow(subWindowOf(window, record));
}

// "Dati progetto..." in `window` on its active document: `fields` (object
// names of the sheet's line edits, or "notesEdit") are typed in, the values
// the sheet showed for them go to `shown`, and "OK" is clicked.
void fillSheet(FakePrompts& prompts, TestWindow& window, const QMap<QString, QString>& fields,
               QMap<QString, QString>* shown = nullptr)
{
    // Line edits are tried first; "notesEdit" falls through to the plain text edit. A key that
    // matches neither is skipped without notice. The sheet is always accepted.
    prompts.answerDialog([fields, shown](QDialog* dialog) {
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            if (auto* line = dialog->findChild<QLineEdit*>(it.key())) {
                if (shown)
                    shown->insert(it.key(), line->text());
                line->setText(it.value());
            } else if (auto* notes = dialog->findChild<QPlainTextEdit*>(it.key())) {
                if (shown)
                    shown->insert(it.key(), notes->toPlainText());
                notes->setPlainText(it.value());
            }
        }
        return int(QDialog::Accepted);
    });
    entry(window, QStringLiteral("File > Dati progetto..."))->trigger();
}

// The project "golf" with the version "Walk A" (its original with one byte
// changed), and a document of each opened through "Apri progetto...": both in
// one editor, or the version in another editor on the same projects folder.
struct TwoDocumentsOfOneProject
{
    // `second` names otherEditor or window; it is bound here and used only in the body, after
    // every member exists.
    explicit TwoDocumentsOfOneProject(bool twoEditors) : second(twoEditors ? otherEditor : window)
    {
        // One byte differs from the original, so the version's image and the original's can be
        // told apart.
        walkBytes[3] = 'W';
        writeProject(project, original, {}, {{"Walk A", {"Walk A", walkBytes}}});
        // The original is opened in `window` first; the version then opens in `second`, which may
        // be the same window.
        openThroughDialog(window, prompts, "golf", "Originale");
        originalDocument = window.activeDocument();
        openThroughDialog(second, prompts, "golf", "Walk A");
        walk = second.activeDocument();
    }

    // The sheet of the original given `fields` (fillSheet).
    void fillSheetOfTheOriginal(const QMap<QString, QString>& fields)
    {
        activate(window, originalDocument);
        fillSheet(prompts, window, fields);
    }

    // The original edited and saved as the new version "Walk B".
    void saveOriginalAsNewVersion()
    {
        activate(window, originalDocument);
        edit(originalDocument, 20, 'O');
        prompts.answerText("Walk B");
        save(window);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    }

    // Members are built in declaration order: the root before the project path that reads it, and
    // the windows after the prompts. They are destroyed in reverse, windows before prompts before
    // root.
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QByteArray original = countingBytes(1024);
    QByteArray walkBytes = original;
    FakePrompts prompts;
    TestWindow window;
    TestWindow otherEditor;
    TestWindow& second;
    DocumentState* originalDocument = nullptr;
    DocumentState* walk = nullptr;
};

// The project data the sheet of the original is given in these tests.
const QMap<QString, QString> SheetOfTheOriginal = {
    {"ecuEdit", "EDC16C39"},  {"engineCodeEdit", "Z22SE"},   {"customerEdit", "Rossi"},
    {"vehicleBrandEdit", "Opel"}, {"vehicleModelEdit", "Astra"}, {"engineEdit", "2.2 16V"},
    {"yearEdit", "2004"},     {"notesEdit", "vuole +20 CV"}};

// "project.json" of `project` with every member but the time stamp, which is
// checked to be there.
QJsonObject projectRecordOf(const QString& project)
{
    // Returns an empty object when the stamp is missing, which makes any comparison with a real
    // record fail, so the stamp's presence is checked along with everything else. The stamp is
    // then dropped because every save rewrites it.
    QJsonObject record = readJsonObject(project + "/project.json");
    if (record.value("savedAt").toString().isEmpty())
        return {};
    record.remove("savedAt");
    return record;
}

// Shown when a version would be named "Originale", with or without blanks around it;
// reservedVersionName matches it exactly.
const QString ReservedName = QStringLiteral("Il nome \"Originale\" è riservato all'originale del progetto.\n\n"
                                            "Scegli un altro nome per la versione.");

} // namespace

// The tests come in groups: saving, opening existing projects, the open dialog, other editors
// working at the same time, and the project data sheet.
class TestProjects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void saveWithoutDocument();
    void saveNewImport();
    void saveEditedImportAsksVersionName();
    void saveVersionChoices();
    void cancelledName_data();
    void cancelledName();
    void undoneEditsSaveIntoOriginal();
    void anotherVersionIsReplacedOnlyWhenAsked_data();
    void anotherVersionIsReplacedOnlyWhenAsked();
    void projectFolderOfAnotherOriginal();
    void reimportedFileGetsItsOwnProject();
    void salvaInWritesIntoTheVersionsOwnFolder_data();
    void salvaInWritesIntoTheVersionsOwnFolder();
    void deletedProjectIsNeverOverwritten_data();
    void deletedProjectIsNeverOverwritten();
    void reservedVersionName_data();
    void reservedVersionName();
    void mapPackFailure_data();
    void mapPackFailure();
    void failedWritesKeepOldFiles();
    void unwritableProjectsRoot();
    void closeModifiedSubWindow_data();
    void closeModifiedSubWindow();
    void quitSaveAll();
    void quitSaveAllFirstCancelled();

    void openExistingRoundTrip();
    void openExistingFailures_data();
    void openExistingFailures();
    void openExistingWithoutMaps_data();
    void openExistingWithoutMaps();

    void openDialogWithoutProjects();
    void openDialogListsProjects();
    void openDialogEmptyList();
    void openOlderProject();
    void openNamedVersion();
    void openOriginalOfProjectWithVersions();
    void openDialogFailures_data();
    void openDialogFailures();
    void openSameProjectTwice();
    void namesFromDiskStayInsideTheProject();
    void namesNeverHideSavedWork_data();
    void namesNeverHideSavedWork();
    void hiddenFoldersOfEarlierSavesAreListed();
    void interruptedSalvaInIsListedAgain();
    void killedSaveOfAnotherEditorNeverUndoesThisOne();
    void openingInAnotherWindowDuringASave_data();
    void openingInAnotherWindowDuringASave();
    void anotherEditorSavesWhileAVersionMenuBoxIsOpen_data();
    void anotherEditorSavesWhileAVersionMenuBoxIsOpen();
    void saveChecksItsTargetAfterItsQuestions_data();
    void saveChecksItsTargetAfterItsQuestions();
    void lockLeftBehindByACrash_data();
    void lockLeftBehindByACrash();

    void projectDataWithoutDocument();
    void projectDataCancelled();
    void projectDataSaved();
    void projectDataSaveCancelled();
    void projectDataOfAnotherDocumentStay_data();
    void projectDataOfAnotherDocumentStay();
    void projectDataChangedInBoth_data();
    void projectDataChangedInBoth();
    void newVersionNamedAfterItsOwnFolder_data();
    void newVersionNamedAfterItsOwnFolder();
    void projectListActsOnlyOnTheProjectItShowed_data();
    void projectListActsOnlyOnTheProjectItShowed();
    void projectListOpensOnlyTheProjectItShowed();
    void importWizardOpensOnlyTheProjectItShowed_data();
    void importWizardOpensOnlyTheProjectItShowed();
    void salvaInAsksOnceItsVersionHoldsAnotherSave_data();
    void salvaInAsksOnceItsVersionHoldsAnotherSave();
    void versionListActsOnlyOnTheVersionItShowed_data();
    void versionListActsOnlyOnTheVersionItShowed();
    void yesReplacesOnlyTheSaveItWasAskedAbout_data();
    void yesReplacesOnlyTheSaveItWasAskedAbout();

private:
    // Settings for this run only, checked once before the tests.
    TestSettings m_settings;
};

void TestProjects::initTestCase()
{
    QVERIFY(m_settings.isValid());
}

// With no document, the toolbar's save button warns and touches nothing on disk: the projects root
// is not even created.
void TestProjects::saveWithoutDocument()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    window.findChild<QToolButton*>(QStringLiteral("saveProjectButton"))->click();
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Salva"));
    QCOMPARE(prompts.last().text, QStringLiteral("Nessun progetto firmware attivo."));
    QCOMPARE(prompts.last().parent.data(), &window);
    QVERIFY(!QFileInfo::exists(root.path()));
}

// An unedited import saves without a single prompt into a folder named after the file without its
// extension. The folder holds the original's image, its maps and a version record marked
// unmodified. The document then points into the project but keeps its title.
void TestProjects::saveNewImport()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    const QByteArray bytes = countingBytes(4096);
    DocumentState* record =
        window.openDocument(imageOf(bytes), {scaledMapAt(16, 2, 4, "Coppia"), scaledMapAt(100, 1, 8, "Lambda")});
    record->info.customer = QStringLiteral("Rossi");
    save(window);

    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    const QString project = root.path() + "/golf";
    QCOMPARE(record->projectPath, project);
    QCOMPARE(record->versionName, QStringLiteral("Originale"));
    QCOMPARE(record->firmwarePath, project + "/Originale/firmware.bin");
    QVERIFY(!record->modified);

    QCOMPARE(entriesOf(project), (QStringList{"Originale", "project.json"}));
    QCOMPARE(entriesOf(project + "/Originale"), (QStringList{"firmware.bin", "maps.mpk", "version.json"}));
    QCOMPARE(readFile(project + "/Originale/firmware.bin"), bytes);
    MapPack pack;
    QVERIFY(readMapPack(project + "/Originale/maps.mpk", &pack));
    QCOMPARE(mapNames(pack.maps), (QStringList{"Coppia", "Lambda"}));
    QVERIFY(mapPackMatchesFirmware(pack, bytes));
    const QJsonObject version = readJsonObject(project + "/Originale/version.json");
    QCOMPARE(version.value("name").toString(), QStringLiteral("Originale"));
    QCOMPARE(version.value("modified"), QJsonValue(false));
    // Only the form of the stamp is checked: two-digit day and month, four-digit year, hours and
    // minutes, since its value comes from the clock.
    QVERIFY(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$").match(version.value("savedAt").toString()).hasMatch());

    const QJsonObject data = readJsonObject(project + "/project.json");
    // QJsonObject::keys returns its keys sorted, so the expected list is alphabetical, not in the
    // order the record was built.
    QCOMPARE(data.keys(), (QStringList{"calibration", "customer", "ecu", "ecuNumber", "engine", "engineCode",
                                       "fileExtension", "fileName", "fileSize", "hardware", "notes",
                                       "originalSha256", "projectFormat", "savedAt", "software", "upgrade",
                                       "vehicleBrand", "vehicleModel", "year"}));
    QCOMPARE(data.value("fileName").toString(), QStringLiteral("golf.bin"));
    QCOMPARE(data.value("fileExtension").toString(), QStringLiteral("bin"));
    QCOMPARE(data.value("fileSize").toInteger(), 4096);
    QCOMPARE(data.value("customer").toString(), QStringLiteral("Rossi"));
    QCOMPARE(data.value("projectFormat").toInteger(), 2);
    QCOMPARE(data.value("originalSha256").toString(), ProjectStore::sha256Hex(bytes));
    // QJsonDocument::toJson writes indented output by default; the opening brace and the
    // four-space indent of the first sorted key are checked.
    QVERIFY(readFile(project + "/project.json").startsWith("{\n    \"calibration\": "));

    // The screen stays as it was.
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("golf.bin"));
    QCOMPARE(record->treeRoot->text(0), QStringLiteral("golf.bin"));
}

// An edited import has no project yet, so one question, prefilled with "Stage 1", names the
// version. The first save writes only the unedited image into Originale, and the edited bytes with
// their maps and record into Versioni under the typed name.
void TestProjects::saveEditedImportAsksVersionName()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    const QByteArray original = countingBytes(4096);
    DocumentState* record = window.openDocument(imageOf(original), {scaledMapAt(16, 2, 4, "A")});
    edit(record, 0, '\x7F');
    QVERIFY(record->modified);
    prompts.answerText(QStringLiteral("Stage 1"));
    save(window);

    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall ask = prompts.last();
    QCOMPARE(ask.kind, QStringLiteral("text"));
    QCOMPARE(ask.title, QStringLiteral("Salva versione"));
    QCOMPARE(ask.text, QStringLiteral("Nome della versione modificata:"));
    QCOMPARE(ask.initial, QStringLiteral("Stage 1"));
    QCOMPARE(ask.parent.data(), &window);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));

    const QString project = root.path() + "/golf";
    QByteArray edited = original;
    edited[0] = '\x7F';
    // A project first saved as a version gets only the image in Originale, with no maps or record.
    QCOMPARE(entriesOf(project + "/Originale"), QStringList{"firmware.bin"});
    QCOMPARE(readFile(project + "/Originale/firmware.bin"), original);
    QCOMPARE(entriesOf(project + "/Versioni"), QStringList{"Stage 1"});
    QCOMPARE(entriesOf(project + "/Versioni/Stage 1"), (QStringList{"firmware.bin", "maps.mpk", "version.json"}));
    QCOMPARE(readFile(project + "/Versioni/Stage 1/firmware.bin"), edited);
    QCOMPARE(mapNames(packMaps(project + "/Versioni/Stage 1/maps.mpk")), QStringList{"A"});
    const QJsonObject version = readJsonObject(project + "/Versioni/Stage 1/version.json");
    QCOMPARE(version.value("name").toString(), QStringLiteral("Stage 1"));
    QCOMPARE(version.value("modified"), QJsonValue(true));
    QCOMPARE(readJsonObject(project + "/project.json").value("originalSha256").toString(),
             ProjectStore::sha256Hex(original));
    QCOMPARE(record->versionName, QStringLiteral("Stage 1"));
    QCOMPARE(record->firmwarePath, project + "/Versioni/Stage 1/firmware.bin");
    // originalData stays the unedited import, the reference later saves compare against.
    QCOMPARE(record->originalData, original);
    QVERIFY(!record->modified);
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("golf.bin"));
}

// Walks through the outcomes of the box an edited version raises. "Salva in" writes into the
// version's own folder and keeps files the user put there; a new version takes a trimmed name;
// Annulla, a dismissed box or a blank name save nothing.
void TestProjects::saveVersionChoices()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    const QString versions = root.path() + "/golf/Versioni";
    edit(record, 0, 1);
    prompts.answerText(QStringLiteral("Stage 1"));
    save(window);
    QCOMPARE(record->versionName, QStringLiteral("Stage 1"));

    // Further changes: into the same version, where files the user put stay.
    QVERIFY(writeFile(versions + "/Stage 1/banco.txt", "180 CV"));
    QVERIFY(writeFile(versions + "/Stage 1/foto/banco.jpg", "jpg"));
    prompts.clear();
    edit(record, 1, 2);
    // Choice 0 is the first button, "Salva in Stage 1".
    prompts.answerChoice(0);
    save(window);
    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall box = prompts.last();
    QCOMPARE(box.kind, QStringLiteral("choice"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.title, QStringLiteral("Salva versione"));
    QCOMPARE(box.text, QStringLiteral("Hai modificato \"Stage 1\".\n\nCome vuoi salvare le modifiche?"));
    QCOMPARE(box.options, (QStringList{"Salva in Stage 1", "Crea nuova versione...", "Annulla"}));
    // The last button has RejectRole, so a box closed without a button counts as Annulla.
    QCOMPARE(box.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole, QMessageBox::ActionRole,
                                                        QMessageBox::RejectRole}));
    QCOMPARE(readFile(versions + "/Stage 1/firmware.bin"), bytesOf(*record->firmware));
    QCOMPARE(readFile(versions + "/Stage 1/banco.txt"), QByteArray("180 CV"));
    QCOMPARE(readFile(versions + "/Stage 1/foto/banco.jpg"), QByteArray("jpg"));
    QCOMPARE(entriesOf(root.path() + "/golf"), (QStringList{"Originale", "Versioni", "project.json"}));
    QVERIFY(!record->modified);

    // A new version, its name trimmed.
    prompts.clear();
    edit(record, 2, 3);
    prompts.answerChoice(1);
    // Blanks on both sides are trimmed, so the version and its folder are both "Stage 2".
    prompts.answerText(QStringLiteral("  Stage 2  "));
    save(window);
    QCOMPARE(prompts.last().kind, QStringLiteral("text"));
    QCOMPARE(prompts.last().title, QStringLiteral("Nuova versione"));
    QCOMPARE(prompts.last().text, QStringLiteral("Nome della nuova versione:"));
    QCOMPARE(prompts.last().initial, QString());
    QCOMPARE(record->versionName, QStringLiteral("Stage 2"));
    QCOMPARE(entriesOf(versions), (QStringList{"Stage 1", "Stage 2"}));
    QCOMPARE(readFile(versions + "/Stage 2/firmware.bin"), bytesOf(*record->firmware));
    QVERIFY(readFile(versions + "/Stage 1/firmware.bin") != bytesOf(*record->firmware));
    QCOMPARE(readJsonObject(versions + "/Stage 2/version.json").value("name").toString(), QStringLiteral("Stage 2"));

    // "Annulla", a dismissed box, or no name for the new version: nothing saved.
    const QByteArray before = readFile(versions + "/Stage 2/firmware.bin");
    // Attempt 0 answers Annulla, attempt 1 queues nothing so the box is dismissed, and attempt 2
    // asks for a new version and gives blanks. A different byte each time keeps the document
    // modified; each attempt ends with the warning and leaves the last saved image as it was.
    for (int attempt = 0; attempt < 3; ++attempt) {
        prompts.clear();
        edit(record, 3, char(10 + attempt));
        if (attempt == 0)
            prompts.answerChoice(2);
        if (attempt == 2) {
            prompts.answerChoice(1);
            prompts.answerText(QStringLiteral("   "));
        }
        save(window);
        QCOMPARE(prompts.last().title, QStringLiteral("Salva progetto"));
        QCOMPARE(prompts.last().text, SaveFailed);
        QVERIFY(record->modified);
        QCOMPARE(record->versionName, QStringLiteral("Stage 2"));
        QCOMPARE(readFile(versions + "/Stage 2/firmware.bin"), before);
    }
}

void TestProjects::cancelledName_data()
{
    QTest::addColumn<QString>("answer"); // null: the prompt is cancelled
    // A null QString queues no answer; the empty string in the last row is a real answer with
    // nothing typed.
    QTest::newRow("cancelled") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("empty") << QStringLiteral("");
}

// The first save of an edited import writes the project and its original before it asks for the
// version name. Whatever the answer fails on, that part stays, no Versioni folder is made, and the
// document keeps its edits, version name and path.
void TestProjects::cancelledName()
{
    QFETCH(QString, answer);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    const QByteArray original = countingBytes(2048);
    DocumentState* record = window.openDocument(imageOf(original));
    // A path outside the projects root, to show that a failed save leaves firmwarePath as it was.
    record->firmwarePath = QStringLiteral("/data/ecu/golf.bin");
    edit(record, 5, 'x');
    if (!answer.isNull())
        prompts.answerText(answer);
    save(window);

    // Two calls: the name prompt and the warning, nothing else.
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.calls.at(0).kind, QStringLiteral("text"));
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Salva progetto"));
    QCOMPARE(prompts.last().text, SaveFailed);
    QVERIFY(window.statusBar()->currentMessage() != QStringLiteral("Progetto salvato"));
    // What was written before the question stays.
    const QString project = root.path() + "/golf";
    QCOMPARE(record->projectPath, project);
    QVERIFY(QFileInfo::exists(project + "/project.json"));
    QCOMPARE(readFile(project + "/Originale/firmware.bin"), original);
    QVERIFY(!QFileInfo::exists(project + "/Versioni"));
    QVERIFY(record->modified);
    QCOMPARE(record->versionName, QStringLiteral("Originale"));
    QCOMPARE(record->firmwarePath, QStringLiteral("/data/ecu/golf.bin"));
}

// Undoing every edit of a version brings the bytes back to the original's. The document still
// counts as modified, but its save compares the bytes with originalData and writes into Originale
// without asking, which completes that folder with maps and a record; the version folder stays.
void TestProjects::undoneEditsSaveIntoOriginal()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), {scaledMapAt(16, 1, 2, "A")});
    edit(record, 0, 1);
    prompts.answerText(QStringLiteral("Stage 1"));
    save(window);
    QCOMPARE(record->versionName, QStringLiteral("Stage 1"));

    prompts.clear();
    // undo() returns false once nothing is left to undo.
    while (record->hexViewer->model()->undo()) {
    }
    QCOMPARE(bytesOf(*record->firmware), record->originalData);
    QVERIFY(record->modified);
    save(window);
    QCOMPARE(prompts.calls.size(), 0); // no question
    QCOMPARE(record->versionName, QStringLiteral("Originale"));
    const QString project = root.path() + "/golf";
    QCOMPARE(record->firmwarePath, project + "/Originale/firmware.bin");
    QCOMPARE(entriesOf(project + "/Originale"), (QStringList{"firmware.bin", "maps.mpk", "version.json"}));
    QCOMPARE(readFile(project + "/Originale/firmware.bin"), record->originalData);
    QVERIFY(QFileInfo::exists(project + "/Versioni/Stage 1/firmware.bin")); // the version stays

    // The next change asks for a new version name again.
    edit(record, 7, 0x55);
    // The document belongs to the original again, so this change asks for a version name as a
    // fresh edit does, not with the "Salva in" box.
    save(window);
    QCOMPARE(prompts.last("text").title, QStringLiteral("Salva versione"));
}

// Names that differ from the stored one but give the same folder, "Stage_1": the stored "Stage/1"
// itself, "Stage:1" and "Stage?1". An answer of -1 queues nothing, so the question is dismissed.
// The third row carries blanks to check trimming before the lookup.
void TestProjects::anotherVersionIsReplacedOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("same name, no") << "Stage/1" << int(QMessageBox::No) << false;
    QTest::newRow("same name, dismissed") << "Stage/1" << -1 << false;
    QTest::newRow("same name, yes") << " Stage/1 " << int(QMessageBox::Yes) << true;
    QTest::newRow("same folder, no") << "Stage:1" << int(QMessageBox::No) << false;
    QTest::newRow("same folder, yes") << "Stage?1" << int(QMessageBox::Yes) << true;
}

// The question quotes the existing version's record name, whatever was typed. Only Yes replaces
// its image and renames its record to the trimmed typed name; any other answer fails the save and
// leaves the version alone.
void TestProjects::anotherVersionIsReplacedOnlyWhenAsked()
{
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QByteArray original = countingBytes(1024);
    QByteArray kept = original;
    kept[0] = 'K';
    writeProject(project, original, {}, {{"Stage_1", {"Stage/1", kept}}});
    FakePrompts prompts;
    TestWindow window;
    QVERIFY(window.openExistingProject(project));
    DocumentState* record = window.activeDocument();
    edit(record, 1, 'N');
    prompts.answerText(typed);
    if (answer >= 0)
        prompts.answerMessage(QMessageBox::StandardButton(answer));
    save(window);

    // Call 0 is the name prompt, call 1 the question.
    const PromptCall question = prompts.calls.at(1);
    QCOMPARE(question.kind, QStringLiteral("message"));
    QCOMPARE(question.title, QStringLiteral("Salva versione"));
    QCOMPARE(question.text,
             QStringLiteral("Nel progetto esiste già la versione \"Stage/1\".\n\nVuoi sostituirla con questa?"));
    QCOMPARE(question.options, (QStringList{"Yes", "No"}));
    QCOMPARE(readFile(project + "/Versioni/Stage_1/firmware.bin"), replaced ? bytesOf(*record->firmware) : kept);
    QCOMPARE(record->modified, !replaced);
    QCOMPARE(record->versionName, replaced ? typed.trimmed() : QStringLiteral("Originale"));
    if (replaced) {
        QCOMPARE(readJsonObject(project + "/Versioni/Stage_1/version.json").value("name").toString(), typed.trimmed());
        // Its own version from then on: saved into without asking again.
        prompts.clear();
        edit(record, 2, 'M');
        prompts.answerChoice(0);
        save(window);
        QCOMPARE(prompts.count("message"), 0);
        QCOMPARE(readFile(project + "/Versioni/Stage_1/firmware.bin"), bytesOf(*record->firmware));
    } else {
        QCOMPARE(prompts.last().text, SaveFailed);
        QCOMPARE(readJsonObject(project + "/Versioni/Stage_1/version.json").value("name").toString(),
                 QStringLiteral("Stage/1"));
    }
}

// A first save never writes into an existing folder. Another image with the same file name goes to
// "(2)", and even the first image again, from another path, gets "(3)", each with its own maps,
// while the first folder keeps its maps.
void TestProjects::projectFolderOfAnotherOriginal()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    const QByteArray first = countingBytes(1024, 1);
    const QByteArray other = countingBytes(1024, 2);
    window.openDocument(imageOf(first, QStringLiteral("/a/golf.bin")), {scaledMapAt(8, 1, 1, "first")});
    save(window);
    window.openDocument(imageOf(other, QStringLiteral("/b/golf.bin")), {scaledMapAt(8, 1, 1, "other")});
    save(window);
    DocumentState* second = window.activeDocument();
    QCOMPARE(second->projectPath, root.path() + "/golf (2)");
    QCOMPARE(readFile(root.path() + "/golf/Originale/firmware.bin"), first);
    QCOMPARE(mapNames(packMaps(root.path() + "/golf/Originale/maps.mpk")), QStringList{"first"});
    QCOMPARE(readFile(root.path() + "/golf (2)/Originale/firmware.bin"), other);

    // The same original again is a project of its own too: the first one stays.
    window.openDocument(imageOf(first, QStringLiteral("/c/golf.ori")), {scaledMapAt(8, 1, 1, "again")});
    save(window);
    QCOMPARE(window.activeDocument()->projectPath, root.path() + "/golf (3)");
    QCOMPARE(mapNames(packMaps(root.path() + "/golf/Originale/maps.mpk")), QStringList{"first"});
    QCOMPARE(mapNames(packMaps(root.path() + "/golf (3)/Originale/maps.mpk")), QStringList{"again"});
    QCOMPARE(entriesOf(root.path()), (QStringList{"golf", "golf (2)", "golf (3)"}));
    QCOMPARE(prompts.calls.size(), 0);
}

void TestProjects::reimportedFileGetsItsOwnProject()
{
    // The same file opened again, its identical project passed over in the
    // wizard: its first save never writes over the project already saved.
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    const QByteArray bytes = countingBytes(4096);
    window.openDocument(imageOf(bytes), {scaledMapAt(16, 2, 4, "Coppia")});
    window.activeDocument()->info.customer = QStringLiteral("Rossi");
    window.activeDocument()->info.notes = QStringLiteral("EGR off");
    save(window);
    const QString project = root.path() + "/golf";
    const QMap<QString, QByteArray> saved = filesOf(project);
    const QMap<QString, QByteArray> savedOriginal = filesOf(project + "/Originale");
    QCOMPARE(mapNames(packMaps(project + "/Originale/maps.mpk")), QStringList{"Coppia"});

    // Two more imports of the same bytes, saved to "(2)" and then "(3)"; the first folder's files
    // and customer data must stay byte for byte.
    for (int again = 2; again <= 3; ++again) {
        DocumentState* record = window.openDocument(imageOf(bytes));
        // Cleared so the saved message can only come from this save.
        window.statusBar()->clearMessage();
        save(window);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
        QCOMPARE(record->projectPath, root.path() + QStringLiteral("/golf (%1)").arg(again));
        QCOMPARE(readFile(record->projectPath + "/Originale/firmware.bin"), bytes);
    }
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(filesOf(project), saved);
    QCOMPARE(filesOf(project + "/Originale"), savedOriginal);
    QCOMPARE(readJsonObject(project + "/project.json").value("customer").toString(), QStringLiteral("Rossi"));
    QCOMPARE(readJsonObject(project + "/project.json").value("notes").toString(), QStringLiteral("EGR off"));
    QCOMPARE(entriesOf(root.path()), (QStringList{"golf", "golf (2)", "golf (3)"}));
}

// The rows: a version opened from folder "A" whose record names it "Stage 1" while folder "Stage
// 1" holds another version; the document's version renamed to "X" and "Stage 2" renamed to "Stage
// 1"; the document's version deleted; the document's version deleted and "Stage 2" renamed into
// its name.
void TestProjects::salvaInWritesIntoTheVersionsOwnFolder_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("button");  // the first button of the save box
    QTest::addColumn<QString>("written"); // the folder under "Versioni" that receives the save; empty: none
    QTest::addColumn<QString>("kept");    // the folder that holds the other version's bytes afterwards
    QTest::addColumn<bool>("asked");      // the replace question comes (answered No)
    QTest::newRow("name from disk names another folder") << "recordElsewhere" << "Salva in Stage 1" << "A"
                                                         << "Stage 1" << false;
    QTest::newRow("renamed, another renamed into its place") << "renamed" << "Salva in X" << "X" << "Stage 1"
                                                             << false;
    QTest::newRow("removed") << "removed" << "Salva in Stage 1" << "Stage 1" << "Stage 2" << false;
    QTest::newRow("removed, another renamed into its place") << "removedTaken" << "Salva in Stage 1" << ""
                                                             << "Stage 1" << true;
}

// In the first row, opening by the name "Stage 1" picks the row of folder "A". In the others, the
// menus of a second "Apri progetto..." rename or delete versions while the document stays open;
// that list is rejected afterwards, so the active document does not change.
void TestProjects::salvaInWritesIntoTheVersionsOwnFolder()
{
    QFETCH(QString, scenario);
    QFETCH(QString, button);
    QFETCH(QString, written);
    QFETCH(QString, kept);
    QFETCH(bool, asked);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QString versions = project + "/Versioni";
    const QByteArray mine = countingBytes(1024, 5);
    const QByteArray other = countingBytes(1024, 6);
    if (scenario == "recordElsewhere")
        writeProject(project, countingBytes(1024), {}, {{"A", {"Stage 1", mine}}, {"Stage 1", {"Altro", other}}});
    else
        writeProject(project, countingBytes(1024), {},
                     {{"Stage 1", {"Stage 1", mine}}, {"Stage 2", {"Stage 2", other}}});
    FakePrompts prompts;
    TestWindow window;
    openThroughDialog(window, prompts, "golf", "Stage 1");
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(bytesOf(*record->firmware), mine);

    // The versions managed through the menus while the document is open.
    if (scenario != "recordElsewhere") {
        chooseProject(prompts, "golf");
        manageVersions(prompts, [&](QTreeWidget* list) {
            if (scenario == "renamed") {
                prompts.answerMenu("Modifica nome...");
                prompts.answerText("X");
                rightClick(list, "Stage 1");
            } else {
                prompts.answerMenu("Cancella");
                prompts.answerMessage(QMessageBox::Yes);
                rightClick(list, "Stage 1");
            }
            if (scenario != "removed") {
                prompts.answerMenu("Modifica nome...");
                prompts.answerText("Stage 1");
                rightClick(list, "Stage 2");
            }
        });
        entry(window, QStringLiteral("File > Apri progetto..."))->trigger();
        QCOMPARE(window.activeDocument(), record);
    }
    // A rename through the menu reaches the open document: its version name, tree root and window
    // title follow.
    if (scenario == "renamed") {
        QCOMPARE(record->versionName, QStringLiteral("X"));
        QCOMPARE(record->treeRoot->text(0), QStringLiteral("X"));
        QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("X"));
    }

    prompts.clear();
    edit(record, 0, 'Q');
    prompts.answerChoice(0);
    // Only the last row uses this No, since its folder now holds another version; the other rows
    // leave it unanswered.
    prompts.answerMessage(QMessageBox::No);
    save(window);
    QCOMPARE(prompts.last("choice").options.first(), button);
    // Two messages when asked: the question, then the save's warning.
    QCOMPARE(prompts.count("message"), asked ? 2 : 0);
    if (asked) {
        QCOMPARE(prompts.calls.at(1).text,
                 QStringLiteral("Nel progetto esiste già la versione \"Stage 1\".\n\nVuoi sostituirla con questa?"));
        QCOMPARE(prompts.last().text, SaveFailed);
        QVERIFY(record->modified);
    } else {
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
        QCOMPARE(record->firmwarePath, versions + "/" + written + "/firmware.bin");
        QCOMPARE(readFile(versions + "/" + written + "/firmware.bin"), bytesOf(*record->firmware));
        // The document's maps were loaded from its version, so the written pack carries that
        // version's map, whichever folder receives it.
        QCOMPARE(mapNames(packMaps(versions + "/" + written + "/maps.mpk")), QStringList{"Stage 1 map"});
    }
    // In every row the other version's bytes end up where `kept` says, untouched.
    QCOMPARE(readFile(versions + "/" + kept + "/firmware.bin"), other);
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
}

void TestProjects::deletedProjectIsNeverOverwritten_data()
{
    QTest::addColumn<QString>("version");  // opened and saved again: "Originale" with "Salva", or a version with "Salva in"
    QTest::addColumn<bool>("throughMenu"); // deleted with "Cancella" (else removed outside the editor)
    QTest::newRow("Salva of the original, Cancella") << "Originale" << true;
    QTest::newRow("Salva of the original, removed outside") << "Originale" << false;
    QTest::newRow("Salva in a version, Cancella") << "Stage 1" << true;
    QTest::newRow("Salva in a version, removed outside") << "Stage 1" << false;
}

// The project is deleted and another image with the same file name takes its folder. Saving the
// first document must then neither touch that folder nor ask, because the folder holds a project
// with another original hash; the save makes "(2)" with the first document's original, maps and
// version.
void TestProjects::deletedProjectIsNeverOverwritten()
{
    QFETCH(QString, version);
    QFETCH(bool, throughMenu);
    TestProjectsRoot root;
    const QString polo = root.path() + "/polo";
    const QString ownNew = root.path() + "/polo (2)";
    const QByteArray imageA = countingBytes(2048, 1);
    QByteArray stageA = imageA;
    stageA[0] = 'A';
    writeProject(polo, imageA, {scaledMapAt(8, 1, 1, "A")}, {{"Stage 1", {"Stage 1", stageA}}},
                 {{"fileName", "polo.bin"}});
    FakePrompts prompts;
    TestWindow window;
    openThroughDialog(window, prompts, "polo", version);
    DocumentState* first = window.activeDocument();
    QVERIFY(first);
    QCOMPARE(first->projectPath, polo);
    // Kept because later opens change the active subwindow.
    QMdiSubWindow* firstWindow = areaOf(window)->currentSubWindow();

    // The project deleted while its document stays open.
    if (throughMenu) {
        manageList(prompts, &OpenProjectDialog::projectList, [&](QTreeWidget* list) {
            prompts.answerMenu("Cancella");
            prompts.answerMessage(QMessageBox::Yes);
            rightClickProject(list, "polo");
        });
        entry(window, QStringLiteral("File > Apri progetto..."))->trigger();
        // Deleted through the list, the open document forgets its project path; removed outside,
        // it still holds the old path and the save has to find out by itself.
        QCOMPARE(first->projectPath, QString()); // the document knows its project is gone
    } else {
        QVERIFY(ProjectStore::removeFolder(polo));
    }
    QVERIFY(!QFileInfo::exists(polo));

    // Another image of the same file name takes the freed folder: its original, then a version.
    const QByteArray imageB = countingBytes(2048, 2);
    DocumentState* second = window.openDocument(imageOf(imageB, "/other/polo.bin"), {scaledMapAt(16, 1, 1, "B")});
    save(window);
    QCOMPARE(second->projectPath, polo);
    edit(second, 0, 'B');
    prompts.answerText("Stage 1");
    save(window);
    // Every file below the folder, recursively, as the other project left it.
    const QMap<QString, QByteArray> taken = filesBelow(polo);
    QCOMPARE(taken.value("Originale/firmware.bin"), imageB);
    QVERIFY(taken.contains("Versioni/Stage 1/firmware.bin"));

    // The first document saved again becomes a project of its own, without a question.
    areaOf(window)->setActiveSubWindow(firstWindow);
    QCOMPARE(window.activeDocument(), first);
    prompts.clear();
    window.statusBar()->clearMessage();
    if (version != "Originale") {
        edit(first, 1, 'C');
        // A version must be edited before it is saved; the original is saved unedited, and that
        // still writes.
        prompts.answerChoice(0);
    }
    save(window);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    QCOMPARE(prompts.count("message"), 0);
    QCOMPARE(filesBelow(polo), taken);
    QCOMPARE(first->projectPath, ownNew);
    QCOMPARE(readFile(ownNew + "/Originale/firmware.bin"), imageA);
    QCOMPARE(readJsonObject(ownNew + "/project.json").value("originalSha256").toString(),
             ProjectStore::sha256Hex(imageA));
    if (version == "Originale") {
        QCOMPARE(first->firmwarePath, ownNew + "/Originale/firmware.bin");
        QCOMPARE(mapNames(packMaps(ownNew + "/Originale/maps.mpk")), QStringList{"A"});
    } else {
        QCOMPARE(prompts.last("choice").options.first(), QStringLiteral("Salva in Stage 1"));
        QCOMPARE(first->firmwarePath, ownNew + "/Versioni/Stage 1/firmware.bin");
        QCOMPARE(readFile(first->firmwarePath), bytesOf(*first->firmware));
        QCOMPARE(mapNames(packMaps(ownNew + "/Versioni/Stage 1/maps.mpk")), QStringList{"Stage 1 map"});
    }
    QCOMPARE(entriesOf(root.path()), (QStringList{"polo", "polo (2)"}));
}

// The answers go to successive name prompts; once they run out, the next prompt gets no answer and
// counts as cancelled. `saved` is empty in the row where that ends the save.
void TestProjects::reservedVersionName_data()
{
    QTest::addColumn<bool>("fromVersion");   // the document is on a version: "Crea nuova versione..."
    QTest::addColumn<QStringList>("answers"); // the names typed, one per prompt; the next prompt is cancelled
    QTest::addColumn<QString>("saved");       // the version saved; empty: none
    QTest::newRow("first version") << false << QStringList{"Originale", "Stage 9"} << "Stage 9";
    QTest::newRow("with blanks") << false << QStringList{" Originale  ", "Stage 9"} << "Stage 9";
    QTest::newRow("twice") << false << QStringList{"Originale", "Originale", "Stage 9"} << "Stage 9";
    QTest::newRow("refused, then cancelled") << false << QStringList{"Originale"} << "";
    QTest::newRow("new version") << true << QStringList{"Originale", "Stage 9"} << "Stage 9";
}

// With fromVersion, a first version is saved and choice 1 is queued for the box of the next save.
// Clearing the recorded calls keeps that queued answer, as the expected prompts show.
void TestProjects::reservedVersionName()
{
    QFETCH(bool, fromVersion);
    QFETCH(QStringList, answers);
    QFETCH(QString, saved);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    const QString versions = root.path() + "/golf/Versioni";
    if (fromVersion) {
        edit(record, 0, 1);
        prompts.answerText(QStringLiteral("Stage 1"));
        save(window);
        QCOMPARE(record->versionName, QStringLiteral("Stage 1"));
        prompts.answerChoice(1);
    }
    prompts.clear();
    edit(record, 1, 2);
    for (const QString& answer : answers)
        prompts.answerText(answer);
    save(window);

    // The new-version path titles its prompt "Nuova versione" with an empty field; the
    // first-version path uses "Salva versione" prefilled with "Stage 1".
    const QString title = fromVersion ? QStringLiteral("Nuova versione") : QStringLiteral("Salva versione");
    QStringList asked;
    for (const PromptCall& call : prompts.calls) {
        if (call.kind == "text") {
            asked << call.title + " | " + call.initial;
        } else if (call.kind == "message" && call.icon == QMessageBox::Warning && call.text == ReservedName) {
            QCOMPARE(call.title, title);
            asked << "refused";
        }
    }
    // Each reserved answer adds a prompt and its refusal, and the last prompt is always there. For
    // "Originale", "Originale", "Stage 9" that gives: prompt, refused, prompt, refused, prompt.
    QStringList expected;
    for (const QString& answer : answers) {
        if (answer.trimmed() != QStringLiteral("Originale"))
            continue;
        expected << title + " | " + (fromVersion ? QString() : QStringLiteral("Stage 1")) << "refused";
    }
    expected << title + " | " + (fromVersion ? QString() : QStringLiteral("Stage 1"));
    QCOMPARE(asked, expected);
    // The reserved name never becomes a folder, however the save ends.
    QVERIFY(!QFileInfo::exists(versions + "/Originale"));
    if (saved.isEmpty()) {
        QCOMPARE(prompts.last().text, SaveFailed);
        QVERIFY(record->modified);
        QCOMPARE(entriesOf(versions), fromVersion ? QStringList{"Stage 1"} : QStringList());
    } else {
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
        QCOMPARE(record->versionName, saved);
        QCOMPARE(readFile(versions + "/" + saved + "/firmware.bin"), bytesOf(*record->firmware));
    }
}

void TestProjects::mapPackFailure_data()
{
    // The targets of the failing save are the document's own version, another version replaced
    // with consent, and a new version.
    QTest::addColumn<QString>("into"); // own: "Salva in"; other: replacing another version; new: a new version
    QTest::addColumn<QString>("name"); // the version name afterwards
    QTest::newRow("Salva in") << "own" << "Stage 2";
    QTest::newRow("replacing another version") << "other" << "Stage 1";
    QTest::newRow("new version") << "new" << "Stage 3";
}

void TestProjects::mapPackFailure()
{
    // A map pack that cannot be written leaves every version with its old
    // image and maps (or no new version at all), never a new image beside old maps.
    QFETCH(QString, into);
    QFETCH(QString, name);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), {scaledMapAt(16, 1, 2, "A")});
    const QString project = root.path() + "/golf";
    const QString versions = project + "/Versioni";
    edit(record, 0, 1);
    prompts.answerText(QStringLiteral("Stage 1"));
    save(window);
    edit(record, 1, 2);
    prompts.answerChoice(1);
    prompts.answerText(QStringLiteral("Stage 2"));
    save(window);
    QCOMPARE(record->versionName, QStringLiteral("Stage 2"));
    // Both folders are recorded before the failing save so they can be compared byte for byte
    // afterwards.
    const QMap<QString, QByteArray> stage1 = filesOf(versions + "/Stage 1");
    const QMap<QString, QByteArray> stage2 = filesOf(versions + "/Stage 2");
    QCOMPARE(stage1.keys(), (QStringList{"firmware.bin", "maps.mpk", "version.json"}));
    const QString firmwarePath = record->firmwarePath;

    // The image fits on the disk, the new map pack does not.
    prompts.clear();
    edit(record, 2, 3);
    // Thirty maps with a 1000-character description each, 30,000 characters of description alone,
    // push the pack past the 8192-byte limit set below while the image still fits.
    MapDefinition big = scaledMapAt(32, 1, 2, "Grande");
    big.description = QString(1000, QLatin1Char('d'));
    for (int i = 0; i < 30; ++i)
        record->maps.append(big);
    if (into == "own") {
        prompts.answerChoice(0);
    } else {
        prompts.answerChoice(1);
        prompts.answerText(into == "other" ? QStringLiteral("Stage 1") : QStringLiteral("Stage 3"));
        // Yes answers the replace question of the "other" row; no question comes for the new
        // "Stage 3".
        prompts.answerMessage(QMessageBox::Yes);
    }
    {
        // The limit holds only inside this block, so later reads and writes are not affected;
        // where limits are not available the test is skipped.
        FileSizeLimit limit(8192);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        // The failing pack write prints this debug line; declaring it expected keeps it from
        // showing as unexpected output.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Errore salvataggio mappe progetto: "));
        save(window);
    }
    QCOMPARE(prompts.last().title, QStringLiteral("Salva progetto"));
    QCOMPARE(prompts.last().text, SaveFailed);
    QCOMPARE(filesOf(versions + "/Stage 1"), stage1);
    QCOMPARE(filesOf(versions + "/Stage 2"), stage2);
    QCOMPARE(entriesOf(versions), (QStringList{"Stage 1", "Stage 2"}));
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
    QVERIFY(record->modified);
    QCOMPARE(record->firmwarePath, firmwarePath); // as the last good save left it
    QCOMPARE(record->versionName, name);          // the accepted name stays
}

// The 16384-byte image is twice the 8192-byte limit, so the image write itself fails: the version
// keeps its three files unchanged and gains nothing. A first save of a new import fails the same
// way and leaves only the project record and an empty Originale, from which a later save with room
// completes.
void TestProjects::failedWritesKeepOldFiles()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    const QByteArray original = countingBytes(16384);
    DocumentState* record = window.openDocument(imageOf(original), {scaledMapAt(16, 1, 2, "A")});
    edit(record, 0, 1);
    prompts.answerText(QStringLiteral("Stage 1"));
    save(window);
    const QString version = root.path() + "/golf/Versioni/Stage 1";
    const QByteArray savedImage = readFile(version + "/firmware.bin");
    const QByteArray savedPack = readFile(version + "/maps.mpk");
    const QByteArray savedRecord = readFile(version + "/version.json");
    QCOMPARE(savedImage, bytesOf(*record->firmware));

    // The disk fills up while the next save writes the image.
    prompts.clear();
    window.statusBar()->clearMessage();
    edit(record, 1, 2);
    prompts.answerChoice(0);
    {
        FileSizeLimit limit(8192);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        save(window);
    }
    QCOMPARE(prompts.last().title, QStringLiteral("Salva progetto"));
    QCOMPARE(prompts.last().text, SaveFailed);
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QCOMPARE(readFile(version + "/firmware.bin"), savedImage);
    QCOMPARE(readFile(version + "/maps.mpk"), savedPack);
    QCOMPARE(readFile(version + "/version.json"), savedRecord);
    QCOMPARE(entriesOf(version), (QStringList{"firmware.bin", "maps.mpk", "version.json"}));
    QVERIFY(record->modified);

    // A first save that cannot write the original leaves no piece of it.
    window.openDocument(imageOf(original, QStringLiteral("/data/ecu/polo.bin")));
    {
        FileSizeLimit limit(8192);
        save(window);
    }
    QCOMPARE(prompts.last().text, SaveFailed);
    QCOMPARE(entriesOf(root.path() + "/polo"), (QStringList{"Originale", "project.json"}));
    QCOMPARE(entriesOf(root.path() + "/polo/Originale"), QStringList());
    QVERIFY(window.activeDocument()->modified == false); // never edited; the save simply failed
    save(window);                                          // room again: it goes through
    QCOMPARE(readFile(root.path() + "/polo/Originale/firmware.bin"), original);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
}

// A regular file where the root folder should be makes the first save fail: one warning, and the
// document gets no project path.
void TestProjects::unwritableProjectsRoot()
{
    TestProjectsRoot root;
    QVERIFY(writeFile(root.path(), "a file where the projects folder should be"));
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    save(window);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Salva progetto"));
    QCOMPARE(prompts.last().text, SaveFailed);
    QVERIFY(window.activeDocument()->projectPath.isEmpty());
}

void TestProjects::closeModifiedSubWindow_data()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("named") << true;
    QTest::newRow("cancelled") << false;
}

// Closing a modified subwindow asks for the version name. A name saves and lets the window close;
// a cancelled prompt refuses the close and says nothing more.
void TestProjects::closeModifiedSubWindow()
{
    QFETCH(bool, named);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    edit(record, 0, 1);
    const QByteArray edited = bytesOf(*record->firmware);
    QPointer<QMdiSubWindow> sub = areaOf(window)->currentSubWindow();
    if (named)
        prompts.answerText(QStringLiteral("Stage 1"));
    QCOMPARE(sub->close(), named);
    // Deletions scheduled with deleteLater run now, so the QPointer clears once the subwindow is
    // really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(prompts.calls.size(), 1); // the question only: a refused close says nothing more
    QCOMPARE(prompts.last().title, QStringLiteral("Salva versione"));
    if (named) {
        QTRY_VERIFY(sub.isNull());
        QCOMPARE(readFile(root.path() + "/golf/Versioni/Stage 1/firmware.bin"), edited);
    } else {
        QVERIFY(!sub.isNull());
        QCOMPARE(window.activeDocument(), record);
        QVERIFY(record->modified);
    }
}

// Closing the main window with two edited documents and one unedited one: choice 0 ("Salva tutto")
// saves every edited document, each asking for its version name, and the unedited document gets no
// project.
void TestProjects::quitSaveAll()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.openDocument(countingImage(QStringLiteral("/x/a.bin")));
    edit(window.activeDocument(), 0, 1);
    window.openDocument(countingImage(QStringLiteral("/x/b.bin")));
    edit(window.activeDocument(), 0, 2);
    window.openDocument(countingImage(QStringLiteral("/x/c.bin"))); // not modified: not saved
    prompts.answerChoice(0);
    prompts.answerText(QStringLiteral("Stage 1"));
    prompts.answerText(QStringLiteral("Stage 1"));
    QVERIFY(window.close());
    QCOMPARE(prompts.count("text"), 2);
    QCOMPARE(prompts.count("message"), 0);
    // The project folders are named after the files a.bin and b.bin.
    QVERIFY(QFileInfo::exists(root.path() + "/a/Versioni/Stage 1/firmware.bin"));
    QVERIFY(QFileInfo::exists(root.path() + "/b/Versioni/Stage 1/firmware.bin"));
    QVERIFY(!QFileInfo::exists(root.path() + "/c"));
}

// The first name prompt gets no answer, so "Salva tutto" stops there: the close is refused,
// neither document is saved, and one summary warning follows.
void TestProjects::quitSaveAllFirstCancelled()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DocumentState* first = window.openDocument(countingImage(QStringLiteral("/x/a.bin")));
    edit(first, 0, 1);
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("/x/b.bin")));
    edit(second, 0, 2);
    prompts.answerChoice(0); // "Salva tutto"; the first version prompt is cancelled
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(prompts.count("text"), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Salva tutto"));
    QCOMPARE(prompts.last().text, QStringLiteral("Non è stato possibile salvare uno dei progetti."));
    QVERIFY(first->modified);
    QVERIFY(second->modified);
    QVERIFY(!QFileInfo::exists(root.path() + "/a/Versioni"));
    QVERIFY(!QFileInfo::exists(root.path() + "/b/Versioni"));
    QCOMPARE(areaOf(window)->subWindowList().size(), 2);
}

// A save followed by an open through openExistingProject gives back, in a second document, the
// same bytes, the maps (one with an x axis and a description), the project data including
// multi-line notes, and the import's file name. Saved again, it goes into the same folder, and a
// version made from it keeps the maps.
void TestProjects::openExistingRoundTrip()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    const QByteArray original = countingBytes(4096, 3);
    QList<MapDefinition> maps = {scaledMapAt(16, 2, 4, "Coppia"), scaledMapAt(200, 8, 8, "Anticipo")};
    maps[1].xAxis = {1, 2, 3, 4, 5, 6, 7, 8};
    maps[1].description = QStringLiteral("Anticipo accensione");
    DocumentState* saved = window.openDocument(imageOf(original, QStringLiteral("/data/ecu/Golf 1.9 TDI.ori")), maps);
    saved->info.customer = QStringLiteral("Rossi");
    saved->info.notes = QStringLiteral("riga 1\nriga 2");
    save(window);
    const QString project = root.path() + "/Golf 1.9 TDI";
    QCOMPARE(saved->projectPath, project);

    prompts.clear();
    QVERIFY(window.openExistingProject(project));
    DocumentState* opened = window.activeDocument();
    QVERIFY(opened != saved);
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto esistente aperto."));
    QCOMPARE(bytesOf(*opened->firmware), original);
    QCOMPARE(opened->originalData, original);
    QCOMPARE(opened->projectPath, project);
    QCOMPARE(opened->firmwarePath, project + "/Originale/firmware.bin");
    QCOMPARE(opened->versionName, QStringLiteral("Originale"));
    QVERIFY(!opened->modified);
    QCOMPARE(opened->maps.size(), 2);
    for (int i = 0; i < maps.size(); ++i)
        QCOMPARE(opened->maps.at(i).toJson(), maps.at(i).toJson());
    QCOMPARE(opened->mapsItem->childCount(), 2);
    QCOMPARE(opened->info.customer, QStringLiteral("Rossi"));
    QCOMPARE(opened->info.notes, QStringLiteral("riga 1\nriga 2"));
    QCOMPARE(opened->info.fileName, QStringLiteral("Golf 1.9 TDI.ori"));
    QCOMPARE(opened->info.fileExtension, QStringLiteral("ori"));
    QCOMPARE(opened->info.fileSize, qint64(4096));
    // The reopened document is titled after the project's own file, not after the imported name.
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("firmware.bin"));

    // Saved again without edits: back into the same project's original.
    opened->modified = true;
    save(window);
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(opened->projectPath, project);
    QCOMPARE(entriesOf(root.path()), QStringList{"Golf 1.9 TDI"});
    QCOMPARE(readJsonObject(project + "/project.json").value("customer").toString(), QStringLiteral("Rossi"));
    QCOMPARE(readJsonObject(project + "/project.json").value("fileName").toString(),
             QStringLiteral("Golf 1.9 TDI.ori"));

    // A version saved from it and opened again keeps its maps.
    edit(opened, 0, 9);
    prompts.answerText(QStringLiteral("Stage 1"));
    save(window);
    QCOMPARE(mapNames(packMaps(project + "/Versioni/Stage 1/maps.mpk")), (QStringList{"Coppia", "Anticipo"}));
}

// Every damage makes openExistingProject refuse with a warning. The older layout counts as
// incomplete here, even though the open dialog accepts it in openOlderProject.
void TestProjects::openExistingFailures_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("text");
    const QString incomplete = QStringLiteral("Il progetto selezionato è incompleto.");
    QTest::newRow("older project") << "format1" << incomplete;
    QTest::newRow("no project.json") << "noRecord" << incomplete;
    QTest::newRow("no original") << "noOriginal" << incomplete;
    QTest::newRow("no folder") << "noFolder" << incomplete;
    QTest::newRow("damaged project.json") << "damaged" << "Il file project.json non è valido.";
    QTest::newRow("project.json not an object") << "array" << "Il file project.json non è valido.";
    QTest::newRow("project.json unreadable") << "recordFolder" << "Impossibile leggere project.json.";
    QTest::newRow("original unreadable") << "originalFolder"
                                         << "Impossibile caricare il firmware originale del progetto.";
}

// writeProject makes a sound project, then one thing is broken: a folder where project.json or the
// original should be, a truncated or non-object record, or a missing file or folder.
void TestProjects::openExistingFailures()
{
    QFETCH(QString, damage);
    QFETCH(QString, text);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    writeProject(project, countingBytes(512), {scaledMapAt(4, 1, 1, "A")});
    if (damage == "format1") {
        QVERIFY(QDir(project + "/Originale").removeRecursively());
        QVERIFY(writeFile(project + "/firmware.bin", countingBytes(512)));
        QVERIFY(writeFile(project + "/project.json", "{\"vehicleBrand\": \"Audi\"}"));
    } else if (damage == "noRecord") {
        QVERIFY(QFile::remove(project + "/project.json"));
    } else if (damage == "noOriginal") {
        QVERIFY(QFile::remove(project + "/Originale/firmware.bin"));
    } else if (damage == "noFolder") {
        QVERIFY(QDir(project).removeRecursively());
    } else if (damage == "damaged") {
        QVERIFY(writeFile(project + "/project.json", "{\"ecu\": \"ME7"));
    } else if (damage == "array") {
        QVERIFY(writeFile(project + "/project.json", "[{}]"));
    } else if (damage == "recordFolder") {
        QVERIFY(QFile::remove(project + "/project.json"));
        // A folder under the record's name, so something exists at that path but cannot be read as
        // a file.
        QVERIFY(QDir().mkpath(project + "/project.json"));
    } else if (damage == "originalFolder") {
        QVERIFY(QFile::remove(project + "/Originale/firmware.bin"));
        QVERIFY(QDir().mkpath(project + "/Originale/firmware.bin"));
    }
    FakePrompts prompts;
    TestWindow window;
    QVERIFY(!window.openExistingProject(project));
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Apri progetto"));
    QCOMPARE(prompts.last().text, text);
    QCOMPARE(prompts.last().parent.data(), &window);
    QVERIFY(areaOf(window)->subWindowList().isEmpty());
    QVERIFY(!window.activeDocument());
}

// A missing pack, a pack cut short and a pack of another kind; none of them stops the project from
// opening.
void TestProjects::openExistingWithoutMaps_data()
{
    QTest::addColumn<QByteArray>("pack"); // empty: no pack
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("damaged") << QByteArray("{\"magic\": \"TORVANE_MAP_PACK\", ");
    QTest::newRow("another file") << QByteArray("{\"magic\": \"OTHER\", \"formatVersion\": 1, \"maps\": []}");
}

// The project opens without a message and with no maps; its image still loads.
void TestProjects::openExistingWithoutMaps()
{
    QFETCH(QByteArray, pack);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    writeProject(project, countingBytes(512), {scaledMapAt(4, 1, 1, "A")});
    QVERIFY(QFile::remove(project + "/Originale/maps.mpk"));
    if (!pack.isEmpty())
        QVERIFY(writeFile(project + "/Originale/maps.mpk", pack));
    FakePrompts prompts;
    TestWindow window;
    QVERIFY(window.openExistingProject(project));
    QCOMPARE(prompts.calls.size(), 0);
    QVERIFY(window.activeDocument()->maps.isEmpty());
    QCOMPARE(bytesOf(*window.activeDocument()->firmware), countingBytes(512));
}

// Neither a missing root nor a root holding only a file counts as having projects: the menu entry
// shows the same information message twice and never shows the list.
void TestProjects::openDialogWithoutProjects()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    QAction* open = entry(window, QStringLiteral("File > Apri progetto..."));
    open->trigger(); // no projects folder at all
    QVERIFY(QDir().mkpath(root.path()));
    QVERIFY(writeFile(root.path() + "/stray.json", "{}")); // files are no projects
    open->trigger();
    QCOMPARE(prompts.calls.size(), 2);
    for (const PromptCall& call : prompts.calls) {
        QCOMPARE(call.kind, QStringLiteral("message"));
        QCOMPARE(call.icon, QMessageBox::Information);
        QCOMPARE(call.title, QStringLiteral("Apri progetto"));
        QCOMPARE(call.text, QStringLiteral("Nessun progetto salvato."));
    }
}

// Three projects and a folder with a broken record. The broken one gets no row. As the expected
// rows show, each row has six columns: brand, model, engine, ECU, software and the record's stamp.
// Cancelling opens nothing.
void TestProjects::openDialogListsProjects()
{
    TestProjectsRoot root;
    writeProject(root.path() + "/beta", countingBytes(64), {}, {}, {{"vehicleBrand", "Fiat"}});
    writeProject(root.path() + "/Alpha", countingBytes(64), {}, {},
                 {{"vehicleBrand", "Audi"}, {"vehicleModel", "A4"}, {"engine", "2.0 TDI"}, {"ecu", "EDC17"},
                  {"software", "1037"}});
    writeProject(root.path() + "/alpha", countingBytes(64), {}, {}, {{"vehicleBrand", "BMW"}});
    QVERIFY(writeFile(root.path() + "/broken/project.json", "{"));
    FakePrompts prompts;
    TestWindow window;
    QStringList rows;
    prompts.answerDialog([&rows](QDialog* dialog) {
        QTreeWidget* list = qobject_cast<OpenProjectDialog*>(dialog)->projectList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < 6; ++c)
                cells << list->topLevelItem(i)->text(c);
            rows << cells.join(" | ");
        }
        return int(QDialog::Rejected);
    });
    window.findChild<QToolButton*>(QStringLiteral("openProjectButton"))->click();
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().kind, QStringLiteral("dialog"));
    QCOMPARE(prompts.last().title, QStringLiteral("Apri progetto - Torvane"));
    QCOMPARE(prompts.last().parent.data(), &window);
    QCOMPARE(rows, (QStringList{"Audi | A4 | 2.0 TDI | EDC17 | 1037 | 01/02/2024 10:00",
                                "BMW |  |  |  |  | 01/02/2024 10:00", "Fiat |  |  |  |  | 01/02/2024 10:00"}));
    QVERIFY(areaOf(window)->subWindowList().isEmpty()); // cancelled: nothing opened
}

// An unparseable record and an empty folder give no rows; accepting with nothing selected opens
// nothing and asks nothing.
void TestProjects::openDialogEmptyList()
{
    TestProjectsRoot root;
    QVERIFY(writeFile(root.path() + "/broken/project.json", "not json"));
    QVERIFY(QDir().mkpath(root.path() + "/empty"));
    FakePrompts prompts;
    TestWindow window;
    int rows = -1;
    prompts.answerDialog([&rows](QDialog* dialog) {
        rows = qobject_cast<OpenProjectDialog*>(dialog)->projectList()->topLevelItemCount();
        return int(QDialog::Accepted);
    });
    entry(window, QStringLiteral("File > Apri progetto..."))->trigger();
    QCOMPARE(rows, 0);
    QCOMPARE(prompts.calls.size(), 1); // "Apri" with no row: nothing more
    QVERIFY(areaOf(window)->subWindowList().isEmpty());
}

// A project in the older layout, with image and maps at the top level and no projectFormat. It
// opens at once as the original, without a version chooser. A later save rewrites it in format 2
// with an Originale folder and keeps the older files beside it.
void TestProjects::openOlderProject()
{
    TestProjectsRoot root;
    const QString project = root.path() + "/old";
    const QByteArray bytes = countingBytes(2048, 5);
    QVERIFY(writeFile(project + "/project.json",
                      "{\"vehicleBrand\": \"Fiat\", \"customer\": \"Verdi\", \"fileName\": \"old.bin\", "
                      "\"fileSize\": 2048}"));
    QVERIFY(writeFile(project + "/firmware.bin", bytes));
    QVERIFY(writeMapPack(project + "/maps.mpk", {scaledMapAt(32, 1, 4, "Vecchia")}, bytes, nullptr));
    FakePrompts prompts;
    TestWindow window;
    chooseProject(prompts, "old");
    entry(window, QStringLiteral("File > Apri progetto..."))->trigger();
    QCOMPARE(prompts.count("dialog"), 1); // no version chooser
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(bytesOf(*record->firmware), bytes);
    QCOMPARE(record->originalData, bytes);
    QCOMPARE(record->versionName, QStringLiteral("Originale"));
    QCOMPARE(record->projectPath, project);
    QCOMPARE(record->firmwarePath, project + "/firmware.bin");
    QCOMPARE(record->info.customer, QStringLiteral("Verdi"));
    QCOMPARE(record->info.fileSize, qint64(2048));
    QCOMPARE(mapNames(record->maps), QStringList{"Vecchia"});
    QVERIFY(!record->modified);
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("firmware.bin"));

    // Saved, the older project becomes one of today's; its old files stay.
    record->modified = true;
    save(window);
    QCOMPARE(prompts.count("text"), 0);
    QCOMPARE(readJsonObject(project + "/project.json").value("projectFormat").toInteger(), 2);
    QCOMPARE(readJsonObject(project + "/project.json").value("customer").toString(), QStringLiteral("Verdi"));
    QCOMPARE(readFile(project + "/Originale/firmware.bin"), bytes);
    QCOMPARE(mapNames(packMaps(project + "/Originale/maps.mpk")), QStringList{"Vecchia"});
    QCOMPARE(readFile(project + "/firmware.bin"), bytes);
    QVERIFY(QFileInfo::exists(project + "/maps.mpk"));
}

// The folder "Stage 1_2" holds the version named "Stage 1/2". The chooser lists records by name
// with their stamps and leaves out "NoImage", which holds no image. The document shows the
// version's bytes but keeps the original's as originalData, and "Salva in" writes back into the
// same folder under the same record name.
void TestProjects::openNamedVersion()
{
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QByteArray original = countingBytes(1024, 1);
    const QByteArray stage = countingBytes(1024, 9);
    writeProject(project, original, {scaledMapAt(4, 1, 1, "Originale map")},
                 {{"Stage 1_2", {"Stage 1/2", stage}}, {"Stage 3", {"Stage 3", countingBytes(1024, 4)}}});
    QVERIFY(QDir().mkpath(project + "/Versioni/NoImage")); // not offered
    FakePrompts prompts;
    TestWindow window;
    QStringList shown;
    openThroughDialog(window, prompts, "golf", "Stage 1/2", &shown);
    QCOMPARE(prompts.count("dialog"), 2);
    QCOMPARE(prompts.calls.at(1).title, QStringLiteral("Seleziona versione - Torvane"));
    QCOMPARE(prompts.calls.at(1).parent.data(), &window);
    QCOMPARE(shown, (QStringList{"Originale | 01/02/2024 10:00", "Stage 1/2 | 02/02/2024 11:00",
                                 "Stage 3 | 02/02/2024 11:00"}));
    QCOMPARE(prompts.count("message"), 0);

    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(bytesOf(*record->firmware), stage);
    QCOMPARE(record->originalData, original);
    QCOMPARE(record->versionName, QStringLiteral("Stage 1/2"));
    QCOMPARE(record->projectPath, project);
    QCOMPARE(record->firmwarePath, project + "/Versioni/Stage 1_2/firmware.bin");
    QCOMPARE(record->info.vehicleBrand, QStringLiteral("Audi"));
    QCOMPARE(record->info.fileSize, qint64(1024));
    QCOMPARE(mapNames(record->maps), QStringList{"Stage 1/2 map"});
    QVERIFY(!record->modified);
    QCOMPARE(record->treeRoot->text(0), QStringLiteral("Stage 1/2"));
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("Stage 1/2"));

    // Further changes go back into that version.
    edit(record, 10, 'z');
    prompts.answerChoice(0);
    save(window);
    QCOMPARE(prompts.last("choice").options.first(), QStringLiteral("Salva in Stage 1/2"));
    QCOMPARE(readFile(project + "/Versioni/Stage 1_2/firmware.bin"), bytesOf(*record->firmware));
    QCOMPARE(readJsonObject(project + "/Versioni/Stage 1_2/version.json").value("name").toString(),
             QStringLiteral("Stage 1/2"));
    QCOMPARE(readFile(project + "/Originale/firmware.bin"), original);
    QCOMPARE(entriesOf(project + "/Versioni"), (QStringList{"NoImage", "Stage 1_2", "Stage 3"}));
}

// Choosing Originale in a project that has versions opens its original, titled after its file and
// with its own maps.
void TestProjects::openOriginalOfProjectWithVersions()
{
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QByteArray original = countingBytes(1024, 1);
    writeProject(project, original, {scaledMapAt(4, 1, 1, "O")}, {{"Stage 1", {"Stage 1", countingBytes(1024, 2)}}});
    FakePrompts prompts;
    TestWindow window;
    openThroughDialog(window, prompts, "golf", "Originale");
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(bytesOf(*record->firmware), original);
    QCOMPARE(record->versionName, QStringLiteral("Originale"));
    QCOMPARE(record->firmwarePath, project + "/Originale/firmware.bin");
    QCOMPARE(record->treeRoot->text(0), QStringLiteral("firmware.bin"));
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("firmware.bin"));
    QCOMPARE(mapNames(record->maps), QStringList{"O"});
}

// Failures met after the list: the record broken while the list is open, older projects without a
// readable image, a missing or unreadable original, a version image removed while the chooser is
// open, and either dialog cancelled.
void TestProjects::openDialogFailures_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("text"); // empty: silently nothing
    QTest::newRow("project.json gone") << "recordGone" << "Il progetto è incompleto o danneggiato.";
    QTest::newRow("project.json damaged") << "recordDamaged" << "Il file project.json non è valido.";
    QTest::newRow("project.json unreadable") << "recordFolder" << "Impossibile leggere project.json.";
    QTest::newRow("older project without image") << "format1NoImage" << "Il progetto è incompleto o danneggiato.";
    QTest::newRow("older project image unreadable") << "format1Folder"
                                                    << "Impossibile caricare il firmware selezionato.";
    QTest::newRow("no original") << "noOriginal" << "Firmware originale non trovato.";
    QTest::newRow("original unreadable") << "originalFolder" << "Impossibile leggere il firmware originale.";
    // Judged as the document opens: the version the row showed is no longer there.
    QTest::newRow("version image gone")
        << "versionGone"
        << "La versione \"Stage 1\" è stata eliminata, rinominata o salvata di nuovo nel frattempo: non è stata aperta.";
    QTest::newRow("list cancelled") << "listCancelled" << "";
    QTest::newRow("chooser cancelled") << "chooserCancelled" << "";
}

// Damage to the record is done inside the list callback, so the list was built from a sound
// record; the other damage is done beforehand.
void TestProjects::openDialogFailures()
{
    QFETCH(QString, damage);
    QFETCH(QString, text);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    writeProject(project, countingBytes(256), {}, {{"Stage 1", {"Stage 1", countingBytes(256, 1)}}});
    if (damage == "format1NoImage" || damage == "format1Folder") {
        QVERIFY(writeFile(project + "/project.json", "{\"projectFormat\": 1}"));
        if (damage == "format1Folder")
            QVERIFY(QDir().mkpath(project + "/firmware.bin"));
    } else if (damage == "noOriginal") {
        QVERIFY(QFile::remove(project + "/Originale/firmware.bin"));
    } else if (damage == "originalFolder") {
        QVERIFY(QFile::remove(project + "/Originale/firmware.bin"));
        QVERIFY(QDir().mkpath(project + "/Originale/firmware.bin"));
    }
    FakePrompts prompts;
    TestWindow window;
    // Changes made while the list is open.
    prompts.answerDialog([&](QDialog* dialog) {
        QTreeWidget* list = qobject_cast<OpenProjectDialog*>(dialog)->projectList();
        list->setCurrentItem(list->topLevelItem(0));
        if (damage == "recordGone")
            QFile::remove(project + "/project.json");
        if (damage == "recordDamaged")
            writeFile(project + "/project.json", "{\"a\":");
        if (damage == "recordFolder") {
            QFile::remove(project + "/project.json");
            QDir().mkpath(project + "/project.json");
        }
        return int(damage == "listCancelled" ? QDialog::Rejected : QDialog::Accepted);
    });
    prompts.answerDialog([&](QDialog* dialog) {
        QTreeWidget* list = qobject_cast<VersionChooserDialog*>(dialog)->versionList();
        // Row 1 is the first named version, after the original in row 0.
        list->setCurrentItem(list->topLevelItem(1));
        if (damage == "versionGone")
            QFile::remove(project + "/Versioni/Stage 1/firmware.bin");
        return int(damage == "chooserCancelled" ? QDialog::Rejected : QDialog::Accepted);
    });
    entry(window, QStringLiteral("File > Apri progetto..."))->trigger();
    QVERIFY(areaOf(window)->subWindowList().isEmpty());
    QCOMPARE(prompts.count("message"), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty()) {
        QCOMPARE(prompts.last().icon, QMessageBox::Warning);
        QCOMPARE(prompts.last().title, QStringLiteral("Apri progetto"));
        QCOMPARE(prompts.last().text, text);
        QCOMPARE(prompts.last().parent.data(), &window);
    }
}

// Opening the same version twice gives two documents; an edit in one changes neither the other's
// bytes nor its modified flag.
void TestProjects::openSameProjectTwice()
{
    TestProjectsRoot root;
    writeProject(root.path() + "/golf", countingBytes(256), {scaledMapAt(4, 1, 1, "A")});
    FakePrompts prompts;
    TestWindow window;
    for (int i = 0; i < 2; ++i) {
        openThroughDialog(window, prompts, "golf", "Originale");
    }
    QCOMPARE(areaOf(window)->subWindowList().size(), 2);
    DocumentState* second = window.activeDocument();
    edit(second, 0, 1);
    areaOf(window)->setActiveSubWindow(areaOf(window)->subWindowList().first());
    DocumentState* first = window.activeDocument();
    QVERIFY(first != second);
    QVERIFY(!first->modified);
    QCOMPARE(bytesOf(*first->firmware), countingBytes(256));
}

void TestProjects::namesFromDiskStayInsideTheProject()
{
    // A version.json naming its version like a path, and a project.json whose
    // file name looks like one: saving writes only inside the project.
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    // The folder "odd" records a version name made of parent steps, and the project record's file
    // name looks like a path.
    writeProject(project, countingBytes(256), {}, {{"odd", {"../../../outside", countingBytes(256, 1)}}},
                 {{"fileName", "../../escape.bin"}});
    FakePrompts prompts;
    TestWindow window;
    openThroughDialog(window, prompts, "golf", "../../../outside");
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(record->versionName, QStringLiteral("../../../outside"));
    edit(record, 0, 'Q');
    prompts.answerChoice(0); // "Salva in ../../../outside": the folder it came from
    save(window);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    QCOMPARE(record->firmwarePath, project + "/Versioni/odd/firmware.bin");
    QCOMPARE(readFile(project + "/Versioni/odd/firmware.bin"), bytesOf(*record->firmware));

    // A new version of that name gets a plain folder, neither outside nor hidden.
    edit(record, 1, 'R');
    prompts.answerChoice(1);
    prompts.answerText(QStringLiteral("../../../outside"));
    save(window);
    // The new folder comes from the name with each "/" turned into "_" and its leading dots turned
    // into "_", as the expected name shows: "../../../outside" gives "___.._.._outside".
    const QString folder = project + "/Versioni/___.._.._outside";
    QCOMPARE(record->firmwarePath, folder + "/firmware.bin");
    QCOMPARE(readFile(folder + "/firmware.bin"), bytesOf(*record->firmware));
    QCOMPARE(entriesOf(project + "/Versioni"), (QStringList{"___.._.._outside", "odd"}));
    QCOMPARE(entriesOf(root.path()), QStringList{"golf"});
    // The root's parent holds only the root itself, so nothing was written beside it.
    QCOMPARE(entriesOf(QFileInfo(root.path()).absolutePath()), QStringList{"Projects"});
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));

    // A new import whose file name is a path takes a plain folder name.
    window.openDocument(countingImage(QStringLiteral("/x/.."), 64));
    save(window);
    QCOMPARE(window.activeDocument()->projectPath, root.path() + "/_");
    QCOMPARE(entriesOf(root.path()), (QStringList{"_", "golf"}));
}

void TestProjects::namesNeverHideSavedWork_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("versionName");
    QTest::addColumn<QString>("projectFolder");
    QTest::addColumn<QString>("versionFolder");
    // The same rules hold for a first save: a file name starting with a dot gives the project
    // folder "_hidden", a version named ".hidden" gives "_hidden", and "../../escape" gives
    // "___.._escape".
    QTest::newRow("hidden file") << ".hidden.bin" << "Stage 1" << "_hidden" << "Stage 1";
    QTest::newRow("hidden version") << "golf.bin" << ".hidden" << "golf" << "_hidden";
    QTest::newRow("version named like a path") << "golf.bin" << "../../escape" << "golf" << "___.._escape";
}

// After the save, the project and the version sit under their plain folder names, and the version
// is listed and opened again by the name as typed, with its bytes and maps.
void TestProjects::namesNeverHideSavedWork()
{
    QFETCH(QString, fileName);
    QFETCH(QString, versionName);
    QFETCH(QString, projectFolder);
    QFETCH(QString, versionFolder);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* saved =
        window.openDocument(imageOf(countingBytes(512), "/data/ecu/" + fileName), {scaledMapAt(8, 1, 1, "A")});
    edit(saved, 0, 'V');
    prompts.answerText(versionName);
    save(window);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    const QString project = root.path() + "/" + projectFolder;
    QCOMPARE(saved->projectPath, project);
    QCOMPARE(entriesOf(root.path()), QStringList{projectFolder});
    QCOMPARE(entriesOf(project + "/Versioni"), QStringList{versionFolder});

    // Listed, and opened again.
    QStringList shown;
    openThroughDialog(window, prompts, projectFolder, versionName, &shown);
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.at(1).startsWith(versionName + " | "));
    DocumentState* opened = window.activeDocument();
    QVERIFY(opened != saved);
    QCOMPARE(bytesOf(*opened->firmware), bytesOf(*saved->firmware));
    QCOMPARE(opened->versionName, versionName);
    QCOMPARE(mapNames(opened->maps), QStringList{"A"});
}

void TestProjects::hiddenFoldersOfEarlierSavesAreListed()
{
    // Work saved into hidden folders before their names were made plain.
    TestProjectsRoot root;
    const QString project = root.path() + "/.golf";
    const QByteArray version = countingBytes(256, 7);
    writeProject(project, countingBytes(256), {}, {{".hidden", {".hidden", version}}});
    FakePrompts prompts;
    TestWindow window;
    QStringList shown;
    // A dot-prefixed project folder and version folder are listed and opened by their record
    // names.
    openThroughDialog(window, prompts, ".golf", ".hidden", &shown);
    QCOMPARE(prompts.count("message"), 0);
    QCOMPARE(shown, (QStringList{"Originale | 01/02/2024 10:00", ".hidden | 02/02/2024 11:00"}));
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(bytesOf(*record->firmware), version);

    // Saved again where it was.
    edit(record, 0, 'H');
    prompts.answerChoice(0);
    save(window);
    // Written back into the dot-prefixed folder, which keeps its name.
    QCOMPARE(readFile(project + "/Versioni/.hidden/firmware.bin"), bytesOf(*record->firmware));
    QCOMPARE(entriesOf(project + "/Versioni"), QStringList{".hidden"});
}

void TestProjects::interruptedSalvaInIsListedAgain()
{
    // The program ended between the two renames of a "Salva in": the old
    // contents stepped aside, the new ones not yet in the version's place.
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QByteArray fresh = countingBytes(1024, 9);
    const QString work = project + "/.salvataggio-x1Y2z3";
    salvaInCutShort(work, fresh);

    FakePrompts prompts;
    TestWindow window;
    QStringList shown;
    // Listing settles the cut-short save: the chooser shows "Stage 1" with the new save's stamp,
    // the document holds the new bytes and map, and the work folder is gone.
    openThroughDialog(window, prompts, "golf", "Stage 1", &shown);
    QCOMPARE(shown, (QStringList{"Originale | 01/02/2024 10:00", "Stage 1 | 03/02/2024 09:00"}));
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(bytesOf(*record->firmware), fresh);
    QCOMPARE(mapNames(record->maps), QStringList{"Nuova"});
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
}

void TestProjects::killedSaveOfAnotherEditorNeverUndoesThisOne()
{
    // Two editors have "Stage 1" open. The other one saves its edit with
    // "Salva in" and is killed right after it wrote its record; then this one
    // saves its own edit.
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QString stage1 = project + "/Versioni/Stage 1";
    const QByteArray saved = countingBytes(4096, 4);
    writeProject(project, countingBytes(4096), {}, {{"Stage 1", {"Stage 1", saved}}});
    QVERIFY(writeFile(stage1 + "/note.txt", "mine"));
    FakePrompts prompts;
    TestWindow window;
    openThroughDialog(window, prompts, "golf", "Stage 1");
    DocumentState* record = window.activeDocument();
    QVERIFY(record);

    QByteArray theirs = saved;
    theirs[2] = char(0x5A);
    {
        OtherEditorSave other(project, stage1, theirs, "Stage 1", "Mappa dell'altro");
        // The other save runs in a process that is killed when it reaches the SwapRecord step,
        // leaving its work half done.
        QVERIFY(other.killAt(ProjectStore::SaveStep::SwapRecord));
    }
    edit(record, 3, 'Q');
    prompts.answerChoice(0);
    save(window);
    // This save goes through without a question, since the killed save never became the version's
    // content.
    QCOMPARE(prompts.count("message"), 0);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    const QByteArray mine = bytesOf(*record->firmware);
    QCOMPARE(readFile(stage1 + "/firmware.bin"), mine);

    // Listing and opening the project later never brings the killed save back.
    openThroughDialog(window, prompts, "golf", "Stage 1");
    DocumentState* reopened = window.activeDocument();
    QVERIFY(reopened && reopened != record);
    QCOMPARE(bytesOf(*reopened->firmware), mine);
    QCOMPARE(mapNames(reopened->maps), QStringList{"Stage 1 map"});
    QCOMPARE(readFile(stage1 + "/firmware.bin"), mine);
    QCOMPARE(mapNames(packMaps(stage1 + "/maps.mpk")), QStringList{"Stage 1 map"});
    // A file the user put into the version survives both saves.
    QCOMPARE(readFile(stage1 + "/note.txt"), QByteArray("mine"));
    QVERIFY(!record->modified);
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
}

void TestProjects::openingInAnotherWindowDuringASave_data()
{
    // A second window opens the same project while the first one's "Salva
    // in" is at one of its steps.
    QTest::addColumn<int>("step");
    using Step = ProjectStore::SaveStep;
    // Every step in the order a save takes them; each row is named after its step's number.
    for (const Step step : {Step::ProjectData, Step::Image, Step::Maps, Step::VersionRecord, Step::SwapRecord,
                            Step::OldAside, Step::NewInPlace, Step::CarriedOver, Step::OldDropped, Step::Done})
        QTest::addRow("step %d", int(step)) << int(step);
}

// A step hook opens the project's original in a second window once, at the chosen step of this
// window's "Salva in". Whatever the second open finds, the save completes, the version holds all
// of it along with the user's note, and nothing is left over in the project folder.
void TestProjects::openingInAnotherWindowDuringASave()
{
    QFETCH(int, step);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QString stage1 = project + "/Versioni/Stage 1";
    writeProject(project, countingBytes(4096), {}, {{"Stage 1", {"Stage 1", countingBytes(4096, 4)}}});
    QVERIFY(writeFile(stage1 + "/note.txt", "mine"));
    FakePrompts prompts;
    TestWindow window;
    TestWindow second;
    openThroughDialog(window, prompts, "golf", "Stage 1");
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    edit(record, 2, 'A');

    bool opened = false;
    // Called at each step the save reaches; `opened` keeps the open from running again at later
    // steps or from inside its own steps.
    ProjectStore::setStepHook([&](ProjectStore::SaveStep reached) {
        if (int(reached) != step || opened)
            return;
        opened = true;
        openThroughDialog(second, prompts, "golf", "Originale");
    });
    prompts.answerChoice(0);
    save(window);
    // Cleared so later tests run without the hook.
    ProjectStore::setStepHook({});
    QVERIFY(opened);
    QVERIFY(second.activeDocument());
    QCOMPARE(prompts.count("message"), 0);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    QVERIFY(!record->modified);

    // The version holds the save whole, with the user's note.
    QCOMPARE(readFile(stage1 + "/firmware.bin"), bytesOf(*record->firmware));
    QCOMPARE(mapNames(packMaps(stage1 + "/maps.mpk")), QStringList{"Stage 1 map"});
    QCOMPARE(readFile(stage1 + "/note.txt"), QByteArray("mine"));
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
    // A later open of the version in the second window sees the bytes just saved.
    openThroughDialog(second, prompts, "golf", "Stage 1");
    QCOMPARE(bytesOf(*second.activeDocument()->firmware), bytesOf(*record->firmware));
}

void TestProjects::anotherEditorSavesWhileAVersionMenuBoxIsOpen_data()
{
    // A box of the version menus stays open in this window while another
    // editor saves a version of the same project.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("box");
    QTest::newRow("the new name asked") << "rename" << "Nuovo nome:";
    QTest::newRow("a name that is taken") << "rename taken" << "Esiste già una versione con questo nome.";
    QTest::newRow("a rename refused, the version gone")
        << "rename gone"
        << "La versione \"Stage 1\" è stata eliminata, rinominata o salvata di nuovo nel frattempo: non è stato "
           "modificato nulla.\n\nL'elenco è stato aggiornato.";
    QTest::newRow("the question of Cancella")
        << "delete" << "Eliminare definitivamente la versione \"Stage 2\"?\n\nQuesta operazione non può essere annullata.";
    QTest::newRow("a removal refused, the version gone")
        << "delete gone"
        << "La versione \"Stage 2\" è stata eliminata, rinominata o salvata di nuovo nel frattempo: non è stato "
           "modificato nulla.\n\nL'elenco è stato aggiornato.";
}

// The other editor writes a new version "Altro" while the box is up. In the rows ending in "gone",
// the version is removed before the right click, so the action is refused with that row's box.
void TestProjects::anotherEditorSavesWhileAVersionMenuBoxIsOpen()
{
    QFETCH(QString, action);
    QFETCH(QString, box);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QString versions = project + "/Versioni";
    writeProject(project, countingBytes(1024), {},
                 {{"Stage 1", {"Stage 1", countingBytes(1024, 1)}}, {"Stage 2", {"Stage 2", countingBytes(1024, 2)}}});
    FakePrompts prompts;
    TestWindow window;
    const QByteArray theirs = countingBytes(1024, 9);
    OtherSave otherSave;
    saveWhileShown(prompts, box, project, versions + "/Altro", "Altro", theirs, &otherSave);

    chooseProject(prompts, "golf");
    manageVersions(prompts, [&](QTreeWidget* list) {
        if (action.endsWith("gone"))
            QVERIFY(QDir(versions + (action.startsWith("rename") ? "/Stage 1" : "/Stage 2")).removeRecursively());
        if (action.startsWith("rename")) {
            prompts.answerMenu("Modifica nome...");
            prompts.answerText(action == "rename taken" ? "Stage 2" : "Stage 3");
            rightClick(list, "Stage 1");
        } else {
            prompts.answerMenu("Cancella");
            prompts.answerMessage(QMessageBox::Yes);
            rightClick(list, "Stage 2");
        }
    });
    entry(window, QStringLiteral("File > Apri progetto..."))->trigger();
    QVERIFY(prompts.texts().contains(box));

    // The other editor's save did not wait for this box: saved at once, whole.
    QCOMPARE(otherSave.exitCode, 0);
    // Had this window held the project lock while its box was open, the other save would have
    // waited at least WriterWait.
    QVERIFY2(otherSave.ms < ProjectLock::WriterWait, qPrintable(QString::number(otherSave.ms)));
    QCOMPARE(readFile(versions + "/Altro/firmware.bin"), theirs);
    QCOMPARE(mapNames(packMaps(versions + "/Altro/maps.mpk")), QStringList{"Mappa dell'altro"});
    // And this window's change went through where it could.
    if (action == "rename")
        QCOMPARE(readFile(versions + "/Stage 3/firmware.bin"), countingBytes(1024, 1));
    if (action == "delete")
        QVERIFY(!QFileInfo::exists(versions + "/Stage 2"));
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
}

void TestProjects::saveChecksItsTargetAfterItsQuestions_data()
{
    // A save asks its questions with no lock held; another editor saves into
    // the project meanwhile. Back under the lock, the save writes only when
    // its target still holds what the user decided on: nothing for a new
    // version, the version it agreed to replace, or the document's own.
    QTest::addColumn<QString>("opened");      // the version the document was opened as
    QTest::addColumn<QString>("typed");       // the name typed for a new version ("" none)
    QTest::addColumn<int>("choice");          // the button of "Hai modificato..." (-1: not asked)
    QTest::addColumn<QString>("box");         // the box open while the other editor saves
    QTest::addColumn<QString>("otherName");   // the version the other editor saves
    QTest::addColumn<QString>("otherFolder"); // and its folder under "Versioni"
    QTest::addColumn<QString>("target");      // the folder this save goes to
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("asked");           // how often "Nel progetto esiste già..." was asked
    const QString nameLabel = "Nome della versione modificata:";
    const QString replaceStage2 = "Nel progetto esiste già la versione \"Stage 2\".\n\nVuoi sostituirla con questa?";
    const QString replaceSlash2 = "Nel progetto esiste già la versione \"Stage/2\".\n\nVuoi sostituirla con questa?";
    // The name is looked up once it is typed: that version is replaced only when the user says so.
    QTest::newRow("new version, another one takes its name, replaced when asked")
        << "Originale" << "Stage 3" << -1 << nameLabel << "Stage 3" << "Stage 3" << "Stage 3" << true << 1;
    QTest::newRow("new version, another one saved elsewhere")
        << "Originale" << "Stage 3" << -1 << nameLabel << "Altro" << "Altro" << "Stage 3" << true << 0;
    // "Sì" covers the save it was asked about: one made while the question
    // was open is asked about in its turn (and the question is cancelled).
    QTest::newRow("replacing, the same version saved again, asked again")
        << "Originale" << "Stage 2" << -1 << replaceStage2 << "Stage 2" << "Stage 2" << "Stage 2" << false << 2;
    QTest::newRow("replacing, another version took its folder, asked again")
        << "Originale" << "Stage/2" << -1 << replaceSlash2 << "Stage:2" << "Stage_2" << "Stage_2" << false << 2;
    QTest::newRow("Salva in, the same version saved again")
        << "Stage 1" << "" << 0 << "Hai modificato \"Stage 1\".\n\nCome vuoi salvare le modifiche?" << "Stage 1"
        << "Stage 1" << "Stage 1" << true << 1;
    // Whatever took the document's folder is not its own save: replaced only when the user says so.
    QTest::newRow("Salva in, another version took its folder, replaced when asked")
        << "Stage/1" << "" << 0 << "Hai modificato \"Stage/1\".\n\nCome vuoi salvare le modifiche?" << "Stage?1"
        << "Stage_1" << "Stage_1" << true << 1;
    QTest::newRow("a cancelled save's message")
        << "Stage 1" << "" << 2 << SaveFailed << "Altro" << "Altro" << "Stage 1" << false << 0;
}

// Four versions, two names per folder: "Stage 1" and "Stage/1" in "Stage 1" and "Stage_1", "Stage
// 2" and "Stage/2" in "Stage 2" and "Stage_2". The other editor saves while `box` is shown. Yes is
// queued for the first replace question; a second one gets no answer and is cancelled.
void TestProjects::saveChecksItsTargetAfterItsQuestions()
{
    QFETCH(QString, opened);
    QFETCH(QString, typed);
    QFETCH(int, choice);
    QFETCH(QString, box);
    QFETCH(QString, otherName);
    QFETCH(QString, otherFolder);
    QFETCH(QString, target);
    QFETCH(bool, saved);
    QFETCH(int, asked);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QString versions = project + "/Versioni";
    writeProject(project, countingBytes(1024), {},
                 {{"Stage 1", {"Stage 1", countingBytes(1024, 1)}},
                  {"Stage_1", {"Stage/1", countingBytes(1024, 2)}},
                  {"Stage 2", {"Stage 2", countingBytes(1024, 3)}},
                  {"Stage_2", {"Stage/2", countingBytes(1024, 4)}}});
    // The target's image before anything happens, for the rows where nothing may be written there.
    const QByteArray before = readFile(versions + "/" + target + "/firmware.bin");
    FakePrompts prompts;
    TestWindow window;
    openThroughDialog(window, prompts, "golf", opened);
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(record->versionName, opened);

    const QByteArray theirs = countingBytes(1024, 9);
    OtherSave otherSave;
    saveWhileShown(prompts, box, project, versions + "/" + otherFolder, otherName, theirs, &otherSave);
    edit(record, 5, 'E');
    if (!typed.isEmpty())
        prompts.answerText(typed);
    if (choice >= 0)
        prompts.answerChoice(choice);
    prompts.answerMessage(QMessageBox::Yes);
    save(window);
    // Cleared so the remaining prompts start no other save.
    prompts.whileShown({});

    QCOMPARE(std::count_if(prompts.calls.cbegin(), prompts.calls.cend(),
                           [](const PromptCall& call) { return call.text.startsWith("Nel progetto esiste già"); }),
             asked);
    // No lock was held while the box was open.
    QCOMPARE(otherSave.exitCode, 0);
    QVERIFY2(otherSave.ms < ProjectLock::WriterWait, qPrintable(QString::number(otherSave.ms)));
    // When this save went into the folder the other editor wrote, that folder's record carries
    // this save's name, typed or opened; otherwise the other editor's name stays. In the first row
    // the save went into "Stage 3", so its record reads "Stage 3".
    QCOMPARE(readJsonObject(versions + "/" + otherFolder + "/version.json").value("name").toString(),
             saved && otherFolder == target ? typed.isEmpty() ? opened : typed : otherName);
    if (saved) {
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
        QCOMPARE(readFile(versions + "/" + target + "/firmware.bin"), bytesOf(*record->firmware));
        QVERIFY(!record->modified);
    } else {
        QCOMPARE(prompts.last().text, SaveFailed);
        QVERIFY(record->modified);
        // When this save fails, the target holds the other editor's save if that one wrote there,
        // and otherwise what it held at the start.
        QCOMPARE(readFile(versions + "/" + target + "/firmware.bin"), otherFolder == target ? theirs : before);
    }
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
}

void TestProjects::lockLeftBehindByACrash_data()
{
    // An editor saving "Stage 1" ended with the old files stepped aside and
    // the new ones whole, leaving a lock whose holder cannot be checked.
    QTest::addColumn<QString>("lock"); // LeftBehindLock's kinds
    QTest::addColumn<int>("minutes");  // its age
    QTest::addColumn<bool>("free");    // whether the project is free again
    QTest::newRow("empty, 10 minutes ago") << "empty" << 10 << true;
    QTest::newRow("another computer, 10 minutes ago") << "another computer" << 10 << true;
    QTest::newRow("another computer, a year ago") << "another computer" << 365 * 24 * 60 << true;
    // A computer bearing this one's name (a reinstalled system, a clone).
    QTest::newRow("this name, another machine, a day ago") << "this name, another machine" << 24 * 60 << true;
    // As long as it may be a save under way there, it is waited for and the
    // save says it could not save.
    QTest::newRow("another computer, just now") << "another computer" << 0 << false;
}

// A save cut short as in interruptedSalvaInIsListedAgain, plus a lock of the given kind and age. A
// lock that may still belong to a running save is waited for and left alone; the others are taken
// over, so the cut-short save is settled and this save goes through at once.
void TestProjects::lockLeftBehindByACrash()
{
    QFETCH(QString, lock);
    QFETCH(int, minutes);
    QFETCH(bool, free);
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QByteArray fresh = countingBytes(1024, 9);
    const QString work = project + "/.salvataggio-x1Y2z3";
    salvaInCutShort(work, fresh);
    // On a computer without a machine id, locks are told apart by name alone, so the kinds that
    // depend on the id cannot be made.
    if (QSysInfo::machineUniqueId().isEmpty() && LeftBehindLock::toldByMachineId(lock))
        QSKIP("This computer has no machine id: its locks are told by name alone.");
    // The age is given in milliseconds as qint64: a year is 525,600 minutes, or 31,536,000,000 ms,
    // beyond the range of int.
    QVERIFY(LeftBehindLock::leave(project, lock, qint64(minutes) * 60 * 1000));

    FakePrompts prompts;
    TestWindow window;
    QStringList shown;
    openThroughDialog(window, prompts, "golf", "Stage 1", &shown);
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    if (!free) {
        // Listed without touching what may be a save under way; the version
        // shows once that lock is given back or left behind long enough.
        QCOMPARE(shown, QStringList{"Originale | 01/02/2024 10:00"});
        edit(record, 0, 'F');
        prompts.answerText("Stage 2");
        QElapsedTimer clock;
        clock.start();
        save(window);
        // The save waits for the lock for at least WriterWait before giving up.
        QVERIFY(clock.elapsed() >= ProjectLock::WriterWait);
        QCOMPARE(prompts.last().text, SaveFailed);
        // The cut-short save's new files stay where they were.
        QVERIFY(QFileInfo::exists(work + "/nuova/firmware.bin"));
        return;
    }
    // The lock is taken over: the cut-short save is settled and listed, and
    // this editor saves into the project at once.
    QCOMPARE(shown, (QStringList{"Originale | 01/02/2024 10:00", "Stage 1 | 03/02/2024 09:00"}));
    QCOMPARE(bytesOf(*record->firmware), fresh);
    QCOMPARE(mapNames(record->maps), QStringList{"Nuova"});
    edit(record, 0, 'F');
    prompts.answerChoice(0);
    QElapsedTimer clock;
    clock.start();
    save(window);
    // No wait here, since the lock was taken over during the open.
    QVERIFY(clock.elapsed() < ProjectLock::WriterWait);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    QCOMPARE(readFile(project + "/Versioni/Stage 1/firmware.bin"), bytesOf(*record->firmware));
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
}

// With no document, the sheet is not shown; an information message is.
void TestProjects::projectDataWithoutDocument()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    entry(window, QStringLiteral("File > Dati progetto..."))->trigger();
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().title, QStringLiteral("Progetto"));
    QCOMPARE(prompts.last().text, QStringLiteral("Apri prima un firmware."));
}

// A rejected sheet leaves the document's data, its modified flag and the disk as they were, even
// though a field was typed into; the sheet showed the import's file name.
void TestProjects::projectDataCancelled()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    QString shownFileName;
    prompts.answerDialog([&shownFileName](QDialog* dialog) {
        shownFileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        dialog->findChild<QLineEdit*>(QStringLiteral("customerEdit"))->setText(QStringLiteral("Rossi"));
        return int(QDialog::Rejected);
    });
    window.findChild<QToolButton*>(QStringLiteral("projectDataButton"))->click();
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Dati progetto - Torvane"));
    QCOMPARE(prompts.last().parent.data(), &window);
    QCOMPARE(shownFileName, QStringLiteral("golf.bin"));
    QVERIFY(record->info.customer.isEmpty());
    QVERIFY(!record->modified);
    QVERIFY(!QFileInfo::exists(root.path()));
}

// An accepted sheet on an unedited document saves the project at once: values trimmed, a blank
// field stored empty, notes without their trailing newline, and no message on success.
void TestProjects::projectDataSaved()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    prompts.answerDialog([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("customerEdit"))->setText(QStringLiteral("  Rossi "));
        dialog->findChild<QLineEdit*>(QStringLiteral("vehicleBrandEdit"))->setText(QStringLiteral("   "));
        dialog->findChild<QLineEdit*>(QStringLiteral("yearEdit"))->setText(QStringLiteral("2012"));
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("notesEdit"))->setPlainText(QStringLiteral(" EGR off\n"));
        return int(QDialog::Accepted);
    });
    entry(window, QStringLiteral("File > Dati progetto..."))->trigger();
    QCOMPARE(prompts.calls.size(), 1); // a successful save shows nothing
    QCOMPARE(record->info.customer, QStringLiteral("Rossi"));
    QCOMPARE(record->info.vehicleBrand, QString());
    QCOMPARE(record->info.notes, QStringLiteral("EGR off"));
    QVERIFY(!record->modified);
    const QJsonObject data = readJsonObject(root.path() + "/golf/project.json");
    QCOMPARE(data.value("customer").toString(), QStringLiteral("Rossi"));
    QCOMPARE(data.value("year").toString(), QStringLiteral("2012"));
    QCOMPARE(data.value("notes").toString(), QStringLiteral("EGR off"));

    // "OK" without any change still saves.
    const QString before = data.value("savedAt").toString();
    // Removing the record proves that the second OK writes it again even though nothing changed.
    QVERIFY(QFile::remove(root.path() + "/golf/project.json"));
    prompts.answerDialog([](QDialog*) { return int(QDialog::Accepted); });
    entry(window, QStringLiteral("File > Dati progetto..."))->trigger();
    QCOMPARE(readJsonObject(root.path() + "/golf/project.json").value("customer").toString(), QStringLiteral("Rossi"));
    QVERIFY(!before.isEmpty());
}

// On an edited document the sheet's OK starts a save, which asks for a version name; with none
// given, the save fails with its own title and text. The typed data stay with the document, and
// the project record already holds them, since it was written before the question.
void TestProjects::projectDataSaveCancelled()
{
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    edit(record, 0, 1);
    prompts.answerDialog([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("customerEdit"))->setText(QStringLiteral("Bianchi"));
        return int(QDialog::Accepted);
    });
    entry(window, QStringLiteral("File > Dati progetto..."))->trigger(); // the version name is not given
    QCOMPARE(prompts.calls.size(), 3);
    QCOMPARE(prompts.calls.at(1).title, QStringLiteral("Salva versione"));
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Salvataggio progetto"));
    QCOMPARE(prompts.last().text, QStringLiteral("Impossibile salvare il progetto."));
    // The edited data stay with the document, which stays modified.
    QCOMPARE(record->info.customer, QStringLiteral("Bianchi"));
    QVERIFY(record->modified);
    // The project data were written before the question.
    QCOMPARE(readJsonObject(root.path() + "/golf/project.json").value("customer").toString(),
             QStringLiteral("Bianchi"));
}

void TestProjects::projectDataOfAnotherDocumentStay_data()
{
    // The sheet of the original saves the project data; then the document of
    // the version "Walk A", opened before that, saves its edited bytes in
    // one of the ways a save comes about, in the same editor or in another
    // one on the same projects folder.
    QTest::addColumn<bool>("twoEditors");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("saved");
    // The ways the version document can save: its "Salva in", the sheet's OK, "Salva tutto" on
    // closing its window, closing its subwindow, and Annulla, the one way that saves nothing.
    const QStringList ways = {"Salva in", "Dati progetto", "Salva tutto", "chiusura", "Annulla"};
    for (const bool twoEditors : {false, true}) {
        for (const QString& how : ways) {
            QTest::addRow("%s, %s", twoEditors ? "another editor" : "same editor", qPrintable(how))
                << twoEditors << how << (how != "Annulla");
        }
    }
}

// The version document was opened before the original's sheet rewrote the project data. However it
// then saves, in the same editor or another, the record must stay as the sheet left it, and its
// bytes go into "Walk A" unless the save is cancelled; a later save of the original leaves the
// record alone too.
void TestProjects::projectDataOfAnotherDocumentStay()
{
    QFETCH(bool, twoEditors);
    QFETCH(QString, how);
    QFETCH(bool, saved);
    TwoDocumentsOfOneProject documents(twoEditors);
    QVERIFY(documents.originalDocument && documents.walk);
    FakePrompts& prompts = documents.prompts;
    TestWindow& second = documents.second;
    const QString& project = documents.project;

    documents.fillSheetOfTheOriginal(SheetOfTheOriginal);
    const QJsonObject afterSheet = projectRecordOf(project);
    QCOMPARE(afterSheet.value("customer").toString(), QStringLiteral("Rossi"));
    QCOMPARE(afterSheet.value("notes").toString(), QStringLiteral("vuole +20 CV"));
    QCOMPARE(afterSheet.value("vehicleBrand").toString(), QStringLiteral("Opel"));
    QCOMPARE(afterSheet.value("fileName").toString(), QStringLiteral("golf.bin"));

    activate(second, documents.walk);
    edit(documents.walk, 9, 'M');
    const QByteArray edited = bytesOf(*documents.walk->firmware);
    prompts.clear();
    if (how == "Salva in") {
        prompts.answerChoice(0);
        save(second);
    } else if (how == "Dati progetto") {
        // The sheet shows what the other document saved.
        QMap<QString, QString> shown;
        // The sheet's OK on an edited document raises the version box; choice 0 saves into "Walk
        // A".
        prompts.answerChoice(0);
        fillSheet(prompts, second, {{"customerEdit", "Rossi"}, {"notesEdit", "vuole +20 CV"}}, &shown);
        QCOMPARE(shown.value("customerEdit"), QStringLiteral("Rossi"));
        QCOMPARE(shown.value("notesEdit"), QStringLiteral("vuole +20 CV"));
    } else if (how == "Salva tutto") {
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        prompts.answerChoice(0); // "Salva tutto"
        // Closing the window first asks about "Salva tutto", then about the version of the edited
        // document.
        prompts.answerChoice(0); // "Salva in Walk A"
        QVERIFY(second.close());
    } else if (how == "chiusura") {
        prompts.answerChoice(0);
        QVERIFY(subWindowOf(second, documents.walk)->close());
    } else {
        prompts.answerChoice(2); // "Annulla" at the version question
        save(second);
        QCOMPARE(prompts.last().text, SaveFailed);
    }
    // The first button of each choice box seen, to check that only the expected boxes appeared.
    QStringList firstButtons;
    for (const PromptCall& call : prompts.calls) {
        if (call.kind == "choice")
            firstButtons << call.options.value(0);
    }
    const QStringList expectedButtons = how == "Salva tutto" ? QStringList{"Salva tutto", "Salva in Walk A"}
                                                             : QStringList{"Salva in Walk A"};
    QCOMPARE(firstButtons, expectedButtons);

    // Every member as the sheet of the original left it; the version's bytes
    // saved where the user said so.
    QCOMPARE(projectRecordOf(project), afterSheet);
    QCOMPARE(readFile(project + "/Versioni/Walk A/firmware.bin"), saved ? edited : documents.walkBytes);
    QCOMPARE(readFile(project + "/Originale/firmware.bin"), documents.original);

    // A later save of the original changes nothing of them either.
    documents.saveOriginalAsNewVersion();
    QCOMPARE(projectRecordOf(project), afterSheet);
}

void TestProjects::projectDataChangedInBoth_data()
{
    QTest::addColumn<bool>("twoEditors");
    QTest::newRow("same editor") << false;
    QTest::newRow("another editor") << true;
}

void TestProjects::projectDataChangedInBoth()
{
    // Both documents change the customer: the later save wins, and a later
    // save of the other one's bytes does not bring its old value back.
    QFETCH(bool, twoEditors);
    TwoDocumentsOfOneProject documents(twoEditors);
    QVERIFY(documents.originalDocument && documents.walk);
    documents.fillSheetOfTheOriginal({{"customerEdit", "Bianchi"}, {"yearEdit", "2004"}});
    FakePrompts& prompts = documents.prompts;
    TestWindow& window = documents.window;
    TestWindow& second = documents.second;
    const QString& project = documents.project;

    // The sheet of the version, opened after that save, shows it.
    activate(second, documents.walk);
    QMap<QString, QString> shown;
    prompts.answerChoice(0); // "Salva in Walk A"
    // The version's sheet shows the customer the original's sheet saved, then writes its own
    // values.
    fillSheet(prompts, second, {{"customerEdit", "Verdi"}, {"engineEdit", "2.2 16V"}}, &shown);
    QCOMPARE(shown.value("customerEdit"), QStringLiteral("Bianchi"));
    QCOMPARE(readJsonObject(project + "/project.json").value("customer").toString(), QStringLiteral("Verdi"));
    const QJsonObject afterBoth = projectRecordOf(project);
    QCOMPARE(afterBoth.value("year").toString(), QStringLiteral("2004"));
    QCOMPARE(afterBoth.value("engine").toString(), QStringLiteral("2.2 16V"));
    QCOMPARE(afterBoth.value("vehicleBrand").toString(), QStringLiteral("Audi"));

    // The original's bytes saved: its old customer stays out.
    documents.saveOriginalAsNewVersion();
    // The original's save neither brings back its old customer nor drops the version's engine, and
    // its document takes up the current customer.
    QCOMPARE(projectRecordOf(project), afterBoth);
    QCOMPARE(documents.originalDocument->info.customer, QStringLiteral("Verdi"));

    // Its sheet shows the data as they are now.
    shown.clear();
    prompts.answerChoice(0); // "Salva in Walk B"
    fillSheet(prompts, window, {{"customerEdit", "Verdi"}, {"engineEdit", "2.2 16V"}}, &shown);
    QCOMPARE(shown.value("customerEdit"), QStringLiteral("Verdi"));
    QCOMPARE(shown.value("engineEdit"), QStringLiteral("2.2 16V"));
    QCOMPARE(projectRecordOf(project), afterBoth);
}

void TestProjects::newVersionNamedAfterItsOwnFolder_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("no") << int(QMessageBox::No);
    QTest::newRow("yes") << int(QMessageBox::Yes);
}

void TestProjects::newVersionNamedAfterItsOwnFolder()
{
    // "Crea nuova versione..." from the document of "Stage/1" with a name
    // that gives the same folder: that version is replaced only when the
    // user says so, like any other, and a second document of "Stage/1" is
    // never refused for good.
    QFETCH(int, answer);
    const bool replaced = answer == QMessageBox::Yes;
    TestProjectsRoot root;
    const QString project = root.path() + "/golf";
    const QString folder = project + "/Versioni/Stage_1";
    QByteArray kept = countingBytes(1024);
    kept[0] = 'K';
    writeProject(project, countingBytes(1024), {}, {{"Stage_1", {"Stage/1", kept}}});
    FakePrompts prompts;
    TestWindow window;
    openThroughDialog(window, prompts, "golf", "Stage/1");
    DocumentState* first = window.activeDocument();
    openThroughDialog(window, prompts, "golf", "Stage/1");
    DocumentState* second = window.activeDocument();
    QVERIFY(first && second && first != second);

    activate(window, first);
    edit(first, 1, 'N');
    prompts.clear();
    // Choice 1 makes a new version named "Stage:1", which gives the folder "Stage_1" of the
    // document's own "Stage/1".
    prompts.answerChoice(1);
    prompts.answerText("Stage:1");
    prompts.answerMessage(QMessageBox::StandardButton(answer));
    save(window);
    // Yes brings only the question; No brings the question and the save's warning.
    QCOMPARE(prompts.count("message"), replaced ? 1 : 2);
    // Call 2 follows the choice box and the name prompt.
    QCOMPARE(prompts.calls.at(2).text,
             QStringLiteral("Nel progetto esiste già la versione \"Stage/1\".\n\nVuoi sostituirla con questa?"));
    QCOMPARE(readFile(folder + "/firmware.bin"), replaced ? bytesOf(*first->firmware) : kept);
    QCOMPARE(readJsonObject(folder + "/version.json").value("name").toString(),
             replaced ? QStringLiteral("Stage:1") : QStringLiteral("Stage/1"));
    QCOMPARE(first->versionName, replaced ? QStringLiteral("Stage:1") : QStringLiteral("Stage/1"));
    QCOMPARE(first->modified, !replaced);
    if (!replaced)
        QCOMPARE(prompts.last().text, SaveFailed);

    // The second document's "Salva in Stage/1": its own version still there
    // is saved into at once; once replaced, it asks first.
    activate(window, second);
    edit(second, 2, 'S');
    prompts.clear();
    prompts.answerChoice(0);
    // Once the first document has replaced it, the folder holds a save named "Stage:1" that is not
    // the second document's own, so "Salva in" asks: No fails, Yes writes.
    if (replaced) {
        prompts.answerMessage(QMessageBox::No);
        save(window);
        QCOMPARE(prompts.calls.at(1).text,
                 QStringLiteral("Nel progetto esiste già la versione \"Stage:1\".\n\nVuoi sostituirla con questa?"));
        QCOMPARE(prompts.last().text, SaveFailed);
        QCOMPARE(readFile(folder + "/firmware.bin"), bytesOf(*first->firmware));
        prompts.clear();
        prompts.answerChoice(0);
        prompts.answerMessage(QMessageBox::Yes);
        save(window);
        QCOMPARE(prompts.count("message"), 1);
    } else {
        save(window);
        QCOMPARE(prompts.count("message"), 0);
    }
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    QCOMPARE(prompts.calls.first().options.first(), QStringLiteral("Salva in Stage/1"));
    QCOMPARE(readFile(folder + "/firmware.bin"), bytesOf(*second->firmware));
    // The record name goes back to "Stage/1", the second document's version name.
    QCOMPARE(readJsonObject(folder + "/version.json").value("name").toString(), QStringLiteral("Stage/1"));
    QVERIFY(!second->modified);
    QCOMPARE(entriesOf(project + "/Versioni"), QStringList{"Stage_1"});
}

namespace {

// The question quoted whenever a save would replace a "Stage 1" that is not its own.
const QString ReplaceStage1 = QStringLiteral("Nel progetto esiste già la versione \"Stage 1\".\n\nVuoi sostituirla con questa?");

// The project "polo" (the original `imageA`, imported from polo.bin, with
// the version "Stage 1") that editors on one projects folder work on.
struct PoloProject
{
    PoloProject()
    {
        // One byte changed from the original gives the version's image.
        stageA[0] = 'A';
        writeProject(polo, imageA, {scaledMapAt(8, 1, 1, "A")}, {{"Stage 1", {"Stage 1", stageA}}},
                     {{"fileName", "polo.bin"}});
    }

    // The document of `version` that this editor opens through "Apri progetto...".
    DocumentState* openedHere(const QString& version)
    {
        openThroughDialog(window, prompts, "polo", version);
        return window.activeDocument();
    }

    // Another editor removes the project as its list's "Cancella" does.
    void removedElsewhere()
    {
        // removeProject is given the expected original hash; Done says it removed the project.
        QCOMPARE(ProjectStore::removeProject(polo, ProjectStore::sha256Hex(imageA)),
                 ProjectStore::ProjectRemoval::Done);
        QVERIFY(!QFileInfo::exists(polo));
    }

    // Another editor imports `image` from a file of the same name and saves
    // it: its project takes the freed folder.
    DocumentState* importedElsewhere(const QByteArray& image, const QString& brand)
    {
        // A different directory but the same file name, so the new project takes the freed folder.
        DocumentState* document = other.openDocument(imageOf(image, "/car B/polo.bin"), {scaledMapAt(16, 1, 1, "B")});
        document->info.vehicleBrand = brand;
        save(other);
        return document;
    }

    // Built in declaration order: the root, the paths that read it, the images, then the prompts
    // and windows; destroyed in reverse.
    TestProjectsRoot root;
    const QString polo = root.path() + "/polo";
    const QString stage1 = polo + "/Versioni/Stage 1";
    const QByteArray imageA = countingBytes(2048, 1);
    QByteArray stageA = imageA;
    FakePrompts prompts;
    TestWindow window;
    TestWindow other;
};

} // namespace

void TestProjects::projectListActsOnlyOnTheProjectItShowed_data()
{
    // Editor 1's project list stays open on "polo" while editor 2 deletes
    // that project and, in the freed folder, saves the project of another
    // image of the same file name (or nothing). An entry acts only while the
    // row's folder holds the project it showed.
    QTest::addColumn<QString>("chosen"); // the entry of the row's menu
    QTest::addColumn<QString>("moment"); // when editor 2 acts: "" never, "menu" while the menu is open, "box" while the entry's own box is
    QTest::addColumn<bool>("taken");     // editor 2 saves a project of its own there (else the folder stays gone)
    for (const QString chosen : {"Caratteristiche...", "Esporta...", "Cancella"}) {
        QTest::newRow(qPrintable(chosen + " row still current")) << chosen << "" << false;
        QTest::newRow(qPrintable(chosen + " folder taken by another project")) << chosen << "menu" << true;
        QTest::newRow(qPrintable(chosen + " project gone")) << chosen << "menu" << false;
    }
    QTest::newRow("Esporta... folder taken while the file dialog is open") << "Esporta..." << "box" << true;
    QTest::newRow("Cancella folder taken while the question is open") << "Cancella" << "box" << true;
}

// The list stays open on the project row while editor 2 acts when the context menu shows ("menu"),
// when the entry's own box shows ("box"), or never. An entry that finds the row's folder no longer
// holding the listed project refuses with one warning and refreshes the list.
void TestProjects::projectListActsOnlyOnTheProjectItShowed()
{
    QFETCH(QString, chosen);
    QFETCH(QString, moment);
    QFETCH(bool, taken);
    PoloProject polo;
    FakePrompts& prompts = polo.prompts;
    QTemporaryDir exports;
    const QString target = exports.filePath("out.bin");
    const QString title = chosen == "Cancella" ? "Cancella progetto"
        : chosen == "Esporta..."               ? "Esporta firmware"
                                              : "Caratteristiche";

    const QByteArray imageB = countingBytes(2048, 2);
    bool acted = false;
    QMap<QString, QByteArray> left; // the folder once editor 2 is through
    prompts.whileShown([&](const PromptCall& call) {
        // The entry's own box: the export's save-file prompt or the deletion question.
        const bool box = call.kind == "save" || (call.kind == "message" && call.title == "Cancella progetto");
        // Acts once, and only at the row's moment.
        if (acted || moment.isEmpty() || (moment == "menu" ? call.kind != "menu" : !box))
            return;
        acted = true;
        polo.removedElsewhere();
        if (taken)
            QCOMPARE(polo.importedElsewhere(imageB, "Cliente B")->projectPath, polo.polo);
        left = filesBelow(polo.polo);
    });
    QStringList rows;
    QString shownEcu;
    manageList(prompts, &OpenProjectDialog::projectList, [&](QTreeWidget* list) {
        // Answers for every prompt any of the three entries may raise; the dialog answer accepts
        // only the project data sheet.
        prompts.answerMenu(chosen);
        prompts.answerSaveFile(target);
        prompts.answerMessage(QMessageBox::Yes);
        prompts.answerDialog([](QDialog* sheet) {
            return sheet->windowTitle() == "Dati progetto - Torvane" ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        rightClickProject(list, "polo");
        // The rows after the entry, each with its stored path, to see whether the list was
        // refreshed.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->data(0, Qt::UserRole).toString();
    });
    entry(polo.window, QStringLiteral("File > Apri progetto..."))->trigger();
    prompts.whileShown({});
    QCOMPARE(acted, !moment.isEmpty());

    // Two dialogs means the list and the sheet.
    const bool sheetShown = prompts.texts("dialog").size() == 2;
    if (moment.isEmpty()) {
        // As it always did.
        if (chosen == "Caratteristiche...") {
            QVERIFY(sheetShown);
        } else if (chosen == "Esporta...") {
            QCOMPARE(readFile(target), polo.imageA);
            QCOMPARE(polo.window.statusBar()->currentMessage(), "Firmware esportato: " + target);
        } else {
            QVERIFY(!QFileInfo::exists(polo.polo));
            QCOMPARE(polo.window.statusBar()->currentMessage(), QStringLiteral("Progetto eliminato."));
            QCOMPARE(rows, QStringList());
        }
        QCOMPARE(prompts.count("message"), chosen == "Cancella" ? 1 : 0);
        return;
    }

    // Refused: told, nothing removed or exported, the row as the folder is now.
    const PromptCall refusal = prompts.last("message");
    QCOMPARE(refusal.icon, QMessageBox::Warning);
    QCOMPARE(refusal.title, title);
    QCOMPARE(refusal.text, QStringLiteral("Il progetto mostrato nell'elenco è stato eliminato o sostituito da un altro "
                                          "nel frattempo: non è stato modificato nulla.\n\nL'elenco è stato aggiornato."));
    QCOMPARE(refusal.parent.data(), &polo.window);
    // The question comes only while the row's project is there.
    QCOMPARE(prompts.count("message"), chosen == "Cancella" && moment == "box" ? 2 : 1);
    QVERIFY(!sheetShown);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(filesBelow(polo.polo), left);
    QCOMPARE(polo.window.statusBar()->currentMessage(), QString());
    // Refreshed: the other project's row, or no row when the folder stayed gone.
    QCOMPARE(rows, taken ? QStringList{"Cliente B | " + polo.polo} : QStringList());
    if (taken)
        QCOMPARE(readFile(polo.polo + "/Originale/firmware.bin"), imageB);
}

void TestProjects::projectListOpensOnlyTheProjectItShowed()
{
    // "Apri" on a row whose folder another editor's project took meanwhile
    // opens nothing; the list opened again shows that project and opens it.
    PoloProject polo;
    FakePrompts& prompts = polo.prompts;
    polo.prompts.answerDialog([&](QDialog* dialog) {
        auto* projects = qobject_cast<OpenProjectDialog*>(dialog);
        if (!projects)
            return int(QDialog::Rejected);
        // While the list is open, the project is deleted and another one is saved in its folder;
        // row 0 still shows the old one.
        polo.removedElsewhere();
        polo.importedElsewhere(countingBytes(2048, 2), "Cliente B");
        projects->projectList()->setCurrentItem(projects->projectList()->topLevelItem(0));
        return int(QDialog::Accepted);
    });
    entry(polo.window, QStringLiteral("File > Apri progetto..."))->trigger();
    QCOMPARE(prompts.count("dialog"), 1);
    QCOMPARE(prompts.last("message").title, QStringLiteral("Apri progetto"));
    QCOMPARE(prompts.last("message").text, QStringLiteral("Il progetto scelto è stato eliminato o sostituito da un "
                                                          "altro nel frattempo: non è stato aperto."));
    QCOMPARE(polo.window.activeDocument(), nullptr);

    openThroughDialog(polo.window, prompts, "polo", "Originale");
    DocumentState* opened = polo.window.activeDocument();
    QVERIFY(opened);
    QCOMPARE(opened->info.vehicleBrand, QStringLiteral("Cliente B"));
    QCOMPARE(opened->originalData, countingBytes(2048, 2));
}

void TestProjects::importWizardOpensOnlyTheProjectItShowed_data()
{
    // The import wizard lists "polo" as holding the same image; its open
    // button opens that project only while the folder still holds it.
    QTest::addColumn<bool>("taken"); // meanwhile another editor's project took the folder
    QTest::newRow("its project") << false;
    QTest::newRow("its folder taken by another project") << true;
}

// The wizard's matches table is read; then, with `taken`, the project is swapped before the open
// button is clicked.
void TestProjects::importWizardOpensOnlyTheProjectItShowed()
{
    QFETCH(bool, taken);
    PoloProject polo;
    FakePrompts& prompts = polo.prompts;
    QTemporaryDir files;
    // The same file name and bytes as the project's original, so the wizard lists the project as
    // identical.
    const QString path = files.filePath("polo.bin");
    QVERIFY(writeFile(path, polo.imageA));
    QStringList listed;
    prompts.answerOpenFile(path);
    prompts.answerDialog([&](QDialog* dialog) {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("matchesTable"));
        for (int row = 0; table && row < table->rowCount(); ++row)
            listed << table->item(row, 0)->text() + " " + table->item(row, 1)->text();
        if (taken) {
            polo.removedElsewhere();
            polo.importedElsewhere(countingBytes(2048, 2), "Cliente B");
        }
        dialog->findChild<QPushButton*>(QStringLiteral("openProjectButton"))->click();
        return dialog->result();
    });
    entry(polo.window, QStringLiteral("File > Apri Firmware..."))->trigger();
    QCOMPARE(listed, QStringList{"IDENTICO polo"});
    DocumentState* opened = polo.window.activeDocument();
    if (taken) {
        QCOMPARE(prompts.last("message").title, QStringLiteral("Apri progetto"));
        QCOMPARE(prompts.last("message").text, QStringLiteral("Il progetto scelto è stato eliminato o sostituito da "
                                                              "un altro nel frattempo: non è stato aperto."));
        QCOMPARE(opened, nullptr);
        return;
    }
    QCOMPARE(prompts.count("message"), 0);
    QVERIFY(opened);
    QCOMPARE(opened->projectPath, polo.polo);
    QCOMPARE(opened->originalData, polo.imageA);
}

void TestProjects::salvaInAsksOnceItsVersionHoldsAnotherSave_data()
{
    // A document of "Stage 1" is open in editor 1; meanwhile "Stage 1" gets
    // another save. "Salva in Stage 1" then replaces it only when the user
    // says so.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("answer"); // to "Nel progetto esiste già..."; NoButton: not asked
    const int no = QMessageBox::No, yes = QMessageBox::Yes, none = QMessageBox::NoButton;
    QTest::newRow("nothing elsewhere") << "nothing" << none;
    QTest::newRow("version deleted elsewhere and saved anew, no") << "version" << no;
    QTest::newRow("version deleted elsewhere and saved anew, yes") << "version" << yes;
    QTest::newRow("project deleted elsewhere, the same file saved anew, no") << "project" << no;
    QTest::newRow("project deleted elsewhere, the same file saved anew, yes") << "project" << yes;
    QTest::newRow("a second document in another editor saved it, yes") << "other editor" << yes;
    QTest::newRow("a second document in this editor saved it, no") << "this editor" << no;
    QTest::newRow("a second document in this editor saved it, yes") << "this editor" << yes;
}

// After the save made meanwhile, the version holds another save with its own map. "Salva in" from
// the first document asks once with the replace question: No leaves everything, Yes writes. After
// that, its next save asks nothing, while the other document must ask before it replaces this one.
void TestProjects::salvaInAsksOnceItsVersionHoldsAnotherSave()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, answer);
    PoloProject polo;
    FakePrompts& prompts = polo.prompts;
    DocumentState* mine = polo.openedHere("Stage 1");
    QVERIFY(mine);

    // The save made meanwhile, with a map of its own.
    DocumentState* theirs = nullptr;
    if (meanwhile == "version") {
        // The version is removed as the version list's Cancella does, given the project's original
        // hash and the version's location.
        QCOMPARE(ProjectStore::removeVersion(polo.polo, ProjectStore::sha256Hex(polo.imageA),
                                             ProjectStore::versionAt(polo.stage1)),
                 ProjectStore::VersionChange::Done);
        openThroughDialog(polo.other, prompts, "polo", "Originale");
        theirs = polo.other.activeDocument();
        edit(theirs, 3, 'B');
        prompts.answerText("Stage 1");
        save(polo.other);
    } else if (meanwhile == "project") {
        polo.removedElsewhere();
        theirs = polo.importedElsewhere(polo.imageA, "Cliente B");
        edit(theirs, 3, 'B');
        prompts.answerText("Stage 1");
        save(polo.other);
    } else if (meanwhile != "nothing") {
        TestWindow& second = meanwhile == "this editor" ? polo.window : polo.other;
        openThroughDialog(second, prompts, "polo", "Stage 1");
        theirs = second.activeDocument();
        edit(theirs, 3, 'B');
        prompts.answerChoice(0);
        save(second);
        QCOMPARE(second.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    }
    // The save made meanwhile landed without a question and is what the folder holds.
    if (theirs) {
        QCOMPARE(prompts.count("message"), 0);
        QCOMPARE(readFile(polo.stage1 + "/firmware.bin"), bytesOf(*theirs->firmware));
    }
    const QMap<QString, QByteArray> saved = filesBelow(polo.stage1);

    activate(polo.window, mine);
    edit(mine, 5, 'M');
    prompts.clear();
    prompts.answerChoice(0);
    if (answer != QMessageBox::NoButton)
        prompts.answerMessage(QMessageBox::StandardButton(answer));
    save(polo.window);
    QCOMPARE(prompts.calls.first().options.first(), QStringLiteral("Salva in Stage 1"));
    if (answer == QMessageBox::NoButton) {
        QCOMPARE(prompts.count("message"), 0);
    } else {
        QCOMPARE(prompts.calls.at(1).text, ReplaceStage1);
    }
    if (answer == QMessageBox::No) {
        QCOMPARE(prompts.last().text, SaveFailed);
        QVERIFY(mine->modified);
        QCOMPARE(filesBelow(polo.stage1), saved);
        return;
    }
    QCOMPARE(polo.window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    QCOMPARE(readFile(polo.stage1 + "/firmware.bin"), bytesOf(*mine->firmware));
    QCOMPARE(mapNames(packMaps(polo.stage1 + "/maps.mpk")), QStringList{"Stage 1 map"});
    QCOMPARE(entriesOf(polo.polo + "/Versioni"), QStringList{"Stage 1"});

    // Its own save is its own: the next "Salva in" asks nothing, and the
    // other document asks before it replaces it.
    edit(mine, 6, 'N');
    prompts.clear();
    prompts.answerChoice(0);
    save(polo.window);
    QCOMPARE(prompts.count("message"), 0);
    QCOMPARE(readFile(polo.stage1 + "/firmware.bin"), bytesOf(*mine->firmware));
    // Except where the project itself was replaced, the other document now finds a save that is
    // not its own and must ask; its No leaves this document's bytes.
    if (theirs && meanwhile != "project") {
        TestWindow& second = meanwhile == "this editor" ? polo.window : polo.other;
        activate(second, theirs);
        edit(theirs, 7, 'T');
        prompts.clear();
        prompts.answerChoice(0);
        prompts.answerMessage(QMessageBox::No);
        save(second);
        QCOMPARE(prompts.calls.at(1).text, ReplaceStage1);
        QCOMPARE(readFile(polo.stage1 + "/firmware.bin"), bytesOf(*mine->firmware));
    }
}

void TestProjects::versionListActsOnlyOnTheVersionItShowed_data()
{
    // Editor 1's version list of "polo" stays open while another editor
    // replaces the project with one of another image that has a "Stage 1" of
    // its own, or deletes "Stage 1" and saves a new "Stage 1" in its place.
    // An entry, and "Apri", act only while the folder holds the project
    // chosen and the save the row showed.
    QTest::addColumn<QString>("chosen");    // the entry of the row's menu, or "Apri"
    QTest::addColumn<QString>("row");       // the version row it acts on
    QTest::addColumn<QString>("meanwhile"); // "" nothing, "project" replaced, "version" saved anew
    QTest::addColumn<QString>("moment");    // "list" while the list is open, "box" while the entry's own box is;
                                            // for "Apri", else a gesture on the shown list (OpenGesture)
    for (const QString chosen : {"Cancella", "Modifica nome...", "Esporta..."}) {
        for (const QString meanwhile : {"", "project", "version"})
            QTest::addRow("%s, %s", qPrintable(chosen), meanwhile.isEmpty() ? "nothing elsewhere" : qPrintable(meanwhile))
                << chosen << "Stage 1" << meanwhile << "list";
        for (const QString meanwhile : {"project", "version"})
            QTest::addRow("%s, %s while its box is open", qPrintable(chosen), qPrintable(meanwhile))
                << chosen << "Stage 1" << meanwhile << "box";
    }
    for (const QString meanwhile : {"", "project", "version"}) {
        const QByteArray what = meanwhile.isEmpty() ? QByteArray("nothing elsewhere") : meanwhile.toUtf8();
        QTest::addRow("Esporta... Originale, %s", what.constData()) << "Esporta..." << "Originale" << meanwhile << "list";
        QTest::addRow("Apri Originale, %s", what.constData()) << "Apri" << "Originale" << meanwhile << "list";
        QTest::addRow("Apri Stage 1, %s", what.constData()) << "Apri" << "Stage 1" << meanwhile << "list";
        // Each gesture acts once: a refused row is told once and leaves the
        // list open on the project as it is now (or closes it, the project
        // gone), never followed by "Annulla" or by a second judgement.
        for (const QString& gesture : OpenGesture::all())
            QTest::addRow("Apri Stage 1 by %s, %s", qPrintable(gesture), what.constData())
                << "Apri" << "Stage 1" << meanwhile << gesture;
    }
    QTest::newRow("Apri Originale by Apri, project") << "Apri" << "Originale" << "project" << "Apri";
    QTest::newRow("Apri Originale by double click, project") << "Apri" << "Originale" << "project" << "double click";
    QTest::newRow("Apri Originale by Return, version") << "Apri" << "Originale" << "version" << "Return";
}

// A replaced project refuses every entry and every open; a version saved anew refuses only actions
// on "Stage 1". A refusal names the change, shows the project as it now is or closes the list, and
// leaves the disk, the status bar and the documents untouched.
void TestProjects::versionListActsOnlyOnTheVersionItShowed()
{
    QFETCH(QString, chosen);
    QFETCH(QString, row);
    QFETCH(QString, meanwhile);
    QFETCH(QString, moment);
    PoloProject polo;
    FakePrompts& prompts = polo.prompts;
    QTemporaryDir exports;
    const QString target = exports.filePath("out.bin");
    const QString title = chosen == "Cancella" ? "Cancella versione"
        : chosen == "Esporta..."               ? "Esporta firmware"
        : chosen == "Apri"                     ? "Apri progetto"
                                               : "Modifica nome";

    // What the other editor does: no prompt of this editor's is asked meanwhile.
    QByteArray theirs;
    bool acted = false;
    QMap<QString, QByteArray> left; // the project folder once the other editor is through
    // The other editor's work: either the project is replaced by another image, or "Stage 1" is
    // removed; then a new "Stage 1" is written from that image with byte 1 changed.
    const auto actElsewhere = [&] {
        acted = true;
        if (meanwhile == "project") {
            polo.removedElsewhere();
            polo.importedElsewhere(countingBytes(2048, 2), "Auto C");
            theirs = countingBytes(2048, 2);
        } else {
            QCOMPARE(ProjectStore::removeVersion(polo.polo, ProjectStore::sha256Hex(polo.imageA),
                                                 ProjectStore::versionAt(polo.stage1)),
                     ProjectStore::VersionChange::Done);
            theirs = polo.imageA;
        }
        theirs[1] = 'T';
        OtherEditorSave other(polo.polo, polo.stage1, theirs, "Stage 1", "Mappa dell'altro");
        QCOMPARE(other.run(), 0);
        left = filesBelow(polo.polo);
    };
    // At "box" moments the other editor acts when the entry's own box shows: the export's file
    // prompt, the rename's text prompt or the deletion question.
    prompts.whileShown([&](const PromptCall& call) {
        const bool box = call.kind == "save" || call.kind == "text"
            || (call.kind == "message" && call.text.startsWith("Eliminare definitivamente"));
        if (!acted && moment == "box" && box)
            actElsewhere();
    });

    chooseProject(prompts, "polo");
    QStringList rows;
    bool listOpen = false;
    prompts.answerDialog([&](QDialog* dialog) {
        auto* chooser = qobject_cast<VersionChooserDialog*>(dialog);
        if (!chooser)
            return int(QDialog::Rejected);
        chooser->show();
        if (!QTest::qWaitForWindowExposed(chooser))
            return int(QDialog::Rejected);
        QTreeWidget* list = chooser->versionList();
        // At every other moment it acts as soon as the list is visible, before anything is chosen.
        if (moment != "box" && !meanwhile.isEmpty())
            actElsewhere();
        int result = QDialog::Rejected;
        if (chosen == "Apri") {
            QTreeWidgetItem* target = nullptr;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                if (list->topLevelItem(i)->text(0) == row)
                    target = list->topLevelItem(i);
            }
            if (!target)
                return int(QDialog::Rejected);
            if (moment == "list") {
                list->setCurrentItem(target);
                result = QDialog::Accepted;
            } else {
                // OpenGesture opens the row by the named gesture; the chooser's result then says
                // whether it opened.
                OpenGesture::open(list, target, moment);
                result = chooser->result();
            }
        } else {
            // Answers for every box any entry may raise; each entry uses only its own.
            prompts.answerMenu(chosen);
            prompts.answerText("Stage 9");
            prompts.answerSaveFile(target);
            prompts.answerMessage(QMessageBox::Yes);
            rightClick(list, row);
        }
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* shown = list->topLevelItem(i);
            // Each row as its name and stored path.
            rows << shown->text(0) + " | " + shown->data(0, Qt::UserRole).toString();
            // Each named version's row tells the save its folder holds.
            if (shown->text(0) != "Originale"
                && shown->data(0, VersionChooserDialog::ContentRole).toByteArray()
                    != ProjectStore::versionContent(shown->data(0, Qt::UserRole).toString()))
                rows << "stale content";
        }
        listOpen = chooser->isVisible();
        return result;
    });
    entry(polo.window, QStringLiteral("File > Apri progetto..."))->trigger();
    prompts.whileShown({});
    QCOMPARE(acted, !meanwhile.isEmpty());
    DocumentState* opened = polo.window.activeDocument();

    // The rows whose target changed in the meantime.
    const bool refused = meanwhile == "project" || (meanwhile == "version" && row == "Stage 1");
    if (!refused) {
        // As it always did.
        const QByteArray image = meanwhile.isEmpty() ? polo.stageA : theirs;
        if (chosen == "Cancella") {
            QVERIFY(!QFileInfo::exists(polo.stage1));
            QCOMPARE(polo.window.statusBar()->currentMessage(), QStringLiteral("Versione \"Stage 1\" eliminata."));
            QCOMPARE(rows, QStringList{"Originale | " + polo.polo + "/Originale"});
        } else if (chosen == "Modifica nome...") {
            QVERIFY(!QFileInfo::exists(polo.stage1));
            QCOMPARE(readFile(polo.polo + "/Versioni/Stage 9/firmware.bin"), image);
            QCOMPARE(rows.last(), "Stage 9 | " + polo.polo + "/Versioni/Stage 9");
        } else if (chosen == "Esporta...") {
            QCOMPARE(readFile(target), row == "Originale" ? polo.imageA : image);
            QCOMPARE(polo.window.statusBar()->currentMessage(), "Firmware esportato: " + target);
        } else {
            QVERIFY(opened);
            QCOMPARE(bytesOf(*opened->firmware), row == "Originale" ? polo.imageA : image);
            QCOMPARE(opened->originalData, polo.imageA);
            QCOMPARE(opened->info.vehicleBrand, QStringLiteral("Audi"));
            QCOMPARE(opened->projectPath, polo.polo);
            QCOMPARE(opened->versionName, row);
            QCOMPARE(areaOf(polo.window)->subWindowList().size(), 1);
            if (moment != "list")
                QVERIFY(!listOpen);
        }
        QCOMPARE(prompts.count("message"), chosen == "Cancella" ? 1 : 0);
        if (chosen != "Apri")
            QVERIFY(!opened);
        return;
    }

    // Refused: told, nothing removed, renamed, exported or opened.
    const PromptCall refusal = prompts.last("message");
    QCOMPARE(refusal.icon, QMessageBox::Warning);
    QCOMPARE(refusal.title, title);
    QCOMPARE(refusal.parent.data(), &polo.window);
    const QString outcome = chosen != "Apri"         ? "non è stato modificato nulla."
        : meanwhile == "project"                     ? "non è stato aperto."
                                                     : "non è stata aperta.";
    // An "Apri" accepted from the list has already closed it, so its refusal says nothing about
    // the list; every other refusal also tells what became of the list.
    const bool fromTheList = chosen != "Apri" || moment != "list";
    if (meanwhile == "project") {
        QCOMPARE(refusal.text,
                 "Il progetto scelto è stato eliminato o sostituito da un altro nel frattempo: " + outcome
                     + (fromTheList ? "\n\nL'elenco delle versioni è stato chiuso." : ""));
        // The list of a project that is no longer there closes.
        if (fromTheList)
            QVERIFY(!listOpen);
    } else {
        QCOMPARE(refusal.text,
                 "La versione \"Stage 1\" è stata eliminata, rinominata o salvata di nuovo nel frattempo: " + outcome
                     + (fromTheList ? "\n\nL'elenco è stato aggiornato." : ""));
        // The list shows the project's versions as they are now.
        if (fromTheList) {
            QVERIFY(listOpen);
            QCOMPARE(rows, (QStringList{"Originale | " + polo.polo + "/Originale", "Stage 1 | " + polo.stage1}));
        }
    }
    QCOMPARE(prompts.count("message"), chosen == "Cancella" && moment == "box" ? 2 : 1);
    QCOMPARE(filesBelow(polo.polo), left);
    QCOMPARE(readFile(polo.stage1 + "/firmware.bin"), theirs);
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!opened);
    QCOMPARE(polo.window.statusBar()->currentMessage(), QString());
}

void TestProjects::yesReplacesOnlyTheSaveItWasAskedAbout_data()
{
    // Editor 1 "Salva in Stage 1" of a document whose version another
    // editor has saved since: it asks, and while the question is open the
    // other editor saves the version again (or not). "Sì" covers the save it
    // was asked about.
    QTest::addColumn<bool>("savedAgain");
    QTest::addColumn<int>("again"); // the answer when asked again
    QTest::newRow("nothing while asked") << false << int(QMessageBox::NoButton);
    QTest::newRow("saved again while asked, asked again, no") << true << int(QMessageBox::No);
    QTest::newRow("saved again while asked, asked again, yes") << true << int(QMessageBox::Yes);
}

// The first OtherEditorSave makes the version hold a save this document did not open, so "Salva
// in" asks. With savedAgain, a second save runs while the question is open; the Yes to the first
// question does not cover it, so the question comes again, and a No keeps the later save.
void TestProjects::yesReplacesOnlyTheSaveItWasAskedAbout()
{
    QFETCH(bool, savedAgain);
    QFETCH(int, again);
    PoloProject polo;
    FakePrompts& prompts = polo.prompts;
    DocumentState* mine = polo.openedHere("Stage 1");
    QVERIFY(mine);
    // The other editor's first save of "Stage 1", which this one asks about.
    QByteArray first = polo.stageA;
    first[1] = 'B';
    // The other editor's first save, made before this one saves.
    OtherEditorSave before(polo.polo, polo.stage1, first, "Stage 1", "Mappa dell'altro");
    QCOMPARE(before.run(), 0);

    QByteArray second = first;
    second[2] = 'C';
    OtherSave otherSave;
    if (savedAgain)
        saveWhileShown(prompts, ReplaceStage1, polo.polo, polo.stage1, "Stage 1", second, &otherSave);
    edit(mine, 5, 'M');
    prompts.answerChoice(0);
    prompts.answerMessage(QMessageBox::Yes);
    if (again != QMessageBox::NoButton)
        prompts.answerMessage(QMessageBox::StandardButton(again));
    save(polo.window);
    prompts.whileShown({});

    QCOMPARE(prompts.texts("message").count(ReplaceStage1), savedAgain ? 2 : 1);
    if (savedAgain) {
        QCOMPARE(otherSave.exitCode, 0);
        if (again == QMessageBox::No) {
            // The save made while the question was open stays.
            QCOMPARE(prompts.last().text, SaveFailed);
            QVERIFY(mine->modified);
            QCOMPARE(readFile(polo.stage1 + "/firmware.bin"), second);
            QCOMPARE(mapNames(packMaps(polo.stage1 + "/maps.mpk")), QStringList{"Mappa dell'altro"});
            return;
        }
    }
    QCOMPARE(polo.window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    QCOMPARE(readFile(polo.stage1 + "/firmware.bin"), bytesOf(*mine->firmware));
    QCOMPARE(mapNames(packMaps(polo.stage1 + "/maps.mpk")), QStringList{"Stage 1 map"});
    QVERIFY(!mine->modified);
}

// QTEST_MAIN builds the application object and runs every private slot; the moc include supplies
// the meta-object for the class declared in this file.
QTEST_MAIN(TestProjects)
#include "tst_projects.moc"
