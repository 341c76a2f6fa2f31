/*
 * Drives AccountDialog through QtTest over its three-step sign-in: a health check on /api/status,
 * a POST to /api/login, then a GET of /api/version. Each step is served by a FakeService, while
 * FakePrompts records the message boxes and FakeCredentialStore holds the token and a remembered
 * password. SignInRoad bundles these fakes with an ApiClient pointed at the service, and widgetsOf
 * finds the dialog's named controls. The cases cover refused entries, failed steps, long transport
 * errors, entries remembered between dialogs, replies the dialog never asked for, a dialog closed
 * mid-sign-in and a store that answers only later.
 */
#include "online/AccountDialog.h"
#include "online/ApiClient.h"
#include "support/AnswerAllowance.h"
#include "support/FakeCredentialStore.h"
#include "support/FakePrompts.h"
#include "support/FakeService.h"
#include "support/RequiredChild.h"
#include "support/ShownText.h"
#include "support/TestSettings.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The warning the dialog shows when the code or password is left empty; emptyEntriesRefused
// expects exactly this text.
const QString Empty = QStringLiteral("Inserire codice cliente e password.");

// Pointers to the dialog's controls, filled by widgetsOf; the dialog owns them, so they are valid
// only while that dialog lives.
struct Widgets
{
    QLineEdit* code = nullptr;
    QLineEdit* password = nullptr;
    QCheckBox* remember = nullptr;
    QPushButton* start = nullptr;
    QPushButton* cancel = nullptr;
    QProgressBar* connectionBar = nullptr;
    QProgressBar* versionBar = nullptr;
    QLabel* status = nullptr;
};

// Each control is found by object name through requiredChild, so a renamed control makes the
// lookup fail here rather than later in a test.
Widgets widgetsOf(AccountDialog& dialog)
{
    Widgets w;
    w.code = requiredChild<QLineEdit>(dialog, "customerCodeEdit");
    w.password = requiredChild<QLineEdit>(dialog, "passwordEdit");
    w.remember = requiredChild<QCheckBox>(dialog, "rememberBox");
    w.start = requiredChild<QPushButton>(dialog, "startButton");
    w.cancel = requiredChild<QPushButton>(dialog, "cancelButton");
    w.connectionBar = requiredChild<QProgressBar>(dialog, "connectionBar");
    w.versionBar = requiredChild<QProgressBar>(dialog, "versionBar");
    w.status = requiredChild<QLabel>(dialog, "statusLabel");
    return w;
}

// The service's answer to a sign-in it accepts.
QJsonObject acceptedLogin()
{
    // The user's customer code "SRV-12" differs from anything a test types, so successfulSignIn
    // can tell that the dialog keeps the server's code.
    return QJsonObject{{"success", true},
                       {"message", "Benvenuto"},
                       {"token", "tok-1"},
                       {"user", QJsonObject{{"id", 12}, {"customer_code", "SRV-12"}, {"full_name", "Mario Rossi"}}}};
}

// A service that answers the sign-in with `login` and knows the given latest version.
void serveSignIn(FakeService& service, const QString& latest, bool mandatory = false,
                 const QJsonObject& login = acceptedLogin())
{
    // The health check is answered with a plain-text body instead of JSON.
    FakeService::Reply health;
    health.body = "online";
    health.contentType = "text/plain";
    service.setReply("GET", QStringLiteral("/api/status"), health);
    service.replyJson("POST", QStringLiteral("/api/login"), login);
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true}, {"version", latest}, {"mandatory", mandatory}});
}

// What a sign-in runs against: credentials in memory, prompts answered, the
// service answering the sign-in road (serveSignIn) and a client talking to it.
struct SignInRoad
{
    // Members are built in declaration order: store, prompts, service, then client, so the fakes
    // exist before the client. They are destroyed in reverse, with the client first. The body
    // first installs the replies and then points the client at the service.
    explicit SignInRoad(const QString& latest = QStringLiteral("1.1.6"), bool mandatory = false,
                        const QJsonObject& login = acceptedLogin())
    {
        serveSignIn(service, latest, mandatory, login);
        client.setBaseUrl(service.baseUrl());
    }

