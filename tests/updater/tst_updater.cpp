/*
 * Tests the updater program, from its small rules up to whole runs. Static helpers (argument
 * parsing, package file name, signature address, progress value, minisign checks, process
 * detection, safe writing) are called directly with table rows, while download tests talk to a
 * FakeService over HTTP. Whole runs use TestUpdater, whose launcher, sleeper, messenger, observer,
 * process check and writer are replaced by lambdas that record what they are asked, so run() can
 * go end to end without starting programs, sleeping or opening boxes. A FakeInstall supplies the
 * editor folder that a run replaces. Each run test serves a package and its signature, calls
 * run(argumentsFor(...)), then checks the exit code, the recorded messages, pauses and progress,
 * the service's requests and the files on disk.
 */
#include "support/FakeService.h"
#include "support/FileSizeLimit.h"
#include "support/MinisignSigner.h"
#include "support/ModalPromptWatcher.h"
#include "support/ShownText.h"
#include "updater/MinisignVerifier.h"
#include "updater/Updater.h"
#include "updater/UpdaterWindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Deterministic bytes for packages and signed data: the same size and seed always give the same
// bytes, and different seeds give unrelated bytes. This lets a test sign one pattern and serve
// another to make the signature fail to match.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A xorshift generator: the three shift-and-xor steps below update a 32-bit state, and the
    // seed only moves the starting state. The sum wraps modulo 2^32 because the type is unsigned.
    // Any nonzero state stays nonzero under these steps, so the output never settles into a run of
    // zeros.
    quint32 state = 2463534242u + quint32(seed);
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the low byte of each new state is kept, so each byte costs one generator step.
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one. Tests that read an executable or backup rely on this only where the file is expected
// to exist.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only when the file opened and every byte was written. A short write counts as a failure
// even though some bytes may be on disk.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lowercase hex, since toHex writes lowercase digits. installsWithMatchingDigest uppercases it to
// show that the updater ignores the case of the digest argument.
QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An installed editor in a folder of its own, never a program of the build.
struct FakeInstall
{
    // Members are built in the order declared: the temporary root first, then the paths and the
    // original bytes that the constructor body relies on. The folder and its files go away with
    // root when the install is destroyed.
    QTemporaryDir root;
    QString folder;
    QString executable;
    // 20000 bytes of seed 1. This is never a real program, only bytes that tests compare after a
    // run to see whether the executable or its backup changed.
    QByteArray original = pattern(20000, 1);

    FakeInstall()
    {
        // The folder is always named "Torvane". executableMustBeInsideFolder depends on this when
        // it builds a path that leaves the folder through ".." and comes back through "Torvane".
        folder = QDir(root.path()).filePath(QStringLiteral("Torvane"));
        QDir().mkpath(folder);
        executable = QDir(folder).filePath(Updater::editorExecutableName());
        if (!writeAll(executable, original))
            qFatal("cannot write the fake editor");
        // Owner read, write and execute plus group read and execute. Because this set is not a
        // default, tests that compare permissions before and after a run can see that the updater
        // kept them rather than applying its own.
        QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    }
    // The backup path the updater's behaviour is checked against: the executable's path with
    // ".bak" appended.
    QString backup() const { return executable + QStringLiteral(".bak"); }
};

// The tests' stand-in for the release key, and a valid key no updater trusts.
const MinisignSigner& releaseKey()
{
    // Built once, on first call, and shared by every test. "release-test" is also the name
    // minisignProgramAgrees passes to MinisignSigner::secretKeyFile, so the minisign program signs
    // with the same key.
    static const MinisignSigner signer(QStringLiteral("release-test"));
    return signer;
}

const MinisignSigner& otherKey()
{
    static const MinisignSigner signer(QStringLiteral("other-test"));
    return signer;
}

// The updater with everything outside the download recorded instead of done.
struct TestUpdater : Updater
{
    // Declared first, so it exists before the constructor points temporaryRoot at it. Package
    // folders made during a run are created below it and go away with it.
    QTemporaryDir downloads;
    QList<QPair<QString, QString>> launches;
    QList<int> pauses;
    QList<Message> messages;
    QList<QPair<QString, int>> shown;
    // What the recorded launcher reports back. restartFails sets it to false to see a finished
    // install whose restart failed.
    bool launchSucceeds = true;
    // Writes that fail, by path or by file name: how many of the next writes fail (-1: all).
    QHash<QString, int> failingWrites;
    // Writes that report success but leave other bytes, by path: how many of the next ones.
    QHash<QString, int> corruptingWrites;
    // Every path handed to the writer, in order, including writes that were made to fail or were
    // corrupted.
    QStringList written;
    // How many more times the awaited editor process is seen running.
    int editorRunsFor = 0;
    // Each process id the updater asked about, one entry per check. Whether the editor was waited
    // for at all shows as this list being empty or not.
    QList<qint64> processesAsked;
    std::function<void()> whileEditorRuns;

    // The base Updater is constructed first, so these assignments replace the hooks it set up.
    // Tests may still replace a hook afterwards, as editorThatDoesNotQuit does with observer.
    TestUpdater()
    {
        temporaryRoot = downloads.path();
        // 1024 lets the 40000-byte packages of the run tests pass while a 100-byte one is refused
        // as too small.
        minimumPackageSize = 1024;
        publicKey = releaseKey().publicKey();
        // Records the program and its working folder instead of starting anything, and reports
        // success or failure as launchSucceeds says.
        launcher = [this](const QString& program, const QString& workingDirectory) {
            launches.append({program, workingDirectory});
            return launchSucceeds;
        };
        // Records each pause instead of sleeping, so a run ends at once and the list shows exactly
        // which waits it would have made.
        sleeper = [this](int msecs) { pauses.append(msecs); };
        messenger = [this](const Message& message) { messages.append(message); };
        observer = [this](const QString& status, int progress) { shown.append({status, progress}); };
        // Answers "running" editorRunsFor times, then "not running" from then on. For example,
        // with editorRunsFor = 3 the first three checks return true and the fourth returns false,
        // giving four recorded ids. whileEditorRuns runs during each "running" answer, so a test
        // can look at the files while the editor still counts as open.
        processRunning = [this](qint64 pid) {
            processesAsked.append(pid);
            if (editorRunsFor <= 0)
                return false;
            --editorRunsFor;
            if (whileEditorRuns)
                whileEditorRuns();
            return true;
        };
        // The real writeFileSafely is still used, so files really change on disk. The hook only
        // decides, per path, whether to corrupt the bytes or to fail first.
        writer = [this](const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
                        QString* error) {
            written.append(path);
            // Corruption is looked up before failure. A path present in both tables therefore has
            // its first write corrupted and only later writes fail, which is exactly the order
            // restoreFailsToo relies on.
            auto corrupt = corruptingWrites.find(path);
            if (corrupt != corruptingWrites.end() && corrupt.value() > 0) {
                --corrupt.value();
                // "damaged" is appended to the data, so the file ends up with other bytes while
                // the write reports success. Only a read-back comparison can notice it.
                return Updater::writeFileSafely(path, data + "damaged", permissions, error);
            }
            // Looked up first by the full path, then by the bare file name. This lets a test make
            // the saved package fail by its name alone, without knowing the package folder made
            // during the run.
            auto it = failingWrites.find(path);
            if (it == failingWrites.end())
                it = failingWrites.find(QFileInfo(path).fileName());
            // A count of 0 means no more failures for that entry. A positive count is used up one
            // failure at a time. -1 is never decremented, so every write to that entry fails.
            if (it != failingWrites.end() && it.value() != 0) {
                if (it.value() > 0)
                    --it.value();
                *error = QStringLiteral("disco pieno");
                return false;
            }
            return Updater::writeFileSafely(path, data, permissions, error);
        };
    }

    // Collapses consecutive equal values only. Observed values 5, 5, 35, 65, 65 become 5, 35, 65,
    // while a value that comes back after another one is kept again.
    QList<int> progressValues() const
    {
        QList<int> values;
        for (const auto& step : shown) {
            if (values.isEmpty() || values.last() != step.second)
                values.append(step.second);
        }
        return values;
    }

    // The same collapsing as progressValues, applied to the status texts, so a status repeated
    // with different progress values counts once.
    QStringList statuses() const
    {
        QStringList texts;
        for (const auto& step : shown) {
            if (texts.isEmpty() || texts.last() != step.first)
                texts.append(step.first);
        }
        return texts;
    }
};

// The arguments the editor passes: program name, package address, folder, executable, then the
// digest if one is given. A null digest is left out. An empty but non-null one would still be
// appended as an empty argument.
QStringList argumentsFor(const FakeInstall& install, const QUrl& url, const QString& digest = QString())
{
    QStringList arguments = {QStringLiteral("TorvaneUpdater"), url.toString(), install.folder, install.executable};
    if (!digest.isNull())
        arguments.append(digest);
    return arguments;
}

