/*
 * Qt Test cases for the project dialogs and the context menus of the project and version lists.
 * The editable data dialog, the read-only sheet, the open dialog and the version chooser are
 * checked for texts, layout and results. The project-list and version-list menus are checked for
 * export, rename and delete against real folders built in a QTemporaryDir. Each test creates
 * FakePrompts before any widget, queues menu, file, text or message answers, then triggers the
 * menu, and finally reads the recorded prompt calls, files, rows, signals and status bar. The
 * anonymous-namespace helpers build sample data, read back labels and find rows.
 */
#include "importers/MapPack.h"
#include "projects/OpenProjectDialog.h"
#include "projects/ProjectDataDialog.h"
#include "projects/ProjectLock.h"
#include "projects/ProjectMenus.h"
#include "projects/ProjectSave.h"
#include "projects/ProjectSheetDialog.h"
#include "projects/ProjectStore.h"
#include "projects/VersionChooserDialog.h"
#include "support/FakePrompts.h"
#include "support/FileSizeLimit.h"
#include "support/OpenGesture.h"
#include "support/OtherEditorSave.h"
#include "support/TestBytes.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Every field gets a distinct non-empty value, so a field that is dropped or swapped shows up as a
// mismatch. The size 524288 is expected back as "524288 bytes", and the notes hold a newline so
// multi-line text is covered.
ProjectInfo sampleInfo()
{
    ProjectInfo info;
    info.ecu = "EDC17C46";
    info.software = "1037512345";
    info.calibration = "P1234567";
    info.hardware = "0281012345";
    info.upgrade = "U1";
    info.ecuNumber = "03G906021AB";
    info.engineCode = "CBAB";
    info.customer = "Rossi";
    info.vehicleBrand = "Audi";
    info.vehicleModel = "A4";
    info.engine = "2.0 TDI";
    info.year = "2012";
    info.notes = "Stage 1\nEGR off";
    info.fileName = "golf.bin";
    info.fileExtension = "bin";
    info.fileSize = 524288;
    return info;
}

// The labels of every form of a dialog, top to bottom.
QStringList formLabels(QWidget* dialog)
{
    // Forms are visited in findChildren order and rows in ascending order. Rows whose label cell
    // is not a QLabel add nothing, so the result lists only real label texts.
    QStringList labels;
    const QList<QFormLayout*> forms = dialog->findChildren<QFormLayout*>();
    for (QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget()))
                labels << label->text();
        }
    }
    return labels;
}

// The labels directly in a dialog's layout (heading and section labels), top to bottom.
QStringList plainLabels(QWidget* dialog)
{
    // Only items of the dialog's top layout are read; nested layouts are not entered, so form
    // labels never appear here. Each entry joins the text and the style sheet with " | ", so one
    // comparison checks both.
    QStringList labels;
    QLayout* layout = dialog->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget()))
            labels << label->text() + " | " + label->styleSheet();
    }
    return labels;
}

// Looks a widget up by object name anywhere below `parent`. When none is found it logs the name
// and returns null, so a broken test names the missing widget in its output.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// The centre of a top-level row in viewport coordinates. These are the coordinates
// customContextMenuRequested carries, so it is meaningful only once the list is shown and laid out
// (see showList).
QPoint pointOf(QTreeWidget* list, int row)
{
    return list->visualItemRect(list->topLevelItem(row)).center();
}

QStringList columnTexts(QTreeWidget* list, int column)
{
    // Column `column` of each top-level row, in row order, so a comparison also checks the order
    // of the rows.
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// A row of the project list showing the project in `folder` as it is now.
void projectRow(QTreeWidget* list, const QString& folder)
{
    // Builds a row the way the project list does: the folder under Qt::UserRole and the digest of
    // the project's original under OriginalRole, with a fixed text in column 0. If project.json
    // cannot be read, `record` stays empty and the digest is still computed from it, so rows for
    // missing or damaged records can be built too.
    auto* row = new QTreeWidgetItem(list, QStringList{"Audi"});
    row->setData(0, Qt::UserRole, folder);
    QJsonObject record;
    ProjectStore::readRecord(folder + "/project.json", &record);
    row->setData(0, OpenProjectDialog::OriginalRole, ProjectStore::originalDigest(folder, record));
}

// The digest that tells the project in `folder` (its original's).
QString originalOf(const QString& folder)
{
    // Empty when projectSummary reports failure, so a project without a readable summary gets an
    // empty original.
    ProjectSummary summary;
    return ProjectStore::projectSummary(folder, &summary) ? summary.original : QString();
}

// The version chooser of the project in `folder` as the project list gives
// it, the original saved at `savedAt`.
struct ListedVersions : VersionChooserDialog
{
    // Builds the chooser from ProjectStore::listVersions, as the project list would, instead of a
    // hand-made list. The tests pass "t" or an empty string as `savedAt`.
    ListedVersions(const QString& folder, const QString& savedAt, QMainWindow* window)
        : VersionChooserDialog(folder, originalOf(folder), ProjectStore::listVersions(folder, savedAt), window)
    {
    }
};

// The version list's context menu at `pos` of `list`, a version chooser's.
ProjectMenus::FolderChange versionMenu(QTreeWidget* list, const QPoint& pos)
{
    // The list's window is the chooser that owns it, and the menu acts on that chooser. The
    // returned FolderChange lets rename tests check what the menu reports.
    return ProjectMenus::versionListContextMenu(qobject_cast<VersionChooserDialog*>(list->window()), pos);
}

// Shows the window of a list, so that its rows have places a right click can find.
bool showList(QTreeWidget* list)
{
    // A list with no parent is its own window and would open with no useful size, so it is given
    // 600x300 to lay its rows out. Callers wrap the call in QVERIFY, because a window that never
    // gets exposed leaves pointOf and key clicks without real targets.
    QWidget* window = list->window();
    if (window == list)
        list->resize(600, 300);
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

} // namespace

// QtTest runs the private slots in declaration order. A slot ending in _data fills the rows that
// the slot of the same name then runs once each.
class TestProjectDialogs : public QObject
{
    Q_OBJECT

private slots:
    void dataDialogTexts();
    void dataDialogEdits();
    void dataDialogFieldsLeftAsShown_data();
    void dataDialogFieldsLeftAsShown();
    void dataDialogButtons();
    void sheetTexts();
    void openDialogRows();
    void openDialogAccepts();
    void versionChooserRows();
    void eachGestureAcceptsOnce_data();
    void eachGestureAcceptsOnce();

    void projectMenuEntries();
    void projectMenuOnEmptyArea();
    void projectSheet_data();
    void projectSheet();
    void projectExport_data();
    void projectExport();
    void projectExportFailureKeepsTarget();
    void exportRefusesIntelHexNames_data();
    void exportRefusesIntelHexNames();
    void projectDelete_data();
    void projectDelete();

    void versionMenuEntries();
    void versionExport();
    void versionExportOntoItself();
    void versionRename_data();
    void versionRename();
    void versionRenameKeepsOtherMembers();
    void versionRenameRefused();
    void versionRenameToOriginaleRefused_data();
    void versionRenameToOriginaleRefused();
    void chooserAnnouncesVersionChanges();
    void versionDelete();
    void versionMenusAfterAKilledSave_data();
    void versionMenusAfterAKilledSave();

private:
    // A project with the original and two named versions.
    void makeProject(const QString& folder);
};

// Rows of a chooser built on this project come out as Originale, Stage 1, Stage 2 at rows 0, 1 and
// 2, and later tests click those row numbers. The name in each version.json matches its folder
// name. A failing QVERIFY here returns only from this helper; the test is still marked failed.
void TestProjectDialogs::makeProject(const QString& folder)
{
    QVERIFY(writeFile(folder + "/project.json",
                      QJsonDocument(ProjectStore::projectRecord(sampleInfo(), "orig", "01/01/2024 10:00")).toJson()));
    QVERIFY(writeFile(folder + "/Originale/firmware.bin", "original bytes"));
    QVERIFY(writeFile(folder + "/Versioni/Stage 1/firmware.bin", "stage one"));
    QVERIFY(writeFile(folder + "/Versioni/Stage 1/version.json",
                      "{\"modified\": true, \"name\": \"Stage 1\", \"savedAt\": \"02/01/2024 11:00\"}"));
    QVERIFY(writeFile(folder + "/Versioni/Stage 2/firmware.bin", "stage two"));
    QVERIFY(writeFile(folder + "/Versioni/Stage 2/version.json",
                      "{\"modified\": true, \"name\": \"Stage 2\", \"savedAt\": \"03/01/2024 12:00\"}"));
}

// A parent given to the dialog must become its parent widget, and the dialog opens at a fixed
// 620x700.
void TestProjectDialogs::dataDialogTexts()
{
    QWidget parent;
    ProjectDataDialog dialog(sampleInfo(), &parent);
    QCOMPARE(dialog.parentWidget(), &parent);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dati progetto - Torvane"));
    QCOMPARE(dialog.size(), QSize(620, 700));
    QCOMPARE(plainLabels(&dialog),
             (QStringList{"DATI PROGETTO | QLabel { color: #269653; font-size: 18px; font-weight: bold; padding: 8px;}",
                          "Dati ECU rilevati | QLabel { font-weight: bold; font-size: 14px; padding-top: 6px;}",
                          "Cliente e veicolo | QLabel { font-weight: bold; font-size: 14px; padding-top: 10px;}",
                          "Firmware | QLabel { font-weight: bold; font-size: 14px; padding-top: 10px;}",
                          "Note / Commento: | font-weight: bold;"}));
    // Of the heading labels, only the top one is centred.
    QCOMPARE(child<QLabel>(&dialog, "headingLabel")->alignment(), Qt::AlignCenter);
    // The form labels come in this order across all the forms, ECU data first and the file fields
    // last.
    QCOMPARE(formLabels(&dialog),
             (QStringList{"ECU:", "Software:", "Calibration:", "Hardware:", "Upgrade:", "ECU Number:",
                          "Codice motore:", "Cliente:", "Marca:", "Modello:", "Motore:", "Anno:", "Nome file:",
                          "Dimensione:", "Estensione:"}));

    // Object names of the line edits paired with the text each must show from sampleInfo. The size
    // field adds the " bytes" suffix to 524288.
    const QList<QPair<const char*, QString>> values = {
        {"ecuEdit", "EDC17C46"},     {"softwareEdit", "1037512345"}, {"calibrationEdit", "P1234567"},
        {"hardwareEdit", "0281012345"}, {"upgradeEdit", "U1"},      {"ecuNumberEdit", "03G906021AB"},
        {"engineCodeEdit", "CBAB"},  {"customerEdit", "Rossi"},     {"vehicleBrandEdit", "Audi"},
        {"vehicleModelEdit", "A4"},  {"engineEdit", "2.0 TDI"},     {"yearEdit", "2012"},
        {"fileNameEdit", "golf.bin"}, {"fileSizeEdit", "524288 bytes"}, {"fileExtensionEdit", "bin"}};
    for (const auto& value : values) {
        QLineEdit* edit = child<QLineEdit>(&dialog, value.first);
        QVERIFY(edit);
        QCOMPARE(edit->text(), value.second);
        // The rule checked is that exactly the fields whose object name starts with "file" are
        // read-only. The fields holding ECU, customer and vehicle data stay editable.
        const bool fileField = QByteArray(value.first).startsWith("file");
        QCOMPARE(edit->isReadOnly(), fileField);
    }
    // Only the customer and vehicle fields carry placeholder texts; the ECU field is checked to
    // have none.
    const QList<QPair<const char*, QString>> placeholders = {{"customerEdit", "Nome cliente"},
                                                             {"vehicleBrandEdit", "es. BMW, Audi, Fiat..."},
                                                             {"vehicleModelEdit", "Modello veicolo"},
                                                             {"engineEdit", "Motore"},
                                                             {"yearEdit", "Anno"}};
    for (const auto& placeholder : placeholders)
        QCOMPARE(child<QLineEdit>(&dialog, placeholder.first)->placeholderText(), placeholder.second);
    QCOMPARE(child<QLineEdit>(&dialog, "ecuEdit")->placeholderText(), QString());

    // Notes are a multi-line editor capped at 100 pixels high and editable. In the sheet they are
    // a read-only view instead.
    auto* notes = child<QPlainTextEdit>(&dialog, "notesEdit");
    QCOMPARE(notes->toPlainText(), QStringLiteral("Stage 1\nEGR off"));
    QCOMPARE(notes->placeholderText(), QStringLiteral("Note sul progetto, modifiche effettuate, richieste cliente..."));
    QCOMPARE(notes->maximumHeight(), 100);
    QVERIFY(!notes->isReadOnly());

    // The OK button has a fixed minimum width and a style sheet with a hover colour; the cancel
    // button is checked only for its text.
    auto* ok = child<QPushButton>(&dialog, "okButton");
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->minimumWidth(), 100);
    QCOMPARE(ok->styleSheet(),
             QStringLiteral("QPushButton { background-color: #269653; color: white; border: 1px solid #1f7d45; "
                            "border-radius: 4px; padding: 6px 18px; font-weight: bold;}"
                            "QPushButton:hover { background-color: #31ad64;}"));
    QCOMPARE(child<QPushButton>(&dialog, "cancelButton")->text(), QStringLiteral("Annulla"));

    // A size beyond 32 bits, without any grouping of digits.
    ProjectInfo big;
    // 5000000000 is above 2147483647, the largest 32-bit signed value. The field must show all ten
    // digits with no thousands separators, from a default-constructed ProjectInfo and no parent.
    big.fileSize = 5000000000LL;
    ProjectDataDialog bigDialog(big, nullptr);
    QCOMPARE(child<QLineEdit>(&bigDialog, "fileSizeEdit")->text(), QStringLiteral("5000000000 bytes"));
}

