/*
 * Tests how the main window handles the answer to the version check: what it logs, the wording and
 * buttons of the offer, the refusal of a package address that is not HTTPS or of a malformed
 * SHA-256 digest, and the start of the updater beside the program followed by a quit.
 * RecordingMainWindow replaces the updater start and the quit with recorders. FakePrompts records
 * dialogs and plays back queued answers in order, so most tests call onVersionCheckFinished
 * directly. The other tests run the whole path: FakeService answers /api/version, serveVersion
 * points the editor's settings at it, and the window's ApiClient sends the request by itself.
 */
#include "mainwindow/MainWindow.h"
#include "mainwindow/Startup.h"
#include "online/ApiClient.h"
#include "support/AnswerAllowance.h"
#include "support/FakePrompts.h"
#include "support/FakeService.h"
#include "support/MainWindowFixture.h"
#include "support/ModalPromptWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QAbstractButton>
#include <QJsonObject>
#include <QMessageBox>
#include <QScreen>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace MainWindowFixture;

namespace {

// The main window with the updater start recorded instead of done, and the
// quit request counted.
class RecordingMainWindow : public MainWindow
{
public:
    // What a quit does besides being counted: nothing, close the window as
    // the application's quit does, or the window's own quit.
    enum class Quit { Counted, Closes, Real };

    // Returned by launchDetached, so a test can play an updater that cannot be started.
    bool launchSucceeds = true;
    Quit quit = Quit::Counted;
    // Each attempted start, in order, with its program path and its arguments.
    QList<QPair<QString, QStringList>> launches;
    // Counts every quitApplication call, whatever else the chosen Quit mode does.
    int quits = 0;

protected:
    // Records the start instead of making it; the returned flag is what the window takes as the
    // outcome of the start.
    bool launchDetached(const QString& program, const QStringList& arguments) override
    {
        launches.append({program, arguments});
        return launchSucceeds;
    }
    void quitApplication() override
    {
        ++quits;
        // Closes lets a test check the close that follows a quit; Real goes through MainWindow's
        // own quit, which the startup loop test needs in order to end.
        if (quit == Quit::Closes)
            close();
        else if (quit == Quit::Real)
            MainWindow::quitApplication();
    }
};

QString expectedUpdater()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("TorvaneUpdater.exe");
#else
    const QString name = QStringLiteral("TorvaneUpdater");
#endif
    // The updater is expected in the test program's own folder, with the .exe suffix on Windows
    // only.
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// What the updater is started with: the package's address, the editor's
// folder and executable, and the editor's process id to wait for.
QStringList handOver(const QString& url)
{
    // The order matters to the updater: address, folder, executable, then the wait flag with this
    // process's id; a digest, when there is one, is appended after these.
    return {url, QCoreApplication::applicationDirPath(), QCoreApplication::applicationFilePath(),
            QStringLiteral("--wait-pid"), QString::number(QCoreApplication::applicationPid())};
}

// The service answers the version check with `reply` and is the editor's service root.
void serveVersion(FakeService& service, const QJsonObject& reply)
{
    // The reply is registered before any window exists, because a new window sends the version
    // request by itself.
    service.replyJson("GET", QStringLiteral("/api/version"), reply);
    QSettings settings = editorSettings();
    settings.setValue(QString::fromLatin1(ApiClient::ServiceRootKey), service.baseUrl().toString());
    // sync writes the root out, so the settings object the window reads later finds it.
    settings.sync();
}

// %1 takes the offered version exactly as received; the installed version 1.1.6 is part of the
// fixed text.
const QString Offer = QStringLiteral("È disponibile una nuova versione di Torvane.\n\n"
                                     "Versione installata: 1.1.6\nNuova versione: %1");

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private:
    TestSettings m_settings;

private slots:
    void initTestCase();
    void cleanup();