// Keeps the service's scheme, host and port and replaces only the path. Its last segment,
// Torvane-1.2.0.exe, is the name under which a run saves the package.
QUrl packageUrl(const FakeService& service, const QString& path = QStringLiteral("/files/Torvane-1.2.0.exe"))
{
    QUrl url = service.baseUrl();
    url.setPath(path);
    return url;
}

// Every GET of this path gets these bytes as a plain binary body. The signature helper below uses
// the same call.
void serveFile(FakeService& service, const QString& path, const QByteArray& bytes)
{
    FakeService::Reply reply;
    reply.body = bytes;
    reply.contentType = "application/octet-stream";
    service.setReply("GET", path, reply);
}

// The package and, beside it, its signature by the (test) release key.
void servePackage(FakeService& service, const QByteArray& bytes,
                  const QString& path = QStringLiteral("/files/Torvane-1.2.0.exe"))
{
    serveFile(service, path, bytes);
    serveFile(service, path + QStringLiteral(".minisig"), releaseKey().sign(bytes));
}

// Counts by exact path, so "/files/Torvane-1.2.0.exe" and its ".minisig" are counted separately.
int countRequests(const FakeService& service, const QString& path)
{
    int n = 0;
    for (const FakeService::Request& request : service.requests)
        n += request.path == path ? 1 : 0;
    return n;
}

} // namespace

// The test object. QtTest runs its private slots in the order declared, each *_data slot supplying
// the rows for the slot of the same name.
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
    void signatureUrl_data();
    void signatureUrl();
    void verifySignature_data();
    void verifySignature();
    void minisignProgramAgrees_data();
    void minisignProgramAgrees();
    void verifyPackage_data();
    void verifyPackage();
    void processRunning();
    void download_data();
    void download();
    void downloadStalls();
    void downloadDeadline();
    void downloadRedirects_data();
    void downloadRedirects();
    void writeFileSafelyKeepsOldFileOnFailure();

    void installs();
    void installsWithMatchingDigest();
    void packageKeptInNewFolder();
    void waitsForEditorToQuit();
    void editorThatDoesNotQuit();
    void packageAddressWithoutPath();
    void leftoverBackupReplaced();
    void refusedArgumentsShowNoWindow();
    void messageBoxesShowPlainText_data();
    void messageBoxesShowPlainText();
    void failuresBeforeInstalling_data();
    void failuresBeforeInstalling();
    void serviceWordsBounded_data();
    void serviceWordsBounded();
    void argumentWordsBounded_data();
    void argumentWordsBounded();
    void editorStillRunning();
    void replacementFailsAndIsRestored();
    void restoreFailsToo();
    void restartFails();
    void progressWithoutLength();
    void window();
};

// Rows are the arguments after the program name. An icon of 0 means the arguments are accepted;
// otherwise the row gives the refusal's icon, title and text.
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
    // Fewer than three arguments are refused with a Warning, while every bad value further down
    // gets a Critical.
    QTest::newRow("none") << QStringList() << int(QMessageBox::Warning) << "Torvane Updater" << missing;
    QTest::newRow("one") << QStringList{https} << int(QMessageBox::Warning) << "Torvane Updater" << missing;
    QTest::newRow("two") << QStringList{https, "FOLDER"} << int(QMessageBox::Warning) << "Torvane Updater"
                         << missing;
    QTest::newRow("https") << QStringList{https, "FOLDER", "EXE"} << 0 << "" << "";
    // The address is accepted with blanks around it, so it must be trimmed before it is parsed.
    QTest::newRow("padded https") << QStringList{"  " + https + " ", "FOLDER", "EXE"} << 0 << "" << "";
    // Plain http is accepted here for a loopback address, while "plain http" below is refused for
    // another host, so the HTTPS rule is shown to depend on where the address points.
    QTest::newRow("loopback http") << QStringList{"http://127.0.0.1:8080/x.exe", "FOLDER", "EXE"} << 0 << "" << "";
    QTest::newRow("further arguments ignored") << QStringList{https, "FOLDER", "EXE", hex, "more"} << 0 << "" << "";
    // A digest argument made only of blanks is accepted and, as parseArguments checks, leaves no
    // expected digest.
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
    // An empty text means only the start of the refusal is checked, since the rest names a path
    // that differs on each run.
    QTest::newRow("missing executable") << QStringList{https, "FOLDER", "FOLDER/Torvane-old"}
                                        << int(QMessageBox::Critical) << "Torvane Updater" << "";
    QTest::newRow("executable is a folder") << QStringList{https, "FOLDER", "FOLDER"} << int(QMessageBox::Critical)
                                            << "Torvane Updater" << "";
    QTest::newRow("malformed digest") << QStringList{https, "FOLDER", "EXE", "abc"} << int(QMessageBox::Critical)
                                      << "Torvane Updater" << "Impronta SHA-256 dell'aggiornamento non valida:\nabc";
    // Sixty-four 'g' characters come back as 50, a line break, then 14. This shows that a long
    // unbroken run of outside text is split after 50 characters.
    QTest::newRow("digest not hex") << QStringList{https, "FOLDER", "EXE", QString(64, QLatin1Char('g'))}
                                    << int(QMessageBox::Critical) << "Torvane Updater"
                                    << "Impronta SHA-256 dell'aggiornamento non valida:\n" + QString(50, QLatin1Char('g'))
                                           + "\n" + QString(14, QLatin1Char('g')); // a run broken as every outside text is
    QTest::newRow("process id") << QStringList{https, "FOLDER", "EXE", "--wait-pid", "4321"} << 0 << "" << "";
    QTest::newRow("process id, then digest") << QStringList{https, "FOLDER", "EXE", "--wait-pid", "4321", hex} << 0
                                             << "" << "";
    QTest::newRow("digest, then process id") << QStringList{https, "FOLDER", "EXE", hex, "--wait-pid", "4321"} << 0
                                             << "" << "";
    const QString badPid = QStringLiteral("Processo di Torvane da attendere non valido:\n");
    // The refusal ends with the value it was given. Here the value is missing, so nothing follows
    // the colon and line break.
    QTest::newRow("process id missing") << QStringList{https, "FOLDER", "EXE", "--wait-pid"}
                                        << int(QMessageBox::Critical) << "Torvane Updater" << badPid;
    QTest::newRow("process id zero") << QStringList{https, "FOLDER", "EXE", "--wait-pid", "0"}
                                     << int(QMessageBox::Critical) << "Torvane Updater" << badPid + "0";
    QTest::newRow("process group") << QStringList{https, "FOLDER", "EXE", "--wait-pid", "-1"}
                                   << int(QMessageBox::Critical) << "Torvane Updater" << badPid + "-1";
    QTest::newRow("process id not a number") << QStringList{https, "FOLDER", "EXE", "--wait-pid", "12ab"}
                                             << int(QMessageBox::Critical) << "Torvane Updater" << badPid + "12ab";
    // 2^32 + 1, just past what 32 bits hold, is refused rather than being wrapped to a small id.
    QTest::newRow("process id too large") << QStringList{https, "FOLDER", "EXE", "--wait-pid", "4294967297"}
                                          << int(QMessageBox::Critical) << "Torvane Updater"
                                          << badPid + "4294967297";
    // With two --wait-pid options the refusal names the second value, "6".
    QTest::newRow("two process ids") << QStringList{https, "FOLDER", "EXE", "--wait-pid", "5", "--wait-pid", "6"}
                                     << int(QMessageBox::Critical) << "Torvane Updater" << badPid + "6";
}

void TestUpdater_::parseArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    FakeInstall install;
    QStringList full{QStringLiteral("TorvaneUpdater")};
    // Placeholders are swapped for the fake install's real paths. Taking argument by value lets
    // each copy be edited without touching the row's list.
    for (QString argument : arguments) {
        argument.replace(QLatin1String("FOLDER"), install.folder);
        argument.replace(QLatin1String("EXE"), install.executable);
        full.append(argument);
    }
    // Only the expected text is edited for FOLDER, as "missing folder" is the one row whose
    // message shows a path.
    text.replace(QLatin1String("FOLDER"), install.folder);
    UpdaterArguments parsed;
    Updater::Message refusal;
    // accepted must match whether the row's icon was 0. On acceptance the parsed fields are
    // checked against the arguments, on refusal the message is.
    const bool accepted = Updater::parseArguments(full, &parsed, &refusal);
    QCOMPARE(accepted, icon == 0);
    if (accepted) {
        QCOMPARE(parsed.packageUrl.scheme().isEmpty(), false);
        QCOMPARE(parsed.editorFolder, QFileInfo(install.folder).absoluteFilePath());
        QCOMPARE(parsed.editorExecutable, QFileInfo(install.executable).absoluteFilePath());
        // The option's index within the full list. It is never 0 because the program name comes
        // first, so a missing option, which indexOf reports as -1, means an expected waitPid of 0.
        const int pidAt = int(full.indexOf(QStringLiteral("--wait-pid")));
        QCOMPARE(parsed.waitPid, pidAt > 0 ? full.at(pidAt + 1).toLongLong() : 0);
        QString digest;
        // The digest is the first argument after the executable, at index 4, that is neither
        // --wait-pid nor its value. For {program, url, folder, exe, --wait-pid, 4321, hex}, index
        // 4 is the option, i becomes 5, and the loop's own step moves it to 6, so hex is taken.
        // Any later argument is ignored.
        for (int i = 4; i < full.size(); ++i) {
            if (i == pidAt) {
                ++i;
                continue;
            }
            digest = full.at(i).trimmed();
            break;
        }
        // Compared in lowercase, so a digest given in either case must decode to the same bytes.
        if (!digest.isEmpty())
            QCOMPARE(parsed.expectedSha256.toHex(), digest.toLower().toLatin1());
        else
            QVERIFY(parsed.expectedSha256.isEmpty());
        return;
    }
    QCOMPARE(int(refusal.icon), icon);
    QCOMPARE(refusal.title, title);
    // Rows with an empty text are the two bad executable paths, whose refusal is checked by its
    // start only.
    if (!text.isEmpty())
        QCOMPARE(refusal.text, text);
    else
        QVERIFY(refusal.text.startsWith(QLatin1String("Programma da aggiornare non valido:\n")));
}