void TestProjectDialogs::dataDialogEdits()
{
    // editedInfo is read without clicking OK. The values typed here differ from what was shown, so
    // every one is trimmed.
    ProjectDataDialog dialog(sampleInfo(), nullptr);
    child<QLineEdit>(&dialog, "customerEdit")->setText("  Bianchi  ");
    child<QLineEdit>(&dialog, "vehicleBrandEdit")->setText("   "); // only blanks: stored empty
    child<QLineEdit>(&dialog, "ecuEdit")->setText("\tME7.5 ");
    child<QLineEdit>(&dialog, "yearEdit")->setText("2015");
    // Leading and trailing newlines and spaces go, while the inner line break stays: "\n  nuove
    // note\nseconda riga  \n\n" becomes "nuove note\nseconda riga".
    child<QPlainTextEdit>(&dialog, "notesEdit")->setPlainText("\n  nuove note\nseconda riga  \n\n");
    const ProjectInfo edited = dialog.editedInfo();
    QCOMPARE(edited.customer, QStringLiteral("Bianchi"));
    QCOMPARE(edited.vehicleBrand, QString());
    QCOMPARE(edited.ecu, QStringLiteral("ME7.5"));
    QCOMPARE(edited.year, QStringLiteral("2015"));
    QCOMPARE(edited.notes, QStringLiteral("nuove note\nseconda riga"));
    // What the dialog does not edit stays.
    QCOMPARE(edited.software, QStringLiteral("1037512345"));
    QCOMPARE(edited.fileName, QStringLiteral("golf.bin"));
    QCOMPARE(edited.fileExtension, QStringLiteral("bin"));
    QCOMPARE(edited.fileSize, qint64(524288));
}

// Checks that a value is only cleaned when the user changed it; a field left untouched comes back
// exactly as stored.
void TestProjectDialogs::dataDialogFieldsLeftAsShown_data()
{
    // A field of the data as the project holds them, left as the dialog
    // showed it or typed into (`typed`, when given), then OK.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariant>("typed");
    QTest::addColumn<QString>("taken");
    const QVariant asShown;
    // 40001 characters, above the 32767-character default maxLength of QLineEdit. The box holds a
    // cut-down text, so the stored value can only survive if the dialog does not read an untouched
    // box back.
    const QString longName = QString(40000, QLatin1Char('B')) + QLatin1Char(' ');
    QTest::newRow("brand with blanks, left as shown") << "vehicleBrandEdit" << " Opel " << asShown << " Opel ";
    QTest::newRow("ECU with a tab, left as shown") << "ecuEdit" << "\tME7.5" << asShown << "\tME7.5";
    QTest::newRow("customer of blanks only, left as shown") << "customerEdit" << "   " << asShown << "   ";
    QTest::newRow("notes with blank lines, left as shown") << "notesEdit" << "\nnote\n\n" << asShown << "\nnote\n\n";
    QTest::newRow("longer than the box holds, left as shown") << "engineEdit" << longName << asShown << longName;
    // Typed text is trimmed: " Vauxhall " gives "Vauxhall". Typing the trimmed form of the stored
    // value also counts as a change and gives "Opel".
    QTest::newRow("brand with blanks, typed") << "vehicleBrandEdit" << " Opel " << QVariant(" Vauxhall ") << "Vauxhall";
    QTest::newRow("brand with blanks, typed back trimmed") << "vehicleBrandEdit" << " Opel " << QVariant("Opel")
                                                           << "Opel";
    QTest::newRow("notes, typed") << "notesEdit" << "\nnote\n\n" << QVariant("  altre note \n") << "altre note";
}

void TestProjectDialogs::dataDialogFieldsLeftAsShown()
{
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QVariant, typed);
    QFETCH(QString, taken);
    // Maps an object name to the ProjectInfo member it edits, so a single row can set the stored
    // value and read the result for any of the five fields.
    const QHash<QString, QString ProjectInfo::*> members = {
        {"ecuEdit", &ProjectInfo::ecu},          {"customerEdit", &ProjectInfo::customer},
        {"vehicleBrandEdit", &ProjectInfo::vehicleBrand}, {"engineEdit", &ProjectInfo::engine},
        {"notesEdit", &ProjectInfo::notes}};
    ProjectInfo info = sampleInfo();
    info.*members.value(field) = stored;
    ProjectDataDialog dialog(info, nullptr);
    // The notes field is a QPlainTextEdit and the others are QLineEdits. findChild of the
    // plain-text type returns null for a line edit, which selects the other branch.
    if (typed.isValid()) {
        if (auto* notes = dialog.findChild<QPlainTextEdit*>(field))
            notes->setPlainText(typed.toString());
        else
            child<QLineEdit>(&dialog, qPrintable(field))->setText(typed.toString());
    }
    // OK is clicked before editedInfo is read, so the value is the one the dialog takes on accept.
    child<QPushButton>(&dialog, "okButton")->click();
    const ProjectInfo edited = dialog.editedInfo();
    QCOMPARE(edited.*members.value(field), taken);
    // The other fields as they were.
    info.*members.value(field) = taken;
    QCOMPARE(ProjectStore::projectRecord(edited, {}, {}), ProjectStore::projectRecord(info, {}, {}));
}