    void failedCheckOnlyLogs();
    void sameVersionOnlyLogs();
    void offerText_data();
    void offerText();
    void noPackageWarns_data();
    void noPackageWarns();
    void optionalOffer();
    void optionalOfferAccepted();
    void mandatoryOffer();
    void mandatoryOfferAccepted();
    void mandatoryOfferWithNotesOfSeparatorsFitsTheScreen_data();
    void mandatoryOfferWithNotesOfSeparatorsFitsTheScreen();
    void updaterFailsToStart_data();
    void updaterFailsToStart();
    void missingUpdaterReported();
    void updaterStartsOnlyWhenQuitting_data();
    void updaterStartsOnlyWhenQuitting();
    void onlyTheQuitsOwnCloseAsksNothing();
    void offerAnsweredBeforeTheEventLoop_data();
    void offerAnsweredBeforeTheEventLoop();
    void startupCheckAgainstService();
    void startupCheckUpToDate();
    void packageDigestPassed_data();
    void packageDigestPassed();
    void malformedDigestRefused_data();
    void malformedDigestRefused();
    void insecurePackageAddressRefused_data();
    void insecurePackageAddressRefused();
    void digestFromServiceReachesUpdater();
    void offerOnlyOverSecureTransport_data();
    void offerOnlyOverSecureTransport();
};

void TestUpdateCheck::initTestCase()
{
    // Every test writes to these settings, so the whole case stops if they could not be set up.
    QVERIFY(m_settings.isValid());
}

void TestUpdateCheck::cleanup()
{
    // Clears the service root and anything else a test wrote, so the next test's window does not
    // contact a service that no longer exists.
    editorSettings().clear();
}

void TestUpdateCheck::failedCheckOnlyLogs()
{
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    // The failure is logged at info level together with the message passed in; the test fails if
    // that line is not emitted.
    QTest::ignoreMessage(QtInfoMsg, "Controllo versione fallito: Connection refused");
    // Even a newer mandatory version leads to no prompt when the check itself failed.
    window.onVersionCheckFinished(false, QStringLiteral("Connection refused"), QStringLiteral("9.9.9"), true,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(window.launches.size(), 0);
    QCOMPARE(window.quits, 0);
}

void TestUpdateCheck::sameVersionOnlyLogs()
{
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    QTest::ignoreMessage(QtInfoMsg, "Software aggiornato: 1.1.6");
    // When the latest version equals the installed one, the window only logs, whatever the
    // mandatory flag and the notes say.
    window.onVersionCheckFinished(true, QStringLiteral("ok"), QStringLiteral("1.1.6"), true,
                                  QStringLiteral("https://updates.invalid/x"), QStringLiteral("notes"));
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(window.quits, 0);
}

void TestUpdateCheck::offerText_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("text");
    QTest::newRow("newer") << "1.2.0" << QString() << Offer.arg(QStringLiteral("1.2.0"));
    // Inequality, not order: an older version is offered too.
    QTest::newRow("older") << "1.1.5" << QString() << Offer.arg(QStringLiteral("1.1.5"));
    // The leading blank makes the version unequal to 1.1.6, so it is offered and shown untrimmed.
    QTest::newRow("blank-padded same") << " 1.1.6" << QString() << Offer.arg(QStringLiteral(" 1.1.6"));
    // Notes that are empty after trimming add no section.
    QTest::newRow("blank notes") << "1.2.0" << " \n\t " << Offer.arg(QStringLiteral("1.2.0"));
    // The notes are trimmed at both ends only; the line break inside them is kept.
    QTest::newRow("notes trimmed") << "1.2.0" << "  Correzioni\nvarie  "
                                   << Offer.arg(QStringLiteral("1.2.0")) + QStringLiteral("\n\nNovità:\nCorrezioni\nvarie");
    // Texts that look like placeholders come out literally: the notes "%1" are not replaced by the
    // version, and the version "%2" is not replaced by the notes.
    QTest::newRow("placeholders kept") << "%2" << "%1" << Offer.arg(QStringLiteral("%2")) + QStringLiteral("\n\nNovità:\n%1");
}

void TestUpdateCheck::offerText()
{
    QFETCH(QString, latest);
    QFETCH(QString, notes);
    QFETCH(QString, text);
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    // The offer is optional and no answer is queued; only the prompt's kind and text are checked.
    window.onVersionCheckFinished(true, QString(), latest, false, QStringLiteral("https://updates.invalid/x"), notes);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().kind, QStringLiteral("choice"));
    QCOMPARE(prompts.last().text, text);
}

void TestUpdateCheck::noPackageWarns_data()
{
    QTest::addColumn<QString>("downloadUrl");
    QTest::addColumn<bool>("mandatory");
    QTest::newRow("empty, optional") << QString() << false;
    QTest::newRow("empty, mandatory") << QString() << true;
    // An address made only of blanks counts as no package, just like an empty one.
    QTest::newRow("blank, mandatory") << QStringLiteral("   ") << true;
}

