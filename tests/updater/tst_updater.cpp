#include "support/FakeService.h"
#include "support/FileSizeLimit.h"
#include "updater/Updater.h"
#include "updater/UpdaterWindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2463534242u + quint32(seed);
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An installed editor in a folder of its own, never a program of the build.
struct FakeInstall
{
    QTemporaryDir root;
    QString folder;
    QString executable;
    QByteArray original = pattern(20000, 1);

    FakeInstall()
    {
        folder = QDir(root.path()).filePath(QStringLiteral("Torvane"));
        QDir().mkpath(folder);
        executable = QDir(folder).filePath(Updater::editorExecutableName());
        if (!writeAll(executable, original))
            qFatal("cannot write the fake editor");
        QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    }
    QString backup() const { return executable + QStringLiteral(".bak"); }
};

// The updater with everything outside the download recorded instead of done.
struct TestUpdater : Updater
{
    QTemporaryDir downloads;
    QList<QPair<QString, QString>> launches;
    QList<int> pauses;
    QList<Message> messages;
    QList<QPair<QString, int>> shown;
    bool launchSucceeds = true;
    QStringList failingRemovals;
    // Writes that fail: path -> how many of the next writes to it fail (-1: all).
    QHash<QString, int> failingWrites;
    QStringList written;

    TestUpdater()
    {
        downloadDirectory = QDir(downloads.path()).filePath(QStringLiteral("TorvaneUpdate"));
        minimumPackageSize = 1024;
        launcher = [this](const QString& program, const QString& workingDirectory) {
            launches.append({program, workingDirectory});
            return launchSucceeds;
        };
        sleeper = [this](int msecs) { pauses.append(msecs); };
        messenger = [this](const Message& message) { messages.append(message); };
        observer = [this](const QString& status, int progress) { shown.append({status, progress}); };
        remover = [this](const QString& path) {
            if (failingRemovals.contains(path))
                return false;
            return !QFileInfo::exists(path) || QFile::remove(path);
        };
        writer = [this](const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
                        QString* error) {
            written.append(path);
            auto it = failingWrites.find(path);
            if (it != failingWrites.end() && it.value() != 0) {
                if (it.value() > 0)
                    --it.value();
                *error = QStringLiteral("disco pieno");
                return false;
            }
            return Updater::writeFileSafely(path, data, permissions, error);
        };
    }

    QList<int> progressValues() const
    {
        QList<int> values;
        for (const auto& step : shown) {
            if (values.isEmpty() || values.last() != step.second)
                values.append(step.second);
        }
        return values;
    }
};

QStringList argumentsFor(const FakeInstall& install, const QUrl& url, const QString& digest = QString())
{
    QStringList arguments = {QStringLiteral("TorvaneUpdater"), url.toString(), install.folder, install.executable};
    if (!digest.isNull())
        arguments.append(digest);
    return arguments;
}

QUrl packageUrl(const FakeService& service, const QString& path = QStringLiteral("/files/Torvane-1.2.0.exe"))
{
    QUrl url = service.baseUrl();
    url.setPath(path);
    return url;
}

void servePackage(FakeService& service, const QByteArray& bytes,
                  const QString& path = QStringLiteral("/files/Torvane-1.2.0.exe"))
{
    FakeService::Reply reply;
    reply.body = bytes;
    reply.contentType = "application/octet-stream";
    service.setReply("GET", path, reply);
}

} // namespace

class TestUpdater_ : public QObject
{
    Q_OBJECT

private slots:
    void parseArguments_data();
    void parseArguments();
    void executableMustBeInsideFolder();
    void packageFileName_data();
    void packageFileName();
    void downloadProgressValue_data();
    void downloadProgressValue();
    void verifyPackage_data();
    void verifyPackage();
    void download_data();
    void download();
    void downloadStalls();
    void downloadRedirects_data();
    void downloadRedirects();
    void writeFileSafelyKeepsOldFileOnFailure();

