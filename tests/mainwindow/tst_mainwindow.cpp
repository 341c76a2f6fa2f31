/*
 * Checks the main window built by the TestWindow fixture: its frame, menus, shortcuts, tool bar,
 * database panel, panel collapse, hover handling, drag and drop, active-document getters and
 * teardown. Almost every test creates a FakePrompts before the window, so dialogs and message
 * boxes raised during construction or commands land in prompts.calls, and most tests end by
 * counting those calls. Menu entries are reached by path through the fixture's entry helper and
 * widgets by object name through requiredChild, so renaming an entry text or object name breaks
 * the tests that use it. Each X_data slot feeds rows to X through QFETCH columns.
 */
#include "firmware/Firmware.h"
#include "mainwindow/HoverFilter.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/Startup.h"
#include "mainwindow/ZoomSpinBox.h"
#include "online/ApiClient.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "support/RequiredChild.h"
#include "support/TestProjectsRoot.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

// Stand-ins for the document views: the getters find any widget class below the
// current sub-window's widget.
class StandInViewer : public QWidget
{
    Q_OBJECT
};

// A second empty QWidget subclass with its own Q_OBJECT, so activeHexViewer and activeHex2DView
// search the same sub-window tree for two different classes and cannot return each other's widget.
class StandIn2DView : public QWidget
{
    Q_OBJECT
};

using namespace MainWindowFixture;

namespace {

// Flattens a menu into its leaf actions, depth first in menu order: separators are skipped and a
// submenu's own action is replaced by the entries inside it. For the File menu this yields
// "Esporta firmware..." but never the "Importa / Esporta" action that opens the submenu.
QList<QAction*> allEntries(QMenu* menu)
{
    QList<QAction*> result;
    // actions() lists the menu's actions in display order, which is the order the callers rely on
    // when they compare or count entries.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // Recursion handles nesting of any depth, so "Varie > Strumenti cliente > Richiesta
        // Driver..." is reached as well.
        if (action->menu())
            result += allEntries(action->menu());
        else
            result.append(action);
    }
    return result;
}

// ZoomSpinBox has no meta-object of its own: found as a QSpinBox, then cast.
ZoomSpinBox* zoomBox(MainWindow& window, const char* name)
{
    // requiredChild finds the box by object name as a QSpinBox; the dynamic_cast then needs RTTI.
    // qFatal aborts the whole test run rather than failing one test, because a wrong widget class
    // would make every later check on it meaningless.
    auto* box = dynamic_cast<ZoomSpinBox*>(requiredChild<QSpinBox>(window, name));
    if (!box)
        qFatal("%s is not a ZoomSpinBox", name);
    return box;
}

} // namespace

// Qt Test runs the private slots in declaration order, each row of a _data slot once; every test
// builds its own window, so tests do not share window state.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run; initTestCase checks it before any window is created.
    TestSettings m_settings;
    TestProjectsRoot m_projects; // commands never reach the user's projects

private slots:
    // Runs once before all tests.
    void initTestCase();

    // Window frame, menu bar, menus, shortcuts and the menu commands that need no document.
    void windowFrame();
    void startupVersionCheckFailsQuietly();
    void menuBarOrder();
    void menuEntries_data();
    void menuEntries();
    void shortcuts();
    void byteOrderGroup();
    void documentEntriesWithoutDocumentDoNothing_data();
    void documentEntriesWithoutDocumentDoNothing();
    void exitClosesWindow();
    void openFirmwareAsksForFile();

    // The hex tool bar: its controls, exclusive groups, colour icon, project buttons, zoom boxes
    // and hover filters.
    void toolBarControls();
    void toolBarGroupsAndChecks();
    void colorIconStripes();
    void projectButtons();
    void zoomSpinBoxSteps_data();
    void zoomSpinBoxSteps();
    void zoomSpinBoxManySteps();
    void hoverFilterCallbacks();

    // The database panel on the left of the splitter and the buttons that stand for menu entries.
    void databasePanelLayout();
    void hoverLabelLook();
    void buttonBridges_data();
    void buttonBridges();
    void projectEntriesClickTheButtons();
    void openButtonMenu();

    // Collapse and reopen of the database panel, first as pure width rules, then through the arrow
    // button.
    void panelSizeRules_data();
    void panelSizeRules();
    void panelToggle();
    void panelToggleKeepsRememberedWidthWhenNarrow();

    // Leave handling on the maps tree viewport.
    void treeLeaveClearsHover_data();
    void treeLeaveClearsHover();
    void otherEventsLeaveTreeAlone();

    // Which dragged URLs the window accepts and what a drop does.
    void dragEnter_data();
    void dragEnter();
    void drop_data();
    void drop();

    // The getters that find the current document widget, its views and its firmware.
    void gettersWithoutDocument();
    void gettersWithPlainSubWindow();
    void gettersFindViewsAndFirmware();
    void gettersUseCurrentSubWindowWithoutFocus();

    // Teardown with a visible hover label or open sub-windows.
    void hoverLabelDeletedWithWindow();
    void destroyedWithSubWindowsOpen();
};

void TestMainWindow::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip every remaining test, so no test runs against
    // invalid settings.
    QVERIFY(m_settings.isValid());
}

// Pins the window's fixed start size, drop acceptance, title, the two-pane splitter with the
// database panel left and the MDI area right, and the API client child with no base URL.
void TestMainWindow::windowFrame()
{
    // Created before the window so anything raised during construction is counted at the end.
    FakePrompts prompts;
    TestWindow window;
    QCOMPARE(window.size(), QSize(1400, 900));
    QVERIFY(window.acceptDrops());
    QCOMPARE(window.windowTitle(), QStringLiteral("Torvane"));

    auto* splitter = qobject_cast<QSplitter*>(window.centralWidget());
    QVERIFY(splitter);
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QCOMPARE(splitter->count(), 2);
    QCOMPARE(splitter->widget(0), requiredChild<QWidget>(window, "databasePanel"));
    auto* mdi = requiredChild<QMdiArea>(window, "mdiArea");
    QCOMPARE(splitter->widget(1), mdi);
    // Stretch factors 1 and 5 make the splitter hand out extra width about one sixth to the panel
    // and five sixths to the MDI area.
    QCOMPARE(splitter->widget(0)->sizePolicy().horizontalStretch(), 1);
    QCOMPARE(splitter->widget(1)->sizePolicy().horizontalStretch(), 5);
    // History order means that when the current sub-window closes, the one activated before it
    // becomes current again.
    QCOMPARE(mdi->activationOrder(), QMdiArea::ActivationHistoryOrder);

    // Found by object name and required to be a direct child of the window, so it is deleted with
    // it.
    auto* client = requiredChild<ApiClient>(window, "apiClient");
    QCOMPARE(client->parent(), &window);
    // No service root configured.
    QVERIFY(client->baseUrl().isEmpty());
    QCOMPARE(prompts.calls.size(), 0);
}

// Startup runs a version check; with no API URL it must fail with an info log line and never a
// prompt.
void TestMainWindow::startupVersionCheckFailsQuietly()
{
    FakePrompts prompts;
    // QTest::ignoreMessage also fails the test if this exact message is never logged, so the check
    // is required to run and to log in this wording.
    QTest::ignoreMessage(QtInfoMsg, "Controllo versione fallito: API URL non configurato");
    TestWindow window;
    // Lets queued startup work run before the prompts are counted.
    QCoreApplication::processEvents();
    QCOMPARE(prompts.calls.size(), 0);
    // The token is read from the credential store, never from the settings.
    QCOMPARE(window.credentials.reads, QStringList{QStringLiteral("auth/token")});
}