// The executable must be the editor's own program inside the given folder. The path is judged by
// the file it really names, not by how it is spelled.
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
    // A real file in the folder with another name, so the refusal cannot be put down to a missing
    // file.
    QVERIFY(writeAll(stranger, "x"));
    QVERIFY(!Updater::parseArguments({"u", https, install.folder, stranger}, &parsed, &refusal));
    // A path that leaves the folder and comes back names the same file.
    const QString roundabout = install.folder + QStringLiteral("/../Torvane/") + Updater::editorExecutableName();
    // folder/../Torvane/ leads back into the same folder, because FakeInstall always names it
    // "Torvane". The path is accepted.
    QVERIFY(Updater::parseArguments({"u", https, install.folder, roundabout}, &parsed, &refusal));
#ifdef Q_OS_UNIX
    // A link inside the folder that points at a program elsewhere.
    const QString linkFolder = QDir(install.root.path()).filePath(QStringLiteral("linked"));
    // A separate folder holds only a link, named like the editor, that points at the other
    // install's executable.
    QVERIFY(QDir().mkpath(linkFolder));
    const QString link = QDir(linkFolder).filePath(Updater::editorExecutableName());
    QVERIFY(QFile::link(other.executable, link));
    // Refused even though the link sits inside the given folder with the right name. The check
    // goes by where the link leads.
    QVERIFY(!Updater::parseArguments({"u", https, linkFolder, link}, &parsed, &refusal));
#endif
}

// The file name the package is saved under. It is the decoded last path segment, or
// Torvane-update.bin when that segment would be empty, a parent reference or unusable as a plain
// name.
void TestUpdater_::packageFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("file") << "https://h.invalid/files/Torvane-1.2.exe?x=1" << "Torvane-1.2.exe";
    QTest::newRow("encoded blank") << "https://h.invalid/Torvane%201.2.exe" << "Torvane 1.2.exe";
    QTest::newRow("ends with slash") << "https://h.invalid/files/" << "Torvane-update.bin";
    QTest::newRow("no path") << "https://h.invalid" << "Torvane-update.bin";
    QTest::newRow("dot dot") << "https://h.invalid/a/%2E%2E" << "Torvane-update.bin";
    // The decoded "/" splits the text, and only what follows the last slash, evil.exe, is kept.
    QTest::newRow("encoded slash") << "https://h.invalid/a/..%2F..%2Fevil.exe" << "evil.exe";
    QTest::newRow("encoded backslash") << "https://h.invalid/a%5C..%5Cevil.exe" << "Torvane-update.bin";
    QTest::newRow("colon") << "https://h.invalid/C%3Aevil.exe" << "Torvane-update.bin";
    QTest::newRow("line break") << "https://h.invalid/a%0Ab.exe" << "Torvane-update.bin";
}

void TestUpdater_::packageFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    // TolerantMode lets QUrl accept the raw rows as written, percent escapes included.
    QCOMPARE(Updater::packageFileName(QUrl(url, QUrl::TolerantMode)), name);
}

// Rows of bytes received, bytes announced and the bar's current value, with the value expected
// back. The accepted rows fit 5 + 60 × received / total, truncated and limited to 65.
void TestUpdater_::downloadProgressValue_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("value");
    QTest::newRow("start") << qint64(0) << qint64(1000) << 5 << 5;
    QTest::newRow("half") << qint64(500) << qint64(1000) << 5 << 35;
    // 5 + 60 × 999 / 1000 = 64.94, which is cut to 64 rather than rounded to 65.
    QTest::newRow("truncating") << qint64(999) << qint64(1000) << 5 << 64;
    QTest::newRow("end") << qint64(1000) << qint64(1000) << 5 << 65;
    QTest::newRow("beyond the total") << qint64(5000) << qint64(1000) << 5 << 65;
    // A total of -1 or 0 gives no way to compute a share, so the current value comes back
    // unchanged: 5 here, 40 in the next row.
    QTest::newRow("no total keeps the bar") << qint64(700) << qint64(-1) << 5 << 5;
    QTest::newRow("zero total keeps the bar") << qint64(700) << qint64(0) << 40 << 40;
    // 60 × max / 2 would overflow a qint64, yet 5 + 60 × (max/2)/max = 34.99 comes out as 34. The
    // computation must therefore avoid that product.
    QTest::newRow("huge, no overflow") << (std::numeric_limits<qint64>::max() / 2)
                                       << std::numeric_limits<qint64>::max() << 5 << 34;
    QTest::newRow("huge end") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() << 5
                              << 65;
    // A negative count does not pull the bar below its starting 5.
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

// The signature's address is the package's address with ".minisig" added to the path. The query
// stays and the fragment goes.
void TestUpdater_::signatureUrl_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("signature");
    QTest::newRow("file") << "https://h.invalid/files/Torvane.exe" << "https://h.invalid/files/Torvane.exe.minisig";
    QTest::newRow("query kept") << "https://h.invalid/get/Torvane?v=1.2"
                                << "https://h.invalid/get/Torvane.minisig?v=1.2";
    QTest::newRow("fragment dropped") << "https://h.invalid/T.exe#x" << "https://h.invalid/T.exe.minisig";
    QTest::newRow("encoded name") << "https://h.invalid/Torvane%201.2.exe"
                                  << "https://h.invalid/Torvane%201.2.exe.minisig";
    // Without a path the signature is asked for at "/.minisig". packageAddressWithoutPath checks
    // that the run requests exactly that.
    QTest::newRow("no path") << "https://h.invalid:8443" << "https://h.invalid:8443/.minisig";
    QTest::newRow("no path, query kept") << "https://h.invalid?v=2" << "https://h.invalid/.minisig?v=2";
}

void TestUpdater_::signatureUrl()
{
    QFETCH(QString, package);
    QFETCH(QString, signature);
    QCOMPARE(Updater::signatureUrl(QUrl(package, QUrl::TolerantMode)).toString(QUrl::FullyEncoded), signature);
}