    void installs();
    void installsWithMatchingDigest();
    void leftoverBackupReplaced();
    void refusedArgumentsShowNoWindow();
    void failuresBeforeInstalling_data();
    void failuresBeforeInstalling();
    void editorStillRunning();
    void replacementFailsAndIsRestored();
    void restoreFailsToo();
    void restartFails();
    void progressWithoutLength();
    void window();
};

void TestUpdater_::parseArguments_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program name; FOLDER and EXE stand for the fake install
    QTest::addColumn<int>("icon");             // 0: accepted
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString missing = QStringLiteral("Updater avviato senza i parametri necessari.\n\n"
                                           "Questo programma viene normalmente avviato automaticamente da Torvane.");
    const QString https = QStringLiteral("https://updates.invalid/Torvane.exe");
    const QString hex = QStringLiteral("0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef");
    QTest::newRow("none") << QStringList() << int(QMessageBox::Warning) << "Torvane Updater" << missing;
    QTest::newRow("one") << QStringList{https} << int(QMessageBox::Warning) << "Torvane Updater" << missing;
    QTest::newRow("two") << QStringList{https, "FOLDER"} << int(QMessageBox::Warning) << "Torvane Updater"
                         << missing;
    QTest::newRow("https") << QStringList{https, "FOLDER", "EXE"} << 0 << "" << "";
    QTest::newRow("padded https") << QStringList{"  " + https + " ", "FOLDER", "EXE"} << 0 << "" << "";
    QTest::newRow("loopback http") << QStringList{"http://127.0.0.1:8080/x.exe", "FOLDER", "EXE"} << 0 << "" << "";
    QTest::newRow("further arguments ignored") << QStringList{https, "FOLDER", "EXE", hex, "more"} << 0 << "" << "";
    QTest::newRow("empty digest") << QStringList{https, "FOLDER", "EXE", " "} << 0 << "" << "";
    QTest::newRow("invalid url") << QStringList{"http://[broken", "FOLDER", "EXE"} << int(QMessageBox::Critical)
                                 << "Torvane Updater" << "URL aggiornamento non valido:\nhttp://[broken";
    QTest::newRow("empty url") << QStringList{"", "FOLDER", "EXE"} << int(QMessageBox::Critical) << "Torvane Updater"
                               << "URL aggiornamento non valido:\n";
    QTest::newRow("plain http") << QStringList{"http://updates.invalid/T.exe", "FOLDER", "EXE"}
                                << int(QMessageBox::Critical) << "Torvane Updater"
                                << "URL aggiornamento non sicuro:\nhttp://updates.invalid/T.exe\n\n"
                                   "Sono ammessi solo indirizzi HTTPS.";
    QTest::newRow("file url") << QStringList{"file:///tmp/T.exe", "FOLDER", "EXE"} << int(QMessageBox::Critical)
                              << "Torvane Updater"
                              << "URL aggiornamento non sicuro:\nfile:///tmp/T.exe\n\nSono ammessi solo indirizzi HTTPS.";
    QTest::newRow("missing folder") << QStringList{https, "FOLDER/nope", "EXE"} << int(QMessageBox::Critical)
                                    << "Torvane Updater" << "Cartella di Torvane non trovata:\nFOLDER/nope";
    QTest::newRow("missing executable") << QStringList{https, "FOLDER", "FOLDER/Torvane-old"}
                                        << int(QMessageBox::Critical) << "Torvane Updater" << "";
    QTest::newRow("executable is a folder") << QStringList{https, "FOLDER", "FOLDER"} << int(QMessageBox::Critical)
                                            << "Torvane Updater" << "";
    QTest::newRow("malformed digest") << QStringList{https, "FOLDER", "EXE", "abc"} << int(QMessageBox::Critical)
                                      << "Torvane Updater" << "Impronta SHA-256 dell'aggiornamento non valida:\nabc";
    QTest::newRow("digest not hex") << QStringList{https, "FOLDER", "EXE", QString(64, QLatin1Char('g'))}
                                    << int(QMessageBox::Critical) << "Torvane Updater"
                                    << "Impronta SHA-256 dell'aggiornamento non valida:\n" + QString(64, QLatin1Char('g'));
}