void TestProjectDialogs::dataDialogButtons()
{
    ProjectDataDialog accepted(sampleInfo(), nullptr);
    child<QPushButton>(&accepted, "okButton")->click();
    QCOMPARE(accepted.result(), int(QDialog::Accepted));
    ProjectDataDialog rejected(sampleInfo(), nullptr);
    // QDialog's result starts as Rejected. Setting Accepted first proves that the cancel button
    // itself sets Rejected.
    rejected.setResult(QDialog::Accepted);
    child<QPushButton>(&rejected, "cancelButton")->click();
    QCOMPARE(rejected.result(), int(QDialog::Rejected));
}

// The read-only counterpart of the data dialog: the same title, size and labels, with the section
// styles written without the QLabel selector.
void TestProjectDialogs::sheetTexts()
{
    ProjectInfo info = sampleInfo();
    // 12345678901 also exceeds 32 bits and must be shown in full with the " bytes" suffix.
    info.fileSize = 12345678901LL;
    QWidget parent;
    ProjectSheetDialog sheet(info, &parent);
    QCOMPARE(sheet.parentWidget(), &parent);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Dati progetto - Torvane"));
    QCOMPARE(sheet.size(), QSize(620, 700));
    QCOMPARE(plainLabels(&sheet),
             (QStringList{"DATI PROGETTO | QLabel { color: #269653; font-size: 18px; font-weight: bold; padding: 8px;}",
                          "Dati ECU rilevati | font-weight: bold;font-size: 14px;padding-top: 6px;",
                          "Cliente e veicolo | font-weight: bold;font-size: 14px;padding-top: 10px;",
                          "Firmware | font-weight: bold;font-size: 14px;padding-top: 10px;",
                          "Note / Commento: | font-weight: bold;"}));
    QCOMPARE(formLabels(&sheet),
             (QStringList{"ECU:", "Software:", "Calibration:", "Hardware:", "Upgrade:", "ECU Number:",
                          "Codice motore:", "Cliente:", "Marca:", "Modello:", "Motore:", "Anno:", "Nome file:",
                          "Dimensione:", "Estensione:"}));
    QCOMPARE(child<QLabel>(&sheet, "ecuValue")->text(), QStringLiteral("EDC17C46"));
    QCOMPARE(child<QLabel>(&sheet, "engineCodeValue")->text(), QStringLiteral("CBAB"));
    QCOMPARE(child<QLabel>(&sheet, "vehicleModelValue")->text(), QStringLiteral("A4"));
    QCOMPARE(child<QLabel>(&sheet, "fileSizeValue")->text(), QStringLiteral("12345678901 bytes"));
    QCOMPARE(child<QLabel>(&sheet, "fileExtensionValue")->text(), QStringLiteral("bin"));
    // Values are QLabels named with a "Value" suffix, and no line edit exists, so nothing can be
    // typed.
    QVERIFY(sheet.findChildren<QLineEdit*>().isEmpty()); // nothing to edit
    auto* notes = child<QPlainTextEdit>(&sheet, "notesView");
    QVERIFY(notes->isReadOnly());
    QCOMPARE(notes->toPlainText(), QStringLiteral("Stage 1\nEGR off"));
    QCOMPARE(notes->maximumHeight(), 100);
    auto* close = child<QPushButton>(&sheet, "closeButton");
    QCOMPARE(close->text(), QStringLiteral("Chiudi"));
    QCOMPARE(close->minimumWidth(), 100);
    // "Chiudi" is the only button, and closing counts as Accepted.
    QCOMPARE(sheet.findChildren<QPushButton*>().size(), 1);
    close->click();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
}