// The four lines of a minisign signature file are split here: untrusted comment, base64 signature,
// trusted comment, global signature. Each row breaks one of them, and the reason column holds a
// part of the expected refusal.
void TestUpdater_::verifySignature_data()
{
    QTest::addColumn<QByteArray>("signature"); // the .minisig text for the data below
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("reason"); // part of the refusal; empty: valid
    const QByteArray data = pattern(3000, 11);
    const QByteArray release = releaseKey().publicKey();
    const QByteArray good = releaseKey().sign(data);
    QList<QByteArray> lines = good.split('\n');
    QTest::newRow("prehashed") << good << release << "";
    // A second argument of false asks the signer for the legacy form, which signs the data itself
    // rather than its hash.
    QTest::newRow("legacy") << releaseKey().sign(data, false) << release << "";
    // Windows line ends must still verify, so a line's trailing "\r" has to be dropped before it
    // is decoded.
    QTest::newRow("line ends CR LF") << QByteArray(good).replace("\n", "\r\n") << release << "";
    QTest::newRow("no final line end") << good.chopped(1) << release << "";
    QTest::newRow("other key") << otherKey().sign(data) << release << "chiave";
    QTest::newRow("other data") << releaseKey().sign(data + "x") << release << "non corrisponde";
    QTest::newRow("other data, legacy") << releaseKey().sign(data + "x", false) << release << "non corrisponde";
    QTest::newRow("empty") << QByteArray() << release << "non è valido";
    QTest::newRow("truncated") << good.left(good.size() / 2) << release << "non è valido";
    QTest::newRow("last line cut") << good.left(good.size() - 10) << release << "non è valido";
    // Changing one letter of the trusted comment must be caught by the global signature, which
    // covers that comment.
    QByteArray comment = good;
    comment.replace("file:Torvane", "file:Torvanf");
    QTest::newRow("trusted comment changed") << comment << release << "commento attendibile";
    // Each line is valid on its own, but the global signature is taken from a signature made with
    // "other" as its third argument. It does not cover this file's trusted comment.
    QByteArray swapped = lines.at(0) + "\n" + lines.at(1) + "\n" + lines.at(2) + "\n" +
                         releaseKey().sign(data, true, "other").split('\n').at(3) + "\n";
    QTest::newRow("global signature of another comment") << swapped << release << "commento attendibile";
    // Byte 1 of the decoded signature line is part of minisign's two-byte algorithm marker.
    // Setting it to 'x' leaves an algorithm the verifier does not know.
    QByteArray head = QByteArray::fromBase64(lines.at(1));
    head[1] = 'x';
    QTest::newRow("unknown algorithm") << QByteArray(lines.at(0) + "\n" + head.toBase64() + "\n" + lines.at(2) + "\n" +
                                                     lines.at(3) + "\n")
                                       << release << "algoritmo";
    // Without its first line the file has three lines instead of four and is refused as malformed.
    QTest::newRow("no untrusted comment") << QByteArray(lines.mid(1).join('\n')) << release << "non è valido";
    QTest::newRow("not base64") << QByteArray(lines.at(0) + "\n" + lines.at(1) + "!\n" + lines.at(2) + "\n" +
                                              lines.at(3) + "\n")
                                << release << "non è valido";
    QTest::newRow("more lines") << QByteArray(good + "extra\n") << release << "non è valido";
    // MaximumSignatureSize line breaks added to a valid file push it past the verifier's size
    // limit, and it is refused before being read as lines.
    QTest::newRow("huge") << QByteArray(good + QByteArray(MinisignVerifier::MaximumSignatureSize, '\n')) << release
                          << "non è valido";
    QTest::newRow("no key built in") << good << QByteArray() << "non contiene la chiave";
    QTest::newRow("malformed key") << good << QByteArray("RWQnotakey") << "non è valida";
    // A signature line is base64 like a key but of another length and kind, so it is refused as a
    // key.
    QTest::newRow("key of a signature") << good << lines.at(1) << "non è valida";
}

void TestUpdater_::verifySignature()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, key);
    QFETCH(QString, reason);
    // The data is rebuilt from the same seed the rows signed, so only the signature and key vary
    // between rows.
    const QString refusal = MinisignVerifier::verify(pattern(3000, 11), signature, key);
    if (reason.isEmpty())
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    else
        QVERIFY2(refusal.contains(reason), qPrintable(refusal));
}

void TestUpdater_::minisignProgramAgrees_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("prehashed (minisign's default)") << false;
    QTest::newRow("legacy") << true;
}

// A release is signed with the minisign program; its signatures must verify,
// and the tests' own signatures must be what minisign itself accepts.
void TestUpdater_::minisignProgramAgrees()
{
    QFETCH(bool, legacy);
    // Looked up on PATH. Machines without minisign skip both rows rather than fail.
    const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    if (minisign.isEmpty())
        QSKIP("the minisign program is not installed");
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("Torvane"));
    const QByteArray data = pattern(70000, 12);
    QVERIFY(writeAll(package, data));

    // minisign's own options: -S sign, -s the secret key file, -m the file to sign, -t the trusted
    // comment, and -l for the legacy form. The signature goes to the file's name with ".minisig"
    // added.
    QStringList arguments{QStringLiteral("-S"), QStringLiteral("-s"),
                          MinisignSigner::secretKeyFile(QStringLiteral("release-test")), QStringLiteral("-m"), package,
                          QStringLiteral("-t"), QStringLiteral("Torvane 1.2.0")};
    if (legacy)
        arguments.append(QStringLiteral("-l"));
    QProcess sign;
    sign.start(minisign, arguments);
    // Closing the input means anything minisign reads from its standard input sees the end at
    // once, instead of waiting.
    sign.closeWriteChannel();
    QVERIFY(sign.waitForFinished(30000));
    QVERIFY2(sign.exitStatus() == QProcess::NormalExit && sign.exitCode() == 0,
             sign.readAllStandardError().constData());
    const QByteArray signature = readAll(package + QStringLiteral(".minisig"));
    // The test checks that legacy signatures start "RWT" and prehashed ones "RUT", confirming
    // minisign made the kind each row asked for.
    QCOMPARE(signature.split('\n').at(1).left(3), legacy ? QByteArray("RWT") : QByteArray("RUT"));
    QCOMPARE(MinisignVerifier::verify(data, signature, releaseKey().publicKey()), QString());
    QVERIFY(!MinisignVerifier::verify(data + "x", signature, releaseKey().publicKey()).isEmpty());
    QVERIFY(!MinisignVerifier::verify(data, signature, otherKey().publicKey()).isEmpty());

    // The other way round.
    QVERIFY(writeAll(package + QStringLiteral(".minisig"), releaseKey().sign(data, !legacy)));
    // Writes the tests' own signature, in the same kind as the row (prehashed when not legacy),
    // over minisign's, then has minisign verify it with -V against the key given by -P.
    QProcess verify;
    verify.start(minisign, {QStringLiteral("-V"), QStringLiteral("-q"), QStringLiteral("-P"),
                            QString::fromLatin1(releaseKey().publicKey()), QStringLiteral("-m"), package});
    verify.closeWriteChannel();
    QVERIFY(verify.waitForFinished(30000));
    QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0,
             verify.readAllStandardError().constData());
}

// The package is checked for size, then optional digest, then signature. Reason is a part of the
// refusal, or empty when the package must be accepted.
void TestUpdater_::verifyPackage_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("digest");    // "match", "other" or empty
    QTest::addColumn<QString>("signature"); // "release", "other", "none"
    QTest::addColumn<QString>("reason");    // part of the refusal; empty: accepted
    QTest::newRow("signed") << 4096 << "" << "release" << "";
    QTest::newRow("signed, matching digest") << 4096 << "match" << "release" << "";
    QTest::newRow("signed, other digest") << 4096 << "other" << "release" << "SHA-256";
    QTest::newRow("not signed") << 4096 << "" << "none" << "verifica della firma";
    // A matching digest is not enough without a signature: the signature is always required.
    QTest::newRow("not signed, matching digest") << 4096 << "match" << "none" << "verifica della firma";
    QTest::newRow("signed by another key") << 4096 << "" << "other" << "verifica della firma";
    QTest::newRow("empty") << 0 << "" << "release" << "troppo piccolo";
    // With minimumPackageSize 1024 and maximumPackageSize 8192, 1023 bytes are refused even with a
    // matching digest, 1024 pass and 8193 are refused.
    QTest::newRow("too small") << 1023 << "match" << "release" << "troppo piccolo";
    QTest::newRow("smallest") << 1024 << "" << "release" << "";
    QTest::newRow("too large") << 8193 << "" << "release" << "troppo grande";
}

void TestUpdater_::verifyPackage()
{
    QFETCH(int, size);
    QFETCH(QString, digest);
    QFETCH(QString, signature);
    QFETCH(QString, reason);
    // A plain Updater with only the key and the limits set, since verifyPackage needs no hooks.
    Updater updater;
    updater.publicKey = releaseKey().publicKey();
    updater.minimumPackageSize = 1024;
    updater.maximumPackageSize = 8192;
    const QByteArray data = pattern(size, 3);
    // Left empty when the row has no digest, which verifyPackage takes as nothing to compare.
    QByteArray expected;
    if (digest == QLatin1String("match"))
        expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    else if (digest == QLatin1String("other"))
        expected = QCryptographicHash::hash(data + "x", QCryptographicHash::Sha256);
    QByteArray signatureFile;
    if (signature == QLatin1String("release"))
        signatureFile = releaseKey().sign(data);
    else if (signature == QLatin1String("other"))
        signatureFile = otherKey().sign(data);
    const QString refusal = updater.verifyPackage(data, expected, signatureFile);
    if (reason.isEmpty())
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    else
        QVERIFY2(refusal.contains(reason), qPrintable(refusal));

    // A build without the release key accepts nothing.
    Updater keyless;
    // Same limits, no key set: a valid signature by the release key must still be refused.
    keyless.minimumPackageSize = 1024;
    keyless.maximumPackageSize = 8192;
    QVERIFY(!keyless.verifyPackage(data, expected, releaseKey().sign(data)).isEmpty());
}