void TestUpdater_::parseArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    FakeInstall install;
    QStringList full{QStringLiteral("TorvaneUpdater")};
    for (QString argument : arguments) {
        argument.replace(QLatin1String("FOLDER"), install.folder);
        argument.replace(QLatin1String("EXE"), install.executable);
        full.append(argument);
    }
    text.replace(QLatin1String("FOLDER"), install.folder);
    UpdaterArguments parsed;
    Updater::Message refusal;
    const bool accepted = Updater::parseArguments(full, &parsed, &refusal);
    QCOMPARE(accepted, icon == 0);
    if (accepted) {
        QCOMPARE(parsed.packageUrl.scheme().isEmpty(), false);
        QCOMPARE(parsed.editorFolder, QFileInfo(install.folder).absoluteFilePath());
        QCOMPARE(parsed.editorExecutable, QFileInfo(install.executable).absoluteFilePath());
        if (full.size() > 4 && !full.at(4).trimmed().isEmpty())
            QCOMPARE(parsed.expectedSha256.toHex(), full.at(4).toLower().toLatin1());
        else
            QVERIFY(parsed.expectedSha256.isEmpty());
        return;
    }
    QCOMPARE(int(refusal.icon), icon);
    QCOMPARE(refusal.title, title);
    if (!text.isEmpty())
        QCOMPARE(refusal.text, text);
    else
        QVERIFY(refusal.text.startsWith(QLatin1String("Programma da aggiornare non valido:\n")));
}

void TestUpdater_::executableMustBeInsideFolder()
{
    FakeInstall install;
    FakeInstall other;
    const QString https = QStringLiteral("https://updates.invalid/Torvane.exe");
    UpdaterArguments parsed;
    Updater::Message refusal;
    // Another folder's editor.
    QVERIFY(!Updater::parseArguments({"u", https, install.folder, other.executable}, &parsed, &refusal));
    // A file of another name inside the folder.
    const QString stranger = QDir(install.folder).filePath(QStringLiteral("cmd.exe"));
    QVERIFY(writeAll(stranger, "x"));
    QVERIFY(!Updater::parseArguments({"u", https, install.folder, stranger}, &parsed, &refusal));
    // A path that leaves the folder and comes back names the same file.
    const QString roundabout = install.folder + QStringLiteral("/../Torvane/") + Updater::editorExecutableName();
    QVERIFY(Updater::parseArguments({"u", https, install.folder, roundabout}, &parsed, &refusal));
#ifdef Q_OS_UNIX
    // A link inside the folder that points at a program elsewhere.
    const QString linkFolder = QDir(install.root.path()).filePath(QStringLiteral("linked"));
    QVERIFY(QDir().mkpath(linkFolder));
    const QString link = QDir(linkFolder).filePath(Updater::editorExecutableName());
    QVERIFY(QFile::link(other.executable, link));
    QVERIFY(!Updater::parseArguments({"u", https, linkFolder, link}, &parsed, &refusal));
#endif
}

void TestUpdater_::packageFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("file") << "https://h.invalid/files/Torvane-1.2.exe?x=1" << "Torvane-1.2.exe";
    QTest::newRow("encoded blank") << "https://h.invalid/Torvane%201.2.exe" << "Torvane 1.2.exe";
    QTest::newRow("ends with slash") << "https://h.invalid/files/" << "Torvane-update.bin";
    QTest::newRow("no path") << "https://h.invalid" << "Torvane-update.bin";
    QTest::newRow("dot dot") << "https://h.invalid/a/%2E%2E" << "Torvane-update.bin";
    QTest::newRow("encoded slash") << "https://h.invalid/a/..%2F..%2Fevil.exe" << "evil.exe";
    QTest::newRow("encoded backslash") << "https://h.invalid/a%5C..%5Cevil.exe" << "Torvane-update.bin";
    QTest::newRow("colon") << "https://h.invalid/C%3Aevil.exe" << "Torvane-update.bin";
    QTest::newRow("line break") << "https://h.invalid/a%0Ab.exe" << "Torvane-update.bin";
}

void TestUpdater_::packageFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(Updater::packageFileName(QUrl(url, QUrl::TolerantMode)), name);
}