void TestProjectDialogs::openDialogRows()
{
    QMainWindow window;
    // ProjectSummary fields in order: folder, brand, model, engine, ECU, software, time and
    // original digest. The second row's values below map onto the six columns, with the folder
    // under Qt::UserRole and the digest under OriginalRole.
    const QList<ProjectSummary> projects = {
        {"/p/beta", "Fiat", "Punto", "1.3", "MJD", "103", "03/01/2024 10:00", "b1"},
        {"/p/Alpha", "Audi", "A4", "2.0", "EDC17", "1037", "01/01/2024 10:00", "a1"},
    };
    OpenProjectDialog dialog(projects, &window);
    QCOMPARE(dialog.parentWidget(), &window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Apri progetto - Torvane"));
    QCOMPARE(dialog.size(), QSize(650, 450));
    QCOMPARE(plainLabels(&dialog),
             QStringList{"PROGETTI SALVATI | QLabel { color: #269653; font-size: 18px; font-weight: bold; "
                         "padding: 8px;}"});
    QTreeWidget* list = dialog.projectList();
    QCOMPARE(list->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << list->headerItem()->text(c);
    QCOMPARE(headers, (QStringList{"Marca", "Modello", "Motore", "ECU", "Software", "Data / Ora"}));
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(list->alternatingRowColors());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->contextMenuPolicy(), Qt::CustomContextMenu);
    // Sorting stays off, so rows keep the order given, even where alphabetical order would swap
    // them.
    QVERIFY(!list->isSortingEnabled());
    // Rows in the order given, never re-sorted.
    QCOMPARE(columnTexts(list, 0), (QStringList{"Fiat", "Audi"}));
    QStringList second;
    for (int c = 0; c < 6; ++c)
        second << list->topLevelItem(1)->text(c);
    QCOMPARE(second, (QStringList{"Audi", "A4", "2.0", "EDC17", "1037", "01/01/2024 10:00"}));
    QCOMPARE(list->topLevelItem(1)->data(0, Qt::UserRole).toString(), QStringLiteral("/p/Alpha"));
    QCOMPARE(list->topLevelItem(1)->data(0, OpenProjectDialog::OriginalRole).toString(), QStringLiteral("a1"));
    // Rows are flat: no child items and no root decoration.
    QCOMPARE(list->topLevelItem(0)->childCount(), 0);

    auto* open = child<QPushButton>(&dialog, "openButton");
    QCOMPARE(open->text(), QStringLiteral("Apri"));
    QCOMPARE(open->styleSheet(),
             QStringLiteral("QPushButton { background-color: #269653; color: white; border: none; "
                            "border-radius: 4px; padding: 6px 24px; font-weight: 600;}"
                            "QPushButton:hover { background-color: #31ad64;}"));
    QCOMPARE(child<QPushButton>(&dialog, "cancelButton")->text(), QStringLiteral("Annulla"));
}

void TestProjectDialogs::openDialogAccepts()
{
    // Each block builds a fresh dialog, so one gesture's result cannot leak into the next.
    const QList<ProjectSummary> projects = {{"/p/a", "A", "", "", "", "", "", "a1"},
                                               {"/p/b", "B", "", "", "", "", "", "b1"}};
    {
        OpenProjectDialog dialog(projects, nullptr);
        // With no current row, the selected path is empty, yet "Apri" still accepts.
        QCOMPARE(dialog.selectedProjectPath(), QString());
        child<QPushButton>(&dialog, "openButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    {
        OpenProjectDialog dialog(projects, nullptr);
        QTreeWidget* list = dialog.projectList();
        // Emitting the signal directly bypasses the view's own mouse handling, so only the
        // dialog's connection to it is exercised. The selection is read after acceptance, from the
        // row made current.
        emit list->itemDoubleClicked(list->topLevelItem(1), 0);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        list->setCurrentItem(list->topLevelItem(1));
        QCOMPARE(dialog.selectedProjectPath(), QStringLiteral("/p/b"));
        QCOMPARE(dialog.selectedProjectOriginal(), QStringLiteral("b1"));
    }
    {
        // Return on a row: the list passes the key on to "Apri".
        OpenProjectDialog dialog(projects, nullptr);
        QTreeWidget* list = dialog.projectList();
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(showList(list));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selectedProjectPath(), QStringLiteral("/p/a"));
    }
    {
        OpenProjectDialog dialog(projects, nullptr);
        // Set to Accepted first, so a Rejected result can only come from "Annulla".
        dialog.setResult(QDialog::Accepted);
        child<QPushButton>(&dialog, "cancelButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
}

void TestProjectDialogs::versionChooserRows()
{
    QTemporaryDir dir;
    const QString golf = dir.filePath("golf");
    makeProject(golf);
    // A version whose folder name differs from the name in its record; the list must show the
    // recorded name.
    QVERIFY(writeFile(golf + "/Versioni/Stage 1_2/firmware.bin", "slashed"));
    QVERIFY(writeFile(golf + "/Versioni/Stage 1_2/version.json", "{\"name\": \"Stage 1/2\"}"));
    FakePrompts prompts;
    QMainWindow window;
    // Built by hand: the original entry has empty content, and the second comes from versionAt.
    // The record has no saved time, so its time column is checked to be empty.
    const QList<ProjectVersion> versions = {{golf + "/Originale", "Originale", "01/01/2024 10:00", QByteArray()},
                                            ProjectStore::versionAt(golf + "/Versioni/Stage 1_2")};
    VersionChooserDialog dialog(golf, originalOf(golf), versions, &window);
    QCOMPARE(dialog.parentWidget(), &window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Seleziona versione - Torvane"));
    QCOMPARE(dialog.size(), QSize(430, 330));
    QCOMPARE(plainLabels(&dialog),
             QStringList{"VERSIONI DEL PROGETTO | QLabel { color: #269653; font-size: 17px; font-weight: bold; "
                         "padding: 8px;}"});
    QTreeWidget* list = dialog.versionList();
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Versione"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Data / Ora"));
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(!list->alternatingRowColors());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(columnTexts(list, 0), (QStringList{"Originale", "Stage 1/2"}));
    QCOMPARE(columnTexts(list, 1), (QStringList{"01/01/2024 10:00", ""}));
    // The first row is current on opening, so selectedVersion is the original before any click.
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    QCOMPARE(dialog.selectedVersion().folder, golf + "/Originale");
    QCOMPARE(dialog.selectedVersion().name, QStringLiteral("Originale"));
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(dialog.selectedVersion().folder, golf + "/Versioni/Stage 1_2");
    QCOMPARE(dialog.selectedVersion().name, QStringLiteral("Stage 1/2"));
    // The displayed name is also kept under Qt::UserRole + 1, and it is the recorded name, not the
    // folder's.
    QCOMPARE(list->topLevelItem(1)->data(0, Qt::UserRole + 1).toString(), QStringLiteral("Stage 1/2"));
    QCOMPARE(dialog.selectedVersion().content, ProjectStore::versionContent(golf + "/Versioni/Stage 1_2"));
    emit list->itemDoubleClicked(list->topLevelItem(1), 0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Choosing a version asks nothing.
    QCOMPARE(prompts.calls.size(), 0);
}

void TestProjectDialogs::eachGestureAcceptsOnce_data()
{
    // Both lists of "Apri progetto" accept once per gesture, on the row it
    // chose, and nothing else: "Annulla" is not clicked as well.
    QTest::addColumn<bool>("versions"); // the version chooser (else the project list)
    QTest::addColumn<QString>("gesture");
    // Every gesture from OpenGesture::all runs once on each list.
    for (const QString& gesture : OpenGesture::all()) {
        QTest::addRow("project list, %s", qPrintable(gesture)) << false << gesture;
        QTest::addRow("version chooser, %s", qPrintable(gesture)) << true << gesture;
    }
}

void TestProjectDialogs::eachGestureAcceptsOnce()
{
    QFETCH(bool, versions);
    QFETCH(QString, gesture);
    QTemporaryDir dir;
    // Two projects, so that row 1 of the project list is the second one (asserted below). Row 1 of
    // the chooser is "Stage 1".
    for (const char* name : {"golf", "polo"})
        makeProject(dir.filePath(name));
    FakePrompts prompts;
    QMainWindow window;
    OpenProjectDialog projects(ProjectStore::listProjects(dir.path()), &window);
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    // Both dialogs exist, but only the list under test is shown and watched.
    QDialog* dialog = versions ? static_cast<QDialog*>(&chooser) : &projects;
    QTreeWidget* list = versions ? chooser.versionList() : projects.projectList();
    QVERIFY(showList(list));
    // Spies on both signals, to prove the gesture accepts exactly once and does not also trigger a
    // reject.
    QSignalSpy accepted(dialog, &QDialog::accepted);
    QSignalSpy rejected(dialog, &QDialog::rejected);

    OpenGesture::open(list, list->topLevelItem(1), gesture);
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(rejected.size(), 0);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // Acceptance also hides the dialog.
    QVERIFY(!dialog->isVisible());
    if (versions)
        QCOMPARE(chooser.selectedVersion().folder, dir.filePath("golf/Versioni/Stage 1"));
    else
        QCOMPARE(projects.selectedProjectPath(), dir.filePath("polo"));
    QCOMPARE(prompts.calls.size(), 0);
}

void TestProjectDialogs::projectMenuEntries()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    makeProject(dir.filePath("polo"));
    FakePrompts prompts;
    QMainWindow window;
    // Projects come from listProjects, so the rows carry the folders and digests the real listing
    // gives.
    OpenProjectDialog dialog(ProjectStore::listProjects(dir.path()), &window);
    QTreeWidget* list = dialog.projectList();
    QVERIFY(showList(list));
    // Row 1 must not already be current, so the check after the right click shows that the click
    // moved the current row there.
    QVERIFY(list->currentItem() != list->topLevelItem(1));
    emit list->customContextMenuRequested(pointOf(list, 1));
    QCOMPARE(prompts.count("menu"), 1);
    // "---" in the recorded options marks a separator. No answer was queued, so no entry is chosen
    // and the menu is the only prompt.
    QCOMPARE(prompts.last("menu").options, (QStringList{"Caratteristiche...", "Esporta...", "---", "Cancella"}));
    QCOMPARE(prompts.last("menu").parent.data(), list);
    QCOMPARE(list->currentItem(), list->topLevelItem(1)); // the row under the point became current
    QCOMPARE(prompts.calls.size(), 1);                     // no choice: nothing else
}

void TestProjectDialogs::projectMenuOnEmptyArea()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    FakePrompts prompts;
    QMainWindow window;
    OpenProjectDialog dialog(ProjectStore::listProjects(dir.path()), &window);
    QTreeWidget* list = dialog.projectList();
    QVERIFY(showList(list));
    // A point 5 pixels above the bottom of the viewport is below the only row, so no row is under
    // it and no menu may open.
    emit list->customContextMenuRequested(QPoint(10, list->viewport()->height() - 5));
    QCOMPARE(prompts.calls.size(), 0);

    ListedVersions chooser(dir.filePath("golf"), "", &window);
    QVERIFY(showList(chooser.versionList()));
    // The same rule for the chooser: its three rows do not reach the bottom of its list.
    emit chooser.versionList()->customContextMenuRequested(QPoint(10, chooser.versionList()->viewport()->height() - 5));
    QCOMPARE(prompts.calls.size(), 0);
}

void TestProjectDialogs::projectSheet_data()
{
    // Columns of the sheet cases. A missing file and a damaged record are told apart by their
    // warnings; both a syntax error and JSON that is not an object count as invalid.
    QTest::addColumn<QByteArray>("record"); // empty: no project.json
    QTest::addColumn<QString>("warning");   // empty: the sheet is shown
    QTest::newRow("good") << QByteArray("{\"ecu\": \"ME7\", \"fileSize\": 524288, \"notes\": \"n\"}") << QString();
    QTest::newRow("missing") << QByteArray() << "Impossibile leggere i dati del progetto.";
    QTest::newRow("damaged") << QByteArray("{\"ecu\": ") << "Il file project.json non è valido.";
    QTest::newRow("not an object") << QByteArray("\"text\"") << "Il file project.json non è valido.";
}

void TestProjectDialogs::projectSheet()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("golf")));
    if (!record.isEmpty())
        QVERIFY(writeFile(dir.filePath("golf/project.json"), record));
    FakePrompts prompts;
    QMainWindow window;
    // A bare list with one row built by projectRow, so the menu is driven without the open dialog.
    // The main window is the parent passed to the menu.
    QTreeWidget list;
    projectRow(&list, dir.filePath("golf"));
    QVERIFY(showList(&list));

    QString ecu, size;
    prompts.answerMenu("Caratteristiche...");
    // The callback runs while the sheet is open, reading its labels before it closes, and answers
    // Accepted.
    prompts.answerDialog([&](QDialog* dialog) {
        ecu = child<QLabel>(dialog, "ecuValue")->text();
        size = child<QLabel>(dialog, "fileSizeValue")->text();
        return int(QDialog::Accepted);
    });
    // Called directly with the window, the list and the row's point. The "Caratteristiche..."
    // answer queued above picks the sheet entry.
    ProjectMenus::projectListContextMenu(&window, &list, pointOf(&list, 0));
    if (warning.isEmpty()) {
        QCOMPARE(prompts.count("dialog"), 1);
        QCOMPARE(prompts.last("dialog").title, QStringLiteral("Dati progetto - Torvane"));
        QCOMPARE(prompts.last("dialog").parent.data(), &window);
        QCOMPARE(ecu, QStringLiteral("ME7"));
        QCOMPARE(size, QStringLiteral("524288 bytes"));
        QCOMPARE(prompts.count("message"), 0);
    } else {
        QCOMPARE(prompts.count("dialog"), 0);
        const PromptCall box = prompts.last("message");
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Caratteristiche"));
        QCOMPARE(box.text, warning);
        QCOMPARE(box.parent.data(), &window);
    }
    // Nothing is written back.
    if (!record.isEmpty())
        QCOMPARE(readFile(dir.filePath("golf/project.json")), record);
}