    FakeCredentialStore store;
    FakePrompts prompts;
    FakeService service;
    ApiClient client;
};

// Starts a sign-in as "C1" with the password "pw"; whether a prompt came
// within what the sign-in's three calls are allowed.
bool signInUntilPrompt(const Widgets& w, const FakePrompts& prompts)
{
    w.code->setText(QStringLiteral("C1"));
    w.password->setText(QStringLiteral("pw"));
    w.start->click();
    // qWaitFor returns false if no prompt is recorded within the allowance for three calls, which
    // makes the caller's QVERIFY fail.
    return QTest::qWaitFor([&prompts] { return !prompts.calls.isEmpty(); }, AnswerAllowance::apiCalls(3));
}

} // namespace

class TestAccountDialog : public QObject
{
    Q_OBJECT

private:
    TestSettings m_settings;

private slots:
    void initTestCase();
    void cleanup();

    void layoutAndInitialState();
    void emptyEntriesRefused_data();
    void emptyEntriesRefused();
    void blankPasswordSentAsTyped();
    void noServiceRoot();
    void wrongCredentials();
    void successfulSignIn_data();
    void successfulSignIn();
    void rememberedEntries();
    void forgetPassword();
    void stepFails_data();
    void stepFails();
    void transportWordsBounded_data();
    void transportWordsBounded();
    void closedDuringWaitSendsNoVersionCheck_data();
    void closedDuringWaitSendsNoVersionCheck();
    void strayRepliesIgnored();
    void storeAnswersLater();
};

void TestAccountDialog::initTestCase()
{
    QVERIFY(m_settings.isValid());
}

void TestAccountDialog::cleanup()
{
    editorSettings().clear();
}

void TestAccountDialog::layoutAndInitialState()
{
    FakeCredentialStore store;
    FakePrompts prompts;
    ApiClient client;
    AccountDialog dialog(&client);
    const Widgets w = widgetsOf(dialog);
    // The dialog is modal and starts with empty bars and "Pronto."; succeeded stays false until a
    // sign-in finishes.
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.minimumWidth(), 500);
    QVERIFY(dialog.windowTitle().contains(QLatin1String("Torvane")));
    QCOMPARE(w.password->echoMode(), QLineEdit::Password);
    QCOMPARE(w.remember->text(), QStringLiteral("Ricorda password"));
    QVERIFY(!w.remember->isChecked());
    QCOMPARE(w.start->text(), QStringLiteral("Start"));
    QCOMPARE(w.cancel->text(), QStringLiteral("Interrompere"));
    QCOMPARE(w.status->text(), QStringLiteral("Pronto."));
    QCOMPARE(w.connectionBar->value(), 0);
    QCOMPARE(w.versionBar->value(), 0);
    QCOMPARE(w.connectionBar->maximum(), 100);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("connectionLabel"))->text(),
             QStringLiteral("1. Connessione e autenticazione"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
             QStringLiteral("3. Controllo versione e aggiornamenti"));
    QVERIFY(!dialog.succeeded());

    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // Before any sign-in, the cancel button rejects the dialog.
    w.cancel->click();
    QCOMPARE(rejected.count(), 1);
}

void TestAccountDialog::emptyEntriesRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty code") << "" << "secret";
    // A code of only spaces counts as empty, so the code is trimmed before this check. The
    // password is not, as blankPasswordSentAsTyped shows.
    QTest::newRow("blank code") << "   " << "secret";
    QTest::newRow("empty password") << "C1" << "";
}