void TestUpdater_::downloadProgressValue_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("value");
    QTest::newRow("start") << qint64(0) << qint64(1000) << 5 << 5;
    QTest::newRow("half") << qint64(500) << qint64(1000) << 5 << 35;
    QTest::newRow("truncating") << qint64(999) << qint64(1000) << 5 << 64;
    QTest::newRow("end") << qint64(1000) << qint64(1000) << 5 << 65;
    QTest::newRow("beyond the total") << qint64(5000) << qint64(1000) << 5 << 65;
    QTest::newRow("no total keeps the bar") << qint64(700) << qint64(-1) << 5 << 5;
    QTest::newRow("zero total keeps the bar") << qint64(700) << qint64(0) << 40 << 40;
    QTest::newRow("huge, no overflow") << (std::numeric_limits<qint64>::max() / 2)
                                       << std::numeric_limits<qint64>::max() << 5 << 34;
    QTest::newRow("huge end") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() << 5
                              << 65;
    QTest::newRow("negative received") << qint64(-5) << qint64(100) << 5 << 5;
}

void TestUpdater_::downloadProgressValue()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, current);
    QFETCH(int, value);
    QCOMPARE(Updater::downloadProgressValue(received, total, current), value);
}

void TestUpdater_::verifyPackage_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("digest"); // "match", "other" or empty
    QTest::addColumn<QString>("reason"); // part of the refusal; empty: accepted
    QTest::newRow("plain") << 4096 << "" << "";
    QTest::newRow("matching digest") << 4096 << "match" << "";
    QTest::newRow("other digest") << 4096 << "other" << "SHA-256";
    QTest::newRow("empty") << 0 << "" << "troppo piccolo";
    QTest::newRow("too small") << 1023 << "match" << "troppo piccolo";
    QTest::newRow("smallest") << 1024 << "" << "";
    QTest::newRow("too large") << 8193 << "" << "troppo grande";
}

void TestUpdater_::verifyPackage()
{
    QFETCH(int, size);
    QFETCH(QString, digest);
    QFETCH(QString, reason);
    Updater updater;
    updater.minimumPackageSize = 1024;
    updater.maximumPackageSize = 8192;
    const QByteArray data = pattern(size, 3);
    QByteArray expected;
    if (digest == QLatin1String("match"))
        expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    else if (digest == QLatin1String("other"))
        expected = QCryptographicHash::hash(data + "x", QCryptographicHash::Sha256);
    const QString refusal = updater.verifyPackage(data, expected);
    if (reason.isEmpty())
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    else
        QVERIFY2(refusal.contains(reason), qPrintable(refusal));
}

void TestUpdater_::download_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::newRow("with length") << "length" << true << "";
    QTest::newRow("without length") << "close" << true << "";
    QTest::newRow("cut short") << "short" << false << "";
    QTest::newRow("not found") << "404" << false << "";
    QTest::newRow("announced too large") << "large" << false << "troppo grande";
    QTest::newRow("too large without length") << "largeclose" << false << "troppo grande";
    QTest::newRow("no content") << "204" << true << "";
}

void TestUpdater_::download()
{
    QFETCH(QString, kind);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    FakeService service;
    const QByteArray bytes = pattern(30000, 7);
    const QString path = QStringLiteral("/p.exe");
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    QByteArray expected = bytes;
    if (kind == QLatin1String("length") || kind == QLatin1String("large")) {
        servePackage(service, bytes, path);
    } else if (kind == QLatin1String("close")) {
        service.replyRaw("GET", path, head + "Connection: close\r\n\r\n" + bytes);
    } else if (kind == QLatin1String("largeclose")) {
        service.replyRaw("GET", path, head + "Connection: close\r\n\r\n" + bytes + bytes);
    } else if (kind == QLatin1String("short")) {
        service.replyRaw("GET", path, head + "Content-Length: 50000\r\nConnection: close\r\n\r\n" + bytes);
    } else if (kind == QLatin1String("204")) {
        FakeService::Reply reply;
        reply.status = 204;
        service.setReply("GET", path, reply);
        expected.clear();
    }
    TestUpdater updater;
    updater.maximumPackageSize = kind.startsWith(QLatin1String("large")) ? 40000 : 1 << 20;
    if (kind == QLatin1String("large"))
        updater.maximumPackageSize = 20000;
    QByteArray data;
    QString error;
    QCOMPARE(updater.download(packageUrl(service, path), &data, &error), ok);
    if (ok) {
        QCOMPARE(data, expected);
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY(data.isEmpty());
        QVERIFY(!error.isEmpty());
        if (!reason.isEmpty())
            QVERIFY2(error.contains(reason), qPrintable(error));
    }
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(service.requests.first().header("Accept-Encoding"), QByteArray("identity"));
}