void TestProjectDialogs::projectExport_data()
{
    // format2 is the layout with an Originale folder and a Versioni folder. format1 is a single
    // firmware.bin at the project root. When both exist, the exported bytes are the original's.
    QTest::addColumn<bool>("format2");
    QTest::addColumn<bool>("format1");
    QTest::addColumn<QByteArray>("exported"); // empty: the warning
    QTest::newRow("format 2") << true << true << QByteArray("original bytes");
    QTest::newRow("format 1") << false << true << QByteArray("format one bytes");
    QTest::newRow("no image") << false << false << QByteArray();
}

void TestProjectDialogs::projectExport()
{
    QFETCH(bool, format2);
    QFETCH(bool, format1);
    QFETCH(QByteArray, exported);
    QTemporaryDir dir;
    const QString project = dir.filePath("golf");
    QVERIFY(writeFile(project + "/project.json", "{}"));
    if (format2) {
        QVERIFY(writeFile(project + "/Originale/firmware.bin", "original bytes"));
        QVERIFY(writeFile(project + "/Versioni/Stage 1/firmware.bin", "stage one"));
    }
    if (format1)
        QVERIFY(writeFile(project + "/firmware.bin", "format one bytes"));
    const QString target = dir.filePath("export/out.ori");
    // The target already exists, so export must overwrite it, and when export is refused it must
    // stay unchanged.
    QVERIFY(writeFile(target, "previous file"));

    FakePrompts prompts;
    QMainWindow window;
    QTreeWidget list;
    projectRow(&list, project);
    QVERIFY(showList(&list));
    prompts.answerMenu("Esporta...");
    prompts.answerSaveFile(target);
    ProjectMenus::projectListContextMenu(&window, &list, pointOf(&list, 0));
    if (exported.isEmpty()) {
        QCOMPARE(prompts.count("save"), 0);
        QCOMPARE(prompts.last("message").title, QStringLiteral("Esporta firmware"));
        QCOMPARE(prompts.last("message").text, QStringLiteral("Il firmware del progetto non è stato trovato."));
        QCOMPARE(readFile(target), QByteArray("previous file"));
        return;
    }
    const PromptCall save = prompts.last("save");
    QCOMPARE(save.title, QStringLiteral("Esporta firmware"));
    // The proposed file name is "firmware.bin" whichever layout the image came from.
    QCOMPARE(save.initial, QStringLiteral("firmware.bin"));
    QCOMPARE(save.text, QStringLiteral("Firmware (*.bin *.ori *.s19 *.mot);;Tutti i file (*.*)"));
    QCOMPARE(save.parent.data(), &window);
    QCOMPARE(readFile(target), exported);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Firmware esportato: ") + target);
    QCOMPARE(prompts.count("message"), 0);

    // A cancelled file dialog does nothing.
    prompts.clear();
    window.statusBar()->clearMessage();
    prompts.answerMenu("Esporta...");
    ProjectMenus::projectListContextMenu(&window, &list, pointOf(&list, 0));
    QCOMPARE(prompts.count("save"), 1);
    QCOMPARE(prompts.count("message"), 0);
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

void TestProjectDialogs::projectExportFailureKeepsTarget()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("golf");
    // 8192 bytes, twice the 4096-byte limit set below, so the copy cannot finish. There is no
    // project.json here; projectRow still builds the row.
    QByteArray image(8192, '\x5A');
    QVERIFY(writeFile(project + "/Originale/firmware.bin", image));
    const QString target = dir.filePath("out.bin");
    QVERIFY(writeFile(target, "the file that was there"));
    FakePrompts prompts;
    QMainWindow window;
    QTreeWidget list;
    projectRow(&list, project);
    QVERIFY(showList(&list));

    // Into a folder that does not exist.
    prompts.answerMenu("Esporta...");
    // A folder that does not exist under the temporary directory, so the write fails at once.
    prompts.answerSaveFile(dir.filePath("missing/out.bin"));
    ProjectMenus::projectListContextMenu(&window, &list, pointOf(&list, 0));
    QCOMPARE(prompts.last("message").title, QStringLiteral("Esporta firmware"));
    QCOMPARE(prompts.last("message").text, QStringLiteral("Errore durante l'esportazione del firmware."));

    // A disk that fills up during the copy leaves the old target whole.
    prompts.clear();
    prompts.answerMenu("Esporta...");
    prompts.answerSaveFile(target);
    {
        // The limit lives only inside this block, so the reads and checks after it run without it.
        // On platforms without limits the test stops here, after the first half has been checked.
        FileSizeLimit limit(4096);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        ProjectMenus::projectListContextMenu(&window, &list, pointOf(&list, 0));
    }
    QCOMPARE(prompts.last("message").text, QStringLiteral("Errore durante l'esportazione del firmware."));
    // The old contents must still be whole, and no success message may appear in the status bar.
    QCOMPARE(readFile(target), QByteArray("the file that was there"));
    QVERIFY(!window.statusBar()->currentMessage().startsWith(QStringLiteral("Firmware esportato")));
}

void TestProjectDialogs::exportRefusesIntelHexNames_data()
{
    QTest::addColumn<bool>("version"); // the version menu's "Esporta..." (else the project menu's)
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");
    // The bytes are copied raw: a name the editor reads as Intel HEX would not open again.
    QTest::newRow("project, .hex") << false << "out.hex" << false;
    QTest::newRow("project, .IHX") << false << "out.IHX" << false;
    QTest::newRow("project, .hex.bin") << false << "out.hex.bin" << true;
    QTest::newRow("version, .Hex") << true << "out.Hex" << false;
    QTest::newRow("version, .ihx") << true << "out.ihx" << false;
    QTest::newRow("version, .ori") << true << "out.ori" << true;
}

void TestProjectDialogs::exportRefusesIntelHexNames()
{
    QFETCH(bool, version);
    QFETCH(QString, target);
    QFETCH(bool, written);
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    FakePrompts prompts;
    QMainWindow window;
    OpenProjectDialog projects(ProjectStore::listProjects(dir.path()), &window);
    // Both dialogs are built, but only the list chosen by `version` is shown. Row 1 of the chooser
    // is "Stage 1"; row 0 of the project list is the only project, whose export is its original.
    ListedVersions versions(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = version ? versions.versionList() : projects.projectList();
    QVERIFY(showList(list));
    const QString path = dir.filePath(target);
    prompts.answerMenu("Esporta...");
    prompts.answerSaveFile(path);
    emit list->customContextMenuRequested(pointOf(list, version ? 1 : 0));

    // The file filter offered does not change, even though some names the user may type are
    // refused.
    QCOMPARE(prompts.last("save").text, QStringLiteral("Firmware (*.bin *.ori *.s19 *.mot);;Tutti i file (*.*)"));
    // A refused name leaves no file behind; a written file holds exactly the bytes exported.
    QCOMPARE(QFileInfo::exists(path), written);
    if (written) {
        QCOMPARE(readFile(path), version ? QByteArray("stage one") : QByteArray("original bytes"));
        QCOMPARE(prompts.count("message"), 0);
        return;
    }
    const PromptCall refusal = prompts.last("message");
    QCOMPARE(refusal.icon, QMessageBox::Warning);
    QCOMPARE(refusal.title, QStringLiteral("Esporta firmware"));
    QCOMPARE(refusal.text, QStringLiteral("Il firmware viene esportato in binario: un file con estensione .hex o .ihx "
                                          "verrebbe letto come Intel HEX e non si riaprirebbe.\n\n"
                                          "Scegli un nome con un'altra estensione, per esempio .bin."));
    QCOMPARE(refusal.parent.data(), &window);
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

void TestProjectDialogs::projectDelete_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestProjectDialogs::projectDelete()
{
    QFETCH(int, answer);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    // Rows come out as a, b and c, so row 1 deletes b while a and c must stay untouched.
    for (const char* name : {"a", "b", "c"})
        makeProject(dir.filePath(name));
    FakePrompts prompts;
    QMainWindow window;
    OpenProjectDialog dialog(ProjectStore::listProjects(dir.path()), &window);
    QTreeWidget* list = dialog.projectList();
    QVERIFY(showList(list));
    QSignalSpy announced(&dialog, &OpenProjectDialog::projectRemoved);
    prompts.answerMenu("Cancella");
    // The answer to the yes/no question; "No" must leave everything in place.
    prompts.answerMessage(QMessageBox::StandardButton(answer));
    emit list->customContextMenuRequested(pointOf(list, 1));
    const PromptCall question = prompts.last("message");
    QCOMPARE(question.title, QStringLiteral("Cancella progetto"));
    QCOMPARE(question.text, QStringLiteral("Eliminare definitivamente questo progetto?\n\nVerranno eliminate anche "
                                           "tutte le versioni salvate nel progetto."));
    QCOMPARE(question.options, (QStringList{"Yes", "No"}));
    QCOMPARE(question.parent.data(), &window);
    QCOMPARE(QFileInfo::exists(dir.filePath("b")), !removed);
    QVERIFY(QFileInfo::exists(dir.filePath("a/Versioni/Stage 1/firmware.bin")));
    QVERIFY(QFileInfo::exists(dir.filePath("c/project.json")));
    QStringList paths;
    // The folder names of the rows left, so the removed row must be gone from the list and the
    // others keep their order.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        paths << QFileInfo(list->topLevelItem(i)->data(0, Qt::UserRole).toString()).fileName();
    QCOMPARE(paths, (removed ? QStringList{"a", "c"} : QStringList{"a", "b", "c"}));
    QCOMPARE(window.statusBar()->currentMessage(), removed ? QStringLiteral("Progetto eliminato.") : QString());
    // The removal is told, so that open documents of the project follow it.
    QCOMPARE(announced.size(), removed ? 1 : 0);
    if (removed)
        QCOMPARE(announced.at(0).at(0).toString(), dir.filePath("b"));
}

void TestProjectDialogs::versionMenuEntries()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));
    emit list->customContextMenuRequested(pointOf(list, 0));
    // The original's row offers export only; version rows add rename and delete.
    QCOMPARE(prompts.last("menu").options, QStringList{"Esporta..."});
    emit list->customContextMenuRequested(pointOf(list, 2));
    QCOMPARE(prompts.last("menu").options, (QStringList{"Modifica nome...", "Esporta...", "---", "Cancella"}));
    QCOMPARE(list->currentItem(), list->topLevelItem(2));
    // No entry is chosen, so the two menus are the only prompts.
    QCOMPARE(prompts.calls.size(), 2);
}

