/*
 * Drives DriverRequestDialog through its child widgets, found by object name, against an ApiClient
 * with the fake credential store, prompts and HTTP service in scope. The cases cover the initial
 * texts, the size label format, presetting or choosing the file, the checks run before sending,
 * and the send itself. For sending, they check the multipart parts, how success, refusal,
 * transport errors and a vanished file are reported, and that answers to requests the dialog did
 * not make are ignored. Sending is asynchronous: the inputs lock and the button reads "Invio in
 * corso..." until the answer arrives. Then the dialog either accepts or unlocks for another try.
 */
#include "online/ApiClient.h"
#include "online/DriverRequestDialog.h"
#include "support/AnswerAllowance.h"
#include "support/FakeCredentialStore.h"
#include "support/FakePrompts.h"
#include "support/FakeService.h"
#include "support/RequiredChild.h"
#include "support/ShownText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

// Non-owning pointers to the dialog's children that the tests touch. They are valid only while
// that dialog lives.
struct Widgets
{
    QLineEdit* path = nullptr;
    QPushButton* choose = nullptr;
    QLabel* size = nullptr;
    QLineEdit* brand = nullptr;
    QLineEdit* family = nullptr;
    QTextEdit* notes = nullptr;
    QPushButton* send = nullptr;
};

// Every lookup goes through requiredChild by object name, so renaming any of these objects in the
// dialog breaks every test here.
Widgets widgetsOf(DriverRequestDialog& dialog)
{
    Widgets w;
    w.path = requiredChild<QLineEdit>(dialog, "pathEdit");
    w.choose = requiredChild<QPushButton>(dialog, "chooseFileButton");
    w.size = requiredChild<QLabel>(dialog, "sizeLabel");
    w.brand = requiredChild<QLineEdit>(dialog, "brandEdit");
    w.family = requiredChild<QLineEdit>(dialog, "ecuFamilyEdit");
    w.notes = requiredChild<QTextEdit>(dialog, "notesEdit");
    w.send = requiredChild<QPushButton>(dialog, "sendButton");
    return w;
}

// Fills the file with size copies of one byte value. A failed open or a short write aborts the
// run, because every later check depends on the file. sendsTheFileShown compares the uploaded body
// against this same fill.
QString writeFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, '\x5a')) != size)
        qFatal("cannot write a test file");
    return path;
}

// A client with a sign-in's token, which talks to the fake service; every
// prompt answered, and a folder for the files to send.
struct SignedIn
{
    // A token under "auth/token" counts as a completed sign-in. sendWithoutSignIn uses a plain
    // store without it.
    struct TokenStore : FakeCredentialStore
    {
        TokenStore() { entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok")); }
    };

    // Points the client at the fake service, so the dialog's requests reach it.
    SignedIn() { client.setBaseUrl(service.baseUrl()); }

    // Members are constructed in declaration order and destroyed in reverse. The store, prompts,
    // service and folder therefore outlive the client.
    TokenStore store;
    FakePrompts prompts;
    FakeService service;
    QTemporaryDir dir;
    ApiClient client;
};

// Covers the chooser and the three text inputs only. The send button is checked on its own because
// it also depends on a valid file.
bool editable(const Widgets& w)
{
    return w.choose->isEnabled() && w.brand->isEnabled() && w.family->isEnabled() && w.notes->isEnabled();
}

} // namespace

class TestDriverRequestDialog : public QObject
{
    Q_OBJECT

private slots:
    void emptyDialog();
    void sizeText_data();
    void sizeText();
    void preset();
    void presetOfMissingFile();
    void chooseFile();
    void entriesChecked_data();
    void entriesChecked();
    void sendWithoutSignIn();
    void sendSucceeds_data();
    void sendSucceeds();
    void serverRefuses();
    void transportWordsBounded_data();
    void transportWordsBounded();
    void fileGoneBeforeSending();
    void sendsTheFileShown_data();
    void sendsTheFileShown();
    void emptyFailureMessage();
};