void TestUpdater_::downloadStalls()
{
    FakeService service;
    service.stall("GET", QStringLiteral("/p.exe"));
    TestUpdater updater;
    updater.transferTimeoutMs = 300;
    QByteArray data;
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!updater.download(packageUrl(service, QStringLiteral("/p.exe")), &data, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(timer.elapsed() < 9000);
}

void TestUpdater_::downloadRedirects_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::newRow("same service") << "SERVICE/real.exe" << true << "";
    QTest::newRow("plain http elsewhere") << "http://updates.invalid/real.exe" << false
                                          << "Reindirizzamento verso un indirizzo non sicuro: "
                                             "http://updates.invalid/real.exe";
    QTest::newRow("file") << "file:///etc/passwd" << false << ""; // the framework refuses it itself
}

void TestUpdater_::downloadRedirects()
{
    QFETCH(QString, target);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    FakeService service;
    const QByteArray bytes = pattern(5000, 9);
    servePackage(service, bytes, QStringLiteral("/real.exe"));
    target.replace(QLatin1String("SERVICE"), service.baseUrl().toString());
    service.redirect("GET", QStringLiteral("/p.exe"), QUrl(target));
    TestUpdater updater;
    QByteArray data;
    QString error;
    QCOMPARE(updater.download(packageUrl(service, QStringLiteral("/p.exe")), &data, &error), ok);
    if (ok) {
        QCOMPARE(data, bytes);
    } else {
        QVERIFY(!error.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(error, reason);
        QVERIFY(data.isEmpty());
    }
}

void TestUpdater_::writeFileSafelyKeepsOldFileOnFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    QVERIFY(writeAll(path, "old contents"));
    QString error;
    {
        FileSizeLimit limit(4096);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        QVERIFY(!Updater::writeFileSafely(path, pattern(20000, 2), QFileDevice::Permissions(), &error));
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), QByteArray("old contents"));
    QVERIFY(Updater::writeFileSafely(path, "new", QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error));
    QCOMPARE(readAll(path), QByteArray("new"));
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestUpdater_::installs()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 5);
    servePackage(service, package);
    TestUpdater updater;
    const QFileDevice::Permissions before = QFileInfo(install.executable).permissions();

    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 0);
    QVERIFY(updater.messages.isEmpty());
    QCOMPARE(readAll(install.executable), package);
    QCOMPARE(readAll(install.backup()), install.original);
    QCOMPARE(QFileInfo(install.executable).permissions(), before); // still a program
    QCOMPARE(QFileInfo(install.backup()).permissions(), before);
    const QString saved = QDir(updater.downloadDirectory).filePath(QStringLiteral("Torvane-1.2.0.exe"));
    QCOMPARE(readAll(saved), package);
    // Started again with no arguments, in the editor's folder.
    QCOMPARE(updater.launches.size(), 1);
    QCOMPARE(updater.launches.first().first, QFileInfo(install.executable).absoluteFilePath());
    QCOMPARE(updater.launches.first().second, QFileInfo(install.folder).absoluteFilePath());
    QCOMPARE(updater.pauses, (QList<int>{1500, 600, 600}));
    const QList<int> progress = updater.progressValues();
    QCOMPARE(progress.first(), 5);
    QVERIFY(progress.contains(65));
    QCOMPARE(progress.mid(progress.indexOf(68)), (QList<int>{68, 72, 78, 85, 95, 100}));
    QCOMPARE(updater.shown.last().first, QStringLiteral("Aggiornamento completato."));
    QVERIFY(updater.window());
    QVERIFY(!updater.window()->isVisible());
    QCOMPARE(updater.window()->progress(), 100);
}