void TestUpdateCheck::noPackageWarns()
{
    QFETCH(QString, downloadUrl);
    QFETCH(bool, mandatory);
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), mandatory, downloadUrl, QString());
    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("message"));
    QCOMPARE(call.icon, QMessageBox::Warning);
    QCOMPARE(call.title, QStringLiteral("Aggiornamento disponibile"));
    QCOMPARE(call.text, Offer.arg(QStringLiteral("2.0.0")) +
                            QStringLiteral("\n\nIl pacchetto di aggiornamento non è ancora disponibile."));
    QCOMPARE(call.options, QStringList{QStringLiteral("Ok")});
    // The warning is parented to the window.
    QCOMPARE(call.parent.data(), &window);
    // The editor stays open, even for a mandatory update.
    QCOMPARE(window.launches.size(), 0);
    QCOMPARE(window.quits, 0);
}

void TestUpdateCheck::optionalOffer()
{
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    // No answer is queued for this first call.
    window.onVersionCheckFinished(true, QString(), QStringLiteral("1.2.0"), false,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("choice"));
    QCOMPARE(call.icon, QMessageBox::Information);
    QCOMPARE(call.title, QStringLiteral("Aggiornamento disponibile"));
    QCOMPARE(call.text, Offer.arg(QStringLiteral("1.2.0")));
    QCOMPARE(call.informative, QStringLiteral("Vuoi scaricare adesso il nuovo aggiornamento?"));
    QCOMPARE(call.options, (QStringList{QStringLiteral("AGGIORNA"), QStringLiteral("PIÙ TARDI")}));
    QCOMPARE(call.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole, QMessageBox::RejectRole}));
    QCOMPARE(call.parent.data(), &window);
    // Closed without "AGGIORNA": nothing happens.
    QCOMPARE(window.launches.size(), 0);
    QCOMPARE(window.quits, 0);

    prompts.answerChoice(1); // "PIÙ TARDI"
    window.onVersionCheckFinished(true, QString(), QStringLiteral("1.2.0"), false,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    QCOMPARE(window.launches.size(), 0);
    QCOMPARE(window.quits, 0);
}

void TestUpdateCheck::optionalOfferAccepted()
{
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    prompts.answerChoice(0);
    // The address has blanks at both ends and a space inside.
    const QString url = QStringLiteral("  https://updates.invalid/Torvane 1.2.0.exe ");
    window.onVersionCheckFinished(true, QString(), QStringLiteral("1.2.0"), false, url, QString());
    QCOMPARE(window.launches.size(), 1);
    QCOMPARE(window.launches.first().first, expectedUpdater());
    // The address exactly as received, blanks included; then the editor's folder and executable.
    QCOMPARE(window.launches.first().second, handOver(url));
    QCOMPARE(window.quits, 1);
    // No second prompt follows, because no document has unsaved changes.
    QCOMPARE(prompts.calls.size(), 1);
}

void TestUpdateCheck::mandatoryOffer()
{
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), true,
                                  QStringLiteral("https://updates.invalid/x"), QStringLiteral("Importante"));
    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("choice"));
    QCOMPARE(call.icon, QMessageBox::Warning);
    QCOMPARE(call.title, QStringLiteral("Aggiornamento obbligatorio"));
    QCOMPARE(call.text, Offer.arg(QStringLiteral("2.0.0")) + QStringLiteral("\n\nNovità:\nImportante"));
    QCOMPARE(call.informative, QStringLiteral("Per continuare è necessario installare la nuova versione."));
    QCOMPARE(call.options, (QStringList{QStringLiteral("AGGIORNA"), QStringLiteral("ESCI")}));
    QCOMPARE(call.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole, QMessageBox::RejectRole}));
    // Closed any other way than "AGGIORNA": the editor quits without the updater.
    QCOMPARE(window.launches.size(), 0);
    QCOMPARE(window.quits, 1);

    prompts.answerChoice(1); // "ESCI"
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), true,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    QCOMPARE(window.launches.size(), 0);
    // quits counts across both calls, hence 2.
    QCOMPARE(window.quits, 2);
}

void TestUpdateCheck::mandatoryOfferAccepted()
{
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    prompts.answerChoice(0);
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), true,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    // Accepting a mandatory offer starts the updater and quits, the same as accepting an optional
    // one.
    QCOMPARE(window.launches.size(), 1);
    QCOMPARE(window.quits, 1);
}