void TestAccountDialog::emptyEntriesRefused()
{
    QFETCH(QString, code);
    QFETCH(QString, password);
    SignInRoad road;
    AccountDialog dialog(&road.client);
    const Widgets w = widgetsOf(dialog);
    w.code->setText(code);
    w.password->setText(password);
    w.start->click();
    // A refusal produces one warning parented to the dialog, leaves Start enabled and the status
    // unchanged, and sends nothing.
    QCOMPARE(road.prompts.calls.size(), 1);
    QCOMPARE(road.prompts.last().kind, QStringLiteral("message"));
    QCOMPARE(road.prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(road.prompts.last().title, QStringLiteral("Torvane"));
    QCOMPARE(road.prompts.last().text, Empty);
    QCOMPARE(road.prompts.last().parent.data(), &dialog);
    QVERIFY(w.start->isEnabled());
    QCOMPARE(w.status->text(), QStringLiteral("Pronto."));
    // The short wait gives any wrongly sent request time to reach the service before the check
    // that none arrived.
    QTest::qWait(50);
    QVERIFY(road.service.requests.isEmpty());
}

void TestAccountDialog::blankPasswordSentAsTyped()
{
    SignInRoad road;
    AccountDialog dialog(&road.client);
    const Widgets w = widgetsOf(dialog);
    // The code is sent trimmed as "C1", while the password of three spaces is sent exactly as
    // typed.
    w.code->setText(QStringLiteral("  C1  "));
    w.password->setText(QStringLiteral("   "));
    w.start->click();
    // Both the status text and the disabled Start button change at once on click, before any reply
    // arrives.
    QCOMPARE(w.status->text(), QStringLiteral("Connessione al server Torvane..."));
    QVERIFY(!w.start->isEnabled());
    // The login request comes only after the health check, so the wait is allowed two calls.
    ANSWER_COMPARE(road.service.requestsTo(QStringLiteral("/api/login")).size(), 1, AnswerAllowance::apiCalls(2));
    for (const FakeService::Request& request : road.service.requests) {
        if (request.path == QLatin1String("/api/login"))
            QCOMPARE(request.body, QByteArray("{\"customer_code\":\"C1\",\"password\":\"   \"}"));
    }
    // By the time the login request is out, the status has moved on from the connecting text to
    // the credential-check text.
    QCOMPARE(w.status->text(), QStringLiteral("Server online. Verifica credenziali..."));
}

void TestAccountDialog::noServiceRoot()
{
    FakeCredentialStore store;
    FakePrompts prompts;
    ApiClient client; // no service root
    AccountDialog dialog(&client);
    const Widgets w = widgetsOf(dialog);
    w.code->setText(QStringLiteral("C1"));
    w.password->setText(QStringLiteral("pw"));
    w.start->click();
    // The health check fails at once; the dialog's own text, not the client's.
    const QString text = QStringLiteral("Impossibile connettersi al server Torvane.");
    QCOMPARE(w.status->text(), text);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Torvane"));
    QCOMPARE(prompts.last().text, text);
    QVERIFY(w.start->isEnabled());
    QCOMPARE(w.start->text(), QStringLiteral("Start"));
}

void TestAccountDialog::wrongCredentials()
{
    // Only the login reply is replaced with a refusal carrying its own message; the health and
    // version replies stay as served.
    SignInRoad road(QStringLiteral("1.1.6"), false,
                    QJsonObject{{"success", false}, {"message", "Codice cliente o password errati"}});
    AccountDialog dialog(&road.client);
    const Widgets w = widgetsOf(dialog);
    w.code->setText(QStringLiteral("C1"));
    w.password->setText(QStringLiteral("wrong"));
    w.start->click();
    // Start becoming enabled again marks the end of the failed sign-in.
    ANSWER_VERIFY(w.start->isEnabled(), AnswerAllowance::apiCalls(2));
    QCOMPARE(w.status->text(), QStringLiteral("Codice cliente o password errati"));
    QCOMPARE(road.prompts.count(QStringLiteral("message")), 1);
    QCOMPARE(road.prompts.last().text, QStringLiteral("Codice cliente o password errati"));
    // The bar keeps its last value (55 once its animation ends), and a new start brings it down to 20.
    QTRY_COMPARE_WITH_TIMEOUT(w.connectionBar->value(), 55, 5000);
    QCOMPARE(w.versionBar->value(), 0);
    QVERIFY(!dialog.succeeded());
    // A refused sign-in stores no token.
    QVERIFY(!road.store.entries.contains(QStringLiteral("auth/token")));
    // Nothing remembered after a failed sign-in.
    QVERIFY(!editorSettings().contains(QString::fromLatin1(AccountDialog::RememberedCustomerCodeKey)));

    // With the health check stalled, the new sign-in stays in its first step, where the connection
    // bar is set to 20.
    road.service.stall("GET", QStringLiteral("/api/status"));
    w.start->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.connectionBar->value(), 20, 5000);
}