// Compares the menu bar's top-level titles in order; only File carries a "&" mnemonic in its text.
void TestMainWindow::menuBarOrder()
{
    FakePrompts prompts;
    TestWindow window;
    QStringList titles;
    for (QAction* action : window.menuBar()->actions())
        titles.append(action->text());
    // Any reordering or added top-level menu fails this comparison.
    QCOMPARE(titles, (QStringList{"&File", "Modifica", "Visualizza", "Selezione", "Byte Order", "Cerca", "Varie",
                                  "Info"}));
}

// Expected entries as FakePrompts::menuEntries renders them: "---" is a separator, "Sub > Entry"
// is an entry inside a submenu, and text after a tab is a shortcut hint that is part of the action
// text.
void TestMainWindow::menuEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("entries");
    // The File menu ends its groups with separators and holds a submenu whose entries are prefixed
    // with "Importa / Esporta > ".
    QTest::newRow("File") << "File"
                          << QStringList{"Salva",
                                         "Apri Firmware...",
                                         "---",
                                         "Dati progetto...",
                                         "Apri progetto...",
                                         "---",
                                         "Importa A2L / DAMOS...",
                                         "Importa progetto OLS...",
                                         "Importa / Esporta > Esporta firmware...",
                                         "Importa / Esporta > ---",
                                         "Importa / Esporta > Importa pacchetto mappe...",
                                         "Importa / Esporta > Esporta pacchetto mappe...",
                                         "---",
                                         "Esci"};
    QTest::newRow("Modifica") << "Modifica"
                              << QStringList{"Valore originale",
                                             "---",
                                             "+1",
                                             "-1",
                                             "---",
                                             "Modifica in assoluto...",
                                             "Modifica in percentuale...",
                                             "---",
                                             "Undo",
                                             "Redo",
                                             "---",
                                             "Copy",
                                             "Paste"};
    // The hints after a tab here ("M", "W", "K", the Ctrl arrows) are only text; shortcuts()
    // requires these actions to have no real key sequence. The list also ends with a trailing
    // separator.
    QTest::newRow("Visualizza") << "Visualizza"
                                << QStringList{"Più colonne\tM",
                                               "Meno colonne\tW",
                                               "---",
                                               "Zoom avanti",
                                               "Zoom indietro",
                                               "---",
                                               QStringLiteral("Marcatura a sinistra\tCtrl+\u2190"),
                                               QStringLiteral("Marcatura a destra\tCtrl+\u2192"),
                                               "---",
                                               "CREA MAPPA\tK",
                                               "---"};
    QTest::newRow("Selezione") << "Selezione" << QStringList{"Crea selezione..."};
    QTest::newRow("Byte Order") << "Byte Order" << QStringList{"Little Endian", "Big Endian", "Auto"};
    QTest::newRow("Cerca") << "Cerca" << QStringList{"Trova...", "Calcolatrice...", "---", "Vai a offset..."};
    // "Strumenti cliente" is a submenu with a single entry.
    QTest::newRow("Varie") << "Varie"
                           << QStringList{"Strumenti cliente > Richiesta Driver...", "Accesso e aggiornamenti..."};
    QTest::newRow("Info") << "Info" << QStringList{"Info su Torvane..."};
}

// Besides the entry list, every leaf entry must be enabled even though no document is open.
void TestMainWindow::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, entries);
    FakePrompts prompts;
    TestWindow window;
    // entry resolves a path; a bare title like "File" gives the menu-bar action whose menu() holds
    // the entries.
    QAction* menuAction = entry(window, menu);
    QVERIFY(menuAction && menuAction->menu());
    QCOMPARE(FakePrompts::menuEntries(menuAction->menu()), entries);
    // The action text is the failure message, so a failing row names the disabled entry.
    for (QAction* action : allEntries(menuAction->menu()))
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
}

// Walks every leaf of every top-level menu: the eight entries in the table must carry exactly
// these shortcuts and every other entry none.
void TestMainWindow::shortcuts()
{
    FakePrompts prompts;
    TestWindow window;
    const QHash<QString, QKeySequence> expected = {
        {"Salva", QKeySequence(QKeySequence::Save)},     {"Undo", QKeySequence(QKeySequence::Undo)},
        {"Redo", QKeySequence(QKeySequence::Redo)},      {"Copy", QKeySequence(QKeySequence::Copy)},
        {"Paste", QKeySequence(QKeySequence::Paste)},    {"Trova...", QKeySequence(QKeySequence::Find)},
        {"Calcolatrice...", QKeySequence("Ctrl+K")},     {"Vai a offset...", QKeySequence("Ctrl+G")},
    };
    // Fixes that the platform's standard Save sequence is Ctrl+S here, since the table uses
    // standard keys and the hints are compared as plain text elsewhere.
    QCOMPARE(QKeySequence(QKeySequence::Save), QKeySequence("Ctrl+S"));
    int withShortcut = 0;
    for (QAction* top : window.menuBar()->actions()) {
        for (QAction* action : allEntries(top->menu())) {
            const QString text = plain(action->text());
            // A text missing from the table gives an empty QKeySequence, so any unexpected
            // shortcut fails here.
            QCOMPARE(action->shortcut(), expected.value(text));
            withShortcut += action->shortcut().isEmpty() ? 0 : 1;
        }
    }
    // The count catches a table entry whose action has lost its shortcut, which the loop alone
    // would compare as empty against a missing key only if the text were also gone.
    QCOMPARE(withShortcut, expected.size());
    // Even the entry three levels deep is owned by the window rather than by its submenu.
    auto* driverRequest = entry(window, QStringLiteral("Varie > Strumenti cliente > Richiesta Driver..."));
    QVERIFY(driverRequest);
    QCOMPARE(driverRequest->parent(), &window);
}

// The three byte-order entries must be checkable, share one exclusive group owned by the window,
// and start with Auto checked and the others unchecked.
void TestMainWindow::byteOrderGroup()
{
    FakePrompts prompts;
    TestWindow window;
    QAction* little = entry(window, QStringLiteral("Byte Order > Little Endian"));
    QAction* big = entry(window, QStringLiteral("Byte Order > Big Endian"));
    QAction* automatic = entry(window, QStringLiteral("Byte Order > Auto"));
    QVERIFY(little && big && automatic);
    for (QAction* action : {little, big, automatic}) {
        QVERIFY(action->isCheckable());
        QVERIFY(action->actionGroup());
        QCOMPARE(action->actionGroup(), automatic->actionGroup());
        QCOMPARE(action->actionGroup()->parent(), &window);
    }
    QVERIFY(automatic->actionGroup()->isExclusive());
    QVERIFY(automatic->isChecked());
    QVERIFY(!little->isChecked());
    QVERIFY(!big->isChecked());
}