// The real check, not TestUpdater's. It must report this test process as running, while ids 0 and
// -1, which do not name a single process, report not running.
void TestUpdater_::processRunning()
{
    QVERIFY(Updater::isProcessRunning(QCoreApplication::applicationPid()));
    QVERIFY(!Updater::isProcessRunning(0));
    QVERIFY(!Updater::isProcessRunning(-1));
#ifdef Q_OS_UNIX
    // A child that has ended counts as ended, collected by its parent or not.
    QProcess child;
    // A child that ends at once. QProcess collects it, so its id no longer names a live process.
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    QVERIFY(child.waitForStarted(10000));
    const qint64 pid = child.processId();
    QVERIFY(child.waitForFinished(10000));
    QVERIFY(!Updater::isProcessRunning(pid));

    // fork directly, without QProcess, so that nothing collects the child and it stays listed as a
    // zombie.
    const pid_t zombie = ::fork();
    QVERIFY(zombie >= 0);
    // _exit skips the parent's exit handlers and flushing, which the copied process must not run.
    if (zombie == 0)
        ::_exit(0);
    // Not collected yet: listed as a zombie once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(QStringLiteral("/proc/%1/stat").arg(zombie)).contains(") Z "), 10000);
    QVERIFY(!Updater::isProcessRunning(zombie));
    int status = 0;
    // Collects the zombie so it does not outlive the test.
    QCOMPARE(::waitpid(zombie, &status, 0), zombie);
#endif
}

// Each kind names how /p.exe is served. ok and reason give the expected result and part of its
// error text.
void TestUpdater_::download_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::newRow("with length") << "length" << true << "";
    // No length is sent: the body ends when the connection closes, and must still come back whole.
    QTest::newRow("without length") << "close" << true << "";
    const QString incomplete = QStringLiteral("Il file scaricato è incompleto (30000 byte ricevuti su 50000).");
    // 30000 of an announced 50000 bytes. The message gives both counts whether the connection
    // closes or simply falls silent.
    QTest::newRow("cut short") << "short" << false << incomplete;
    // The rest never comes and the connection stays open: the idle time-out.
    QTest::newRow("cut short, kept open") << "short open" << false << incomplete;
    QTest::newRow("not found") << "404" << false << "";
    QTest::newRow("announced too large") << "large" << false << "troppo grande";
    QTest::newRow("too large without length") << "largeclose" << false << "troppo grande";
    // A 204 answer has no body and counts as a download of zero bytes.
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
    // "length" and "large" serve the same 30000 bytes through the service's usual reply; they
    // differ only in the size limit set below.
    if (kind == QLatin1String("length") || kind == QLatin1String("large")) {
        servePackage(service, bytes, path);
    } else if (kind == QLatin1String("close")) {
        // replyRaw sends these bytes as they stand, so a test controls every header and where the
        // body ends.
        service.replyRaw("GET", path, head + "Connection: close\r\n\r\n" + bytes);
    } else if (kind == QLatin1String("largeclose")) {
        service.replyRaw("GET", path, head + "Connection: close\r\n\r\n" + bytes + bytes);
    } else if (kind == QLatin1String("short")) {
        service.replyRaw("GET", path, head + "Content-Length: 50000\r\nConnection: close\r\n\r\n" + bytes);
    } else if (kind == QLatin1String("short open")) {
        FakeService::Reply reply;
        reply.raw = head + "Content-Length: 50000\r\n\r\n" + bytes;
        reply.keepOpen = true;
        service.setReply("GET", path, reply);
    } else if (kind == QLatin1String("204")) {
        FakeService::Reply reply;
        reply.status = 204;
        service.setReply("GET", path, reply);
        expected.clear();
    }
    TestUpdater updater;
    // Half a second without data ends "short open", whose connection stays open after the bytes
    // sent.
    updater.transferTimeoutMs = 500;
    // "large" and "largeclose" get 40000 and every other kind 1 MiB. "large" is then cut to 20000,
    // so its 30000 bytes are refused from the announced size, while "largeclose" sends 60000
    // unannounced bytes against 40000.
    updater.maximumPackageSize = kind.startsWith(QLatin1String("large")) ? 40000 : 1 << 20;
    if (kind == QLatin1String("large"))
        updater.maximumPackageSize = 20000;
    QByteArray data;
    QString error;
    const bool downloaded = updater.download(packageUrl(service, path), &data, &error);
    QVERIFY2(downloaded == ok, qPrintable(error));
    if (ok) {
        QCOMPARE(data, expected);
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY(data.isEmpty());
        QVERIFY(!error.isEmpty());
        if (!reason.isEmpty())
            QVERIFY2(error.contains(reason), qPrintable(error));
    }
    // The updater asks for the body unencoded, so the bytes counted and checked are those of the
    // package itself.
    QCOMPARE(service.requests.first().header("Accept-Encoding"), QByteArray("identity"));
    // download() alone fetches the package once, with no second request for a signature or a
    // retry.
    QCOMPARE(service.requests.size(), 1);
}

// The service never answers, so only the 300 ms idle limit can end the download.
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
    QVERIFY2(error.contains(QStringLiteral("Il server non ha inviato dati per troppo tempo.")), qPrintable(error));
    // Far above 300 ms. It only shows that the download ended on its own instead of hanging until
    // a much longer limit.
    QVERIFY(timer.elapsed() < 9000);
}

// A byte arrives every 20 ms, so the idle limit never fires, and only the overall deadline can
// stop the download.
void TestUpdater_::downloadDeadline()
{
    // Never idle, never done: one byte every 20 ms of a long announced body.
    FakeService service;
    FakeService::Reply reply;
    reply.dripMs = 20;
    reply.contentType = "application/octet-stream";
    service.setReply("GET", QStringLiteral("/p.exe"), reply);
    TestUpdater updater;
    // The default deadline is one hour, 60 × 60 × 1000 = 3600000 ms. It is cut to 500 ms for the
    // test.
    QCOMPARE(updater.downloadDeadlineMs, 60 * 60 * 1000);
    updater.downloadDeadlineMs = 500;
    QByteArray data;
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!updater.download(packageUrl(service, QStringLiteral("/p.exe")), &data, &error));
    QCOMPARE(error, QStringLiteral("Il download non si è concluso entro il tempo massimo."));
    QVERIFY(data.isEmpty());
    QVERIFY(timer.elapsed() < 9000);
}

// /p.exe redirects to target. SERVICE stands for the fake service's own address.
void TestUpdater_::downloadRedirects_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::newRow("same service") << "SERVICE/real.exe" << true << "";
    QTest::newRow("plain http elsewhere") << "http://updates.invalid/real.exe" << false
                                          << "Reindirizzamento verso un indirizzo non sicuro: "
                                             "http://updates.invalid/real.exe";
    // An empty reason means only that an error is given, not its wording.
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
    // Makes the target point at this service's real.exe, which is served with its signature.
    target.replace(QLatin1String("SERVICE"), service.baseUrl().toString());
    service.redirect("GET", QStringLiteral("/p.exe"), QUrl(target));
    TestUpdater updater;
    QByteArray data;
    QString error;
    const bool downloaded = updater.download(packageUrl(service, QStringLiteral("/p.exe")), &data, &error);
    QVERIFY2(downloaded == ok, qPrintable(error));
    if (ok) {
        QCOMPARE(data, bytes);
    } else {
        QVERIFY(!error.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(error, reason);
        QVERIFY(data.isEmpty());
    }
}

// A failed write must leave the file as it was, and a successful one must apply the permissions it
// is given.
void TestUpdater_::writeFileSafelyKeepsOldFileOnFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    QVERIFY(writeAll(path, "old contents"));
    QString error;
    {
        // The limit holds only inside this block, so the later write of three bytes is not
        // limited. Systems without such limits skip the test.
        FileSizeLimit limit(4096);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        // 20000 bytes against a 4096-byte limit cannot be written, so the call must fail and leave
        // "old contents" in place.
        QVERIFY(!Updater::writeFileSafely(path, pattern(20000, 2), QFileDevice::Permissions(), &error));
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), QByteArray("old contents"));
    QVERIFY(Updater::writeFileSafely(path, "new", QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error));
    QCOMPARE(readAll(path), QByteArray("new"));
    // Only the owner's bits are compared. Read and write without execute shows the new permissions
    // were applied.
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A whole successful run: download, check, save, backup, replace, restart.
void TestUpdater_::installs()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 5);
    servePackage(service, package);
    TestUpdater updater;
    // Taken before the run, to show that the replaced executable and its backup both keep the
    // install's permissions.
    const QFileDevice::Permissions before = QFileInfo(install.executable).permissions();

    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 0);
    QVERIFY(updater.messages.isEmpty());
    // The package and its signature, nothing else.
    QCOMPARE(countRequests(service, QStringLiteral("/files/Torvane-1.2.0.exe")), 1);
    QCOMPARE(countRequests(service, QStringLiteral("/files/Torvane-1.2.0.exe.minisig")), 1);
    // Exactly the package and its signature: any other request would show up here.
    QCOMPARE(service.requests.size(), 2);
    QCOMPARE(readAll(install.executable), package);
    QCOMPARE(readAll(install.backup()), install.original);
    QCOMPARE(QFileInfo(install.executable).permissions(), before); // still a program
    QCOMPARE(QFileInfo(install.backup()).permissions(), before);
    // The downloaded package is kept in the run's package folder under the address's file name.
    const QString saved = QDir(updater.packageFolder()).filePath(QStringLiteral("Torvane-1.2.0.exe"));
    QCOMPARE(readAll(saved), package);
    // Started again with no arguments, in the editor's folder.
    QCOMPARE(updater.launches.size(), 1);
    QCOMPARE(updater.launches.first().first, QFileInfo(install.executable).absoluteFilePath());
    QCOMPARE(updater.launches.first().second, QFileInfo(install.folder).absoluteFilePath());
    // Without a process to wait for, the editor gets the fixed pause to quit.
    QCOMPARE(updater.pauses, (QList<int>{1500, 600, 600}));
    // Without --wait-pid no process is asked about, and the run's first pause is the fixed 1500
    // ms.
    QVERIFY(updater.processesAsked.isEmpty());
    // The download ends at 65 and installing then moves through 68, 72, 78, 85 and 95 to 100.
    const QList<int> progress = updater.progressValues();
    QCOMPARE(progress.first(), 5);
    QVERIFY(progress.contains(65));
    QCOMPARE(progress.mid(progress.indexOf(68)), (QList<int>{68, 72, 78, 85, 95, 100}));
    QCOMPARE(updater.shown.last().first, QStringLiteral("Aggiornamento completato."));
    // A window is made for a run with accepted arguments, and it is hidden again at the end while
    // still showing 100.
    QVERIFY(updater.window());
    QVERIFY(!updater.window()->isVisible());
    QCOMPARE(updater.window()->progress(), 100);
}

