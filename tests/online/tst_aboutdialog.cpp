/*
 * Drives AboutDialog through QtTest against a FakeService or a closed local port, with the service
 * root and a stored customer code written to settings before each dialog is built. Each case
 * checks the labels the dialog shows while its version request is stalled, answered or refused, or
 * when no service root is set. cleanup clears the editor settings between cases. The last case
 * deletes a dialog while its request is still running and checks that its client is destroyed with
 * it.
 */
#include "online/AboutDialog.h"
#include "online/ApiClient.h"
#include "resources/TorvaneResources.h"
#include "support/AnswerAllowance.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeService.h"
#include "support/RequiredChild.h"
#include "support/TestSettings.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString labelText(const AboutDialog& dialog, const char* name)
{
    return requiredChild<QLabel>(dialog, name)->text();
}

// Written before the dialog is constructed, because the tests expect the new dialog to show this
// root in serverLabel and to send its version check there.
void setServiceRoot(const QString& root)
{
    editorSettings().setValue(QString::fromLatin1(ApiClient::ServiceRootKey), root);
}

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT

private:
    // Checked in initTestCase; a case does not run on settings that failed to set up.
    TestSettings m_settings;

private slots:
    void initTestCase();
    void cleanup();
    void layout();
    void customerCode_data();
    void customerCode();
    void serviceAnswers_data();
    void serviceAnswers();
    void serviceUnreachable();
    void transportWordsBounded_data();
    void transportWordsBounded();
    void noServiceRoot();
    void closingDropsTheRunningCheck();
};

void TestAboutDialog::initTestCase()
{
    QVERIFY(m_settings.isValid());
    TorvaneResources::ensureLoaded();
}

// Runs after every case and every data row, so a service root or stored code from one row cannot
// leak into the next.
void TestAboutDialog::cleanup()
{
    editorSettings().clear();
}

void TestAboutDialog::layout()
{
    FakeCredentialStore store;
    FakeService service;
    // The version request is kept unanswered, so the state label still shows its connecting text
    // while the layout is checked.
    service.stall("GET", QStringLiteral("/api/version"));
    setServiceRoot(service.baseUrl().toString());
    AboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Info su Torvane"));
    QCOMPARE(dialog.minimumSize(), QSize(650, 420));
    auto* logo = dialog.findChild<QLabel*>(QStringLiteral("logoLabel"));
    QVERIFY(logo);
    const QPixmap pixmap = logo->pixmap();
    QVERIFY(!pixmap.isNull());
    // Together with the next check, the logo was scaled to fit a 120 by 120 box with its
    // proportions kept: neither side exceeds 120, and one side is exactly 120.
    QVERIFY(pixmap.width() <= 120 && pixmap.height() <= 120);
    QVERIFY(pixmap.width() == 120 || pixmap.height() == 120);
    QCOMPARE(logo->alignment(), Qt::AlignCenter);
    auto* name = dialog.findChild<QLabel*>(QStringLiteral("nameLabel"));
    QCOMPARE(name->text(), QStringLiteral("Torvane"));
    QCOMPARE(name->styleSheet(), QStringLiteral("font-size: 24px;font-weight: bold;color: #269653;"));
    QCOMPARE(labelText(dialog, "versionLabel"), QStringLiteral("Versione installata: 1.1.6"));
    QCOMPARE(labelText(dialog, "serverLabel"), service.baseUrl().toString());
    QCOMPARE(labelText(dialog, "serverStateLabel"), QStringLiteral("Connessione in corso..."));
    QCOMPARE(labelText(dialog, "latestVersionLabel"), QStringLiteral("-"));
    QCOMPARE(labelText(dialog, "updateKindLabel"), QStringLiteral("-"));
    // The client is a child of the dialog, so it is deleted with the dialog;
    // closingDropsTheRunningCheck relies on this.
    QCOMPARE(dialog.apiClient()->parent(), &dialog);

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    QCOMPARE(accepted.count(), 1);
}

void TestAboutDialog::customerCode_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("absent") << QVariant() << "-";
    QTest::newRow("empty") << QVariant(QString()) << "-";
    // The absent row writes nothing, so the key stays missing; the empty row stores an empty
    // string. Both are shown as "-".
    QTest::newRow("stored") << QVariant(QStringLiteral("SRV-12")) << "SRV-12";
    QTest::newRow("markup shown as text") << QVariant(QStringLiteral("<b>x</b>")) << "<b>x</b>";
    // As a sign-in reply gave it: shown as its excerpt.
    QTest::newRow("a megabyte") << QVariant(QString(1 << 20, QLatin1Char('C')))
                                << QStringList(5, QString(50, QLatin1Char('C'))).join(QLatin1Char('\n')) +
                                       QStringLiteral("…\n(testo di 1048576 caratteri)");
}

// For the megabyte row the label shows 5 lines of 50 characters, which is 250 of the 1048576 (1 <<
// 20) stored characters, then an ellipsis and the full length.
void TestAboutDialog::customerCode()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    FakeCredentialStore store;
    if (stored.isValid())
        QSettings(QStringLiteral("Torvane"), QStringLiteral("Torvane"))
            .setValue(QString::fromLatin1(ApiClient::LastCustomerCodeKey), stored);
    AboutDialog dialog;
    QCOMPARE(labelText(dialog, "customerCodeLabel"), shown);
    // Plain text format is why the markup row shows its tags literally instead of rendering bold
    // text.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("customerCodeLabel"))->textFormat(), Qt::PlainText);
}