void TestProjectDialogs::versionExport()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    // A version whose recorded name contains a slash. Sorted by name, it lands between "Stage 1"
    // and "Stage 2", at row 2.
    QVERIFY(writeFile(dir.filePath("golf/Versioni/Stage 1_2/firmware.bin"), "slashed"));
    QVERIFY(writeFile(dir.filePath("golf/Versioni/Stage 1_2/version.json"), "{\"name\": \"Stage 1/2\"}"));
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));
    QCOMPARE(columnTexts(list, 0), (QStringList{"Originale", "Stage 1", "Stage 1/2", "Stage 2"}));

    // Row number, proposed file name and expected bytes. The proposal is the shown name with its
    // slash turned into "_" plus ".bin", so "Stage 1/2" gives "Stage 1_2.bin".
    const QList<QPair<int, QPair<QString, QByteArray>>> rows = {
        {0, {"Originale.bin", "original bytes"}},
        {1, {"Stage 1.bin", "stage one"}},
        {2, {"Stage 1_2.bin", "slashed"}}, // a bare file name even for a name with a slash
    };
    for (const auto& row : rows) {
        // Cleared each pass, so prompts.last returns this row's save prompt.
        prompts.clear();
        const QString target = dir.filePath(QStringLiteral("out%1.bin").arg(row.first));
        prompts.answerMenu("Esporta...");
        prompts.answerSaveFile(target);
        versionMenu(list, pointOf(list, row.first));
        QCOMPARE(prompts.last("save").initial, row.second.first);
        QCOMPARE(readFile(target), row.second.second);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Firmware esportato: ") + target);
    }

    // The image gone meanwhile: the version the row showed is no longer
    // there, and the list shows the versions there are now.
    prompts.clear();
    // Without its image, "Stage 2" no longer counts as a version. The export is refused before any
    // save prompt, and the list is reloaded without it.
    QVERIFY(QFile::remove(dir.filePath("golf/Versioni/Stage 2/firmware.bin")));
    prompts.answerMenu("Esporta...");
    versionMenu(list, pointOf(list, 3));
    QCOMPARE(prompts.count("save"), 0);
    QCOMPARE(prompts.last("message").title, QStringLiteral("Esporta firmware"));
    QCOMPARE(prompts.last("message").text,
             QStringLiteral("La versione \"Stage 2\" è stata eliminata, rinominata o salvata di nuovo nel frattempo: "
                            "non è stato modificato nulla.\n\nL'elenco è stato aggiornato."));
    QCOMPARE(columnTexts(list, 0), (QStringList{"Originale", "Stage 1", "Stage 1/2"}));

    // The original's image gone: nothing to export.
    prompts.clear();
    // The original keeps its row but has nothing to export, which gives a different warning from
    // the vanished-version case.
    QVERIFY(QFile::remove(dir.filePath("golf/Originale/firmware.bin")));
    prompts.answerMenu("Esporta...");
    versionMenu(list, pointOf(list, 0));
    QCOMPARE(prompts.count("save"), 0);
    QCOMPARE(prompts.last("message").text,
             QStringLiteral("Il firmware della versione selezionata non è stato trovato."));
}

void TestProjectDialogs::versionExportOntoItself()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));
    prompts.answerMenu("Esporta...");
    // The save target is the version's own image file. Exporting onto it must leave its bytes
    // intact and raise no error.
    prompts.answerSaveFile(dir.filePath("golf/Versioni/Stage 1/firmware.bin"));
    versionMenu(list, pointOf(list, 1));
    QCOMPARE(readFile(dir.filePath("golf/Versioni/Stage 1/firmware.bin")), QByteArray("stage one"));
    QCOMPARE(prompts.count("message"), 0);
}

void TestProjectDialogs::versionRename_data()
{
    // `typed` uses a null string for a cancelled box and "<as shown>" for OK pressed on the box
    // unchanged. An empty `name` means the rename must do nothing.
    QTest::addColumn<QString>("stored"); // the version's name in its version.json, in the folder "Stage 1"
    QTest::addColumn<QString>("typed");  // null: cancelled; "<as shown>": OK on the box as it was shown
    QTest::addColumn<QString>("name");   // empty: nothing happens
    QTest::addColumn<QString>("folder"); // the version's folder afterwards
    const QString asShown = "<as shown>";
    QTest::newRow("new name") << "Stage 1" << "Stage 3" << "Stage 3" << "Stage 3";
    QTest::newRow("trimmed") << "Stage 1" << "  Stage 3  " << "Stage 3" << "Stage 3";
    // Folder names are cleaned while the shown name stays as typed. Slashes become "_" and leading
    // dots become "_". "../../escape" traces as "__" for the leading dots, "_" for the slash, then
    // ".." kept, "_", "escape", giving "___.._escape".
    QTest::newRow("slash") << "Stage 1" << "Stage/2" << "Stage/2" << "Stage_2";
    QTest::newRow("parent") << "Stage 1" << ".." << ".." << "__";
    QTest::newRow("hidden") << "Stage 1" << ".hidden" << ".hidden" << "_hidden";
    QTest::newRow("path") << "Stage 1" << "../../escape" << "../../escape" << "___.._escape";
    // A name equal to the stored one, after trimming, counts as no change. So do a blank name and
    // a cancelled box.
    QTest::newRow("same name") << "Stage 1" << "Stage 1" << "" << "Stage 1";
    QTest::newRow("same after trimming") << "Stage 1" << " Stage 1 " << "" << "Stage 1";
    QTest::newRow("left as shown") << "Stage 1" << asShown << "" << "Stage 1";
    QTest::newRow("blank") << "Stage 1" << "   " << "" << "Stage 1";
    QTest::newRow("cancelled") << "Stage 1" << QString() << "" << "Stage 1";
    // A name with blanks around it, as another editor may have written it.
    QTest::newRow("padded name left as shown") << " Stage 1 " << asShown << "" << "Stage 1";
    QTest::newRow("padded name typed again") << " Stage 1 " << " Stage 1 " << "" << "Stage 1";
    QTest::newRow("padded name typed trimmed") << " Stage 1 " << "Stage 1" << "Stage 1" << "Stage 1";
    QTest::newRow("padded name typed with other blanks") << " Stage 1 " << "  Stage 1" << "Stage 1" << "Stage 1";
    QTest::newRow("padded name, a new one") << " Stage 1 " << " Stage 4 " << "Stage 4" << "Stage 4";
}