// A fresh dialog with no file: fixed texts and sizes, a read-only path field and a disabled send
// button. Clicking Cancel must emit rejected exactly once.
void TestDriverRequestDialog::emptyDialog()
{
    FakeCredentialStore store;
    FakePrompts prompts;
    ApiClient client;
    DriverRequestDialog dialog(&client);
    const Widgets w = widgetsOf(dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Richiesta Driver"));
    QCOMPARE(dialog.minimumWidth(), 620);
    QVERIFY(w.path->text().isEmpty());
    QVERIFY(w.path->isReadOnly());
    QCOMPARE(w.path->placeholderText(), QStringLiteral("Nessun file selezionato"));
    QCOMPARE(w.choose->text(), QStringLiteral("Seleziona file..."));
    QCOMPARE(w.size->text(), QStringLiteral("Dimensione: -"));
    QCOMPARE(w.brand->placeholderText(), QStringLiteral("Es. Fiat, BMW, Volkswagen..."));
    QCOMPARE(w.family->placeholderText(), QStringLiteral("Es. Bosch EDC17C69"));
    QCOMPARE(w.notes->placeholderText(), QStringLiteral("Note opzionali sulla vettura o sul file..."));
    QCOMPARE(w.notes->maximumHeight(), 120);
    QCOMPARE(w.send->text(), QStringLiteral("Invia richiesta"));
    QVERIFY(!w.send->isEnabled());

    QSignalSpy rejected(&dialog, &QDialog::rejected);
    auto* cancel = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
    QVERIFY(cancel);
    cancel->click();
    QCOMPARE(rejected.count(), 1);
}

// The size is bytes / 1024 with one decimal and no digit grouping. 1536 gives 1.5 and 0 gives 0.0.
// 4*1024*1024+102 = 4194406 bytes, which is 4096.0996 KB and shows as 4096.1. 1023 is 0.999 KB,
// which rounds up to 1.0.
void TestDriverRequestDialog::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << "Dimensione: 0.0 KB";
    QTest::newRow("1536") << qint64(1536) << "Dimensione: 1.5 KB";
    QTest::newRow("no grouping") << qint64(4 * 1024 * 1024 + 102) << "Dimensione: 4096.1 KB";
    QTest::newRow("rounded") << qint64(1023) << "Dimensione: 1.0 KB";
}

void TestDriverRequestDialog::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(DriverRequestDialog::sizeText(bytes), text);
}

// An existing file preset shows its path with native separators and its size, and it enables
// sending straight away.
void TestDriverRequestDialog::preset()
{
    FakeCredentialStore store;
    FakePrompts prompts;
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("ori.bin"), 1536);
    ApiClient client;
    DriverRequestDialog dialog(&client);
    dialog.setPreset(path, QStringLiteral("Fiat"), QStringLiteral("EDC16C39"));
    const Widgets w = widgetsOf(dialog);
    QCOMPARE(w.path->text(), QDir::toNativeSeparators(path));
    QCOMPARE(w.size->text(), QStringLiteral("Dimensione: 1.5 KB"));
    QVERIFY(w.send->isEnabled());
    QCOMPARE(w.brand->text(), QStringLiteral("Fiat"));
    QCOMPARE(w.family->text(), QStringLiteral("EDC16C39"));
}

// A missing file and a directory are both refused. The path stays empty and send stays disabled,
// yet the brand and family are still filled in.
void TestDriverRequestDialog::presetOfMissingFile()
{
    FakeCredentialStore store;
    FakePrompts prompts;
    QTemporaryDir dir;
    ApiClient client;
    for (const QString& path : {dir.filePath(QStringLiteral("gone.bin")), dir.path()}) {
        DriverRequestDialog dialog(&client);
        dialog.setPreset(path, QStringLiteral("BMW"), QStringLiteral("MEVD17"));
        const Widgets w = widgetsOf(dialog);
        QVERIFY(w.path->text().isEmpty());
        QCOMPARE(w.size->text(), QStringLiteral("Dimensione: -"));
        QVERIFY(!w.send->isEnabled());
        QCOMPARE(w.brand->text(), QStringLiteral("BMW"));
        QCOMPARE(w.family->text(), QStringLiteral("MEVD17"));
    }
}