void TestAccountDialog::successfulSignIn_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("status");
    // Equal versions are reported as up to date even with mandatory set, so the mandatory flag
    // only matters when the versions differ.
    QTest::newRow("up to date") << "1.1.6" << true << "Connessione stabilita. La versione 1.1.6 è aggiornata.";
    QTest::newRow("mandatory") << "1.1.7" << true
                               << QStringLiteral("Aggiornamento disponibile: 1.1.6 → 1.1.7 - OBBLIGATORIO");
    // "1.1.60" begins with "1.1.6" but still counts as a different version, so versions are not
    // matched by prefix.
    QTest::newRow("another version, not a prefix") << "1.1.60" << false
                                                   << QStringLiteral("Aggiornamento disponibile: 1.1.6 → 1.1.60");
    // A version of "%3" must appear literally, so placeholders inside the server's version are not
    // substituted when the status is built.
    QTest::newRow("placeholders in the version") << "%3" << false
                                                 << QStringLiteral("Aggiornamento disponibile: 1.1.6 → %3");
}

void TestAccountDialog::successfulSignIn()
{
    QFETCH(QString, latest);
    QFETCH(bool, mandatory);
    QFETCH(QString, status);
    SignInRoad road(latest, mandatory);
    AccountDialog dialog(&road.client);
    const Widgets w = widgetsOf(dialog);
    w.code->setText(QStringLiteral(" typed-code "));
    w.password->setText(QStringLiteral("pw"));
    w.start->click();

    // The Start button's text turning to "OK" marks a finished sign-in and is what the wait
    // watches for.
    ANSWER_COMPARE(w.start->text(), QStringLiteral("OK"), AnswerAllowance::apiCalls(3));
    QCOMPARE(w.status->text(), status);
    QVERIFY(w.start->isEnabled());
    QVERIFY(dialog.succeeded());
    QCOMPARE(dialog.userId(), 12LL);
    QCOMPARE(dialog.customerCode(), QStringLiteral("SRV-12")); // the server's, not the typed one
    QCOMPARE(dialog.fullName(), QStringLiteral("Mario Rossi"));
    QCOMPARE(w.connectionBar->value(), 100);
    QCOMPARE(w.versionBar->value(), 100);
    QCOMPARE(road.prompts.calls.size(), 0);
    // The token from the login reply is kept in the credential store under "auth/token".
    QCOMPARE(road.store.entries.value(QStringLiteral("auth/token")), QStringLiteral("tok-1"));
    // The three steps, one request each, in order.
    QStringList paths;
    for (const FakeService::Request& request : road.service.requests)
        paths.append(request.path);
    QCOMPARE(paths, (QStringList{"/api/status", "/api/login", "/api/version"}));

    // "OK" now accepts the dialog instead of starting again.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    w.start->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // After the dialog is accepted, the short wait shows that no fourth request follows.
    QTest::qWait(50);
    QCOMPARE(road.service.requests.size(), 3);
}