void TestProjectDialogs::versionRename()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    const QString versions = dir.filePath("golf/Versioni");
    // Only rewrites the record when the stored name differs from the one makeProject wrote.
    if (stored != "Stage 1")
        QVERIFY(writeFile(versions + "/Stage 1/version.json",
                          QJsonDocument(ProjectStore::versionRecord(stored, true, "02/01/2024 11:00")).toJson()));
    // Snapshot of the record, so a rename that does nothing can be shown to leave the file byte
    // for byte the same.
    const QByteArray record0 = readFile(versions + "/Stage 1/version.json");
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));
    prompts.answerMenu("Modifica nome...");
    if (typed.isNull())
        prompts.answerCancel("text");
    else if (typed == "<as shown>")
        prompts.answerTextAsShown();
    else
        prompts.answerText(typed);
    const ProjectMenus::FolderChange change =
        versionMenu(list, pointOf(list, 1));
    const PromptCall ask = prompts.last("text");
    QCOMPARE(ask.title, QStringLiteral("Modifica nome versione"));
    QCOMPARE(ask.text, QStringLiteral("Nuovo nome:"));
    // The box starts with the stored name exactly, blanks included.
    QCOMPARE(ask.initial, stored);
    QCOMPARE(ask.parent.data(), &window);
    QCOMPARE(prompts.count("message"), 0);

    QTreeWidgetItem* row = list->topLevelItem(1);
    QVERIFY(QFileInfo::exists(versions + "/" + folder + "/firmware.bin"));
    QCOMPARE(readFile(versions + "/" + folder + "/firmware.bin"), QByteArray("stage one"));
    QCOMPARE(row->data(0, Qt::UserRole).toString(), versions + "/" + folder);
    // Hidden and system entries are included, so a folder such as "_hidden" or any leftover
    // temporary entry would show in the comparison.
    QStringList folders = QDir(versions).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    folders.sort();
    QStringList expected{folder, "Stage 2"};
    expected.sort();
    QCOMPARE(folders, expected);
    // What changed is told to the caller, for the documents showing that version.
    QCOMPARE(change.kind, name.isEmpty() ? ProjectMenus::FolderChange::Kind::None
                                         : ProjectMenus::FolderChange::Kind::Renamed);
    if (name.isEmpty()) {
        QCOMPARE(row->text(0), stored);
        QCOMPARE(readFile(versions + "/Stage 1/version.json"), record0);
        return;
    }
    QCOMPARE(change.folder, versions + "/Stage 1");
    QCOMPARE(change.newFolder, versions + "/" + folder);
    QCOMPARE(change.newName, name);
    QCOMPARE(row->text(0), name);
    QCOMPARE(row->data(0, Qt::UserRole + 1).toString(), name);
    // Renaming keeps the saved time and the modified flag and writes the new name into
    // version.json.
    QCOMPARE(row->text(1), QStringLiteral("02/01/2024 11:00")); // the time stays
    const QJsonObject record = readJsonObject(versions + "/" + folder + "/version.json");
    QCOMPARE(record.value("name").toString(), name);
    QCOMPARE(record.value("savedAt").toString(), QStringLiteral("02/01/2024 11:00"));
    QCOMPARE(record.value("modified").toBool(), true);
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    // The other version is untouched.
    QCOMPARE(readJsonObject(versions + "/Stage 2/version.json").value("name").toString(), QStringLiteral("Stage 2"));
}

void TestProjectDialogs::versionRenameKeepsOtherMembers()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    const QString versions = dir.filePath("golf/Versioni");
    // "Stage 2" loses its record but keeps its image, so it stays listed and tests a rename with
    // no version.json.
    QVERIFY(QFile::remove(versions + "/Stage 2/version.json"));
    QVERIFY(writeFile(versions + "/Stage 1/version.json",
                      "{\"name\": \"Stage 1\", \"savedAt\": \"x\", \"modified\": true, \"extra\": [1]}"));
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));

    prompts.answerMenu("Modifica nome...");
    prompts.answerText("Uno");
    versionMenu(list, pointOf(list, 1));
    const QJsonObject kept = readJsonObject(versions + "/Uno/version.json");
    QCOMPARE(kept.value("name").toString(), QStringLiteral("Uno"));
    QCOMPARE(kept.value("extra").toArray().size(), 1);
    QCOMPARE(kept.value("savedAt").toString(), QStringLiteral("x"));

    // Without a version.json the renamed version gets one holding only the name.
    prompts.answerMenu("Modifica nome...");
    prompts.answerText("Due");
    // Row 2 is still "Stage 2" here: the renamed "Uno" row kept its place and the list was not
    // re-sorted.
    versionMenu(list, pointOf(list, 2));
    const QJsonObject onlyName{{"name", "Due"}};
    QCOMPARE(readJsonObject(versions + "/Due/version.json"), onlyName);

    // A name that gives the version's own folder changes only the name shown.
    prompts.answerMenu("Modifica nome...");
    // "?" and "*" are both replaced with "_", so "Due?" and then "Due*" both map to the folder
    // "Due_". The second rename lands on the version's own folder and is not refused as a clash.
    prompts.answerText("Due?");
    versionMenu(list, pointOf(list, 2));
    QCOMPARE(prompts.count("message"), 0);
    QCOMPARE(readJsonObject(versions + "/Due_/version.json").value("name").toString(), QStringLiteral("Due?"));
    prompts.answerMenu("Modifica nome...");
    prompts.answerText("Due*");
    versionMenu(list, pointOf(list, 2));
    QCOMPARE(prompts.count("message"), 0);
    QCOMPARE(readJsonObject(versions + "/Due_/version.json").value("name").toString(), QStringLiteral("Due*"));
    QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("Due*"));
}

void TestProjectDialogs::versionRenameRefused()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    const QString versions = dir.filePath("golf/Versioni");
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));

    prompts.answerMenu("Modifica nome...");
    // "Stage 2" is another version's name, so the rename is refused, both folders keep their
    // images and the row keeps its folder.
    prompts.answerText("Stage 2");
    versionMenu(list, pointOf(list, 1));
    QCOMPARE(prompts.last("message").title, QStringLiteral("Modifica nome"));
    QCOMPARE(prompts.last("message").text, QStringLiteral("Esiste già una versione con questo nome."));
    QCOMPARE(readFile(versions + "/Stage 1/firmware.bin"), QByteArray("stage one"));
    QCOMPARE(readFile(versions + "/Stage 2/firmware.bin"), QByteArray("stage two"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Stage 1"));
    QCOMPARE(list->topLevelItem(1)->data(0, Qt::UserRole).toString(), versions + "/Stage 1");

    // A folder that cannot be moved (gone meanwhile): the version the row
    // showed is no longer there, and the list shows what is.
    prompts.clear();
    // Deleted from disk while the list still shows it.
    QVERIFY(QDir(versions + "/Stage 1").removeRecursively());
    prompts.answerMenu("Modifica nome...");
    prompts.answerText("Stage 9");
    versionMenu(list, pointOf(list, 1));
    // prompts was cleared, so zero here shows the vanished folder is caught before the name is
    // asked; the queued "Stage 9" is never used.
    QCOMPARE(prompts.count("text"), 0);
    QCOMPARE(prompts.last("message").text,
             QStringLiteral("La versione \"Stage 1\" è stata eliminata, rinominata o salvata di nuovo nel frattempo: "
                            "non è stato modificato nulla.\n\nL'elenco è stato aggiornato."));
    QVERIFY(!QFileInfo::exists(versions + "/Stage 9"));
    QCOMPARE(columnTexts(list, 0), (QStringList{"Originale", "Stage 2"}));
}

void TestProjectDialogs::versionRenameToOriginaleRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("exact") << "Originale";
    // Trimming happens before the comparison, so a padded "Originale" is refused too.
    QTest::newRow("with blanks") << "  Originale ";
}

void TestProjectDialogs::versionRenameToOriginaleRefused()
{
    // The name of the original: a version so named could only be exported afterwards.
    QFETCH(QString, typed);
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    const QString versions = dir.filePath("golf/Versioni");
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));
    prompts.answerMenu("Modifica nome...");
    prompts.answerText(typed);
    const ProjectMenus::FolderChange change =
        versionMenu(list, pointOf(list, 2));
    // The refusal reports no change, so callers have nothing to update.
    QCOMPARE(change.kind, ProjectMenus::FolderChange::Kind::None);
    QCOMPARE(prompts.count("message"), 1);
    QCOMPARE(prompts.last("message").icon, QMessageBox::Warning);
    QCOMPARE(prompts.last("message").title, QStringLiteral("Modifica nome"));
    QCOMPARE(prompts.last("message").text,
             QStringLiteral("Il nome \"Originale\" è riservato all'originale del progetto.\n\n"
                            "Scegli un altro nome per la versione."));
    QVERIFY(!QFileInfo::exists(versions + "/Originale"));
    QCOMPARE(readFile(versions + "/Stage 2/firmware.bin"), QByteArray("stage two"));
    QCOMPARE(readJsonObject(versions + "/Stage 2/version.json").value("name").toString(), QStringLiteral("Stage 2"));
    QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("Stage 2"));
    // The version keeps its full menu after the refusal.
    emit list->customContextMenuRequested(pointOf(list, 2));
    QCOMPARE(prompts.last("menu").options, (QStringList{"Modifica nome...", "Esporta...", "---", "Cancella"}));
}

void TestProjectDialogs::chooserAnnouncesVersionChanges()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    const QString versions = dir.filePath("golf/Versioni");
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    // Spies on the chooser's own signals, which carry what the menus changed to anyone listening.
    QSignalSpy renamed(&chooser, &VersionChooserDialog::versionRenamed);
    QSignalSpy removed(&chooser, &VersionChooserDialog::versionRemoved);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));

    prompts.answerMenu("Modifica nome...");
    prompts.answerText("X");
    emit list->customContextMenuRequested(pointOf(list, 1));
    QCOMPARE(renamed.size(), 1);
    // Renaming sends the old folder, the new folder and the new name.
    QCOMPARE(renamed.at(0), (QVariantList{versions + "/Stage 1", versions + "/X", "X"}));

    prompts.answerMenu("Cancella");
    prompts.answerMessage(QMessageBox::Yes);
    // After the rename, row 2 is still "Stage 2", and deleting it sends its folder.
    emit list->customContextMenuRequested(pointOf(list, 2));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0), QVariantList{versions + "/Stage 2"});

    // Refused or cancelled: nothing to tell.
    prompts.answerMenu("Cancella");
    prompts.answerMessage(QMessageBox::No);
    emit list->customContextMenuRequested(pointOf(list, 1));
    prompts.answerMenu("Esporta...");
    emit list->customContextMenuRequested(pointOf(list, 1));
    QCOMPARE(renamed.size(), 1);
    QCOMPARE(removed.size(), 1);
}