void TestUpdateCheck::mandatoryOfferWithNotesOfSeparatorsFitsTheScreen_data()
{
    // Notes that Qt would lay out as hundreds of lines.
    QTest::addColumn<QString>("notes");
    // Each of the 300 separators takes three bytes in UTF-8, which gives the 900 bytes.
    QTest::newRow("900 bytes of line separators")
        << QStringLiteral("Novità") + QString(300, QChar::LineSeparator) + QStringLiteral("fine");
    QTest::newRow("900 bytes of paragraph separators")
        << QStringLiteral("Novità") + QString(300, QChar::ParagraphSeparator) + QStringLiteral("fine");
    // 150 repetitions give 300 separators with a letter before each one, 600 characters in all.
    QTest::newRow("letters between separators") << QStringLiteral("a\u2028b\u2029").repeated(150);
}

void TestUpdateCheck::mandatoryOfferWithNotesOfSeparatorsFitsTheScreen()
{
    // The offer as the service's answer brings it, in the real box: the box
    // fits the screen and both its buttons show; "ESCI" ends the editor.
    QFETCH(QString, notes);
    // The notes come through the service's JSON, so the real parsing and the real message box are
    // used; no FakePrompts object is created.
    FakeService service;
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true},
                                  {"version", "2.0.0"},
                                  {"mandatory", true},
                                  {"download_url", "https://updates.invalid/Torvane.exe"},
                                  {"notes", notes}});
    QSettings settings = editorSettings();
    settings.setValue(QString::fromLatin1(ApiClient::ServiceRootKey), service.baseUrl().toString());
    settings.sync();
    QSize boxSize;
    QSize screenSize;
    QStringList buttonsShown;
    // The watcher handles the modal box once it shows; processEvents lets the box's layout settle
    // before any size is read.
    ModalPromptWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        QCoreApplication::processEvents();
        boxSize = box->frameGeometry().size();
        screenSize = box->screen()->availableGeometry().size();
        QAbstractButton* quit = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            // A button counts as shown only if it is visible and its whole rectangle, mapped into
            // the box, lies inside the box's rectangle.
            const QRect inBox(button->mapTo(box, QPoint(0, 0)), button->size());
            if (button->isVisible() && box->rect().contains(inBox))
                buttonsShown << button->text();
            if (button->text() == QStringLiteral("ESCI"))
                quit = button;
        }
        // Clicking ESCI takes the mandatory quit path; if that button is missing, reject still
        // closes the box so the test cannot hang.
        if (quit)
            quit->click();
        else
            box->reject();
    }, AnswerAllowance::apiCall());
    TestWindowOf<RecordingMainWindow> window;
    // The window's own startup check opens the box, which the watcher must see within the time
    // allowed for an API call.
    ANSWER_VERIFY(watcher.seen(), AnswerAllowance::apiCall());
    // The box is answered from within the event loop, so the test waits for the quit.
    QTRY_COMPARE(window.quits, 1);
    QCOMPARE(window.launches.size(), 0);
    QVERIFY2(boxSize.width() <= screenSize.width() && boxSize.height() <= screenSize.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(boxSize.width()).arg(boxSize.height())));
    // Sorting makes the buttons' order inside the box irrelevant.
    buttonsShown.sort();
    QCOMPARE(buttonsShown, (QStringList{QStringLiteral("AGGIORNA"), QStringLiteral("ESCI")}));
}

void TestUpdateCheck::updaterFailsToStart_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::newRow("optional") << false;
    QTest::newRow("mandatory") << true;
}

void TestUpdateCheck::updaterFailsToStart()
{
    QFETCH(bool, mandatory);
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    // The start fails after the offer has been accepted.
    window.launchSucceeds = false;
    prompts.answerChoice(0);
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), mandatory,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    QCOMPARE(window.launches.size(), 1);
    QCOMPARE(prompts.calls.size(), 2);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("message"));
    QCOMPARE(call.icon, QMessageBox::Critical);
    QCOMPARE(call.title, QStringLiteral("Errore aggiornamento"));
    // The error names the updater by its file name only, not by its full path.
    QCOMPARE(call.text, QStringLiteral("Impossibile avviare %1.").arg(QFileInfo(expectedUpdater()).fileName()));
    // The editor runs on.
    QCOMPARE(window.quits, 0);
}