// A digest argument equal to the package's own, given in uppercase, must not stop the install.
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

// The package is saved in a new folder made by the run, not in a fixed one that someone else could
// have prepared.
void TestUpdater_::packageKeptInNewFolder()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 7);
    servePackage(service, package);
    TestUpdater updater;
    // What another user could have prepared where the package used to go.
    const QString victim = QDir(install.root.path()).filePath(QStringLiteral("victim"));
    QVERIFY(writeAll(victim, "not to be overwritten"));
    // A folder with the fixed name TorvaneUpdate, with a link inside named like the package that
    // points at the victim file.
    const QString planted = QDir(updater.temporaryRoot).filePath(QStringLiteral("TorvaneUpdate"));
    QVERIFY(QDir().mkpath(planted));
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(victim, QDir(planted).filePath(QStringLiteral("Torvane-1.2.0.exe"))));
#endif

    // The run succeeds and the victim keeps its text, so the planted link was never written
    // through.
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 0);
    QCOMPARE(readAll(victim), QByteArray("not to be overwritten"));
    const QFileInfo folder(updater.packageFolder());
    QVERIFY(folder.isDir());
    // The package folder sits directly in temporaryRoot, named TorvaneUpdate- plus a part that
    // differs from the planted folder's name.
    QCOMPARE(folder.absolutePath(), QFileInfo(updater.temporaryRoot).absoluteFilePath());
    QVERIFY(folder.fileName().startsWith(QLatin1String("TorvaneUpdate-")));
    QVERIFY(folder.fileName() != QLatin1String("TorvaneUpdate"));
#ifdef Q_OS_UNIX
    // The owner's alone.
    QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
#endif
    QCOMPARE(readAll(QDir(folder.filePath()).filePath(QStringLiteral("Torvane-1.2.0.exe"))), package);

    // A new folder for every run, removed with the updater.
    QString second;
    {
        // A second updater sharing the same temporary root. Its scope ends after the checks, so
        // its removal of the folder can be seen below.
        TestUpdater again;
        again.temporaryRoot = updater.temporaryRoot;
        QCOMPARE(again.run(argumentsFor(install, packageUrl(service))), 0);
        second = again.packageFolder();
        QVERIFY(QFileInfo::exists(second));
        QVERIFY(second != updater.packageFolder());
    }
    // The second run's folder is gone once that updater is destroyed.
    QVERIFY(!QFileInfo::exists(second));
}

// With --wait-pid the updater waits until that process is no longer seen running before touching
// the install.
void TestUpdater_::waitsForEditorToQuit()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 8);
    servePackage(service, package);
    TestUpdater updater;
    // Three "running" answers, then "not running".
    updater.editorRunsFor = 3;
    bool touchedWhileRunning = false;
    // Called only during the three "running" answers. It records whether a backup already exists
    // or the executable has already changed.
    updater.whileEditorRuns = [&] {
        touchedWhileRunning = touchedWhileRunning || QFileInfo::exists(install.backup()) ||
                              readAll(install.executable) != install.original;
    };
    QStringList arguments = argumentsFor(install, packageUrl(service));
    arguments << QStringLiteral("--wait-pid") << QStringLiteral("4321");

    QCOMPARE(updater.run(arguments), 0);
    QVERIFY(!touchedWhileRunning);
    // Four checks of 4321: the three "running" answers and the final "not running".
    QCOMPARE(updater.processesAsked, (QList<qint64>{4321, 4321, 4321, 4321}));
    QCOMPARE(readAll(install.executable), package);
    const QStringList statuses = updater.statuses();
    // The waiting status must come right after preparing and right before the backup, and must not
    // be the first status.
    const int waiting = int(statuses.indexOf(QStringLiteral("In attesa della chiusura di Torvane...")));
    QVERIFY(waiting > 0);
    QCOMPARE(statuses.at(waiting - 1), QStringLiteral("Preparazione installazione..."));
    QCOMPARE(statuses.at(waiting + 1), QStringLiteral("Creazione backup..."));
    // The wait replaces the fixed pause.
    QCOMPARE(updater.pauses, (QList<int>{Updater::WaitPollMs, Updater::WaitPollMs, 600, 600}));

    // An editor that has already quit is not waited for.
    FakeInstall quick;
    // editorRunsFor stays 0, so the first check already says the editor has gone.
    TestUpdater direct;
    QStringList quickArguments = argumentsFor(quick, packageUrl(service));
    quickArguments << QStringLiteral("--wait-pid") << QStringLiteral("4321");
    QCOMPARE(direct.run(quickArguments), 0);
    QVERIFY(!direct.statuses().contains(QStringLiteral("In attesa della chiusura di Torvane...")));
    // Neither the fixed 1500 nor any poll: only the two 600 ms pauses.
    QCOMPARE(direct.pauses, (QList<int>{600, 600}));
}

// An editor that never quits makes the run give up after editorWaitMs, leaving the install as it
// was.
void TestUpdater_::editorThatDoesNotQuit()
{
    FakeInstall install;
    FakeService service;
    servePackage(service, pattern(40000, 8));
    TestUpdater updater;
    QCOMPARE(updater.editorWaitMs, 2 * 60 * 1000);
    // 1300 "running" answers: more than the 1200 checks two minutes hold at one check every 100
    // ms, so the editor never counts as gone.
    updater.editorRunsFor = 2 * 60 * 10 + 100; // longer than two minutes of looking every 100 ms
    QString folder;
    // Still records every step like the default observer, and also notes the package folder while
    // waiting, to check afterwards that the folder was removed.
    updater.observer = [&](const QString& status, int progress) {
        updater.shown.append({status, progress});
        if (status == QLatin1String("In attesa della chiusura di Torvane..."))
            folder = updater.packageFolder();
    };
    QStringList arguments = argumentsFor(install, packageUrl(service));
    arguments << QStringLiteral("--wait-pid") << QStringLiteral("4321");

    QCOMPARE(updater.run(arguments), 1);
    // Two minutes of waiting, then the box of an editor still running.
    QCOMPARE(updater.pauses, QList<int>(updater.editorWaitMs / Updater::WaitPollMs, Updater::WaitPollMs));
    // Giving up shows one Critical box, with the same text as a failed replacement.
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().icon, QMessageBox::Critical);
    QCOMPARE(updater.messages.first().title, QStringLiteral("Errore aggiornamento"));
    QCOMPARE(updater.messages.first().text,
             QStringLiteral("Impossibile sostituire %1.\n\nIl programma potrebbe essere ancora in esecuzione.")
                 .arg(Updater::editorExecutableName()));
    // The progress window is hidden when the run gives up.
    QVERIFY(!updater.window()->isVisible());
    // The installation untouched, nothing started, the package's folder gone.
    QCOMPARE(readAll(install.executable), install.original);
    QVERIFY(!QFileInfo::exists(install.backup()));
    QVERIFY(updater.launches.isEmpty());
    // The folder existed while waiting and is gone after the failure.
    QVERIFY(!folder.isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
}

// An address of the bare server. The package is at "/" and its signature is fetched from
// "/.minisig".
void TestUpdater_::packageAddressWithoutPath()
{
    // The package at the root of its server, its signature beside it.
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 9);
    servePackage(service, package, QStringLiteral("/"));
    TestUpdater updater;
    QCOMPARE(updater.run(argumentsFor(install, service.baseUrl())), 0);
    // value(0) gives an empty message when there is none, so the failure text can be built whether
    // or not a box was recorded.
    QVERIFY2(updater.messages.isEmpty(), qPrintable(updater.messages.value(0).text));
    QCOMPARE(countRequests(service, QStringLiteral("/.minisig")), 1);
    QCOMPARE(readAll(install.executable), package);
}