// One row per command that needs a document; rows are named by their menu path.
void TestMainWindow::documentEntriesWithoutDocumentDoNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("Undo") << "Modifica > Undo";
    QTest::newRow("Redo") << "Modifica > Redo";
    // The path includes the tab and hint because entry matches the full action text.
    QTest::newRow("CREA MAPPA") << "Visualizza > CREA MAPPA\tK";
    // These paths are byte strings decoded as UTF-8, which covers the "Più" entries.
    for (const char* path : {"Modifica > Valore originale", "Modifica > +1", "Modifica > -1",
                             "Modifica > Modifica in assoluto...", "Modifica > Modifica in percentuale...",
                             "Modifica > Copy", "Modifica > Paste", "Visualizza > Più colonne\tM",
                             "Visualizza > Meno colonne\tW", "Visualizza > Zoom avanti", "Visualizza > Zoom indietro",
                             "Selezione > Crea selezione...", "Byte Order > Little Endian", "Byte Order > Big Endian",
                             "Byte Order > Auto"})
        QTest::newRow(path) << QString::fromUtf8(path);
    // The arrow paths are built as QString with QStringLiteral, so they get separate ASCII row
    // names since newRow takes a char pointer.
    QTest::newRow("Marcatura a sinistra") << QStringLiteral("Visualizza > Marcatura a sinistra\tCtrl+\u2190");
    QTest::newRow("Marcatura a destra") << QStringLiteral("Visualizza > Marcatura a destra\tCtrl+\u2192");
}

// Triggers each document command with no document open and requires that nothing is shown.
void TestMainWindow::documentEntriesWithoutDocumentDoNothing()
{
    QFETCH(QString, path);
    FakePrompts prompts;
    TestWindow window;
    QAction* action = entry(window, path);
    QVERIFY(action);
    action->trigger();
    // These commands never show a message; without a document they do nothing.
    QCOMPARE(prompts.calls.size(), 0);
}

// The window is shown first, because otherwise isVisible would already be false and the check
// would prove nothing.
void TestMainWindow::exitClosesWindow()
{
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    entry(window, QStringLiteral("File > Esci"))->trigger();
    QVERIFY(!window.isVisible());
    QCOMPARE(prompts.calls.size(), 0);
}

// The first trigger gets FakePrompts' default cancel answer; the second answers with a path that
// does not exist.
void TestMainWindow::openFirmwareAsksForFile()
{
    FakePrompts prompts;
    TestWindow window;
    QAction* open = entry(window, QStringLiteral("File > Apri Firmware..."));
    QVERIFY(open);

    open->trigger(); // cancelled dialog: nothing else
    // A cancelled open dialog is the only call.
    QCOMPARE(prompts.calls.size(), 1);
    PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("open"));
    QCOMPARE(call.title, QStringLiteral("Apri Firmware"));
    QCOMPARE(call.text, QStringLiteral("Firmware (*.bin *.hex *.s19 *.mot *.ori *.mpc);;Tutti i file (*.*)"));
    // The dialog starts with no initial folder or file.
    QCOMPARE(call.initial, QString());

    // A file that cannot be read opens nothing.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The queued answer is used by the next open dialog.
    prompts.answerOpenFile(folder.filePath(QStringLiteral("missing.bin")));
    open->trigger();
    // Three calls: the cancelled dialog, the second dialog and then the warning about the
    // unreadable file.
    QCOMPARE(prompts.calls.size(), 3);
    call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("message"));
    QCOMPARE(call.icon, QMessageBox::Warning);
    QCOMPARE(call.title, QStringLiteral("Errore"));
    QCOMPARE(call.text, QStringLiteral("Impossibile caricare il firmware."));
    // A failed load leaves no document sub-window behind.
    QVERIFY(!window.activeDocumentWidget());
}

// Rebuilds the tool bar as a list of strings and compares it in order, then pins the two zoom
// boxes' suffix, range and start value.
void TestMainWindow::toolBarControls()
{
    FakePrompts prompts;
    TestWindow window;
    auto* toolBar = requiredChild<QToolBar>(window, "hexToolBar");
    QCOMPARE(toolBar->windowTitle(), QStringLiteral("Hex Viewer"));
    QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);

    QStringList controls;
    // Branch order matters: an ordinary action gets a tool button and keeps its text, so it is
    // listed by text; widgets added directly sit behind actions with empty text and fall through
    // to the label, zoom box or tool button branches.
    for (QAction* action : toolBar->actions()) {
        if (action->isSeparator()) {
            controls.append(QStringLiteral("---"));
        } else if (QWidget* widget = toolBar->widgetForAction(action); widget && !action->text().isEmpty()) {
            controls.append(action->text());
        } else if (auto* label = qobject_cast<QLabel*>(toolBar->widgetForAction(action))) {
            controls.append(QStringLiteral("label ") + label->text());
        } else if (auto* spin = dynamic_cast<ZoomSpinBox*>(toolBar->widgetForAction(action))) {
            controls.append(QStringLiteral("spin ") + spin->objectName());
        } else if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action))) {
            controls.append(QStringLiteral("button ") + button->text());
        } else {
            // Any control not matched by the branches shows up as "?" and makes the comparison
            // fail.
            controls.append(QStringLiteral("?"));
        }
    }
    QCOMPARE(controls, (QStringList{"label X:", "spin zoomXSpinBox", "label Y:", "spin zoomYSpinBox", "---", "HEX",
                                    "DEC", "---", "8 Bit", "16 Bit", "32 Bit", "32 Bit Float", "---", "%", "ORG",
                                    "COLOR", "button PROGETTO", "button APRI PROGETTO"}));

    auto* zoomX = zoomBox(window, "zoomXSpinBox");
    auto* zoomY = zoomBox(window, "zoomYSpinBox");
    QCOMPARE(zoomX->suffix(), QStringLiteral("%"));
    // X zooms 25 to 6400 percent and Y 50 to 25600, both starting at 100; the step tests rely on
    // these limits.
    QCOMPARE(zoomX->minimum(), 25);
    QCOMPARE(zoomX->maximum(), 6400);
    QCOMPARE(zoomX->value(), 100);
    QCOMPARE(zoomY->suffix(), QStringLiteral("%"));
    QCOMPARE(zoomY->minimum(), 50);
    QCOMPARE(zoomY->maximum(), 25600);
    QCOMPARE(zoomY->value(), 100);
    QCOMPARE(requiredChild<QAction>(window, "colorAction")->toolTip(), QStringLiteral("Modalità colori"));
}

// HEX and DEC form one exclusive group and the four widths another, both owned by the window; "%",
// ORG and COLOR are independent checkable toggles.
void TestMainWindow::toolBarGroupsAndChecks()
{
    FakePrompts prompts;
    TestWindow window;
    auto* hex = requiredChild<QAction>(window, "hexAction");
    auto* dec = requiredChild<QAction>(window, "decAction");
    QList<QAction*> widths;
    for (const char* name : {"width8Action", "width16Action", "width32Action", "float32Action"})
        widths.append(requiredChild<QAction>(window, name));
    QList<QAction*> modes;
    for (const char* name : {"percentAction", "originalAction", "colorAction"})
        modes.append(requiredChild<QAction>(window, name));

    QVERIFY(hex->actionGroup() && hex->actionGroup()->isExclusive());
    QCOMPARE(hex->actionGroup()->parent(), &window);
    // The group's action order is compared too, so the widths must be added in this order.
    QCOMPARE(hex->actionGroup()->actions(), (QList<QAction*>{hex, dec}));
    QVERIFY(widths.first()->actionGroup() && widths.first()->actionGroup()->isExclusive());
    QCOMPARE(widths.first()->actionGroup()->parent(), &window);
    QCOMPARE(widths.first()->actionGroup()->actions(), widths);
    for (QAction* action : modes) {
        QVERIFY(action->isCheckable());
        QVERIFY(!action->actionGroup());
        QVERIFY(!action->isChecked());
    }
    for (QAction* action : QList<QAction*>{hex, dec} + widths)
        QVERIFY(action->isCheckable());
    QVERIFY(hex->isChecked());
    QVERIFY(!dec->isChecked());
    // 8 Bit and HEX are the checked defaults.
    QVERIFY(widths.at(0)->isChecked());
    for (int i = 1; i < widths.size(); ++i)
        QVERIFY(!widths.at(i)->isChecked());

    // Exclusive groups: checking one unchecks the other (no handler runs on a plain check).
    dec->setChecked(true);
    QVERIFY(!hex->isChecked());
    widths.at(3)->setChecked(true);
    QVERIFY(!widths.at(0)->isChecked());
    QCOMPARE(prompts.calls.size(), 0);
}