void TestAboutDialog::serviceAnswers_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("kind");
    QTest::newRow("optional") << false << "Facoltativo";
    QTest::newRow("mandatory") << true << "Obbligatorio";
}

void TestAboutDialog::serviceAnswers()
{
    QFETCH(bool, mandatory);
    QFETCH(QString, kind);
    FakeCredentialStore store;
    FakeService service;
    // The version keeps its surrounding spaces, and the label must show it untrimmed.
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true}, {"version", " 2.0.1 "}, {"mandatory", mandatory}});
    setServiceRoot(service.baseUrl().toString());
    AboutDialog dialog;
    // The state label turns "Online" only after the reply arrives, so this comparison is allowed
    // one API call's time.
    ANSWER_COMPARE(labelText(dialog, "serverStateLabel"), QStringLiteral("Online"), AnswerAllowance::apiCall());
    QCOMPARE(labelText(dialog, "latestVersionLabel"), QStringLiteral(" 2.0.1 "));
    QCOMPARE(labelText(dialog, "updateKindLabel"), kind);
    // The dialog sends exactly one request, and only to the version path.
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(service.requests.first().path, QStringLiteral("/api/version"));
}

void TestAboutDialog::serviceUnreachable()
{
    FakeCredentialStore store;
    QTcpServer probe;
    // Port 0 lets the system pick a free port; closing the server then leaves a URL where nothing
    // listens, so the connection is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    setServiceRoot(closed);
    AboutDialog dialog;
    QSignalSpy answered(dialog.apiClient(), &ApiClient::versionCheckFinished);
    QVERIFY(answered.wait(AnswerAllowance::apiCall()));
    // The second argument of versionCheckFinished is the error text; the label must add it after
    // "Non raggiungibile - ".
    const QString error = answered.first().at(1).toString();
    QVERIFY(!error.isEmpty());
    QCOMPARE(labelText(dialog, "serverStateLabel"), QStringLiteral("Non raggiungibile - ") + error);
    QCOMPARE(labelText(dialog, "latestVersionLabel"), QStringLiteral("-"));
    QCOMPARE(labelText(dialog, "updateKindLabel"), QStringLiteral("-"));
}

void TestAboutDialog::transportWordsBounded_data()
{
    // The service's words that reach the box through the transport, not a body.
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<QString>("words"); // what the label shows of the failure
    QTest::newRow("answered 500 with a 1 MiB reason phrase") << false << FakeService::LongReasonPhraseStart;
    // The version check names no address it refuses.
    QTest::newRow("redirected to a 60 KB address") << true << ApiClient::InsecureVersionMessage;
}

void TestAboutDialog::transportWordsBounded()
{
    QFETCH(bool, redirect);
    QFETCH(QString, words);
    FakeCredentialStore store;
    FakeService service;
    // Each row replaces the version reply with an oversized transport answer instead of a JSON
    // body.
    service.setReply("GET", QStringLiteral("/api/version"),
                     redirect ? FakeService::longRedirect() : FakeService::longReasonPhrase());
    setServiceRoot(service.baseUrl().toString());
    AboutDialog dialog;
    QSignalSpy answered(dialog.apiClient(), &ApiClient::versionCheckFinished);
    QVERIFY(answered.wait(AnswerAllowance::apiCall()));
    const QString state = labelText(dialog, "serverStateLabel");
    // Only the first 500 characters go into a failure message, so a megabyte of text does not
    // flood the log.
    QVERIFY2(state.startsWith(QStringLiteral("Non raggiungibile - ")) && state.contains(words),
             qPrintable(state.left(500)));
    // The label wraps its text at the width the box gives it: a few lines.
    dialog.show();
    // Showing the dialog and running the events lets the layout give the label its real width
    // before it is measured.
    QCoreApplication::processEvents();
    auto* label = requiredChild<QLabel>(dialog, "serverStateLabel");
    const int height = label->heightForWidth(label->width());
    // A wrapped height of at most 200 pixels at that width shows that the label holds a bounded
    // excerpt, not the whole reason phrase or address.
    QVERIFY2(height <= 200, qPrintable(QString::number(height)));
}

void TestAboutDialog::noServiceRoot()
{
    FakeCredentialStore store;
    AboutDialog dialog;
    QCOMPARE(labelText(dialog, "serverLabel"), QString());
    // Both labels are checked right after construction, with no wait, because no request can be
    // made without a root.
    QCOMPARE(labelText(dialog, "serverStateLabel"), QStringLiteral("Non raggiungibile - API URL non configurato"));
}

void TestAboutDialog::closingDropsTheRunningCheck()
{
    FakeCredentialStore store;
    FakeService service;
    service.stall("GET", QStringLiteral("/api/version"));
    setServiceRoot(service.baseUrl().toString());
    auto* dialog = new AboutDialog;
    // This waits until the stalled request has reached the service, so a reply is still running
    // when the dialog is deleted.
    ANSWER_COMPARE(service.requests.size(), 1, AnswerAllowance::apiCall());
    // QPointer becomes null when the object it tracks is destroyed, which is how the next check
    // sees that the client went with the dialog.
    QPointer<ApiClient> client = dialog->apiClient();
    delete dialog; // the private client and its running reply go with the box
    QVERIFY(client.isNull());
    // Lets queued events run after the deletion, so anything still pending for the dropped reply
    // is delivered while the test is running.
    QTest::qWait(50);
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