// No answer is queued for the first click, so the open prompt returns nothing. The test inspects
// that prompt's kind, title, filter, empty start folder and parent.
void TestDriverRequestDialog::chooseFile()
{
    FakeCredentialStore store;
    FakePrompts prompts;
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("read.bin"), 0);
    ApiClient client;
    DriverRequestDialog dialog(&client);
    const Widgets w = widgetsOf(dialog);

    // Cancelled: nothing changes.
    w.choose->click();
    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, QStringLiteral("open"));
    QCOMPARE(call.title, QStringLiteral("Seleziona file originale"));
    QCOMPARE(call.text, QStringLiteral("File firmware (*.*)"));
    QVERIFY(call.initial.isEmpty());
    QCOMPARE(call.parent.data(), &dialog);
    QVERIFY(w.path->text().isEmpty());
    QVERIFY(!w.send->isEnabled());

    prompts.answerOpenFile(path);
    w.choose->click();
    QCOMPARE(w.path->text(), QDir::toNativeSeparators(path));
    QCOMPARE(w.size->text(), QStringLiteral("Dimensione: 0.0 KB"));
    // A zero-byte file is still accepted and enables sending.
    QVERIFY(w.send->isEnabled());

    // A chooser answer that names no regular file leaves the button disabled.
    prompts.answerOpenFile(dir.path());
    // Unlike a preset, a chosen directory still shows its path, but sending stays disabled.
    w.choose->click();
    QCOMPARE(w.path->text(), QDir::toNativeSeparators(dir.path()));
    QVERIFY(!w.send->isEnabled());
}

// Each row breaks one check, and the checks run in order: file, then brand, then family. A later
// row fixes the earlier fields so that only its own check can fire. Input made only of whitespace
// counts as blank. An empty focus column skips the focus check for the no-file row.
void TestDriverRequestDialog::entriesChecked_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no file") << false << "Fiat" << "EDC" << "Seleziona prima il file originale." << "";
    QTest::newRow("blank brand") << true << "   " << "EDC" << "Inserisci la marca." << "brandEdit";
    QTest::newRow("blank family") << true << "Fiat" << " \t " << "Inserisci ECU / Famiglia." << "ecuFamilyEdit";
}

void TestDriverRequestDialog::entriesChecked()
{
    QFETCH(bool, withFile);
    QFETCH(QString, brand);
    QFETCH(QString, family);
    QFETCH(QString, warning);
    QFETCH(QString, focus);
    SignedIn road;
    DriverRequestDialog dialog(&road.client);
    // The dialog is shown and made active so that a focus move to the offending field can be seen
    // through focusWidget.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.setPreset(withFile ? writeFile(road.dir, QStringLiteral("ori.bin"), 10) : QString(), brand, family);
    const Widgets w = widgetsOf(dialog);
    dialog.sendDriverRequest();
    QCOMPARE(road.prompts.calls.size(), 1);
    QCOMPARE(road.prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(road.prompts.last().title, QStringLiteral("Richiesta Driver"));
    QCOMPARE(road.prompts.last().text, warning);
    QCOMPARE(road.prompts.last().parent.data(), &dialog);
    if (!focus.isEmpty()) {
        QVERIFY(dialog.focusWidget());
        QCOMPARE(dialog.focusWidget()->objectName(), focus);
    }
    // A failed check must leave the inputs usable. The short wait then gives any stray
    // asynchronous request time to reach the service before the test asserts that none did.
    QVERIFY(editable(w));
    QTest::qWait(50);
    QVERIFY(road.service.requests.isEmpty());
}

// With no token in the store, sending stops before any request. There is one critical prompt, the
// button keeps its idle text, the inputs stay editable, and the dialog stays open with result 0.
void TestDriverRequestDialog::sendWithoutSignIn()
{
    FakeCredentialStore store; // no token
    FakePrompts prompts;
    FakeService service;
    QTemporaryDir dir;
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    DriverRequestDialog dialog(&client);
    dialog.setPreset(writeFile(dir, QStringLiteral("ori.bin"), 10), QStringLiteral("Fiat"), QStringLiteral("EDC"));
    const Widgets w = widgetsOf(dialog);
    w.send->click();
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Critical);
    QCOMPARE(prompts.last().title, QStringLiteral("Richiesta Driver"));
    QCOMPARE(prompts.last().text, QStringLiteral("Sessione cliente non disponibile. Effettua nuovamente l'accesso."));
    QVERIFY(editable(w));
    QVERIFY(w.send->isEnabled());
    QCOMPARE(w.send->text(), QStringLiteral("Invia richiesta"));
    QCOMPARE(dialog.result(), 0);
    QVERIFY(service.requests.isEmpty());
}