// The colour-mode icon must offer a 30 by 18 pixmap made of four horizontal bands: rows 0 to 3, 4
// to 8, 9 to 13 and 14 to 17.
void TestMainWindow::colorIconStripes()
{
    FakePrompts prompts;
    TestWindow window;
    const QIcon icon = requiredChild<QAction>(window, "colorAction")->icon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(30, 18)));
    // Converting to ARGB32 gives pixelColor a known format for exact colour comparisons.
    const QImage image = icon.pixmap(QSize(30, 18)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(30, 18));
    // The first and last row of each band are checked, so a band that is one row off fails.
    const QList<QPair<int, QColor>> rows = {
        {0, QColor(220, 45, 45)},   {3, QColor(220, 45, 45)},   {4, QColor(245, 135, 35)},
        {8, QColor(245, 135, 35)},  {9, QColor(240, 205, 40)},  {13, QColor(240, 205, 40)},
        {14, QColor(55, 175, 80)},  {17, QColor(55, 175, 80)},
    };
    for (const auto& row : rows) {
        // Left edge, middle and right edge columns; each band must span the full width.
        for (int x : {0, 15, 29})
            QCOMPARE(image.pixelColor(x, row.first), row.second);
    }
}

// Both project buttons are pinned by text, tooltip, pointing-hand cursor and exact style sheet, so
// even a whitespace change in the sheet fails.
void TestMainWindow::projectButtons()
{
    FakePrompts prompts;
    TestWindow window;
    auto* project = requiredChild<QToolButton>(window, "projectDataButton");
    QCOMPARE(project->text(), QStringLiteral("PROGETTO"));
    QCOMPARE(project->toolTip(), QStringLiteral("Dati progetto"));
    QCOMPARE(project->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(project->styleSheet(),
             QStringLiteral("QToolButton { background-color: #269653; color: white; border: 1px solid #1f7d45; "
                            "border-radius: 4px; padding: 4px 10px; margin-left: 6px; font-weight: 600;}"
                            "QToolButton:hover { background-color: #31ad64;}"
                            "QToolButton:pressed { background-color: #1f7d45;}"));
    auto* open = requiredChild<QToolButton>(window, "openProjectButton");
    QCOMPARE(open->text(), QStringLiteral("APRI PROGETTO"));
    QCOMPARE(open->toolTip(), QStringLiteral("Apri un progetto salvato"));
    QCOMPARE(open->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(open->styleSheet(),
             QStringLiteral("QToolButton { background-color: #ffffff; color: #269653; border: 1px solid #269653; "
                            "border-radius: 4px; padding: 4px 10px; margin-left: 4px; font-weight: 600;}"
                            "QToolButton:hover { background-color: #eaf7ef;}"
                            "QToolButton:pressed { background-color: #d8f0e1;}"));

    project->click();
    QCOMPARE(prompts.last().title, QStringLiteral("Progetto")); // no document: "Apri prima un firmware."
    // The open-project command shows its own prompt; with the earlier one this makes exactly two.
    open->click();
    QCOMPARE(prompts.last().title, QStringLiteral("Apri progetto"));
    QCOMPARE(prompts.calls.size(), 2);
}

// Each step doubles or halves the value and then clamps to the range; the list holds the value
// after each successive stepBy call from the start of 100.
void TestMainWindow::zoomSpinBoxSteps_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<int>>("values");
    // 100 doubles to 200, 400 and on to 6400, where the last step stays clamped at 6400.
    QTest::newRow("X up") << "zoomXSpinBox" << 1 << QList<int>{200, 400, 800, 1600, 3200, 6400, 6400};
    QTest::newRow("X down") << "zoomXSpinBox" << -1 << QList<int>{50, 25, 25};
    QTest::newRow("Y up") << "zoomYSpinBox" << 1
                          << QList<int>{200, 400, 800, 1600, 3200, 6400, 12800, 25600, 25600};
    // Y has a minimum of 50, so one step down reaches it and the next stays there.
    QTest::newRow("Y down") << "zoomYSpinBox" << -1 << QList<int>{50, 50};
    // Two steps at once multiply by four: 100, 400, 1600, then 6400 from both the exact result and
    // the clamp.
    QTest::newRow("X two at once") << "zoomXSpinBox" << 2 << QList<int>{400, 1600, 6400};
    // Two steps down divide by four: 100 becomes 25, X's minimum.
    QTest::newRow("X two down") << "zoomXSpinBox" << -2 << QList<int>{25};
}

// Steps the chosen box through the row's values and counts valueChanged emissions alongside.
void TestMainWindow::zoomSpinBoxSteps()
{
    QFETCH(QString, box);
    QFETCH(int, steps);
    QFETCH(QList<int>, values);
    FakePrompts prompts;
    TestWindow window;
    auto* spin = zoomBox(window, qPrintable(box));
    QSignalSpy changed(spin, &QSpinBox::valueChanged);
    int emitted = 0;
    int previous = spin->value();
    for (int expected : values) {
        spin->stepBy(steps);
        QCOMPARE(spin->value(), expected);
        // A clamped step that leaves the value unchanged adds no emission.
        emitted += expected != previous ? 1 : 0;
        previous = expected;
        // valueChanged only when the value really changes.
        QCOMPARE(changed.count(), emitted);
    }
    QCOMPARE(prompts.calls.size(), 0);
}

// Exercises a bare ZoomSpinBox without a window: huge step counts, a zero step, an odd value and
// the single-step helpers.
void TestMainWindow::zoomSpinBoxManySteps()
{
    ZoomSpinBox spin;
    spin.setRange(25, 6400);
    spin.setValue(100);
    spin.stepBy(1000); // would overflow if doubled blindly
    QCOMPARE(spin.value(), 6400);
    spin.stepBy(-1000);
    QCOMPARE(spin.value(), 25);
    spin.stepBy(0);
    // A zero step leaves the value as it is.
    QCOMPARE(spin.value(), 25);
    spin.setValue(101);
    spin.stepBy(-1); // integer division drops the remainder
    QCOMPARE(spin.value(), 50);
    // stepUp and stepDown go through stepBy with plus or minus one, so they double and halve too.
    spin.stepUp();
    QCOMPARE(spin.value(), 100);
    spin.stepDown();
    QCOMPARE(spin.value(), 50);
}

// The filter calls its first callback on Enter and its second on Leave, ignores other events and
// never consumes any, even with empty callbacks.
void TestMainWindow::hoverFilterCallbacks()
{
    QWidget target;
    int entered = 0;
    int left = 0;
    HoverFilter filter(nullptr, [&] { ++entered; }, [&] { ++left; });
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QEvent other(QEvent::MouseMove);
    // A false return means the event still reaches the target widget.
    QVERIFY(!filter.eventFilter(&target, &enter));
    QVERIFY(!filter.eventFilter(&target, &leave));
    QVERIFY(!filter.eventFilter(&target, &other));
    QCOMPARE(entered, 1);
    QCOMPARE(left, 1);
    // Default-constructed callbacks must not be called or crash.
    HoverFilter empty(nullptr, {}, {});
    QVERIFY(!empty.eventFilter(&target, &enter));
    QVERIFY(!empty.eventFilter(&target, &leave));

    // The main window puts one on the tool buttons of "%" and "ORG"; a hover
    // changes nothing while no document is open.
    FakePrompts prompts;
    TestWindow window;
    auto* toolBar = requiredChild<QToolBar>(window, "hexToolBar");
    for (const char* name : {"percentAction", "originalAction"}) {
        // The button QToolBar created for each action, where the window installs its filters.
        QWidget* button = toolBar->widgetForAction(requiredChild<QAction>(window, name));
        QVERIFY(button);
        QCoreApplication::sendEvent(button, &enter);
        QCoreApplication::sendEvent(button, &leave);
    }
    int hoverFilters = 0;
    // Counts only direct children of the window; exactly two filters, one per button.
    for (QObject* object : window.children())
        hoverFilters += dynamic_cast<HoverFilter*>(object) ? 1 : 0;
    QCOMPARE(hoverFilters, 2);
    QCOMPARE(prompts.calls.size(), 0);
}

// The panel is a vertical layout of the tool row, the map filter button and the maps tree, each
// pinned by position, margins and spacing.
void TestMainWindow::databasePanelLayout()
{
    FakePrompts prompts;
    TestWindow window;
    auto* panel = requiredChild<QWidget>(window, "databasePanel");
    auto* panelLayout = qobject_cast<QVBoxLayout*>(panel->layout());
    QVERIFY(panelLayout);
    QCOMPARE(panelLayout->contentsMargins(), QMargins(2, 2, 2, 2));
    QCOMPARE(panelLayout->spacing(), 2);
    auto* row = requiredChild<QWidget>(window, "databaseToolRow");
    auto* filter = requiredChild<QToolButton>(window, "mapFilterButton");
    auto* tree = requiredChild<QTreeWidget>(window, "mapsTree");
    QCOMPARE(panelLayout->count(), 3);
    QCOMPARE(panelLayout->itemAt(0)->widget(), row);
    QCOMPARE(panelLayout->itemAt(1)->widget(), filter);
    QCOMPARE(panelLayout->itemAt(2)->widget(), tree);

    auto* rowLayout = qobject_cast<QHBoxLayout*>(row->layout());
    QVERIFY(rowLayout);
    QCOMPARE(rowLayout->contentsMargins(), QMargins(2, 0, 2, 0));
    QCOMPARE(rowLayout->spacing(), 2);
    QCOMPARE(rowLayout->count(), 6);
    // Parallel lists indexed by layout position; an empty name marks the stretch at index 4, which
    // has no widget.
    const QStringList names = {"openFirmwareButton", "saveProjectButton", "olsButton", "a2lButton", "",
                               "databaseToggleButton"};
    const QStringList tips = {"Apri firmware", "Salva progetto", "Apri progetto OLS", "Importa A2L / DAMOS", "",
                              "Chiudi Database"};
    const QList<QSize> sizes = {QSize(28, 26), QSize(28, 26), QSize(36, 26), QSize(36, 26), QSize(),
                                QSize(24, 26)};
    for (int i = 0; i < rowLayout->count(); ++i) {
        if (names.at(i).isEmpty()) {
            QVERIFY(rowLayout->itemAt(i)->spacerItem()); // the stretch
            continue;
        }
        auto* button = qobject_cast<QToolButton*>(rowLayout->itemAt(i)->widget());
        QVERIFY(button);
        QCOMPARE(button->objectName(), names.at(i));
        QCOMPARE(button->toolTip(), tips.at(i));
        // Equal minimum and maximum sizes make each button fixed in size.
        QCOMPARE(button->minimumSize(), sizes.at(i));
        QCOMPARE(button->maximumSize(), sizes.at(i));
        QVERIFY(button->autoRaise());
    }
    QVERIFY(!requiredChild<QToolButton>(window, "openFirmwareButton")->icon().isNull());
    QVERIFY(!requiredChild<QToolButton>(window, "saveProjectButton")->icon().isNull());
    const QString bold = QStringLiteral("QToolButton { font-weight: bold; padding: 3px 5px;}");
    QCOMPARE(requiredChild<QToolButton>(window, "olsButton")->text(), QStringLiteral("OLS"));
    QCOMPARE(requiredChild<QToolButton>(window, "olsButton")->styleSheet(), bold);
    QCOMPARE(requiredChild<QToolButton>(window, "a2lButton")->text(), QStringLiteral("A2L"));
    QCOMPARE(requiredChild<QToolButton>(window, "a2lButton")->styleSheet(), bold);
    // A left arrow while the panel is open; panelToggle checks that it flips on collapse.
    QCOMPARE(requiredChild<QToolButton>(window, "databaseToggleButton")->arrowType(), Qt::LeftArrow);

    QCOMPARE(filter->text(), QStringLiteral("FILTRO MAPPE"));
    QCOMPARE(filter->toolTip(), QStringLiteral("Filtra mappe A2L / DAMOS"));
    QCOMPARE(filter->minimumHeight(), 26);
    QCOMPARE(filter->maximumHeight(), 26);
    QCOMPARE(filter->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(filter->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(filter->styleSheet(),
             QStringLiteral("QToolButton { background-color: #e5e7eb; color: #30343b; border: 1px solid #c8ccd2; "
                            "border-radius: 2px; font-weight: bold; padding: 3px 6px; text-align: left;}"
                            "QToolButton:hover { background-color: #d8dce2;}"
                            "QToolButton:pressed { background-color: #cdd2d9;}"));
    // Without a document the filter has nothing to filter, and says so.
    filter->click();
    QCOMPARE(prompts.last().title, QStringLiteral("Filtro mappe"));
    QCOMPARE(prompts.last().text, QStringLiteral("Apri prima un firmware con mappe A2L / DAMOS."));

    QCOMPARE(tree->columnCount(), 1);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Database"));
    // Mouse tracking on both the tree and its viewport delivers move events without a button held,
    // which the hover label needs.
    QVERIFY(tree->hasMouseTracking());
    QVERIFY(tree->viewport()->hasMouseTracking());
}

// The hover label has no parent, is a tooltip-type window with rich text and starts hidden;
// hoverLabelDeletedWithWindow checks that it still goes away with the window.
void TestMainWindow::hoverLabelLook()
{
    FakePrompts prompts;
    TestWindow window;
    QLabel* label = hoverLabel();
    QVERIFY(label);
    QVERIFY(!label->parent());
    QCOMPARE(label->windowType(), Qt::ToolTip);
    QCOMPARE(label->textFormat(), Qt::RichText);
    QCOMPARE(label->margin(), 7);
    QCOMPARE(label->styleSheet(), QStringLiteral("QLabel { background-color: #ffffdc; color: #202020; border: 1px "
                                                 "solid #808080; padding: 3px;}"));
    QVERIFY(label->isHidden());
}

// Each database panel button is paired with the menu entry it runs and the kind and title of the
// first prompt; the OLS dialog title differs from the entry text.
void TestMainWindow::buttonBridges_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("open") << "openFirmwareButton" << "File > Apri Firmware..." << "open" << "Apri Firmware";
    QTest::newRow("save") << "saveProjectButton" << "File > Salva" << "message" << "Salva";
    QTest::newRow("OLS") << "olsButton" << "File > Importa progetto OLS..." << "open" << "Importa progetto WinOLS";
    QTest::newRow("A2L") << "a2lButton" << "File > Importa A2L / DAMOS..." << "message" << "Importa A2L";
}

// The triggered spy proves the button fires the menu action itself; triggering the action directly
// must then give the same prompt kind, title and text.
void TestMainWindow::buttonBridges()
{
    QFETCH(QString, button);
    QFETCH(QString, entryPath);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    FakePrompts prompts;
    TestWindow window;
    QAction* action = entry(window, entryPath);
    QVERIFY(action);
    QSignalSpy triggered(action, &QAction::triggered);

    // The button runs exactly what the entry runs.
    requiredChild<QToolButton>(window, qPrintable(button))->click();
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall viaButton = prompts.last();
    QCOMPARE(viaButton.kind, kind);
    QCOMPARE(viaButton.title, title);

    // Clearing the record lets the direct trigger be counted from zero.
    prompts.clear();
    action->trigger();
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().kind, viaButton.kind);
    QCOMPARE(prompts.last().title, viaButton.title);
    QCOMPARE(prompts.last().text, viaButton.text);
}

// The reverse direction: the two project menu entries click the tool buttons, each firing only its
// own clicked signal.
void TestMainWindow::projectEntriesClickTheButtons()
{
    FakePrompts prompts;
    TestWindow window;
    auto* project = requiredChild<QToolButton>(window, "projectDataButton");
    auto* open = requiredChild<QToolButton>(window, "openProjectButton");
    QSignalSpy projectClicked(project, &QToolButton::clicked);
    QSignalSpy openClicked(open, &QToolButton::clicked);

    entry(window, QStringLiteral("File > Dati progetto..."))->trigger();
    QCOMPARE(projectClicked.count(), 1);
    QCOMPARE(openClicked.count(), 0);
    QCOMPARE(prompts.last().title, QStringLiteral("Progetto")); // no document: "Apri prima un firmware."

    entry(window, QStringLiteral("File > Apri progetto..."))->trigger();
    QCOMPARE(openClicked.count(), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Apri progetto"));
    QCOMPARE(prompts.calls.size(), 2);
}

// The open-firmware button has a split menu whose entries are the very same QAction objects as the
// File menu entries, compared by identity; index 1 is the separator.
void TestMainWindow::openButtonMenu()
{
    FakePrompts prompts;
    TestWindow window;
    auto* button = requiredChild<QToolButton>(window, "openFirmwareButton");
    QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
    QVERIFY(button->menu());
    QCOMPARE(FakePrompts::menuEntries(button->menu()),
             (QStringList{"Apri Firmware...", "---", "Esporta firmware..."}));
    const QList<QAction*> actions = button->menu()->actions();
    QCOMPARE(actions.at(0), entry(window, QStringLiteral("File > Apri Firmware...")));
    QCOMPARE(actions.at(2), entry(window, QStringLiteral("File > Importa / Esporta > Esporta firmware...")));
}

// Rows for the two static width rules. A first size over 40 becomes the new remembered width,
// otherwise it stays as it was; on reopen the remembered width is raised to at least 180 and
// lowered to at most total minus 100, and the other pane gets the rest. Lists with fewer than two
// sizes keep the width and come back unchanged.
void TestMainWindow::panelSizeRules_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("remembered");
    QTest::addColumn<int>("rememberedAfterCollapse");
    QTest::addColumn<QList<int>>("reopened");
    QTest::newRow("wide panel") << QList<int>{300, 1100} << 250 << 300 << QList<int>{250, 1150};
    QTest::newRow("40 or less keeps") << QList<int>{40, 1360} << 250 << 250 << QList<int>{250, 1150};
    QTest::newRow("41 is remembered") << QList<int>{41, 1359} << 250 << 41 << QList<int>{250, 1150};
    // 120 is raised to 180 and the MDI area gets 1400 minus 180, which is 1220.
    QTest::newRow("raised to 180") << QList<int>{28, 1372} << 120 << 120 << QList<int>{180, 1220};
    // The total is 250, so the limit is 250 minus 100, which is 150, leaving 100 for the MDI area.
    QTest::newRow("lowered to total - 100") << QList<int>{28, 222} << 250 << 250 << QList<int>{150, 100};
    QTest::newRow("one size only") << QList<int>{1400} << 250 << 250 << QList<int>{1400};
    QTest::newRow("no sizes") << QList<int>{} << 250 << 250 << QList<int>{};
}

// The rules are static, so no window is needed.
void TestMainWindow::panelSizeRules()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, remembered);
    QFETCH(int, rememberedAfterCollapse);
    QFETCH(QList<int>, reopened);
    QCOMPARE(MainWindow::rememberedWidthAfterCollapse(sizes, remembered), rememberedAfterCollapse);
    QCOMPARE(MainWindow::splitterSizesAfterReopen(sizes, remembered), reopened);
}