void TestUpdateCheck::missingUpdaterReported()
{
    // If an updater lay there, the real start below would succeed and launch it.
    if (QFileInfo::exists(expectedUpdater()))
        QSKIP("an updater lies beside the test program");
    FakePrompts prompts;
    TestWindow window; // the real start of a detached process
    prompts.answerChoice(0);
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), false,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    // The failed real start shows up as the second prompt, the update error.
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().title, QStringLiteral("Errore aggiornamento"));
}

void TestUpdateCheck::updaterStartsOnlyWhenQuitting_data()
{
    QTest::addColumn<int>("answer"); // to "Ci sono progetti con modifiche non salvate."
    QTest::addColumn<bool>("launchSucceeds");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("quits");
    // The second answer picks from the unsaved-work question: 1 quits without saving and 2
    // cancels.
    QTest::newRow("Annulla: nothing starts") << 2 << true << false << false;
    QTest::newRow("Esci senza salvare") << 1 << true << true << true;
    // Here the quit is confirmed and the start is attempted but fails, so the error becomes the
    // third prompt and the editor stays open.
    QTest::newRow("Esci senza salvare, updater missing") << 1 << false << true << false;
}

void TestUpdateCheck::updaterStartsOnlyWhenQuitting()
{
    QFETCH(int, answer);
    QFETCH(bool, launchSucceeds);
    QFETCH(bool, started);
    QFETCH(bool, quits);
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    window.launchSucceeds = launchSucceeds;
    // An open document marked as modified makes the quit ask about unsaved work.
    DocumentState* document = window.openDocument(countingImage());
    document->modified = true;
    // Queued answers are used in order: first by the offer, then by the unsaved-work question.
    prompts.answerChoice(0); // "AGGIORNA"
    prompts.answerChoice(answer);
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), true,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    // The question about unsaved work comes before the updater.
    QVERIFY(prompts.calls.size() >= 2);
    QCOMPARE(prompts.calls.at(1).text, QStringLiteral("Ci sono progetti con modifiche non salvate."));
    QCOMPARE(window.launches.size(), started ? 1 : 0);
    QCOMPARE(window.quits, quits ? 1 : 0);
    // A third prompt appears only when the start was attempted and failed.
    QCOMPARE(prompts.calls.size(), started && !launchSucceeds ? 3 : 2);
    QVERIFY(document->modified); // nothing saved, nothing lost

    // The quit was only counted, it closed nothing: a close asked now is the
    // user's, and asks again.
    prompts.answerChoice(2); // "Annulla"
    // Counted before the close, so exactly one new question is expected.
    const qsizetype asked = prompts.calls.size();
    window.close();
    QCOMPARE(prompts.calls.size(), asked + 1);
    QCOMPARE(prompts.last().text, QStringLiteral("Ci sono progetti con modifiche non salvate."));
}

void TestUpdateCheck::onlyTheQuitsOwnCloseAsksNothing()
{
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    // With Closes, the counted quit also closes the window, as the application's quit would.
    window.quit = RecordingMainWindow::Quit::Closes;
    // The window is shown so its visibility after the close can be checked.
    window.show();
    DocumentState* document = window.openDocument(countingImage());
    document->modified = true;
    prompts.answerChoice(0); // "AGGIORNA"
    prompts.answerChoice(1); // "Esci senza salvare"
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), false,
                                  QStringLiteral("https://updates.invalid/x"), QString());
    QCOMPARE(window.launches.size(), 1);
    QCOMPARE(window.quits, 1);
    // The close the quit brought asked nothing more.
    QCOMPARE(prompts.calls.size(), 2);
    // The close caused by the quit went through.
    QVERIFY(!window.isVisible());

    // Should the editor run on all the same, a close asks again.
    window.show();
    prompts.answerChoice(2); // "Annulla"
    window.close();
    QCOMPARE(prompts.calls.size(), 3);
    QCOMPARE(prompts.last().text, QStringLiteral("Ci sono progetti con modifiche non salvate."));
    // Annulla cancelled this close, so the window is still visible.
    QVERIFY(window.isVisible());
}