// The success text is a fixed line, then "\n\nNumero richiesta: #<id>" when the reply carries
// request.id or request_id, then "\n\n" and the message when it is not blank. The message is
// appended untrimmed (" Grazie " keeps its spaces), while a message made only of whitespace is
// dropped.
void TestDriverRequestDialog::sendSucceeds_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("bare") << QJsonObject{{"success", true}} << "Richiesta Driver inviata correttamente.";
    QTest::newRow("number and message")
        << QJsonObject{{"success", true}, {"message", " Grazie "}, {"request", QJsonObject{{"id", 321}}}}
        << "Richiesta Driver inviata correttamente.\n\nNumero richiesta: #321\n\n Grazie ";
    QTest::newRow("blank message") << QJsonObject{{"success", true}, {"message", "  "}, {"request_id", 8}}
                                   << "Richiesta Driver inviata correttamente.\n\nNumero richiesta: #8";
}

// The inputs are padded with blanks so the parts show trimming. Brand, family and notes arrive
// trimmed, in that order, followed by the file part with its name and all 2048 bytes.
void TestDriverRequestDialog::sendSucceeds()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, text);
    SignedIn road;
    road.service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"), reply);
    const QString path = writeFile(road.dir, QStringLiteral("ori.bin"), 2048);
    DriverRequestDialog dialog(&road.client);
    dialog.setPreset(path, QStringLiteral("  Fiat "), QStringLiteral(" EDC17 "));
    const Widgets w = widgetsOf(dialog);
    w.notes->setPlainText(QStringLiteral("  motore 1.9  \n"));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    w.send->click();
    // These checks run synchronously right after the click, so they see the locked state before
    // any answer can arrive.
    QCOMPARE(w.send->text(), QStringLiteral("Invio in corso..."));
    QVERIFY(!w.send->isEnabled());
    QVERIFY(!w.choose->isEnabled() && !w.brand->isEnabled() && !w.family->isEnabled() && !w.notes->isEnabled());
    QVERIFY(accepted.wait(AnswerAllowance::apiCall()));
    QCOMPARE(road.prompts.calls.size(), 1);
    QCOMPARE(road.prompts.last().icon, QMessageBox::Information);
    QCOMPARE(road.prompts.last().title, QStringLiteral("Richiesta Driver"));
    QCOMPARE(road.prompts.last().text, text);
    QCOMPARE(road.prompts.last().parent.data(), &dialog);

    const QList<FakeService::FormPart> parts = road.service.requests.first().formParts();
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(0).body, QByteArray("Fiat"));
    QCOMPARE(parts.at(1).body, QByteArray("EDC17"));
    QCOMPARE(parts.at(2).body, QByteArray("motore 1.9"));
    QCOMPARE(parts.at(3).fileName, QByteArray("ori.bin"));
    QCOMPARE(parts.at(3).body.size(), 2048);
}