// Collapses and reopens the panel with the arrow button on a shown window, whose splitter has real
// sizes.
void TestMainWindow::panelToggle()
{
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* splitter = requiredChild<QSplitter>(window, "mainSplitter");
    auto* panel = requiredChild<QWidget>(window, "databasePanel");
    auto* row = requiredChild<QWidget>(window, "databaseToolRow");
    auto* arrow = requiredChild<QToolButton>(window, "databaseToggleButton");
    const QList<QWidget*> collapsing = {requiredChild<QWidget>(window, "mapsTree"),
                                        requiredChild<QWidget>(window, "openFirmwareButton"),
                                        requiredChild<QWidget>(window, "saveProjectButton"),
                                        requiredChild<QWidget>(window, "olsButton"),
                                        requiredChild<QWidget>(window, "a2lButton"),
                                        requiredChild<QWidget>(window, "mapFilterButton")};

    // The total is taken from the live layout so reopening can be checked to keep it.
    const int total = splitter->sizes().at(0) + splitter->sizes().at(1);
    splitter->setSizes({300, total - 300});
    QCOMPARE(splitter->sizes().at(0), 300);

    // From 300, more than 40, so 300 is remembered.
    arrow->click(); // collapse
    for (QWidget* widget : collapsing)
        QVERIFY(widget->isHidden());
    QVERIFY(arrow->isVisible());
    QCOMPARE(row->minimumWidth(), 24);
    QCOMPARE(row->maximumWidth(), 24);
    // Row and panel are fixed at 24 and 28 wide while collapsed.
    QCOMPARE(panel->minimumWidth(), 28);
    QCOMPARE(panel->maximumWidth(), 28);
    QCOMPARE(arrow->arrowType(), Qt::RightArrow);
    QCOMPARE(arrow->toolTip(), QStringLiteral("Apri Database"));
    // The splitter may apply the new width only after events are processed, so QTRY_COMPARE polls.
    QTRY_COMPARE(splitter->sizes().at(0), 28);

    arrow->click(); // open again at the remembered 300
    for (QWidget* widget : collapsing)
        QVERIFY(!widget->isHidden());
    // Reopening lifts the fixed widths back to Qt's unconstrained values.
    QCOMPARE(row->minimumWidth(), 0);
    QCOMPARE(row->maximumWidth(), QWIDGETSIZE_MAX);
    QCOMPARE(panel->minimumWidth(), 0);
    QCOMPARE(panel->maximumWidth(), QWIDGETSIZE_MAX);
    QCOMPARE(arrow->arrowType(), Qt::LeftArrow);
    QCOMPARE(arrow->toolTip(), QStringLiteral("Chiudi Database"));
    // Reopened at the remembered 300, within 180 and total minus 100.
    QCOMPARE(splitter->sizes().at(0), 300);
    QCOMPARE(splitter->sizes().at(0) + splitter->sizes().at(1), total);
    QCOMPARE(prompts.calls.size(), 0);
}