void TestUpdateCheck::offerAnsweredBeforeTheEventLoop_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("launched");
    QTest::newRow("AGGIORNA") << false << 0 << 1;
    QTest::newRow("mandatory, AGGIORNA") << true << 0 << 1;
    // ESCI on a mandatory offer quits without starting the updater.
    QTest::newRow("mandatory, ESCI") << true << 1 << 0;
}

void TestUpdateCheck::offerAnsweredBeforeTheEventLoop()
{
    // The editor's own start, with a service that answers at once: the offer
    // is answered while the splash screen still waits for the window, before
    // the application's event loop runs. The answer takes effect all the
    // same: the editor quits once the loop runs.
    QFETCH(bool, mandatory);
    QFETCH(int, answer);
    QFETCH(int, launched);
    FakePrompts prompts;
    FakeService service;
    serveVersion(service, QJsonObject{{"success", true},
                                      {"version", "1.3.0"},
                                      {"mandatory", mandatory},
                                      {"download_url", "https://updates.invalid/Torvane.exe"}});
    // Queued before the window is built, so the startup offer is the one that uses it.
    prompts.answerChoice(answer);

    bool answeredBeforeTheLoop = false;
    int launches = -1;
    // Called by Startup::run to build the window; QSignalSpy::wait runs a local event loop inside
    // this factory, long enough for the request, the answer and the prompt to happen.
    const auto makeWindow = [&]() -> std::unique_ptr<MainWindow> {
        auto window = std::make_unique<TestWindowOf<RecordingMainWindow>>();
        // Real sends the quit through MainWindow's own quit, which must end the loop of
        // Startup::run.
        window->quit = RecordingMainWindow::Quit::Real;
        QSignalSpy answered(window->findChild<ApiClient*>(QStringLiteral("apiClient")),
                            &ApiClient::versionCheckFinished);
        answeredBeforeTheLoop =
            answered.wait(AnswerAllowance::apiCall()) && prompts.count(QStringLiteral("choice")) == 1;
        // Recorded here because the window is moved into the returned unique_ptr and then belongs
        // to Startup::run.
        launches = int(window->launches.size());
        return window;
    };
    // The quit alone ends the loop: the last window closing posts no second
    // quit, which would end the local loops of the tests that follow.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Restores the default even when a check fails and the test returns early.
    const auto restore = qScopeGuard([] { QGuiApplication::setQuitOnLastWindowClosed(true); });
    // Should the quit be lost, the loop would run on: it is ended from here,
    // once the answer had its time and the loop 20 seconds more.
    QTimer lost;
    lost.setSingleShot(true);
    // Exit code 99 marks a loop ended by this timer rather than by the quit.
    connect(&lost, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
    lost.start(AnswerAllowance::apiCall() + 20000);
    // An exit code of 0 together with a timer that is still active shows that the quit ended the
    // loop, not the timer.
    const int exitCode = Startup::run(makeWindow, 1);
    QVERIFY(answeredBeforeTheLoop);
    QCOMPARE(launches, launched);
    QCOMPARE(exitCode, 0);
    QVERIFY(lost.isActive());
    // There is one prompt, the offer; no unsaved-work question comes, because no document was
    // opened.
    QCOMPARE(prompts.calls.size(), 1);
}

void TestUpdateCheck::startupCheckAgainstService()
{
    FakePrompts prompts;
    FakeService service;
    serveVersion(service, QJsonObject{{"success", true},
                                      {"version", "1.3.0"},
                                      {"mandatory", false},
                                      {"download_url", "https://updates.invalid/Torvane.exe"},
                                      {"notes", "Nuove mappe"}});

    // Building the window starts the check against the fake service.
    TestWindowOf<RecordingMainWindow> window;
    // The answer arrives once the event loop runs.
    QCOMPARE(prompts.calls.size(), 0);
    ANSWER_COMPARE(prompts.calls.size(), 1, AnswerAllowance::apiCall());
    // Exactly one request is sent, to the version path.
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(service.requests.first().path, QStringLiteral("/api/version"));
    QCOMPARE(prompts.last().title, QStringLiteral("Aggiornamento disponibile"));
    QCOMPARE(prompts.last().text, Offer.arg(QStringLiteral("1.3.0")) + QStringLiteral("\n\nNovità:\nNuove mappe"));
    // No answer is queued, so nothing is started.
    QCOMPARE(window.launches.size(), 0);
}

void TestUpdateCheck::startupCheckUpToDate()
{
    FakePrompts prompts;
    FakeService service;
    serveVersion(service, QJsonObject{{"success", true}, {"version", "1.1.6"}});

    // Set before the window is built, because the log line is written when the answer arrives.
    QTest::ignoreMessage(QtInfoMsg, "Software aggiornato: 1.1.6");
    TestWindowOf<RecordingMainWindow> window;
    auto* client = window.findChild<ApiClient*>(QStringLiteral("apiClient"));
    QVERIFY(client);
    QSignalSpy answered(client, &ApiClient::versionCheckFinished);
    // Waiting for the client's signal makes sure the answer was handled before the test checks
    // that nothing was shown.
    QVERIFY(answered.wait(AnswerAllowance::apiCall()));
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(prompts.calls.size(), 0);
}

void TestUpdateCheck::packageDigestPassed_data()
{
    QTest::addColumn<QString>("digest");
    QTest::addColumn<QStringList>("extra");
    // 64 lowercase hexadecimal digits, the length of a SHA-256 digest written in hex.
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    QTest::newRow("none") << QString() << QStringList();
    // A blank digest is treated as no digest, and nothing is appended.
    QTest::newRow("blank") << QStringLiteral("   ") << QStringList();
    QTest::newRow("given") << hex << QStringList{hex};
    // Blanks around the digest are trimmed before it is appended.
    QTest::newRow("padded") << QStringLiteral(" %1 ").arg(hex) << QStringList{hex};
}

void TestUpdateCheck::packageDigestPassed()
{
    QFETCH(QString, digest);
    QFETCH(QStringList, extra);
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    prompts.answerChoice(0);
    const QString url = QStringLiteral("https://updates.invalid/Torvane.exe");
    // The digest is the optional seventh argument.
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), false, url, QString(), digest);
    QCOMPARE(window.launches.size(), 1);
    // A digest, when present, comes last, after the usual hand-over arguments.
    QCOMPARE(window.launches.first().second, handOver(url) + extra);
    QCOMPARE(window.quits, 1);
}

