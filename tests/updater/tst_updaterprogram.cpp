// The TorvaneUpdater program itself, built for the tests (it trusts the
// tests' key pair and writes its messages to the standard error), run against
// a local service with an editor folder of its own.
#include "support/AnswerAllowance.h"
#include "support/FakeService.h"
#include "support/MinisignSigner.h"
#include "updater/Updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

namespace {

const QString PackagePath = QStringLiteral("/files/Torvane-1.2.0");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An editor: a shell script that notes in its folder that it ran, padded to
// a plausible program size.
QByteArray editorScript(const QByteArray& name, int size = 20000)
{
    QByteArray script = "#!/bin/sh\necho " + name + " >> started\nexit 0\n";
    while (script.size() < size)
        script += "# " + QByteArray(78, 'x') + "\n";
    return script;
}

const MinisignSigner& releaseKey()
{
    static const MinisignSigner signer(QStringLiteral("release-test"));
    return signer;
}

struct EditorFolder
{
    QTemporaryDir root;
    QString folder;
    QString executable;
    QByteArray original = editorScript("old");

    EditorFolder()
    {
        folder = QDir(root.path()).filePath(QStringLiteral("Torvane"));
        QDir().mkpath(folder);
        executable = QDir(folder).filePath(Updater::editorExecutableName());
        QFile file(executable);
        if (!file.open(QIODevice::WriteOnly) || file.write(original) != original.size())
            qFatal("cannot write the editor");
        file.close();
        QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    }
    QString backup() const { return executable + QStringLiteral(".bak"); }
    QString startedMarker() const { return QDir(folder).filePath(QStringLiteral("started")); }
};

void serve(FakeService& service, const QString& path, const QByteArray& bytes)
{
    FakeService::Reply reply;
    reply.body = bytes;
    reply.contentType = "application/octet-stream";
    service.setReply("GET", path, reply);
}

// The package and its signature by the (test) release key.
void serveSigned(FakeService& service, const QByteArray& package)
{
    serve(service, PackagePath, package);
    serve(service, PackagePath + QStringLiteral(".minisig"), releaseKey().sign(package));
}

QUrl packageUrl(const FakeService& service)
{
    QUrl url = service.baseUrl();
    url.setPath(PackagePath);
    return url;
}

// Starts the updater; the test's own event loop keeps the service answering.
void startUpdater(QProcess& process, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The updater's private folders go into a temporary folder of this test
    // program, so that one it leaves behind (killed on purpose) goes too.
    static QTemporaryDir temporary;
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    // A GUI program's libraries keep memory until exit; only the updater's own faults matter here.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TORVANE_TEST_UPDATER), arguments);
}

bool finishes(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    QSignalSpy finished(&process, &QProcess::finished);
    return finished.wait(AnswerAllowance::updaterRun());
}

} // namespace

class TestUpdaterProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void signedPackageInstalls();
    void refusedPackagesLeaveEditor_data();
    void refusedPackagesLeaveEditor();
    void waitsForEditorProcess();
    void killedAfterBackupLeavesRunnableEditor();
};

void TestUpdaterProgram::init()
{
#ifndef Q_OS_UNIX
    QSKIP("the stand-in editor is a shell script");
#endif
}

void TestUpdaterProgram::signedPackageInstalls()
{
    EditorFolder editor;
    FakeService service;
    const QByteArray package = editorScript("new");
    serveSigned(service, package);

    QProcess updater;
    startUpdater(updater, {packageUrl(service).toString(), editor.folder, editor.executable});
    QVERIFY(finishes(updater));
    QVERIFY2(updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == 0,
             updater.readAllStandardError().constData());
    QCOMPARE(readAll(editor.executable), package);
    QCOMPARE(readAll(editor.backup()), editor.original);
    QVERIFY(QFileInfo(editor.executable).isExecutable());
    // The new editor has been started in its folder.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(editor.startedMarker()), QByteArray("new\n"), 20000);
}

void TestUpdaterProgram::refusedPackagesLeaveEditor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not signed") << "unsigned" << "impossibile scaricare la firma";
    QTest::newRow("wrongly signed") << "wrong" << "la firma non corrisponde al pacchetto.";
    QTest::newRow("another key's valid signature") << "other key" << "la firma non è stata fatta con la chiave";
    QTest::newRow("truncated signature") << "truncated" << "il file della firma non è valido.";
}