// Collapsing from a panel 40 wide or narrower must not overwrite the remembered width.
void TestMainWindow::panelToggleKeepsRememberedWidthWhenNarrow()
{
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* splitter = requiredChild<QSplitter>(window, "mainSplitter");
    auto* arrow = requiredChild<QToolButton>(window, "databaseToggleButton");
    const int total = splitter->sizes().at(0) + splitter->sizes().at(1);
    splitter->setSizes({0, total}); // the splitter gives the panel nothing
    // The splitter may give the panel some minimum width, so only the 40 limit is checked.
    QVERIFY(splitter->sizes().at(0) <= 40);
    arrow->click();
    arrow->click();
    // The width of 250 from the start survived the narrow collapse.
    QCOMPARE(splitter->sizes().at(0), 250);
}

// The leave must clear hover state whether or not the label was showing.
void TestMainWindow::treeLeaveClearsHover_data()
{
    QTest::addColumn<bool>("labelShown");
    QTest::newRow("label showing") << true;
    QTest::newRow("label hidden") << false;
}

// Calls the window's event filter directly with a Leave on the tree viewport: it must return
// false, hide the label and clear both the selection and the current item.
void TestMainWindow::treeLeaveClearsHover()
{
    QFETCH(bool, labelShown);
    FakePrompts prompts;
    TestWindow window;
    auto* tree = requiredChild<QTreeWidget>(window, "mapsTree");
    // Items are owned by the tree and go away with the window.
    auto* top = new QTreeWidgetItem(tree, {QStringLiteral("ecu.bin")});
    auto* item = new QTreeWidgetItem(top, {QStringLiteral("Mappe")});
    tree->setCurrentItem(item);
    item->setSelected(true);
    QLabel* label = hoverLabel();
    QVERIFY(label);
    label->setVisible(labelShown);

    QEvent leave(QEvent::Leave);
    QVERIFY(!window.eventFilter(tree->viewport(), &leave)); // never consumed
    QVERIFY(label->isHidden());
    QVERIFY(tree->selectedItems().isEmpty());
    QVERIFY(!tree->currentItem());

    // Installed on the viewport: a real leave event takes the same way.
    tree->setCurrentItem(top);
    top->setSelected(true);
    label->show();
    QCoreApplication::sendEvent(tree->viewport(), &leave);
    QVERIFY(label->isHidden());
    QVERIFY(tree->selectedItems().isEmpty());
    QVERIFY(!tree->currentItem());
}