// A backup left by an earlier update is overwritten with the current original, not kept.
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

// Only two arguments are passed, so run() ends at the parsing stage.
void TestUpdater_::refusedArgumentsShowNoWindow()
{
    TestUpdater updater;
    // Exit code 1 with the Warning box of missing arguments. No window is made and no progress is
    // reported.
    QCOMPARE(updater.run({QStringLiteral("TorvaneUpdater"), QStringLiteral("https://x.invalid/a")}), 1);
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().icon, QMessageBox::Warning);
    QVERIFY(!updater.window());
    QVERIFY(updater.shown.isEmpty());
}

void TestUpdater_::messageBoxesShowPlainText_data()
{
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QMessageBox::Icon>("shown");
    QTest::newRow("warning") << QMessageBox::Warning << QMessageBox::Warning;
    QTest::newRow("critical") << QMessageBox::Critical << QMessageBox::Critical;
    QTest::newRow("any other icon: critical") << QMessageBox::Information << QMessageBox::Critical;
}

// Uses a plain Updater so its messenger opens a real box. The watcher reads that box from inside
// its own event loop and presses Ok.
void TestUpdater_::messageBoxesShowPlainText()
{
    // The updater's own boxes: a name taken from the package address is shown
    // as typed, with its line breaks.
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QMessageBox::Icon, shown);
    const QString text =
        QStringLiteral("Impossibile scaricare:\n<h1>Torvane</h1><font color=red>NO</font>.exe\n\nRiprova più tardi.");
    // Not a TestUpdater: here the real messenger is what is under test.
    Updater updater; // its own message boxes
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QString boxText;
    QString title;
    int buttons = 0;
    // Runs while the box is open. It copies what the box shows, then closes it through its only
    // button so messenger() can return.
    ModalPromptWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        boxIcon = box->icon();
        format = box->textFormat();
        boxText = box->text();
        title = box->windowTitle();
        buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    // Blocks until the watcher's click closes the box, or until the watcher gives up and seen()
    // stays false.
    updater.messenger(Updater::Message{icon, QStringLiteral("Errore aggiornamento"), text});
    QVERIFY(watcher.seen());
    QCOMPARE(boxIcon, shown);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(boxText, text);
    QCOMPARE(title, QStringLiteral("Errore aggiornamento"));
    QCOMPARE(buttons, 1);
}

// Every failure before the executable is replaced. The text column holds the start of the box's
// message.
void TestUpdater_::failuresBeforeInstalling_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text"); // the start of the box's text
    // False in every row: no failure here gets as far as leaving a backup.
    QTest::addColumn<bool>("backupMade");
    const QString unsigned_ = QStringLiteral("Download aggiornamento fallito.\n\nIl pacchetto scaricato non ha "
                                             "superato la verifica della firma: ");
    QTest::newRow("download") << "404" << "Download aggiornamento fallito.\n\n" << false;
    QTest::newRow("not signed") << "unsigned" << unsigned_ + "impossibile scaricare la firma" << false;
    QTest::newRow("wrongly signed") << "wrong" << unsigned_ + "la firma non corrisponde al pacchetto." << false;
    QTest::newRow("signed by another key") << "other key" << unsigned_ + "la firma non è stata fatta con la chiave"
                                           << false;
    QTest::newRow("truncated signature") << "truncated" << unsigned_ + "il file della firma non è valido." << false;
    QTest::newRow("signature too large") << "huge signature" << unsigned_ + "impossibile scaricare la firma"
                                         << false;
    QTest::newRow("no key built in") << "no key" << unsigned_ + "questa versione di Torvane Updater" << false;
    QTest::newRow("digest") << "digest"
                            << "Download aggiornamento fallito.\n\nIl pacchetto scaricato non ha superato la verifica"
                            << false;
    QTest::newRow("too small") << "small" << "Download aggiornamento fallito.\n\nIl pacchetto scaricato è troppo piccolo"
                               << false;
    QTest::newRow("cut short") << "short" << "Download aggiornamento fallito.\n\nIl file scaricato è incompleto"
                               << false;
    QTest::newRow("saving") << "save" << "Impossibile salvare il pacchetto scaricato:\n" << false;
    QTest::newRow("backup") << "backup" << "Impossibile creare il backup del programma.\n\nFile:\n" << false;
}

// Each row breaks one step of an otherwise normal run. The run must then end with 1, one Critical
// box and an untouched install.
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
    const QString path = QStringLiteral("/files/Torvane-1.2.0.exe");
    const QString signaturePath = path + QStringLiteral(".minisig");
    // Only the signature is served, so the package's own request fails.
    if (failure == QLatin1String("404")) {
        serveFile(service, signaturePath, releaseKey().sign(package)); // the package itself is missing
    } else if (failure == QLatin1String("small")) {
        // 100 bytes, properly signed, against minimumPackageSize 1024.
        servePackage(service, pattern(100, 5));
    } else if (failure == QLatin1String("short")) {
        // 90000 bytes announced, 40000 sent, then the connection closes.
        service.replyRaw("GET", path,
                         "HTTP/1.1 200 OK\r\nContent-Length: 90000\r\nConnection: close\r\n\r\n" + package);
        serveFile(service, signaturePath, releaseKey().sign(package));
    } else if (failure == QLatin1String("unsigned")) {
        serveFile(service, path, package);
    } else if (failure == QLatin1String("wrong")) {
        serveFile(service, path, package);
        // A valid release signature, but over other bytes (seed 6).
        serveFile(service, signaturePath, releaseKey().sign(pattern(40000, 6)));
    } else if (failure == QLatin1String("other key")) {
        serveFile(service, path, package);
        serveFile(service, signaturePath, otherKey().sign(package));
    } else if (failure == QLatin1String("truncated")) {
        serveFile(service, path, package);
        // The last 30 bytes of the signature file are cut.
        serveFile(service, signaturePath, releaseKey().sign(package).chopped(30));
    } else if (failure == QLatin1String("huge signature")) {
        serveFile(service, path, package);
        // 20000 line breaks added to the signature file make its download fail, rather than its
        // reading.
        serveFile(service, signaturePath, releaseKey().sign(package) + QByteArray(20000, '\n'));
    } else {
        servePackage(service, package);
    }
    // A cleared key stands for a build without the release key. The run stops before any request,
    // as the last check shows.
    if (failure == QLatin1String("no key"))
        updater.publicKey.clear();
    if (failure == QLatin1String("digest"))
        digest = sha256Hex(package + "tampered");
    // Matched by file name, with -1, so every write of the saved package fails wherever its folder
    // is.
    if (failure == QLatin1String("save"))
        updater.failingWrites.insert(QStringLiteral("Torvane-1.2.0.exe"), -1);
    // Matched by the backup's absolute path, the form the writer is given.
    if (failure == QLatin1String("backup"))
        updater.failingWrites.insert(QFileInfo(install.backup()).absoluteFilePath(), -1);

    // digest stays null except in the "digest" row, so only there is a fifth argument passed.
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
    // The executable's path never reached the writer, so no attempt to replace it was made.
    QVERIFY(!updater.written.contains(QFileInfo(install.executable).absoluteFilePath()));
    // Skipped for "backup" and "save". For every other failure the package was never saved in its
    // folder.
    if (failure != QLatin1String("backup") && failure != QLatin1String("save"))
        QVERIFY(!QFileInfo::exists(QDir(updater.packageFolder()).filePath(QStringLiteral("Torvane-1.2.0.exe"))));
    // Without the release key nothing is even downloaded.
    if (failure == QLatin1String("no key"))
        QVERIFY(service.requests.isEmpty());
}

// The texts these rows feed in come from FakeService; the test only checks that the box shows
// their start and stays small.
void TestUpdater_::serviceWordsBounded_data()
{
    // The service's words that reach the updater's box through the transport,
    // and the package's address itself: the box shows only their excerpt.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");  // the start of the box's text
    QTest::addColumn<QString>("words"); // the start of the service's words in it
    const QString failed = QStringLiteral("Download aggiornamento fallito.\n\n");
    // The start of the long phrase and of the long address, the part the excerpt must keep.
    const QString phrase = FakeService::LongReasonPhraseStart;
    const QString elsewhere = FakeService::LongRedirectStart;
    QTest::newRow("signature answered 500 with a 1 MiB reason phrase")
        << "signature phrase"
        << failed + "Il pacchetto scaricato non ha superato la verifica della firma: impossibile scaricare la firma ("
        << phrase;
    QTest::newRow("package answered 500 with a 1 MiB reason phrase") << "package phrase" << failed << phrase;
    QTest::newRow("package redirected to a 60 KB address")
        << "package redirect" << failed + "Reindirizzamento verso un indirizzo non sicuro: " << elsewhere;
    QTest::newRow("a 60 KB plain-http package address")
        << "address" << "URL aggiornamento non sicuro:\n" << "http://updates.invalid/aaaaaaaaaa";
}

