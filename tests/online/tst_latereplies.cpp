// Answers that come after their dialog has closed reach no other dialog: each
// dialog takes only the answer to the call it made.
#include "online/AccountDialog.h"
#include "online/ApiClient.h"
#include "online/DriverRequestDialog.h"
#include "support/AnswerAllowance.h"
#include "support/FakeCredentialStore.h"
#include "support/FakePrompts.h"
#include "support/FakeService.h"
#include "support/TestSettings.h"

#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The index in `requests` of the n-th request (from 0) for this path; -1 when none.
int requestIndex(const FakeService& service, const QString& path, int n)
{
    // n counts down once for each matching path, so the index returned belongs to the match found
    // when n reaches 0. With n = 1, the first match only decrements it and the second match is
    // returned.
    for (int i = 0; i < service.requests.size(); ++i) {
        if (service.requests.at(i).path == path && n-- == 0)
            return i;
    }
    return -1;
}

// A successful sign-in body carrying the given token and, inside the user, the given customer
// code.
QJsonObject signInReply(const QString& customerCode, const QString& token)
{
    return QJsonObject{{"success", true},
                       {"token", token},
                       {"user", QJsonObject{{"id", 1}, {"customer_code", customerCode}, {"full_name", "N"}}}};
}

} // namespace

class TestLateReplies : public QObject
{
    Q_OBJECT

private:
    TestSettings m_settings;

private slots:
    void initTestCase();
    void driverRequestOfClosedDialog_data();
    void driverRequestOfClosedDialog();
    void signInOfClosedDialog_data();
    void signInOfClosedDialog();
};

void TestLateReplies::initTestCase()
{
    // Every case relies on isolated settings, so a setup failure stops the run before any case
    // starts.
    QVERIFY(m_settings.isValid());
}

// The dialog that sends first is either deleted or only rejected, and its answer arrives either
// before or after the second dialog's answer.
void TestLateReplies::driverRequestOfClosedDialog_data()
{
    QTest::addColumn<bool>("destroyed");    // dialog A destroyed (as the main window does) or only rejected
    QTest::addColumn<bool>("lateFirst");    // A's answer comes before B's
    QTest::newRow("closed dialog answers first") << true << true;
    QTest::newRow("closed dialog answers last") << true << false;
    QTest::newRow("rejected dialog answers first") << false << true;
}

void TestLateReplies::driverRequestOfClosedDialog()
{
    QFETCH(bool, destroyed);
    QFETCH(bool, lateFirst);
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakePrompts prompts;
    FakeService service;
    const QString path = QStringLiteral("/api/customer/driver-requests");
    // With the POST stalled, both requests stay pending until the test answers each one by its
    // index.
    service.stall("POST", path);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ori.bin"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(QByteArray(64, 'x')) == 64);
    out.close();
    ApiClient client;
    client.setBaseUrl(service.baseUrl());

    // Created on the heap so it can be deleted in the middle of the test while its request is
    // still in flight.
    auto* first = new DriverRequestDialog(&client);
    first->setPreset(file, QStringLiteral("Fiat"), QStringLiteral("EDC"));
    first->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    // The first request must reach the service before the dialog closes, so that an answer to it
    // is really pending.
    ANSWER_COMPARE(requestIndex(service, path, 0), 0, AnswerAllowance::apiCall());
    if (destroyed)
        delete first;
    else
        first->reject();

    DriverRequestDialog second(&client);
    second.setPreset(file, QStringLiteral("BMW"), QStringLiteral("MEVD"));
    QSignalSpy accepted(&second, &QDialog::accepted);
    QSignalSpy answered(&client, &ApiClient::driverRequestFinished);
    second.findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    ANSWER_VERIFY(requestIndex(service, path, 1) >= 0, AnswerAllowance::apiCall());

    const int firstIndex = requestIndex(service, path, 0);
    const int secondIndex = requestIndex(service, path, 1);
    const QJsonObject firstReply{{"success", true}, {"request", QJsonObject{{"id", 111}}}};
    const QJsonObject secondReply{{"success", true}, {"request", QJsonObject{{"id", 222}}}};
    // The first dialog's answer arrives first. The client emits once, but the second dialog must
    // keep waiting: no prompt, no accept, and the button still in its sending state. In the other
    // order, the second dialog accepts first, and the late answer then adds a second emit but no
    // new prompt.
    if (lateFirst) {
        QVERIFY(service.answerStalled(firstIndex, firstReply));
        ANSWER_COMPARE(answered.count(), 1, AnswerAllowance::apiCall());
        // Not this dialog's request: it goes on waiting for its own.
        QCOMPARE(prompts.calls.size(), 0);
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(second.findChild<QPushButton*>(QStringLiteral("sendButton"))->text(),
                 QStringLiteral("Invio in corso..."));
        QVERIFY(service.answerStalled(secondIndex, secondReply));
        QVERIFY(accepted.wait(AnswerAllowance::apiCall()));
    } else {
        QVERIFY(service.answerStalled(secondIndex, secondReply));
        QVERIFY(accepted.wait(AnswerAllowance::apiCall()));
        QVERIFY(service.answerStalled(firstIndex, firstReply));
        ANSWER_COMPARE(answered.count(), 2, AnswerAllowance::apiCall());
    }
    // Only the open dialog's prompt appears. It carries its own request number 222, never 111, and
    // is parented to that dialog.
    QCOMPARE(prompts.calls.size(), 1);
    QVERIFY2(prompts.last().text.contains(QLatin1String("#222")), qPrintable(prompts.last().text));
    QVERIFY(!prompts.last().text.contains(QLatin1String("#111")));
    QCOMPARE(prompts.last().parent.data(), &second);
    // A rejected dialog is deleted only here, so it was still alive when the late answer came.
    if (!destroyed)
        delete first;
}

