/*
 * Tests that the online menu entries open their dialogs (sign-in and updates, driver request,
 * about box) and what those dialogs leave behind. FakePrompts intercepts every prompt the window
 * raises. answerDialog installs a callback that drives the modal dialog's widgets by object name
 * and returns its result code. FakeService answers the HTTP calls, and each test points the
 * window's ApiClient at it through setBaseUrl or the service-root setting. Settings are cleared
 * after every test, so each test starts with no stored customer code. The pending driver-request
 * preset is written straight into the window, and a single dialog must use it up.
 */
#include "mainwindow/MainWindow.h"
#include "mainwindow/Startup.h"
#include "online/AccountDialog.h"
#include "online/ApiClient.h"
#include "support/AnswerAllowance.h"
#include "support/FakePrompts.h"
#include "support/FakeService.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// Registers the three replies a sign-in goes through: a plain "ok" body for the status check, the
// given login JSON, and a version reply naming latest. With "1.1.6" the tests expect no update
// offer. With "1.2.0" updateOfferOverSignInDialog expects one.
void serveSignIn(FakeService& service, const QJsonObject& login, const QString& latest)
{
    FakeService::Reply health;
    health.body = "ok";
    service.setReply("GET", QStringLiteral("/api/status"), health);
    service.replyJson("POST", QStringLiteral("/api/login"), login);
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true},
                                  {"version", latest},
                                  {"download_url", "https://updates.invalid/Torvane.exe"}});
}

// Signs in through the dialog as a user would and presses "OK".
int signInAndAccept(QDialog* dialog)
{
    // The typed customer code is "typed", so a stored value other than that must come from the
    // server's reply.
    dialog->findChild<QLineEdit*>(QStringLiteral("customerCodeEdit"))->setText(QStringLiteral("typed"));
    dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pw"));
    auto* start = dialog->findChild<QPushButton*>(QStringLiteral("startButton"));
    // The start button is clicked twice: once to begin the sign-in, and again after its text turns
    // "OK" to accept the dialog.
    start->click();
    // The wait allows for three API calls, matching the three replies serveSignIn registers. If
    // the button never reaches "OK", the dialog is reported as rejected without the second click.
    if (!QTest::qWaitFor([start] { return start->text() == QLatin1String("OK"); }, AnswerAllowance::apiCalls(3)))
        return QDialog::Rejected;
    start->click();
    return dialog->result();
}

} // namespace

class TestOnlineCommands : public QObject
{
    Q_OBJECT

private:
    // Must be valid before any test runs; a failing QVERIFY in initTestCase makes QtTest skip
    // every other test.
    TestSettings m_settings;

    // Fills the three pending driver-request fields that the next Richiesta Driver dialog reads.
    static void setPreset(MainWindow& window, const QString& file, const QString& brand, const QString& family)
    {
        window.pendingDriverRequestFile = file;
        window.pendingDriverRequestBrand = brand;
        window.pendingDriverRequestEcuFamily = family;
    }
    // True only when all three preset fields are empty, which the tests expect after any
    // driver-request dialog has opened.
    static bool presetCleared(const MainWindow& window)
    {
        return window.pendingDriverRequestFile.isEmpty() && window.pendingDriverRequestBrand.isEmpty() &&
               window.pendingDriverRequestEcuFamily.isEmpty();
    }

private slots:
    void initTestCase();
    void cleanup();
    void entriesOpenTheirDialogs_data();
    void entriesOpenTheirDialogs();
    void signInStoresCustomerCode_data();
    void signInStoresCustomerCode();
    void rejectedSignInStoresNothing();
    void updateOfferOverSignInDialog();
    void driverRequestPreset();
    void driverRequestPresetOfMissingFile();
    void driverRequestAfterSignIn();
    void aboutBoxKeepsItsReplyToItself();
};

void TestOnlineCommands::initTestCase()
{
    QVERIFY(m_settings.isValid());
}

void TestOnlineCommands::cleanup()
{
    // Without this, a customer code stored by one test would break the "key absent" checks in the
    // next one.
    editorSettings().clear();
}

void TestOnlineCommands::entriesOpenTheirDialogs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // Each row gives a menu path, whose ">" separators entry() follows through the menus, and the
    // title the opened dialog must carry.
    QTest::newRow("sign-in") << "Varie > Accesso e aggiornamenti..." << "Torvane - Accesso e aggiornamenti";
    QTest::newRow("driver request") << "Varie > Strumenti cliente > Richiesta Driver..." << "Richiesta Driver";
    QTest::newRow("about") << "Info > Info su Torvane..." << "Info su Torvane";
}