void TestAccountDialog::rememberedEntries()
{
    SignInRoad road;
    {
        AccountDialog dialog(&road.client);
        const Widgets w = widgetsOf(dialog);
        // The code is remembered trimmed as "C-77", while the password is remembered with its
        // spaces.
        w.code->setText(QStringLiteral("  C-77 "));
        w.password->setText(QStringLiteral(" s3cret pw "));
        w.remember->setChecked(true);
        w.start->click();
        ANSWER_COMPARE(w.start->text(), QStringLiteral("OK"), AnswerAllowance::apiCalls(3));
    }
    QCOMPARE(editorSettings().value(QString::fromLatin1(AccountDialog::RememberedCustomerCodeKey)).toString(),
             QStringLiteral("C-77"));
    QCOMPARE(editorSettings().value(QString::fromLatin1(AccountDialog::RememberPasswordKey)).toBool(), true);
    QCOMPARE(road.store.entries.value(QString::fromLatin1(AccountDialog::RememberedPasswordEntry)),
             QStringLiteral(" s3cret pw "));
    // The password never reaches the plain settings.
    const QSettings plain = editorSettings();
    // Every key in the plain settings is scanned for a fragment of the password.
    for (const QString& key : plain.allKeys())
        QVERIFY2(!plain.value(key).toString().contains(QLatin1String("s3cret")), qPrintable(key));

    // A new dialog fills in the code, the password and the checkbox from what was remembered.
    AccountDialog next(&road.client);
    const Widgets w = widgetsOf(next);
    QCOMPARE(w.code->text(), QStringLiteral("C-77"));
    QCOMPARE(w.password->text(), QStringLiteral(" s3cret pw "));
    QVERIFY(w.remember->isChecked());
}

void TestAccountDialog::forgetPassword()
{
    SignInRoad road;
    // The remembered password and its flag are preloaded, so the dialog starts with "old" filled
    // in and the box checked.
    road.store.entries.insert(QString::fromLatin1(AccountDialog::RememberedPasswordEntry), QStringLiteral("old"));
    editorSettings().setValue(QString::fromLatin1(AccountDialog::RememberPasswordKey), true);
    {
        AccountDialog dialog(&road.client);
        const Widgets w = widgetsOf(dialog);
        QCOMPARE(w.password->text(), QStringLiteral("old"));
        QVERIFY(w.remember->isChecked());
        w.code->setText(QStringLiteral("C1"));
        // Signing in with the box unchecked deletes the stored password, while the code "C1" is
        // still remembered.
        w.remember->setChecked(false);
        w.start->click();
        ANSWER_COMPARE(w.start->text(), QStringLiteral("OK"), AnswerAllowance::apiCalls(3));
    }
    QVERIFY(!road.store.entries.contains(QString::fromLatin1(AccountDialog::RememberedPasswordEntry)));
    AccountDialog next(&road.client);
    const Widgets w = widgetsOf(next);
    QCOMPARE(w.code->text(), QStringLiteral("C1"));
    QVERIFY(w.password->text().isEmpty());
    QVERIFY(!w.remember->isChecked());
}

void TestAccountDialog::stepFails_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("version step") << "version"
                                  << QJsonObject{{"success", false}, {"message", "Versione non disponibile"}}
                                  << "Versione non disponibile";
    // A refusal that says nothing more: the call's own Italian text.
    QTest::newRow("version step, no message") << "version" << QJsonObject{{"success", false}}
                                              << "Controllo versione non riuscito.";
    // A refused sign-in with no message falls back to the dialog's own text.
    QTest::newRow("sign-in, no message") << "login" << QJsonObject{{"success", false}} << "Accesso non riuscito.";
}