void TestLateReplies::signInOfClosedDialog_data()
{
    QTest::addColumn<bool>("lateFirst"); // the closed dialog's sign-in answers before the open one's
    QTest::newRow("closed dialog answers first") << true;
    QTest::newRow("closed dialog answers last") << false;
}

// The status and version endpoints are answered and login is stalled, so both dialogs' sign-ins
// stay pending. The first dialog is deleted while its login is still unanswered.
void TestLateReplies::signInOfClosedDialog()
{
    QFETCH(bool, lateFirst);
    FakeCredentialStore store;
    FakePrompts prompts;
    FakeService service;
    FakeService::Reply health;
    health.body = "online";
    health.contentType = "text/plain";
    service.setReply("GET", QStringLiteral("/api/status"), health);
    service.stall("POST", QStringLiteral("/api/login"));
    service.replyJson("GET", QStringLiteral("/api/version"), QJsonObject{{"success", true}, {"version", "1.1.6"}});
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    const QString login = QStringLiteral("/api/login");

    auto* first = new AccountDialog(&client);
    first->findChild<QLineEdit*>(QStringLiteral("customerCodeEdit"))->setText(QStringLiteral("C-A"));
    first->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pa"));
    first->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    ANSWER_VERIFY(requestIndex(service, login, 0) >= 0, AnswerAllowance::apiCalls(2));
    delete first; // "Interrompere", and the main window's dialog is gone

    AccountDialog second(&client);
    second.findChild<QLineEdit*>(QStringLiteral("customerCodeEdit"))->setText(QStringLiteral("C-B"));
    second.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pb"));
    auto* start = second.findChild<QPushButton*>(QStringLiteral("startButton"));
    start->click();
    ANSWER_VERIFY(requestIndex(service, login, 1) >= 0, AnswerAllowance::apiCalls(2));
    // The spy starts after both logins have been sent, so it counts only the two answers.
    QSignalSpy answered(&client, &ApiClient::loginFinished);

    const int firstIndex = requestIndex(service, login, 0);
    const int secondIndex = requestIndex(service, login, 1);
    // The closed dialog's answer comes first. It must neither set the open dialog's customer code
    // nor re-enable its start button. In the other order, the open dialog's answer comes first and
    // the closed one's arrives after it.
    if (lateFirst) {
        QVERIFY(service.answerStalled(firstIndex, signInReply(QStringLiteral("C-A"), QStringLiteral("tok-A"))));
        ANSWER_COMPARE(answered.count(), 1, AnswerAllowance::apiCall());
        QVERIFY(second.customerCode().isEmpty());
        QVERIFY(!start->isEnabled()); // still waiting for its own answer
        QVERIFY(service.answerStalled(secondIndex, signInReply(QStringLiteral("C-B"), QStringLiteral("tok-B"))));
    } else {
        QVERIFY(service.answerStalled(secondIndex, signInReply(QStringLiteral("C-B"), QStringLiteral("tok-B"))));
        ANSWER_COMPARE(answered.count(), 1, AnswerAllowance::apiCall());
        QVERIFY(service.answerStalled(firstIndex, signInReply(QStringLiteral("C-A"), QStringLiteral("tok-A"))));
    }
    // Whichever answer comes last, the open dialog completes, and the stored token and customer
    // code must be from its own sign-in (C-B, tok-B). The closed dialog's late reply must not
    // overwrite them. No prompt appears in either order.
    ANSWER_COMPARE(start->text(), QStringLiteral("OK"), AnswerAllowance::apiCall());
    ANSWER_COMPARE(answered.count(), 2, AnswerAllowance::apiCall());
    // The customer code and the token are both the open dialog's sign-in.
    QCOMPARE(second.customerCode(), QStringLiteral("C-B"));
    QCOMPARE(store.entries.value(QStringLiteral("auth/token")), QStringLiteral("tok-B"));
    QCOMPARE(prompts.calls.size(), 0);
}

QTEST_MAIN(TestLateReplies)
#include "tst_latereplies.moc"