void TestOnlineCommands::entriesOpenTheirDialogs()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    FakePrompts prompts;
    TestWindow window;
    QAction* action = entry(window, path);
    QVERIFY(action);
    action->trigger(); // the dialog is cancelled
    // Exactly one prompt means a cancelled dialog triggers no follow-up message or choice.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().kind, QStringLiteral("dialog"));
    QCOMPARE(prompts.last().title, title);
    QCOMPARE(prompts.last().parent.data(), &window);
    // A cancelled dialog stores no customer code.
    QVERIFY(!editorSettings().contains(QString::fromLatin1(ApiClient::LastCustomerCodeKey)));
}

void TestOnlineCommands::signInStoresCustomerCode_data()
{
    QTest::addColumn<QJsonObject>("login");
    QTest::addColumn<QString>("stored");
    // The stored value is the server's user.customer_code ("SRV-9"), not the text typed into the
    // dialog.
    QTest::newRow("server's code")
        << QJsonObject{{"success", true}, {"token", "t"}, {"user", QJsonObject{{"id", 1}, {"customer_code", "SRV-9"}}}}
        << "SRV-9";
    // Without a user object the key is still written, with an empty value, replacing "previous".
    QTest::newRow("no user object") << QJsonObject{{"success", true}, {"token", "t"}} << "";
}

void TestOnlineCommands::signInStoresCustomerCode()
{
    QFETCH(QJsonObject, login);
    QFETCH(QString, stored);
    FakePrompts prompts;
    TestWindow window; // no service root yet: the start-up check fails at once
    FakeService service;
    serveSignIn(service, login, QStringLiteral("1.1.6"));
    auto* client = window.findChild<ApiClient*>(QStringLiteral("apiClient"));
    client->setBaseUrl(service.baseUrl());
    // A prior value proves the sign-in overwrites it rather than leaving it in place.
    editorSettings().setValue(QString::fromLatin1(ApiClient::LastCustomerCodeKey), QStringLiteral("previous"));

    prompts.answerDialog(&signInAndAccept);
    entry(window, QStringLiteral("Varie > Accesso e aggiornamenti..."))->trigger();
    QCOMPARE(prompts.count(QStringLiteral("dialog")), 1);
    QVERIFY(editorSettings().contains(QString::fromLatin1(ApiClient::LastCustomerCodeKey)));
    QCOMPARE(editorSettings().value(QString::fromLatin1(ApiClient::LastCustomerCodeKey)).toString(), stored);
    QCOMPARE(ApiClient::lastCustomerCode(), stored);
    // The token from the login reply stays on the window's ApiClient after the dialog closes.
    QVERIFY(client->hasToken());
}

void TestOnlineCommands::rejectedSignInStoresNothing()
{
    FakePrompts prompts;
    TestWindow window;
    FakeService service;
    serveSignIn(service,
                QJsonObject{{"success", true}, {"token", "t"}, {"user", QJsonObject{{"customer_code", "SRV-9"}}}},
                QStringLiteral("1.1.6"));
    window.findChild<ApiClient*>(QStringLiteral("apiClient"))->setBaseUrl(service.baseUrl());
    // Signed in, then closed with "Interrompere" instead of "OK".
    prompts.answerDialog([](QDialog* dialog) {
        signInAndAccept(dialog);
        // The login itself succeeded, so the empty settings checked below show the code is stored
        // only when the dialog is accepted.
        return int(QDialog::Rejected);
    });
    entry(window, QStringLiteral("Varie > Accesso e aggiornamenti..."))->trigger();
    QVERIFY(!editorSettings().contains(QString::fromLatin1(ApiClient::LastCustomerCodeKey)));
}