void TestAccountDialog::stepFails()
{
    QFETCH(QString, step);
    QFETCH(QJsonObject, reply);
    QFETCH(QString, message);
    SignInRoad road;
    // Only the failing step's reply is replaced; the other replies stay as serveSignIn set them.
    if (step == QLatin1String("version"))
        road.service.replyJson("GET", QStringLiteral("/api/version"), reply);
    else
        road.service.replyJson("POST", QStringLiteral("/api/login"), reply);
    AccountDialog dialog(&road.client);
    const Widgets w = widgetsOf(dialog);
    QVERIFY(signInUntilPrompt(w, road.prompts));
    QCOMPARE(road.prompts.calls.size(), 1);
    QCOMPARE(road.prompts.last().text, message);
    // The same text is shown in the prompt and in the status label, and Start goes back to its
    // first label.
    QCOMPARE(w.status->text(), message);
    QVERIFY(w.start->isEnabled());
    QCOMPARE(w.start->text(), QStringLiteral("Start"));
    QVERIFY(!dialog.succeeded());
    // A sign-in that went through keeps its token with the client.
    QCOMPARE(road.client.hasToken(), step == QLatin1String("version"));
}

void TestAccountDialog::transportWordsBounded_data()
{
    // The service's words that reach the box through the transport, not a body.
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<QString>("words"); // what of them the box shows first
    // Here the redirect row expects the start of the long address itself, unlike the about
    // dialog's version check, which shows a fixed message instead.
    QTest::newRow("sign-in answered 500 with a 1 MiB reason phrase") << false << FakeService::LongReasonPhraseStart;
    QTest::newRow("sign-in redirected to a 60 KB address") << true << FakeService::LongRedirectStart;
}

void TestAccountDialog::transportWordsBounded()
{
    QFETCH(bool, redirect);
    QFETCH(QString, words);
    SignInRoad road;
    road.service.setReply("POST", QStringLiteral("/api/login"),
                          redirect ? FakeService::longRedirect() : FakeService::longReasonPhrase());
    AccountDialog dialog(&road.client);
    // The dialog is shown so that its layout gives the status label a real width and height.
    dialog.show();
    const Widgets w = widgetsOf(dialog);
    QVERIFY(signInUntilPrompt(w, road.prompts));
    const QString text = road.prompts.last().text;
    QVERIFY2(text.contains(words), qPrintable(text.left(500)));
    QVERIFY2(boxFitsSmallScreen(text), qPrintable(QString::number(text.size())));
    QCOMPARE(w.status->text(), text);
    // The dialog shows the status's every line, and still fits the screen.
    QCoreApplication::processEvents();
    // The label's height must be at least what its wrapped text needs at its width, so no line is
    // cut off, while the whole dialog stays within 600 pixels.
    QVERIFY2(w.status->height() >= w.status->heightForWidth(w.status->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(w.status->height()).arg(w.status->heightForWidth(w.status->width()))));
    QVERIFY(dialog.height() <= 600);
}

void TestAccountDialog::closedDuringWaitSendsNoVersionCheck_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("rejected") << false;
    QTest::newRow("destroyed") << true;
}

void TestAccountDialog::closedDuringWaitSendsNoVersionCheck()
{
    QFETCH(bool, destroy);
    SignInRoad road;
    // The dialog is created on the heap so the destroyed row can delete it in the middle of the
    // sign-in.
    auto* dialog = new AccountDialog(&road.client);
    const Widgets w = widgetsOf(*dialog);
    w.code->setText(QStringLiteral("C1"));
    w.password->setText(QStringLiteral("pw"));
    QSignalSpy login(&road.client, &ApiClient::loginFinished);
    w.start->click();
    QVERIFY(login.wait(AnswerAllowance::apiCalls(2)));
    QCOMPARE(w.versionBar->value(), 10); // the 700 ms wait has begun
    if (destroy)
        delete dialog;
    else
        dialog->reject();
    // The wait of 1200 ms outlasts the 700 ms pause before the version call, so a version request
    // would have arrived by now if the closed dialog still sent one.
    QTest::qWait(1200);
    QCOMPARE(road.service.requestsTo(QStringLiteral("/api/version")).size(), 0);
    // The rejected dialog is kept alive until succeeded is checked, and only then deleted.
    if (!destroy) {
        QVERIFY(!dialog->succeeded());
        delete dialog;
    }
}