void TestUpdateCheck::malformedDigestRefused_data()
{
    // A digest the updater would refuse after the editor had quit: the
    // editor refuses it itself and stays open.
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("mandatory");
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    QTest::newRow("not hexadecimal") << QStringLiteral("xyz") << false;
    QTest::newRow("63 digits") << hex.left(63) << false;
    QTest::newRow("65 digits, mandatory") << hex + QStringLiteral("0") << true;
    // 63 and 65 digits fail on length; "g" fails even though the length is 64.
    QTest::newRow("a letter past f") << hex.left(63) + QStringLiteral("g") << true;
    // 1 << 20 = 1048576 characters, to check that the error message stays short whatever the
    // input.
    QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('a')) << false;
}

void TestUpdateCheck::malformedDigestRefused()
{
    QFETCH(QString, digest);
    QFETCH(bool, mandatory);
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    prompts.answerChoice(0);
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), mandatory,
                                  QStringLiteral("https://updates.invalid/Torvane.exe"), QString(), digest);
    // The digest is refused before any start: no launch, and no quit even for a mandatory offer.
    QCOMPARE(window.launches.size(), 0);
    QCOMPARE(window.quits, 0);
    QCOMPARE(prompts.calls.size(), 2);
    const PromptCall call = prompts.last();
    QCOMPARE(call.icon, QMessageBox::Critical);
    QCOMPARE(call.title, QStringLiteral("Errore aggiornamento"));
    QVERIFY(call.text.startsWith(QStringLiteral("L'impronta SHA-256 del pacchetto di aggiornamento indicata dal "
                                                "server non è valida")));
    // The message stays under 600 characters, so a huge digest is not echoed in full.
    QVERIFY(call.text.size() < 600);
}

void TestUpdateCheck::insecurePackageAddressRefused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mandatory");
    QTest::newRow("plain http") << "http://updates.invalid/Torvane.exe" << false;
    QTest::newRow("plain http, mandatory") << "http://updates.invalid/Torvane.exe" << true;
    QTest::newRow("file") << "file:///tmp/Torvane.exe" << false;
    // An address without a scheme is refused as well.
    QTest::newRow("no scheme") << "updates.invalid/Torvane.exe" << true;
}