void TestOnlineCommands::updateOfferOverSignInDialog()
{
    FakePrompts prompts;
    TestWindow window;
    FakeService service;
    serveSignIn(service,
                QJsonObject{{"success", true}, {"token", "t"}, {"user", QJsonObject{{"customer_code", "SRV-9"}}}},
                QStringLiteral("1.2.0"));
    window.findChild<ApiClient*>(QStringLiteral("apiClient"))->setBaseUrl(service.baseUrl());
    QString statusWhenOffered;
    // Unlike signInAndAccept, this callback pauses until the update offer (a "choice" prompt)
    // appears, so it can capture the dialog's status at that moment.
    prompts.answerDialog([&prompts, &statusWhenOffered](QDialog* dialog) {
        auto* status = dialog->findChild<QLabel*>(QStringLiteral("statusLabel"));
        dialog->findChild<QLineEdit*>(QStringLiteral("customerCodeEdit"))->setText(QStringLiteral("c"));
        dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("p"));
        dialog->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
        (void)QTest::qWaitFor([&prompts] { return prompts.count(QStringLiteral("choice")) == 1; },
                              AnswerAllowance::apiCalls(3));
        statusWhenOffered = status->text();
        auto* start = dialog->findChild<QPushButton*>(QStringLiteral("startButton"));
        (void)QTest::qWaitFor([start] { return start->text() == QLatin1String("OK"); }, AnswerAllowance::apiCalls(3));
        start->click();
        return dialog->result();
    });
    entry(window, QStringLiteral("Varie > Accesso e aggiornamenti..."))->trigger();
    // The main window's update check saw the reply first, while the dialog still worked.
    QCOMPARE(prompts.count(QStringLiteral("choice")), 1);
    const PromptCall offer = prompts.last(QStringLiteral("choice"));
    QCOMPARE(offer.title, QStringLiteral("Aggiornamento disponibile"));
    // The offer is parented to the main window, not to the sign-in dialog that was open at the
    // time.
    QCOMPARE(offer.parent.data(), &window);
    // This status shows the dialog had checked the server but not yet the credentials when the
    // offer was raised.
    QCOMPARE(statusWhenOffered, QStringLiteral("Server online. Verifica credenziali..."));
    QCOMPARE(editorSettings().value(QString::fromLatin1(ApiClient::LastCustomerCodeKey)).toString(),
             QStringLiteral("SRV-9"));
}

void TestOnlineCommands::driverRequestPreset()
{
    FakePrompts prompts;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ori.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1536 bytes should appear as "1.5 KB", since 1536 / 1024 = 1.5.
        QCOMPARE(file.write(QByteArray(1536, 'x')), qint64(1536));
    }
    TestWindow window;
    QVERIFY(presetCleared(window));
    setPreset(window, path, QStringLiteral("Fiat"), QStringLiteral("EDC16"));
    QStringList seen;
    prompts.answerDialog([&seen](QDialog* dialog) {
        // The callback records what the dialog shows and rejects it; rejecting still consumes the
        // preset.
        seen = {dialog->findChild<QLineEdit*>(QStringLiteral("pathEdit"))->text(),
                dialog->findChild<QLabel*>(QStringLiteral("sizeLabel"))->text(),
                dialog->findChild<QLineEdit*>(QStringLiteral("brandEdit"))->text(),
                dialog->findChild<QLineEdit*>(QStringLiteral("ecuFamilyEdit"))->text(),
                dialog->findChild<QPushButton*>(QStringLiteral("sendButton"))->isEnabled() ? "on" : "off"};
        return int(QDialog::Rejected);
    });
    entry(window, QStringLiteral("Varie > Strumenti cliente > Richiesta Driver..."))->trigger();
    // The path is shown with native separators, and the send button is enabled because a readable
    // file is set.
    QCOMPARE(seen, (QStringList{QDir::toNativeSeparators(path), "Dimensione: 1.5 KB", "Fiat", "EDC16", "on"}));
    // Each preset serves one dialog: the next one opens empty.
    QVERIFY(presetCleared(window));
    prompts.answerDialog([&seen](QDialog* dialog) {
        seen = {dialog->findChild<QLineEdit*>(QStringLiteral("pathEdit"))->text(),
                dialog->findChild<QLabel*>(QStringLiteral("sizeLabel"))->text(),
                dialog->findChild<QLineEdit*>(QStringLiteral("brandEdit"))->text(),
                dialog->findChild<QLineEdit*>(QStringLiteral("ecuFamilyEdit"))->text(),
                dialog->findChild<QPushButton*>(QStringLiteral("sendButton"))->isEnabled() ? "on" : "off"};
        return int(QDialog::Rejected);
    });
    entry(window, QStringLiteral("Varie > Strumenti cliente > Richiesta Driver..."))->trigger();
    // With no preset, the size shows "-" and send stays disabled.
    QCOMPARE(seen, (QStringList{"", "Dimensione: -", "", "", "off"}));
}