void TestUpdater_::installsWithMatchingDigest()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 6);
    servePackage(service, package);
    TestUpdater updater;
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service), sha256Hex(package).toUpper())), 0);
    QCOMPARE(readAll(install.executable), package);
}

void TestUpdater_::leftoverBackupReplaced()
{
    FakeInstall install;
    QVERIFY(writeAll(install.backup(), "a backup of an older update"));
    FakeService service;
    servePackage(service, pattern(40000, 5));
    TestUpdater updater;
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 0);
    QCOMPARE(readAll(install.backup()), install.original);
}

void TestUpdater_::refusedArgumentsShowNoWindow()
{
    TestUpdater updater;
    QCOMPARE(updater.run({QStringLiteral("TorvaneUpdater"), QStringLiteral("https://x.invalid/a")}), 1);
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().icon, QMessageBox::Warning);
    QVERIFY(!updater.window());
    QVERIFY(updater.shown.isEmpty());
}

void TestUpdater_::failuresBeforeInstalling_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text"); // the start of the box's text
    QTest::addColumn<bool>("backupMade");
    QTest::newRow("download") << "404" << "Download aggiornamento fallito.\n\n" << false;
    QTest::newRow("digest") << "digest"
                            << "Download aggiornamento fallito.\n\nIl pacchetto scaricato non ha superato la verifica"
                            << false;
    QTest::newRow("too small") << "small" << "Download aggiornamento fallito.\n\nIl pacchetto scaricato è troppo piccolo"
                               << false;
    QTest::newRow("cut short") << "short" << "Download aggiornamento fallito.\n\n" << false;
    QTest::newRow("saving") << "save" << "Impossibile salvare il pacchetto scaricato:\n" << false;
    QTest::newRow("backup") << "backup" << "Impossibile creare il backup del programma.\n\nFile:\n" << false;
}

void TestUpdater_::failuresBeforeInstalling()
{
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QFETCH(bool, backupMade);
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 5);
    QString digest;
    TestUpdater updater;
    if (failure == QLatin1String("404")) {
        // nothing served
    } else if (failure == QLatin1String("small")) {
        servePackage(service, pattern(100, 5));
    } else if (failure == QLatin1String("short")) {
        service.replyRaw("GET", QStringLiteral("/files/Torvane-1.2.0.exe"),
                         "HTTP/1.1 200 OK\r\nContent-Length: 90000\r\nConnection: close\r\n\r\n" + package);
    } else {
        servePackage(service, package);
    }
    if (failure == QLatin1String("digest"))
        digest = sha256Hex(package + "tampered");
    if (failure == QLatin1String("save"))
        updater.failingWrites.insert(QDir(updater.downloadDirectory).filePath(QStringLiteral("Torvane-1.2.0.exe")), -1);
    if (failure == QLatin1String("backup"))
        updater.failingWrites.insert(QFileInfo(install.backup()).absoluteFilePath(), -1);

    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service), digest)), 1);
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().icon, QMessageBox::Critical);
    QCOMPARE(updater.messages.first().title, QStringLiteral("Errore aggiornamento"));
    QVERIFY2(updater.messages.first().text.startsWith(text), qPrintable(updater.messages.first().text));
    QVERIFY(!updater.window()->isVisible());
    // The installed editor is untouched and nothing is started.
    QCOMPARE(readAll(install.executable), install.original);
    QCOMPARE(QFileInfo::exists(install.backup()), backupMade);
    QVERIFY(updater.launches.isEmpty());
    QVERIFY(!updater.written.contains(QFileInfo(install.executable).absoluteFilePath()));
    if (failure == QLatin1String("digest") || failure == QLatin1String("small"))
        QVERIFY(!QFileInfo::exists(QDir(updater.downloadDirectory).filePath(QStringLiteral("Torvane-1.2.0.exe"))));
}