// A refusal shows the service's own message as a critical prompt. The dialog stays open with the
// user's entries so they can be sent again.
void TestDriverRequestDialog::serverRefuses()
{
    SignedIn road;
    road.service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"),
                           QJsonObject{{"success", false}, {"message", "Limite richieste raggiunto"}});
    DriverRequestDialog dialog(&road.client);
    dialog.setPreset(writeFile(road.dir, QStringLiteral("ori.bin"), 10), QStringLiteral("Fiat"), QStringLiteral("EDC"));
    const Widgets w = widgetsOf(dialog);
    w.notes->setPlainText(QStringLiteral("note"));
    w.send->click();
    ANSWER_COMPARE(road.prompts.calls.size(), 1, AnswerAllowance::apiCall());
    QCOMPARE(road.prompts.last().icon, QMessageBox::Critical);
    QCOMPARE(road.prompts.last().text, QStringLiteral("Limite richieste raggiunto"));
    // Open with the user's entries, ready to send again.
    QVERIFY(editable(w));
    QVERIFY(w.send->isEnabled());
    QCOMPARE(w.send->text(), QStringLiteral("Invia richiesta"));
    QCOMPARE(w.brand->text(), QStringLiteral("Fiat"));
    QCOMPARE(w.notes->toPlainText(), QStringLiteral("note"));
    QCOMPARE(dialog.result(), 0);
}

// Each row makes the service put very long text where the client reads it from the transport
// rather than from a body. The prompt must still contain the start of that text, yet fit
// boxFitsSmallScreen, so the dialog has to cut it down.
void TestDriverRequestDialog::transportWordsBounded_data()
{
    // The service's words that reach the box through the transport, not a body.
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<QString>("words"); // what of them the box shows first
    QTest::newRow("answered 500 with a 1 MiB reason phrase") << false << FakeService::LongReasonPhraseStart;
    QTest::newRow("redirected to a 60 KB address") << true << FakeService::LongRedirectStart;
}

void TestDriverRequestDialog::transportWordsBounded()
{
    QFETCH(bool, redirect);
    QFETCH(QString, words);
    SignedIn road;
    road.service.setReply("POST", QStringLiteral("/api/customer/driver-requests"),
                          redirect ? FakeService::longRedirect() : FakeService::longReasonPhrase());
    DriverRequestDialog dialog(&road.client);
    dialog.setPreset(writeFile(road.dir, QStringLiteral("ori.bin"), 10), QStringLiteral("Fiat"), QStringLiteral("EDC"));
    widgetsOf(dialog).send->click();
    ANSWER_COMPARE(road.prompts.calls.size(), 1, AnswerAllowance::apiCall());
    QCOMPARE(road.prompts.last().icon, QMessageBox::Critical);
    const QString text = road.prompts.last().text;
    QVERIFY2(text.contains(words), qPrintable(text.left(500)));
    QVERIFY2(boxFitsSmallScreen(text), qPrintable(QString::number(text.size())));
}

// The file is deleted after the preset but before the click, so the existence check at send time,
// not the one made at preset time, has to catch it.
void TestDriverRequestDialog::fileGoneBeforeSending()
{
    SignedIn road;
    const QString path = writeFile(road.dir, QStringLiteral("ori.bin"), 10);
    DriverRequestDialog dialog(&road.client);
    dialog.setPreset(path, QStringLiteral("Fiat"), QStringLiteral("EDC"));
    QVERIFY(QFile::remove(path));
    widgetsOf(dialog).send->click();
    QCOMPARE(road.prompts.calls.size(), 1);
    QCOMPARE(road.prompts.last().icon, QMessageBox::Critical);
    QCOMPARE(road.prompts.last().text, QStringLiteral("File originale non trovato"));
}

// The file's name ends with a blank. A sibling whose name lacks the blank but has different
// contents would be uploaded instead if the path were trimmed anywhere between the field and the
// request.
void TestDriverRequestDialog::sendsTheFileShown_data()
{
    // "ori.bin " (2,048 bytes; its name ends with a blank), chosen with
    // "Seleziona file..." or preset from the open image, beside "ori.bin"
    // (1,000 other bytes) or alone.
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("twin");
    QTest::newRow("chosen, beside its trimmed twin") << true << true;
    QTest::newRow("preset, beside its trimmed twin") << false << true;
    QTest::newRow("preset, alone") << false << false;
}