void TestUpdaterProgram::refusedPackagesLeaveEditor()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    EditorFolder editor;
    FakeService service;
    const QByteArray package = editorScript("evil");
    serve(service, PackagePath, package);
    const QString signature = PackagePath + QStringLiteral(".minisig");
    if (kind == QLatin1String("wrong"))
        serve(service, signature, releaseKey().sign(editorScript("new")));
    else if (kind == QLatin1String("other key"))
        serve(service, signature, MinisignSigner(QStringLiteral("other-test")).sign(package));
    else if (kind == QLatin1String("truncated"))
        serve(service, signature, releaseKey().sign(package).left(120));

    QProcess updater;
    startUpdater(updater, {packageUrl(service).toString(), editor.folder, editor.executable});
    QVERIFY(finishes(updater));
    const QString messages = QString::fromUtf8(updater.readAllStandardError());
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(updater.exitCode(), 1);
    QVERIFY2(messages.contains(QStringLiteral("Errore aggiornamento\nDownload aggiornamento fallito.\n\n"
                                              "Il pacchetto scaricato non ha superato la verifica della firma: ") +
                               reason),
             qPrintable(messages));
    QCOMPARE(readAll(editor.executable), editor.original);
    QVERIFY(!QFileInfo::exists(editor.backup()));
    QVERIFY(!QFileInfo::exists(editor.startedMarker()));
}

void TestUpdaterProgram::waitsForEditorProcess()
{
    EditorFolder editor;
    FakeService service;
    const QByteArray package = editorScript("new");
    serveSigned(service, package);
    // The running editor, still asking the user about its unsaved work
    // (for longer than the downloads are waited for).
    QProcess running;
    running.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("sleep %1").arg(2 * AnswerAllowance::updaterRun() / 1000)});
    QVERIFY(running.waitForStarted(10000));

    QProcess updater;
    startUpdater(updater, {packageUrl(service).toString(), editor.folder, editor.executable,
                           QStringLiteral("--wait-pid"), QString::number(running.processId())});
    // Everything is downloaded, but nothing happens to the editor while it runs.
    ANSWER_VERIFY(service.requests.size() == 2, AnswerAllowance::updaterRun());
    QTest::qWait(1000);
    QCOMPARE(updater.state(), QProcess::Running);
    QCOMPARE(readAll(editor.executable), editor.original);
    QVERIFY(!QFileInfo::exists(editor.backup()));

    running.kill();
    QVERIFY(running.waitForFinished(10000));
    QVERIFY(finishes(updater));
    QVERIFY2(updater.exitCode() == 0, updater.readAllStandardError().constData());
    QCOMPARE(readAll(editor.executable), package);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(editor.startedMarker()), QByteArray("new\n"), 20000);
}

void TestUpdaterProgram::killedAfterBackupLeavesRunnableEditor()
{
#ifdef Q_OS_UNIX
    EditorFolder editor;
    FakeService service;
    // Large enough that writing it takes a while.
    const QByteArray package = editorScript("new", 48 * 1024 * 1024);
    serveSigned(service, package);

    // The editor has already quit, so the updater goes from the backup
    // straight on to the replacement.
    QProcess quit;
    quit.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    QVERIFY(quit.waitForStarted(10000));
    const qint64 quitPid = quit.processId();
    QVERIFY(quit.waitForFinished(10000));

    QProcess updater;
    startUpdater(updater, {packageUrl(service).toString(), editor.folder, editor.executable,
                           QStringLiteral("--wait-pid"), QString::number(quitPid)});
    // Killed once the backup is made, the moment the replacement begins: a
    // new file appears in the folder, or the executable goes.
    const QStringList before{Updater::editorExecutableName(), QFileInfo(editor.backup()).fileName()};
    auto replacementBegun = [&] {
        if (!QFileInfo::exists(editor.backup()))
            return false;
        const QStringList entries = QDir(editor.folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        return !entries.contains(before.first()) || entries.size() > before.size();
    };
    while (!replacementBegun() && updater.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(100);
    }
    QVERIFY2(updater.state() == QProcess::Running, updater.readAllStandardError().constData());
    ::kill(static_cast<pid_t>(updater.processId()), SIGKILL);
    QVERIFY(finishes(updater));
    QCOMPARE(updater.exitStatus(), QProcess::CrashExit);

    // The path holds the old editor or the new one, whole and runnable.
    const QByteArray now = readAll(editor.executable);
    QVERIFY2(now == editor.original || now == package, qPrintable(QString::number(now.size())));
    QVERIFY(QFileInfo(editor.executable).isExecutable());
    QProcess run;
    run.setWorkingDirectory(editor.folder);
    run.start(editor.executable, QStringList());
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(!readAll(editor.startedMarker()).isEmpty());
#endif
}

QTEST_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"