void TestUpdateCheck::insecurePackageAddressRefused()
{
    QFETCH(QString, url);
    QFETCH(bool, mandatory);
    FakePrompts prompts;
    TestWindowOf<RecordingMainWindow> window;
    prompts.answerChoice(0);
    window.onVersionCheckFinished(true, QString(), QStringLiteral("2.0.0"), mandatory, url, QString());
    QCOMPARE(window.launches.size(), 0);
    QCOMPARE(prompts.calls.size(), 2);
    const PromptCall call = prompts.last();
    QCOMPARE(call.icon, QMessageBox::Critical);
    QCOMPARE(call.title, QStringLiteral("Errore aggiornamento"));
    // The message names the HTTPS requirement and quotes the refused address.
    QVERIFY(call.text.contains(QLatin1String("HTTPS")));
    QVERIFY(call.text.contains(url));
    // The editor runs on, as when the updater cannot be started.
    QCOMPARE(window.quits, 0);
}

void TestUpdateCheck::digestFromServiceReachesUpdater()
{
    FakePrompts prompts;
    FakeService service;
    // Upper and lower case are mixed; the digest reaches the updater unchanged, case included.
    const QString hex = QStringLiteral("ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789");
    serveVersion(service, QJsonObject{{"success", true},
                                      {"version", "1.3.0"},
                                      {"download_url", "https://updates.invalid/Torvane.exe"},
                                      {"sha256", hex}});
    // Queued before the window is built, so the offer made at startup is accepted without further
    // help.
    prompts.answerChoice(0);
    TestWindowOf<RecordingMainWindow> window;
    // Waits for the whole chain: request, answer, accepted offer and updater start.
    ANSWER_COMPARE(window.launches.size(), 1, AnswerAllowance::apiCall());
    QCOMPARE(window.launches.first().second, handOver(QStringLiteral("https://updates.invalid/Torvane.exe")) +
                                                 QStringList{hex});
}

void TestUpdateCheck::offerOnlyOverSecureTransport_data()
{
    QTest::addColumn<QString>("root");     // the service root; SERVICE: the local service
    QTest::addColumn<QString>("redirect"); // where the version request is sent on; empty: answered
    QTest::addColumn<bool>("offered");
    // The version is asked for over plain http from a remote host, which is refused.
    QTest::newRow("plain http to another host") << "http://updates.invalid/" << "" << false;
    // The fake service answers with a redirect to plain http elsewhere, which is refused.
    QTest::newRow("redirected to plain http elsewhere") << "SERVICE" << "http://updates.invalid/api/version" << false;
    // The fake service itself uses plain http on the loopback, and that is accepted.
    QTest::newRow("plain http to the loopback (tests)") << "SERVICE" << "" << true;
}

void TestUpdateCheck::offerOnlyOverSecureTransport()
{
    QFETCH(QString, root);
    QFETCH(QString, redirect);
    QFETCH(bool, offered);
    FakePrompts prompts;
    FakeService service;
    // A mandatory offer: if the answer were accepted, it would lead to a start and a quit, which
    // the checks below count.
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true},
                                  {"version", "6.6.6"},
                                  {"mandatory", true},
                                  {"download_url", "https://updates.invalid/forged.exe"}});
    if (!redirect.isEmpty())
        service.redirect("GET", QStringLiteral("/api/version"), QUrl(redirect));
    QSettings settings = editorSettings();
    settings.setValue(QString::fromLatin1(ApiClient::ServiceRootKey),
                      root.replace(QLatin1String("SERVICE"), service.baseUrl().toString()));
    settings.sync();
    prompts.answerChoice(0); // "AGGIORNA", should the offer come
    if (!offered)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Controllo versione fallito: Connessione "
                                                                          "non sicura")));
    TestWindowOf<RecordingMainWindow> window;
    auto* client = window.findChild<ApiClient*>(QStringLiteral("apiClient"));
    QVERIFY(client);
    QSignalSpy answered(client, &ApiClient::versionCheckFinished);
    // For the remote root no answer is awaited; the counts are checked right after the window is
    // built.
    if (!root.startsWith(QLatin1String("http://updates.invalid")))
        QVERIFY(answered.wait(AnswerAllowance::apiCall()));
    // Offered means accepted, started and quit; refused means none of the three.
    QCOMPARE(prompts.calls.size(), offered ? 1 : 0);
    QCOMPARE(window.launches.size(), offered ? 1 : 0);
    QCOMPARE(window.quits, offered ? 1 : 0);
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