// An Enter on the viewport and a Leave on the tree widget itself must change nothing: label,
// current item and selection stay.
void TestMainWindow::otherEventsLeaveTreeAlone()
{
    FakePrompts prompts;
    TestWindow window;
    auto* tree = requiredChild<QTreeWidget>(window, "mapsTree");
    auto* top = new QTreeWidgetItem(tree, {QStringLiteral("ecu.bin")});
    tree->setCurrentItem(top);
    top->setSelected(true);
    QLabel* label = hoverLabel();
    label->show();

    QEvent enter(QEvent::Enter);
    QVERIFY(!window.eventFilter(tree->viewport(), &enter));
    QEvent leave(QEvent::Leave);
    QVERIFY(!window.eventFilter(tree, &leave)); // the tree itself, not its viewport
    QVERIFY(!label->isHidden());
    QCOMPARE(tree->currentItem(), top);
    QCOMPARE(tree->selectedItems().size(), 1);
    label->hide();
}

// Accepted only when the first URL is a local file whose last suffix is not a2l in any case; the
// rest of the list, an empty list or plain text do not make it accepted.
void TestMainWindow::dragEnter_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("hasUrls");
    QTest::addColumn<bool>("accepted");
    const auto local = [](const char* name) { return QUrl::fromLocalFile(QStringLiteral("/tmp/") + name); };
    QTest::newRow("a2l") << QList<QUrl>{local("maps.a2l")} << true << false;
    QTest::newRow("A2L") << QList<QUrl>{local("MAPS.A2L")} << true << false;
    QTest::newRow("A2l") << QList<QUrl>{local("maps.A2l")} << true << false;
    QTest::newRow("ols") << QList<QUrl>{local("project.ols")} << true << true;
    QTest::newRow("bin") << QList<QUrl>{local("ecu.bin")} << true << true;
    QTest::newRow("no suffix") << QList<QUrl>{local("ecu")} << true << true;
    // Only the first URL is judged: a2l first rejects and bin first accepts.
    QTest::newRow("a2l then bin") << QList<QUrl>{local("maps.a2l"), local("ecu.bin")} << true << false;
    QTest::newRow("bin then a2l") << QList<QUrl>{local("ecu.bin"), local("maps.a2l")} << true << true;
    // Only the last suffix counts, so "maps.a2l.bin" is a firmware file.
    QTest::newRow("a2l before last dot") << QList<QUrl>{local("maps.a2l.bin")} << true << true;
    QTest::newRow("remote first") << QList<QUrl>{QUrl(QStringLiteral("https://host.invalid/ecu.bin")),
                                                 local("ecu.bin")}
                                  << true << false;
    QTest::newRow("empty list") << QList<QUrl>{} << true << false;
    QTest::newRow("plain text") << QList<QUrl>{} << false << false;
}

// Sends a drag-enter event built from the row's data to the window and checks acceptance, the drop
// action and that nothing is shown.
void TestMainWindow::dragEnter()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, hasUrls);
    QFETCH(bool, accepted);
    FakePrompts prompts;
    TestWindow window;
    QMimeData mime;
    if (hasUrls)
        mime.setUrls(urls);
    else
        mime.setText(QStringLiteral("/tmp/ecu.bin"));
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starting unaccepted means any acceptance comes from the window's handler.
    event.setAccepted(false);
    QCoreApplication::sendEvent(&window, &event);
    QCOMPARE(event.isAccepted(), accepted);
    if (accepted)
        QCOMPARE(event.dropAction(), Qt::CopyAction);
    QCOMPARE(prompts.calls.size(), 0);
}