void TestDriverRequestDialog::sendsTheFileShown()
{
    QFETCH(bool, chosen);
    QFETCH(bool, twin);
    SignedIn road;
    road.service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"), QJsonObject{{"success", true}});
    // This file gets 2048 bytes of writeFile's fill, while the twin gets 1000 bytes of another
    // value, so the body comparison below shows which file was sent.
    const QString path = writeFile(road.dir, QStringLiteral("ori.bin "), 2048);
    if (twin) {
        QFile other(road.dir.filePath(QStringLiteral("ori.bin")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        QCOMPARE(other.write(QByteArray(1000, '\x11')), qint64(1000));
    }
    DriverRequestDialog dialog(&road.client);
    const Widgets w = widgetsOf(dialog);
    // In the chosen case, brand and family are typed after the file is picked, because choosing a
    // file sets only the path.
    if (chosen) {
        road.prompts.answerOpenFile(path);
        w.choose->click();
        w.brand->setText(QStringLiteral("Opel"));
        w.family->setText(QStringLiteral("Simtec 71"));
    } else {
        dialog.setPreset(path, QStringLiteral("Opel"), QStringLiteral("Simtec 71"));
    }
    QCOMPARE(w.path->text(), QDir::toNativeSeparators(path));
    // Clearing the prompts leaves only the prompts raised by sending for the check below.
    road.prompts.clear();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    w.send->click();
    QVERIFY(accepted.wait(AnswerAllowance::apiCall()));
    QCOMPARE(road.prompts.texts(), QStringList{QStringLiteral("Richiesta Driver inviata correttamente.")});
    const QList<FakeService::FormPart> parts = road.service.requests.first().formParts();
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(3).fileName, QByteArray("ori.bin "));
    QCOMPARE(parts.at(3).body, QByteArray(2048, '\x5a'));
}

// A refusal without a message falls back to a fixed text. The dialog then has to ignore
// driverRequestFinished emits that do not answer a request it sent, both while idle and while its
// own send is pending.
void TestDriverRequestDialog::emptyFailureMessage()
{
    SignedIn road;
    // A refusal that says nothing more.
    road.service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"), QJsonObject{{"success", false}});
    DriverRequestDialog dialog(&road.client);
    dialog.setPreset(writeFile(road.dir, QStringLiteral("ori.bin"), 10), QStringLiteral("Fiat"), QStringLiteral("EDC"));
    widgetsOf(dialog).send->click();
    ANSWER_COMPARE(road.prompts.calls.size(), 1, AnswerAllowance::apiCall());
    QCOMPARE(road.prompts.last().icon, QMessageBox::Critical);
    QCOMPARE(road.prompts.last().text, QStringLiteral("Invio della richiesta non riuscito."));
    // Answers to requests this dialog did not send are not shown, also while it sends.
    emit road.client.driverRequestFinished(true, QStringLiteral("late"), 3);
    // The stalled POST keeps the dialog in its sending state, so the emits that follow arrive
    // while it waits.
    road.service.stall("POST", QStringLiteral("/api/customer/driver-requests"));
    widgetsOf(dialog).send->click();
    emit road.client.driverRequestFinished(true, QStringLiteral("late"), 3, 0);
    emit road.client.driverRequestFinished(false, QStringLiteral("other"), 0, 999);
    // None of the foreign emits adds a prompt, ends the sending state or closes the dialog.
    QCOMPARE(road.prompts.calls.size(), 1);
    QCOMPARE(widgetsOf(dialog).send->text(), QStringLiteral("Invio in corso..."));
    QCOMPARE(dialog.result(), 0);
}

QTEST_MAIN(TestDriverRequestDialog)
#include "tst_driverrequestdialog.moc"