void TestAccountDialog::strayRepliesIgnored()
{
    FakeCredentialStore store;
    FakePrompts prompts;
    ApiClient client;
    AccountDialog dialog(&client);
    const Widgets w = widgetsOf(dialog);
    // The start-up version check, or a sign-in of an earlier dialog, answering now.
    emit client.versionCheckFinished(true, QString(), QStringLiteral("1.1.6"), false, QString(), QString(), QString());
    emit client.versionCheckFinished(false, QStringLiteral("x"), QString(), false, QString(), QString(), QString());
    emit client.loginFinished(true, QStringLiteral("ok"), 5, QStringLiteral("OTHER"), QStringLiteral("N"));
    emit client.healthCheckFinished(false, QStringLiteral("down"));
    // The wait of 1500 ms is longer than the 700 ms pause, so any step started by a stray reply
    // would already have shown in the status.
    QTest::qWait(1500);
    QCOMPARE(w.status->text(), QStringLiteral("Pronto."));
    QCOMPARE(w.start->text(), QStringLiteral("Start"));
    QVERIFY(!dialog.succeeded());
    QVERIFY(dialog.customerCode().isEmpty());
    QCOMPARE(prompts.calls.size(), 0);
}

void TestAccountDialog::storeAnswersLater()
{
    // The platform store answers from the event loop; the dialog never waits for it.
    FakeCredentialStore store;
    // A deferred store holds each read and write until answerPending runs them.
    store.deferred = true;
    FakePrompts prompts;
    store.entries.insert(QString::fromLatin1(AccountDialog::RememberedPasswordEntry), QStringLiteral("kept"));
    editorSettings().setValue(QString::fromLatin1(AccountDialog::RememberPasswordKey), true);
    FakeService service;
    serveSignIn(service, QStringLiteral("1.1.6"));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    store.answerPending(); // the client's token
    {
        AccountDialog dialog(&client);
        const Widgets w = widgetsOf(dialog);
        QVERIFY(w.password->text().isEmpty()); // not known yet
        // Once the store answers, the remembered password fills the empty field.
        store.answerPending();
        QCOMPARE(w.password->text(), QStringLiteral("kept"));
    }
    {
        // What the user typed before the store answered stays.
        AccountDialog dialog(&client);
        const Widgets w = widgetsOf(dialog);
        w.password->setText(QStringLiteral("typed"));
        // The late answer does not overwrite the password the user already typed.
        store.answerPending();
        QCOMPARE(w.password->text(), QStringLiteral("typed"));

        // The sign-in goes through while the store has not written anything yet.
        w.code->setText(QStringLiteral("C1"));
        w.start->click();
        ANSWER_COMPARE(w.start->text(), QStringLiteral("OK"), AnswerAllowance::apiCalls(3));
        // The token and the new password writes are still queued, so the stored entry still holds
        // the old "kept" value.
        QVERIFY(store.pendingCount() >= 2); // the token and the remembered password
        QCOMPARE(store.entries.value(QString::fromLatin1(AccountDialog::RememberedPasswordEntry)),
                 QStringLiteral("kept"));
    }
    store.answerPending(); // also with the dialog gone
    // The queued writes land even after the dialog is gone: the typed password and the token are
    // now both stored.
    QCOMPARE(store.entries.value(QString::fromLatin1(AccountDialog::RememberedPasswordEntry)), QStringLiteral("typed"));
    QCOMPARE(store.entries.value(QStringLiteral("auth/token")), QStringLiteral("tok-1"));
}

QTEST_MAIN(TestAccountDialog)
#include "tst_accountdialog.moc"