// Each row makes outside text far longer than a screen reach the updater's one box. The run must
// fail with a box that keeps the start of that text and still fits a 1024 × 600 screen.
void TestUpdater_::serviceWordsBounded()
{
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QFETCH(QString, words);
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 5);
    const QString path = QStringLiteral("/files/Torvane-1.2.0.exe");
    QUrl url = packageUrl(service, path);
    if (failure == QLatin1String("signature phrase")) {
        serveFile(service, path, package);
        service.setReply("GET", path + QStringLiteral(".minisig"), FakeService::longReasonPhrase());
    } else if (failure == QLatin1String("package phrase")) {
        servePackage(service, package, path);
        service.setReply("GET", path, FakeService::longReasonPhrase());
    } else if (failure == QLatin1String("package redirect")) {
        servePackage(service, package, path);
        service.setReply("GET", path, FakeService::longRedirect());
    } else {
        // 60 × 1024 = 61440 characters after the host, over plain http, so parsing refuses it and
        // names the address.
        url = QUrl(QStringLiteral("http://updates.invalid/") + QString(60 * 1024, QLatin1Char('a')));
    }
    TestUpdater updater;
    QCOMPARE(updater.run(argumentsFor(install, url)), 1);
    QCOMPARE(updater.messages.size(), 1);
    const QString shown = updater.messages.first().text;
    QVERIFY2(shown.startsWith(text) && shown.contains(words), qPrintable(shown.left(500)));
    // Shows the text in a real box to measure it, since wrapping is only decided when the box is
    // shown.
    QVERIFY2(boxFitsSmallScreen(shown), qPrintable(QString::number(shown.size())));
    QCOMPARE(readAll(install.executable), install.original);
}

// Rows give the index of the argument made 60 KB long and the start of the refusal that names it.
void TestUpdater_::argumentWordsBounded_data()
{
    // An updater started by hand may be given anything: its refusal shows
    // only an excerpt of the argument it names.
    QTest::addColumn<int>("at"); // the argument that is 60 KB long
    QTest::addColumn<QString>("text");
    QTest::newRow("folder") << 2 << "Cartella di Torvane non trovata:\n";
    QTest::newRow("executable") << 3 << "Programma da aggiornare non valido:\n";
    QTest::newRow("process id") << 5 << "Processo di Torvane da attendere non valido:\n";
    QTest::newRow("digest") << 6 << "Impronta SHA-256 dell'aggiornamento non valida:\n";
}

void TestUpdater_::argumentWordsBounded()
{
    QFETCH(int, at);
    QFETCH(QString, text);
    FakeInstall install;
    // Every argument is valid as it stands: the test's own process id, and 64 'a' characters,
    // which are hex digits, for the digest. Only the row's argument makes the list fail.
    QStringList arguments{QStringLiteral("TorvaneUpdater"), QStringLiteral("https://updates.invalid/Torvane.exe"),
                          install.folder, install.executable, QStringLiteral("--wait-pid"),
                          QString::number(QCoreApplication::applicationPid()), QString(64, QLatin1Char('a'))};
    const QString huge = QString(60 * 1024, QLatin1Char('7'));
    // Folder and executable get the long text as a path below them. The process id and the digest
    // are replaced by 61440 '7' characters.
    arguments[at] = at == 2 || at == 3 ? arguments.at(at) + QLatin1Char('/') + huge : huge;
    UpdaterArguments parsed;
    Updater::Message refusal;
    QVERIFY(!Updater::parseArguments(arguments, &parsed, &refusal));
    QVERIFY2(refusal.text.startsWith(text), qPrintable(refusal.text.left(200)));
    // The excerpt keeps the beginning of the long argument, so its digits still show.
    QVERIFY2(refusal.text.contains(QStringLiteral("7777777")), qPrintable(refusal.text.left(200)));
    QVERIFY2(boxFitsSmallScreen(refusal.text), qPrintable(QString::number(refusal.text.size())));
}

// Every write to the executable fails, which is how a locked, still running program shows.
void TestUpdater_::editorStillRunning()
{
    // The executable cannot be replaced (on Windows: the editor still runs).
    FakeInstall install;
    FakeService service;
    servePackage(service, pattern(40000, 5));
    TestUpdater updater;
    // -1 makes the first write and any restore attempt fail alike.
    updater.failingWrites.insert(QFileInfo(install.executable).absoluteFilePath(), -1);
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 1);
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().title, QStringLiteral("Errore aggiornamento"));
    QCOMPARE(updater.messages.first().text,
             QStringLiteral("Impossibile sostituire %1.\n\nIl programma potrebbe essere ancora in esecuzione.")
                 .arg(Updater::editorExecutableName()));
    QCOMPARE(readAll(install.executable), install.original);
    // The backup was made before the replacement failed, and it keeps the original.
    QCOMPARE(readAll(install.backup()), install.original);
    QVERIFY(updater.launches.isEmpty());
}

// One corrupted write, reported as success, makes the updater find the executable does not match
// the package and restore the original.
void TestUpdater_::replacementFailsAndIsRestored()
{
    // The new executable does not read back as the package: the original goes back.
    FakeInstall install;
    FakeService service;
    servePackage(service, pattern(40000, 5));
    TestUpdater updater;
    // A count of 1 corrupts only the replacement. The restore that follows writes the true bytes.
    updater.corruptingWrites.insert(QFileInfo(install.executable).absoluteFilePath(), 1);
    const QFileDevice::Permissions before = QFileInfo(install.executable).permissions();
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 1);
    QCOMPARE(updater.messages.size(), 1);
    QCOMPARE(updater.messages.first().title, QStringLiteral("Errore aggiornamento"));
    QCOMPARE(updater.messages.first().text,
             QStringLiteral("Installazione della nuova versione fallita.\n\n"
                            "È stato tentato il ripristino della versione precedente."));
    QCOMPARE(readAll(install.executable), install.original);
    // The restore puts back the original permissions as well as its bytes.
    QCOMPARE(QFileInfo(install.executable).permissions(), before);
    QCOMPARE(readAll(install.backup()), install.original);
    QVERIFY(updater.launches.isEmpty());
}

// Same corrupted replacement, but the restore fails too: the message must point the user to the
// backup.
void TestUpdater_::restoreFailsToo()
{
    FakeInstall install;
    FakeService service;
    servePackage(service, pattern(40000, 5));
    TestUpdater updater;
    const QString executable = QFileInfo(install.executable).absoluteFilePath();
    // The writer checks corruption first, so the replacement is corrupted, the corrupt count drops
    // to 0, and the restore then meets the -1 failure.
    updater.corruptingWrites.insert(executable, 1);
    updater.failingWrites.insert(executable, -1);
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 1);
    QCOMPARE(updater.messages.size(), 1);
    // The box says where the backup is, so the user can put it back.
    QVERIFY(updater.messages.first().text.contains(QStringLiteral("Il ripristino non è riuscito")));
    // The message ends with the backup's absolute path.
    QVERIFY(updater.messages.first().text.endsWith(QFileInfo(install.backup()).absoluteFilePath()));
    QCOMPARE(readAll(install.backup()), install.original);
}

// The new version is in place but could not be started: a Warning, not an error, and exit code 0.
void TestUpdater_::restartFails()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(40000, 5);
    servePackage(service, package);
    TestUpdater updater;
    // The launcher reports failure after recording the attempt.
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

// A 300000-byte package sent without a length and ended by closing the connection.
void TestUpdater_::progressWithoutLength()
{
    FakeInstall install;
    FakeService service;
    const QByteArray package = pattern(300000, 5);
    service.replyRaw("GET", QStringLiteral("/files/Torvane-1.2.0.exe"),
                     "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + package);
    serveFile(service, QStringLiteral("/files/Torvane-1.2.0.exe.minisig"), releaseKey().sign(package));
    TestUpdater updater;
    QCOMPARE(updater.run(argumentsFor(install, packageUrl(service))), 0);
    // The bar stays at 5 during the download and jumps to 68 at its end.
    const QList<int> progress = updater.progressValues();
    // With no total the bar keeps 5 through the download, as downloadProgressValue's rows say, and
    // then moves straight to 68.
    QCOMPARE(progress.mid(0, 2), (QList<int>{5, 68}));
    QCOMPARE(readAll(install.executable), package);
}

// The window on its own: fixed size, no close or help button, and no way for the user to close it
// until finish().
void TestUpdater_::window()
{
    UpdaterWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Torvane Updater"));
    // Equal minimum and maximum sizes fix the window at 470 × 150.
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
    // close() is refused while the window is shown, and Escape does not hide it either.
    QVERIFY(!window.close()); // the user cannot close it
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.isVisible());
    // finish() is what hides the window, as runs do at their end.
    window.finish();
    QVERIFY(!window.isVisible());
}

// Creates the application and runs the slots of TestUpdater_ in the order declared. The moc file
// is included because that Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestUpdater_)
#include "tst_updater.moc"