void TestProjectDialogs::versionDelete()
{
    QTemporaryDir dir;
    makeProject(dir.filePath("golf"));
    const QString versions = dir.filePath("golf/Versioni");
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(dir.filePath("golf"), "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));

    prompts.answerMenu("Cancella");
    prompts.answerMessage(QMessageBox::No);
    // Answering No must leave the folder and all three rows.
    versionMenu(list, pointOf(list, 2));
    QCOMPARE(prompts.last("message").title, QStringLiteral("Cancella versione"));
    QCOMPARE(prompts.last("message").text, QStringLiteral("Eliminare definitivamente la versione \"Stage 2\"?\n\n"
                                                          "Questa operazione non può essere annullata."));
    QCOMPARE(prompts.last("message").options, (QStringList{"Yes", "No"}));
    QVERIFY(QFileInfo::exists(versions + "/Stage 2"));
    QCOMPARE(list->topLevelItemCount(), 3);

    prompts.answerMenu("Cancella");
    prompts.answerMessage(QMessageBox::Yes);
    versionMenu(list, pointOf(list, 2));
    QVERIFY(!QFileInfo::exists(versions + "/Stage 2"));
    QVERIFY(QFileInfo::exists(versions + "/Stage 1/firmware.bin"));
    QCOMPARE(columnTexts(list, 0), (QStringList{"Originale", "Stage 1"}));
    // After the delete, the current row moves to the first row.
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Versione \"Stage 2\" eliminata."));
}

void TestProjectDialogs::versionMenusAfterAKilledSave_data()
{
    // This editor lists the versions; another editor saving "Stage 2" is then
    // killed as it reaches a step, its lock and half-done work left behind;
    // then this one renames "Stage 1" to "Stage 2", or deletes "Stage 2".
    using Step = ProjectStore::SaveStep;
    QTest::addColumn<QString>("action"); // "rename" or "delete"
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("existing"); // "Stage 2" was saved before
    const QList<Step> steps = {Step::Image,      Step::VersionRecord, Step::SwapRecord, Step::OldAside,
                               Step::NewInPlace, Step::CarriedOver,   Step::OldDropped, Step::Done};
    for (const Step step : steps) {
        QTest::addRow("rename, killed at step %d", int(step)) << "rename" << int(step) << true;
        QTest::addRow("delete, killed at step %d", int(step)) << "delete" << int(step) << true;
        // Rows for a version that did not exist before the save are made only for rename and skip
        // these two steps.
        if (step != Step::OldAside && step != Step::CarriedOver)
            QTest::addRow("rename, new version killed at step %d", int(step)) << "rename" << int(step) << false;
    }
}

void TestProjectDialogs::versionMenusAfterAKilledSave()
{
    QFETCH(QString, action);
    QFETCH(int, step);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString project = dir.filePath("golf");
    const QString versions = project + "/Versioni";
    makeProject(project);
    // An extra file in "Stage 1", so a rename must move the whole folder and not only the files
    // the editor knows.
    QVERIFY(writeFile(versions + "/Stage 1/note.txt", "mine"));
    // For a version that is new, "Stage 2" is removed before listing, so the list shows only the
    // original and "Stage 1".
    if (!existing)
        QVERIFY(QDir(versions + "/Stage 2").removeRecursively());
    FakePrompts prompts;
    QMainWindow window;
    ListedVersions chooser(project, "t", &window);
    QTreeWidget* list = chooser.versionList();
    QVERIFY(showList(list));

    const QByteArray theirs = countingBytes(2048, 5);
    {
        // The other editor's save is cut off at `step` inside this block, leaving its lock and
        // partial files in the project.
        OtherEditorSave killed(project, versions + "/Stage 2", theirs, "Stage 2", "Mappa dell'altro");
        QVERIFY(killed.killAt(ProjectStore::SaveStep(step)));
    }
    // A save killed once its new files were whole is finished by whoever
    // settles it next; one killed before is dropped.
    const bool killedSaveStays = step >= int(ProjectStore::SaveStep::SwapRecord);

    // `stage1` is the folder Stage 1's files end up in; `stage2` is "old", "theirs" or empty as
    // explained beside it.
    QString stage1 = "Stage 1"; // where Stage 1's files are afterwards
    QString stage2;             // what "Stage 2" holds afterwards: "old", "theirs", "" (none)
    if (action == "rename") {
        prompts.answerMenu("Modifica nome...");
        prompts.answerText("Stage 2");
        versionMenu(list, pointOf(list, 1));
        // The rename is refused if the old "Stage 2" existed or the kept save made one. Which one
        // stays decides the bytes checked below.
        if (existing || killedSaveStays) {
            // Judged on what is really there: a version of that name is.
            QCOMPARE(prompts.texts("message"), QStringList{"Esiste già una versione con questo nome."});
            QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Stage 1"));
            stage2 = killedSaveStays ? "theirs" : "old";
        } else {
            QCOMPARE(prompts.count("message"), 0);
            QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Stage 2"));
            stage1 = "Stage 2";
        }
    } else {
        prompts.answerMenu("Cancella");
        prompts.answerMessage(QMessageBox::Yes);
        versionMenu(list, pointOf(list, 2));
        // Deleting can only be offered when "Stage 2" existed. If the killed save is kept, what is
        // there is not the version the row showed: it is refused, and the list is reloaded with
        // the new "Stage 2".
        if (killedSaveStays) {
            // Finished, that save is not the one the list showed: refused,
            // before the question or, once settled under the lock, after it.
            QCOMPARE(prompts.last("message").text,
                     QStringLiteral("La versione \"Stage 2\" è stata eliminata, rinominata o salvata di nuovo nel "
                                    "frattempo: non è stato modificato nulla.\n\nL'elenco è stato aggiornato."));
            QCOMPARE(window.statusBar()->currentMessage(), QString());
            QCOMPARE(columnTexts(list, 0), (QStringList{"Originale", "Stage 1", "Stage 2"}));
            stage2 = "theirs";
        } else {
            QCOMPARE(prompts.count("message"), 1); // the question alone
            QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Versione \"Stage 2\" eliminata."));
            QCOMPARE(columnTexts(list, 0), (QStringList{"Originale", "Stage 1"}));
        }
    }

    // The next listing shows what the list does, every version whole, and
    // nothing is left hidden in the project.
    QStringList listed;
    // A fresh listing must agree with what the menu left. "Stage 2" is present unless it was
    // deleted or never existed.
    for (const ProjectVersion& version : ProjectStore::listVersions(project, "t"))
        listed << version.name;
    QCOMPARE(listed, stage2.isEmpty() ? QStringList({"Originale", stage1})
                                      : QStringList({"Originale", stage1, "Stage 2"}));
    QCOMPARE(readFile(versions + "/" + stage1 + "/firmware.bin"), QByteArray("stage one"));
    QCOMPARE(readFile(versions + "/" + stage1 + "/note.txt"), QByteArray("mine"));
    // After a rename, the record's name matches the folder the files now live in.
    QCOMPARE(readJsonObject(versions + "/" + stage1 + "/version.json").value("name").toString(), stage1);
    if (stage2 == "old") {
        QCOMPARE(readFile(versions + "/Stage 2/firmware.bin"), QByteArray("stage two"));
    } else if (stage2 == "theirs") {
        QCOMPARE(readFile(versions + "/Stage 2/firmware.bin"), theirs);
        // A kept save is complete: its image and its map pack holding the one map it wrote.
        MapPack pack;
        QVERIFY(readMapPack(versions + "/Stage 2/maps.mpk", &pack));
        QCOMPARE(pack.maps.size(), 1);
        QCOMPARE(pack.maps.at(0).name, QStringLiteral("Mappa dell'altro"));
    }
    // Exactly three entries, hidden ones included, so no lock file, temporary folder or set-aside
    // copy is left in the project.
    const QStringList entries =
        QDir(project).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(entries, (QStringList{"Originale", "Versioni", "project.json"}));

    // A later save of "Stage 2" is never refused nor undone.
    {
        ProjectLock lock(project);
        // A timeout of 0 means the lock must be free right away; any leftover from the killed save
        // would make this fail.
        QVERIFY(lock.tryLock(0));
        QVERIFY(ProjectSave::writeVersion(lock, versions + "/Stage 2", {"saved later", {}, "Stage 2", true}));
    }
    // The later save adds "Stage 2" only if it was not already listed, and its bytes replace
    // whatever was there.
    QCOMPARE(ProjectStore::listVersions(project, "t").size(), listed.size() + (listed.contains("Stage 2") ? 0 : 1));
    QCOMPARE(readFile(versions + "/Stage 2/firmware.bin"), QByteArray("saved later"));
}

// QTEST_MAIN creates the application object and runs the slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestProjectDialogs)
#include "tst_projectdialogs.moc"