void TestOnlineCommands::driverRequestPresetOfMissingFile()
{
    FakePrompts prompts;
    QTemporaryDir dir;
    TestWindow window;
    // The file does not exist, so the dialog drops the path but still takes brand and ECU family,
    // and send stays disabled.
    setPreset(window, dir.filePath(QStringLiteral("gone.bin")), QStringLiteral("BMW"), QStringLiteral("MEVD17"));
    QStringList seen;
    prompts.answerDialog([&seen](QDialog* dialog) {
        seen = {dialog->findChild<QLineEdit*>(QStringLiteral("pathEdit"))->text(),
                dialog->findChild<QLineEdit*>(QStringLiteral("brandEdit"))->text(),
                dialog->findChild<QLineEdit*>(QStringLiteral("ecuFamilyEdit"))->text(),
                dialog->findChild<QPushButton*>(QStringLiteral("sendButton"))->isEnabled() ? "on" : "off"};
        return int(QDialog::Rejected);
    });
    // Triggers the action member directly instead of looking it up by menu path.
    window.driverRequestAction->trigger();
    QCOMPARE(seen, (QStringList{"", "BMW", "MEVD17", "off"}));
    QVERIFY(presetCleared(window));
}

void TestOnlineCommands::driverRequestAfterSignIn()
{
    // The sign-in's token serves the driver request of the same main window.
    FakePrompts prompts;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ori.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(100, 'x')), qint64(100));
    }
    TestWindow window;
    FakeService service;
    serveSignIn(service,
                QJsonObject{{"success", true}, {"token", "fresh"}, {"user", QJsonObject{{"customer_code", "C"}}}},
                QStringLiteral("1.1.6"));
    service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"),
                      QJsonObject{{"success", true}, {"request", QJsonObject{{"id", 77}}}});
    window.findChild<ApiClient*>(QStringLiteral("apiClient"))->setBaseUrl(service.baseUrl());
    prompts.answerDialog(&signInAndAccept);
    entry(window, QStringLiteral("Varie > Accesso e aggiornamenti..."))->trigger();

    // The preset is set after the sign-in dialog has closed, so only the driver request consumes
    // it.
    setPreset(window, path, QStringLiteral("Fiat"), QStringLiteral("EDC"));
    prompts.answerDialog([](QDialog* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
        (void)QTest::qWaitFor([dialog] { return dialog->result() == QDialog::Accepted; }, AnswerAllowance::apiCall());
        return dialog->result();
    });
    window.driverRequestAction->trigger();
    QCOMPARE(prompts.last().kind, QStringLiteral("message"));
    // The request number 77 comes from request.id in the service reply.
    QCOMPARE(prompts.last().text, QStringLiteral("Richiesta Driver inviata correttamente.\n\nNumero richiesta: #77"));
    // The bearer token is "fresh" from the earlier login reply, showing that both dialogs share
    // the window's ApiClient.
    QCOMPARE(service.requests.last().header("Authorization"), QByteArray("Bearer fresh"));
}

void TestOnlineCommands::aboutBoxKeepsItsReplyToItself()
{
    FakePrompts prompts;
    TestWindow window; // no service root yet
    FakeService service;
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true},
                                  {"version", "9.9.9"},
                                  {"mandatory", true},
                                  {"download_url", "https://updates.invalid/Torvane.exe"}});
    // The root is set through settings after the window is built, and the test expects the about
    // box to show it. The dialog must therefore read this setting when it opens.
    editorSettings().setValue(QString::fromLatin1(ApiClient::ServiceRootKey), service.baseUrl().toString());
    editorSettings().setValue(QString::fromLatin1(ApiClient::LastCustomerCodeKey), QStringLiteral("SRV-3"));
    QStringList seen;
    prompts.answerDialog([&seen](QDialog* dialog) {
        auto* state = dialog->findChild<QLabel*>(QStringLiteral("serverStateLabel"));
        (void)QTest::qWaitFor([state] { return state->text() == QLatin1String("Online"); }, AnswerAllowance::apiCall());
        seen = {dialog->findChild<QLabel*>(QStringLiteral("serverLabel"))->text(),
                dialog->findChild<QLabel*>(QStringLiteral("customerCodeLabel"))->text(), state->text(),
                dialog->findChild<QLabel*>(QStringLiteral("latestVersionLabel"))->text(),
                dialog->findChild<QLabel*>(QStringLiteral("updateKindLabel"))->text()};
        return int(QDialog::Accepted);
    });
    entry(window, QStringLiteral("Info > Info su Torvane..."))->trigger();
    // The reply's "mandatory": true is shown as "Obbligatorio".
    QCOMPARE(seen, (QStringList{service.baseUrl().toString(), "SRV-3", "Online", "9.9.9", "Obbligatorio"}));
    // The about box never offers the update.
    QCOMPARE(prompts.count(QStringLiteral("choice")), 0);
    // The single call is the about dialog itself; a newer, mandatory version raises no extra
    // message or choice.
    QCOMPARE(prompts.calls.size(), 1);
}

// Creates the application object and runs the private slots as test functions, calling cleanup
// after each one.
QTEST_MAIN(TestOnlineCommands)
#include "tst_onlinecommands.moc"