// Each row names the single prompt a drop should raise, or an empty title for none, and whether
// the drop is accepted.
void TestMainWindow::drop_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // Files that do not exist: a firmware drop tries to load them and says it cannot.
    const auto local = [](const char* name) {
        return QUrl::fromLocalFile(QStringLiteral("/nonexistent-torvane-folder/") + name);
    };
    const QString a2lText = QStringLiteral(
        "Per importare un file A2L / DAMOS usa il comando A2L dedicato dopo aver aperto il firmware associato.");
    const int information = QMessageBox::Information;
    const int warning = QMessageBox::Warning;
    const QString loadError = QStringLiteral("Impossibile caricare il firmware.");
    // Judged by its last suffix, "project.ols.bin" is loaded as firmware.
    QTest::newRow("ols.bin") << QList<QUrl>{local("project.ols.bin")} << warning << "Errore" << loadError << true;
    QTest::newRow("bin") << QList<QUrl>{local("ecu.bin")} << warning << "Errore" << loadError << true;
    QTest::newRow("no suffix") << QList<QUrl>{local("ecu")} << warning << "Errore" << loadError << true;
    QTest::newRow("a2l") << QList<QUrl>{local("maps.A2L")} << information << "Importa A2L / DAMOS" << a2lText
                         << false;
    // Only the first URL is acted on, so one failed load gives one warning.
    QTest::newRow("only first") << QList<QUrl>{local("ecu.bin"), local("project.ols")} << warning << "Errore"
                                << loadError << true;
    // A remote first URL and a drop without URLs raise nothing; the icon column is unused for
    // them.
    QTest::newRow("remote first") << QList<QUrl>{QUrl(QStringLiteral("https://host.invalid/ecu.bin")),
                                                 local("ecu.bin")}
                                  << information << QString() << QString() << false;
    QTest::newRow("no urls") << QList<QUrl>{} << information << QString() << QString() << false;
}

void TestMainWindow::drop()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    FakePrompts prompts;
    TestWindow window;
    QMimeData mime;
    // Rows without URLs get text instead, so the mime data carries no URL list at all.
    if (!urls.isEmpty())
        mime.setUrls(urls);
    else
        mime.setText(QStringLiteral("ecu.bin"));
    // The fixture delivers the drop and reports whether the window accepted it.
    QCOMPARE(MainWindowFixture::drop(window, mime), accepted);
    if (title.isEmpty()) {
        QCOMPARE(prompts.calls.size(), 0);
        return;
    }
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().kind, QStringLiteral("message"));
    QCOMPARE(int(prompts.last().icon), icon);
    QCOMPARE(prompts.last().title, title);
    QCOMPARE(prompts.last().text, text);
    // The prompt is parented to the main window.
    QCOMPARE(prompts.last().parent.data(), &window);
    QVERIFY(!window.activeDocumentWidget());
}

// With no sub-window every getter returns null.
void TestMainWindow::gettersWithoutDocument()
{
    FakePrompts prompts;
    TestWindow window;
    QVERIFY(!window.activeDocumentWidget());
    QVERIFY(!window.activeDocument());
    QVERIFY(!window.activeFirmware());
    QVERIFY(!window.activeHexViewer<StandInViewer>());
    QVERIFY(!window.activeHex2DView<StandIn2DView>());
}

// A sub-window holding a plain widget: activeDocumentWidget returns that widget, the others find
// nothing in it.
void TestMainWindow::gettersWithPlainSubWindow()
{
    FakePrompts prompts;
    TestWindow window;
    auto* mdi = requiredChild<QMdiArea>(window, "mdiArea");
    // A map window names the 2D view that opened it; no open document holds it.
    StandIn2DView elsewhere;
    auto* mapWindow = new QWidget;
    // Stores the view's address as a number in a dynamic property.
    mapWindow->setProperty("sourceHex2DViewPtr", qulonglong(quintptr(&elsewhere)));
    QMdiSubWindow* sub = mdi->addSubWindow(mapWindow);
    sub->show();
    mdi->setActiveSubWindow(sub);
    QCOMPARE(window.activeDocumentWidget(), mapWindow);
    QVERIFY(!window.activeDocument());
    QVERIFY(!window.activeFirmware());
    QVERIFY(!window.activeHexViewer<StandInViewer>());
    QVERIFY(!window.activeHex2DView<StandIn2DView>());

    // A zero address is not a document either.
    mapWindow->setProperty("sourceHex2DViewPtr", qulonglong(0));
    QVERIFY(!window.activeDocument());
}

// The getters must find the viewer and the 2D view two levels down in the document widget and read
// the firmware from the firmwarePtr property.
void TestMainWindow::gettersFindViewsAndFirmware()
{
    FakePrompts prompts;
    TestWindow window;
    auto* mdi = requiredChild<QMdiArea>(window, "mdiArea");
    Firmware image;
    auto* documentWidget = new QWidget;
    auto* stack = new QWidget(documentWidget);
    auto* viewer = new StandInViewer;
    viewer->setParent(stack);
    auto* view = new StandIn2DView;
    view->setParent(stack);
    // The firmware address is stored as a number; zero or an absent property must give null.
    documentWidget->setProperty("firmwarePtr", qulonglong(quintptr(&image)));
    QMdiSubWindow* sub = mdi->addSubWindow(documentWidget);
    sub->show();
    mdi->setActiveSubWindow(sub);
    QCOMPARE(window.activeDocumentWidget(), documentWidget);
    QCOMPARE(window.activeHexViewer<StandInViewer>(), viewer);
    QCOMPARE(window.activeHex2DView<StandIn2DView>(), view);
    QCOMPARE(window.activeFirmware(), &image);
    // Not a registered document.
    QVERIFY(!window.activeDocument());

    documentWidget->setProperty("firmwarePtr", qulonglong(0));
    QVERIFY(!window.activeFirmware());
    documentWidget->setProperty("firmwarePtr", QVariant());
    QVERIFY(!window.activeFirmware());
}

// After the application loses focus the MDI area has no active sub-window, yet
// activeDocumentWidget must still return the current one.
void TestMainWindow::gettersUseCurrentSubWindowWithoutFocus()
{
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* mdi = requiredChild<QMdiArea>(window, "mdiArea");
    auto* documentWidget = new QWidget;
    QMdiSubWindow* sub = mdi->addSubWindow(documentWidget);
    sub->show();
    mdi->setActiveSubWindow(sub);
    // Another application takes the focus, as while a file is dragged from the
    // file manager: the sub-window is still the current one.
    QApplication::setActiveWindow(nullptr);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    QCoreApplication::processEvents();
    QVERIFY(!mdi->activeSubWindow());
    QCOMPARE(mdi->currentSubWindow(), sub);
    QCOMPARE(window.activeDocumentWidget(), documentWidget);
}

// The parentless label is deleted with the window; QPointer becomes null when its object is
// deleted, and hoverLabel then reports none.
void TestMainWindow::hoverLabelDeletedWithWindow()
{
    FakePrompts prompts;
    auto* window = new TestWindow;
    QPointer<QLabel> label = hoverLabel();
    QVERIFY(label);
    label->show();
    delete window;
    QVERIFY(label.isNull());
    QVERIFY(!hoverLabel());
}

// Three sub-windows are open, the last one active, when the window is deleted; nothing may be
// shown on the way.
void TestMainWindow::destroyedWithSubWindowsOpen()
{
    FakePrompts prompts;
    auto* window = new TestWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* mdi = requiredChild<QMdiArea>(*window, "mdiArea");
    for (int i = 0; i < 3; ++i) {
        QMdiSubWindow* sub = mdi->addSubWindow(new QWidget);
        sub->show();
        mdi->setActiveSubWindow(sub);
    }
    // Closing the sub-windows while the window goes activates others: nothing
    // may reach the half-destroyed window (checked under AddressSanitizer).
    delete window;
    QCOMPARE(prompts.calls.size(), 0);
}

// QTEST_MAIN creates the QApplication and runs the tests; the moc include that follows is needed
// because Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