void TestUpdater_::editorStillRunning()
{
    FakeInstall install;
    FakeService service;
    servePackage(service, pattern(40000, 5));
    TestUpdater updater;
    updater.failingRemovals.append(QFileInfo(install.executable).absoluteFilePath());
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 1);
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().title, QStringLiteral("Errore aggiornamento"));
    QCOMPARE(updater.messages.first().text,
             QStringLiteral("Impossibile sostituire %1.\n\nIl programma potrebbe essere ancora in esecuzione.")
                 .arg(Updater::editorExecutableName()));
    QCOMPARE(readAll(install.executable), install.original);
    QCOMPARE(readAll(install.backup()), install.original);
    QVERIFY(updater.launches.isEmpty());
}

void TestUpdater_::replacementFailsAndIsRestored()
{
    FakeInstall install;
    FakeService service;
    servePackage(service, pattern(40000, 5));
    TestUpdater updater;
    updater.failingWrites.insert(QFileInfo(install.executable).absoluteFilePath(), 1); // the new one only
    const QFileDevice::Permissions before = QFileInfo(install.executable).permissions();
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 1);
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().title, QStringLiteral("Errore aggiornamento"));
    QCOMPARE(updater.messages.first().text,
             QStringLiteral("Installazione della nuova versione fallita.\n\n"
                            "È stato tentato il ripristino della versione precedente."));
    QCOMPARE(readAll(install.executable), install.original);
    QCOMPARE(QFileInfo(install.executable).permissions(), before);
    QCOMPARE(readAll(install.backup()), install.original);
    QVERIFY(updater.launches.isEmpty());
}

void TestUpdater_::restoreFailsToo()
{
    FakeInstall install;
    FakeService service;
    servePackage(service, pattern(40000, 5));
    TestUpdater updater;
    updater.failingWrites.insert(QFileInfo(install.executable).absoluteFilePath(), -1);
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 1);
    QCOMPARE(updater.messages.size(), 1);
    // The box says where the backup is, so the user can put it back.
    QVERIFY(updater.messages.first().text.contains(QStringLiteral("Il ripristino non è riuscito")));
    QVERIFY(updater.messages.first().text.endsWith(QFileInfo(install.backup()).absoluteFilePath()));
    QCOMPARE(readAll(install.backup()), install.original);
}

void TestUpdater_::restartFails()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 5);
    servePackage(service, package);
    TestUpdater updater;
    updater.launchSucceeds = false;
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 0);
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().icon, QMessageBox::Warning);
    QCOMPARE(updater.messages.first().title, QStringLiteral("Torvane Updater"));
    QCOMPARE(updater.messages.first().text,
             QStringLiteral("Aggiornamento installato correttamente,\nma Torvane non è stato riavviato "
                            "automaticamente.\n\nPuoi avviarlo manualmente."));
    QCOMPARE(readAll(install.executable), package);
    QCOMPARE(readAll(install.backup()), install.original);
}

void TestUpdater_::progressWithoutLength()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(300000, 5);
    service.replyRaw("GET", QStringLiteral("/files/Torvane-1.2.0.exe"),
                     "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + package);
    TestUpdater updater;
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 0);
    // The bar stays at 5 during the download and jumps to 68 at its end.
    const QList<int> progress = updater.progressValues();
    QCOMPARE(progress.mid(0, 2), (QList<int>{5, 68}));
    QCOMPARE(readAll(install.executable), package);
}

void TestUpdater_::window()
{
    UpdaterWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Torvane Updater"));
    QCOMPARE(window.minimumSize(), QSize(470, 150));
    QCOMPARE(window.maximumSize(), QSize(470, 150));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(window.status(), QStringLiteral("Preparazione aggiornamento..."));
    QCOMPARE(window.progress(), 0);
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QVERIFY(bar->isTextVisible());
    QCOMPARE(bar->maximum(), 100);
    window.show();
    QVERIFY(!window.close()); // the user cannot close it
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.isVisible());
    window.finish();
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestUpdater_)
#include "tst_updater.moc"
