#include "updater/Updater.h"

#include "network/BoundedRequest.h"
#include "network/PackageDigest.h"
#include "network/SecureTransport.h"
#include "network/ServiceText.h"
#include "updater/MinisignVerifier.h"
#include "updater/UpdaterWindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <limits>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX // std::numeric_limits<>::max() stays usable
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace {

const QString UpdaterTitle = QStringLiteral("Torvane Updater");
const QString ErrorTitle = QStringLiteral("Errore aggiornamento");
const QString DefaultPackageName = QStringLiteral("Torvane-update.bin");
// The installed editor is read whole for its backup; nothing near this size is a real one.
constexpr qint64 MaximumEditorSize = 1024LL * 1024 * 1024;

Qt::CaseSensitivity fileNameCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

Updater::Message refusal(const QString& text)
{
    return Updater::Message{QMessageBox::Critical, UpdaterTitle, text};
}

// The refusal of an argument: the arguments come from the editor, the address
// and the digest from the service, or anything from whoever started the
// updater by hand, so `text` shows only the argument's excerpt at %1.
Updater::Message refusalOf(const QString& text, const QString& argument)
{
    return refusal(text.arg(ServiceText::excerpt(argument)));
}

// A process id as the editor passes it: decimal digits, 1 .. 2^31 - 1 (a
// process id on every platform; 0 and negative ids name groups on POSIX).
bool parseProcessId(const QString& text, qint64* pid)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const qint64 value = text.toLongLong();
    if (value <= 0 || value > 2147483647LL)
        return false;
    *pid = value;
    return true;
}

// A warning or (any other icon) a critical box without parent, one Ok button
// and no default button; its text, which may carry paths and names from the
// package address, is shown as typed.
void showMessageBox(const Updater::Message& message)
{
    QMessageBox box(message.icon == QMessageBox::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                    message.title, message.text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

Updater::Updater()
    : temporaryRoot(QDir::tempPath())
{
    launcher = [](const QString& program, const QString& workingDirectory) {
        // No shell: the program and its (empty) argument list go straight to the system.
        return QProcess::startDetached(program, QStringList(), workingDirectory);
    };
    sleeper = [](int msecs) { QThread::msleep(static_cast<unsigned long>(qMax(0, msecs))); };
    messenger = showMessageBox;
    remover = [](const QString& path) { return !QFileInfo::exists(path) || QFile::remove(path); };
    writer = &Updater::writeFileSafely;
    processRunning = &Updater::isProcessRunning;
}

Updater::~Updater() = default;

QString Updater::editorExecutableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Torvane.exe");
#else
    return QStringLiteral("Torvane");
#endif
}

QString Updater::packageFolder() const
{
    return m_packageFolder ? m_packageFolder->path() : QString();
}

QString Updater::packageFileName(const QUrl& url)
{
    const QString name = QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return DefaultPackageName;
    // A decoded name may hold what the platform reads as a folder, a drive or a
    // stream separator: such a name is not used.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return DefaultPackageName;
    }
    return name;
}

QUrl Updater::signatureUrl(const QUrl& packageUrl)
{
    QUrl url = packageUrl;
    url.setFragment(QString());
    // An address without a path asks for "/"; a path of ".minisig" alone
    // would not make an address.
    const QString path = url.path(QUrl::FullyEncoded);
    url.setPath((path.isEmpty() ? QStringLiteral("/") : path) + QStringLiteral(".minisig"), QUrl::TolerantMode);
    return url;
}

bool Updater::isProcessRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to look at
    const DWORD state = WaitForSingleObject(process, 0);
    CloseHandle(process);
    return state == WAIT_TIMEOUT;
#else
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // An ended process whose parent has not collected it yet stays listed as a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.read(4096);
        const int nameEnd = line.lastIndexOf(')');
        if (nameEnd >= 0 && nameEnd + 2 < line.size()) {
            const char state = line.at(nameEnd + 2);
            if (state == 'Z' || state == 'X')
                return false;
        }
    }
    return true;
#endif
}

QString Updater::backupPath(const QString& editorExecutable)
{
    return editorExecutable + QStringLiteral(".bak");
}

int Updater::downloadProgressValue(qint64 bytesReceived, qint64 bytesTotal, int current)
{
    if (bytesTotal <= 0)
        return current;
    const qint64 received = qBound(qint64(0), bytesReceived, bytesTotal);
    qint64 share = 0;
    if (received <= std::numeric_limits<qint64>::max() / 60)
        share = received * 60 / bytesTotal;
    else
        share = (received / bytesTotal) * 60 + static_cast<qint64>((static_cast<long double>(received % bytesTotal) * 60) /
                                                                   static_cast<long double>(bytesTotal));
    return static_cast<int>(qBound(qint64(5), 5 + share, qint64(65)));
}

bool Updater::parseArguments(const QStringList& arguments, UpdaterArguments* parsed, Message* refusalOut)
{
    if (arguments.size() < 4) {
        *refusalOut = Message{QMessageBox::Warning, UpdaterTitle,
                              QStringLiteral("Updater avviato senza i parametri necessari.\n\n"
                                             "Questo programma viene normalmente avviato automaticamente da Torvane.")};
        return false;
    }
    const QString urlText = arguments.at(1);
    const QUrl url(urlText.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty()) {
        *refusalOut = refusalOf(QStringLiteral("URL aggiornamento non valido:\n%1"), urlText);
        return false;
    }
    if (!SecureTransport::isSecureAddress(url)) {
        *refusalOut = refusalOf(QStringLiteral("URL aggiornamento non sicuro:\n%1\n\n"
                                               "Sono ammessi solo indirizzi HTTPS."),
                                urlText);
        return false;
    }

    const QString folder = arguments.at(2);
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir()) {
        *refusalOut = refusalOf(QStringLiteral("Cartella di Torvane non trovata:\n%1"), folder);
        return false;
    }

    // The executable must be the editor's, a regular file right inside that
    // folder, not a link (writing through one would change its target).
    const QString executable = arguments.at(3);
    const QFileInfo executableInfo(executable);
    const bool inside = !executable.isEmpty() && executableInfo.isFile() && !executableInfo.isSymLink() &&
                        executableInfo.fileName().compare(editorExecutableName(), fileNameCase()) == 0 &&
                        QFileInfo(executableInfo.canonicalFilePath()).absolutePath() ==
                            folderInfo.canonicalFilePath();
    if (!inside) {
        *refusalOut = refusalOf(QStringLiteral("Programma da aggiornare non valido:\n%1\n\nDeve essere ")
                                    + editorExecutableName() + QStringLiteral(" nella cartella di Torvane."),
                                executable);
        return false;
    }

    // After the three: "--wait-pid <id>" and the package's digest, in either
    // order; further arguments are ignored.
    QByteArray digest;
    bool digestSeen = false;
    qint64 waitPid = 0;
    for (int i = 4; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        if (argument == QLatin1String("--wait-pid")) {
            const QString value = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
            if (waitPid != 0 || !parseProcessId(value, &waitPid)) {
                *refusalOut = refusalOf(QStringLiteral("Processo di Torvane da attendere non valido:\n%1"), value);
                return false;
            }
            ++i;
            continue;
        }
        if (digestSeen)
            continue;
        digestSeen = true;
        if (!argument.trimmed().isEmpty() && !PackageDigest::parse(argument.trimmed(), &digest)) {
            *refusalOut = refusalOf(QStringLiteral("Impronta SHA-256 dell'aggiornamento non valida:\n%1"), argument);
            return false;
        }
    }

    parsed->packageUrl = url;
    parsed->editorFolder = folderInfo.absoluteFilePath();
    parsed->editorExecutable = executableInfo.absoluteFilePath();
    parsed->expectedSha256 = digest;
    parsed->waitPid = waitPid;
    return true;
}

bool Updater::download(const QUrl& url, QByteArray* data, QString* error)
{
    return fetch(url, maximumPackageSize, true, QStringLiteral("Il pacchetto è troppo grande (oltre %1 byte)."), data,
                 error);
}

bool Updater::downloadSignature(const QUrl& url, QByteArray* data, QString* error)
{
    return fetch(url, MinisignVerifier::MaximumSignatureSize, false,
                 QStringLiteral("Il file della firma è troppo grande (oltre %1 byte)."), data, error);
}

bool Updater::fetch(const QUrl& url, qint64 maximumBytes, bool showProgress, const QString& tooLargeText,
                    QByteArray* data, QString* error)
{
    data->clear();
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // The bytes as sent, so the announced length is the length received.
    request.setRawHeader("Accept-Encoding", "identity");
    BoundedRequest::Limits limits;
    limits.maxBodyBytes = maximumBytes;
    limits.idleTimeoutMs = transferTimeoutMs;
    limits.deadlineMs = downloadDeadlineMs;
    limits.secureOnly = true;
    limits.redirects = BoundedRequest::Redirects::Secure;
    BoundedRequest::Texts texts;
    texts.refused = QStringLiteral("Indirizzo non sicuro: %1");
    texts.insecureRedirect = QStringLiteral("Reindirizzamento verso un indirizzo non sicuro: %1");
    texts.tooLarge = tooLargeText.arg(maximumBytes);
    texts.idle = QStringLiteral("Il server non ha inviato dati per troppo tempo.");
    texts.deadline = QStringLiteral("Il download non si è concluso entro il tempo massimo.");
    texts.incomplete = QStringLiteral("Il file scaricato è incompleto (%1 byte ricevuti su %2).");
    texts.httpStatus = QStringLiteral("Risposta del server non valida (HTTP %1).");
    BoundedRequest download(manager, request, "GET", QByteArray(), limits, texts);
    if (showProgress) {
        // Without an announced length the bar keeps its value until the end.
        QObject::connect(&download, &BoundedRequest::downloadProgress, &download,
                         [this](qint64 received, qint64 announced) {
                             setProgress(downloadProgressValue(received, announced, m_progress));
                         });
    }
    const BoundedRequest::Result& result = download.wait();
    if (result.outcome != BoundedRequest::Outcome::Finished || !result.failure.isEmpty()) {
        *error = result.failure;
        return false;
    }
    *data = result.body;
    return true;
}

QString Updater::verifyPackage(const QByteArray& data, const QByteArray& expectedSha256,
                               const QByteArray& signature) const
{
    const qint64 size = data.size();
    if (size < minimumPackageSize)
        return QStringLiteral("Il pacchetto scaricato è troppo piccolo (%1 byte) per essere un programma valido.")
            .arg(size);
    if (size > maximumPackageSize)
        return QStringLiteral("Il pacchetto scaricato è troppo grande (%1 byte).").arg(size);
    if (!expectedSha256.isEmpty() && sha256(data) != expectedSha256)
        return QStringLiteral("Il pacchetto scaricato non ha superato la verifica: la sua impronta SHA-256 non "
                              "corrisponde a quella pubblicata dal servizio.");
    const QString signatureProblem = MinisignVerifier::verify(data, signature, publicKey);
    if (!signatureProblem.isEmpty())
        return QStringLiteral("Il pacchetto scaricato non ha superato la verifica della firma: ") + signatureProblem;
    return QString();
}

bool Updater::writeFileSafely(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
                              QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // The new file has its permissions before it takes the path: a program
    // replaced this way is runnable at every instant.
    if (permissions != QFileDevice::Permissions() && !file.setPermissions(permissions)) {
        *error = QStringLiteral("Impossibile impostare i permessi di %1").arg(path);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool Updater::readWholeFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error)
{
    data->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    if (size < 0 || size > maxBytes) {
        *error = QStringLiteral("Dimensione non valida: %1 byte").arg(size);
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != size) {
        *error = file.errorString();
        return false;
    }
    *data = bytes;
    return true;
}

void Updater::show(const QString& status, int progress)
{
    m_status = status;
    m_progress = progress;
    if (m_window) {
        m_window->setStatus(status);
        m_window->setProgress(progress);
    }
    if (observer)
        observer(status, progress);
    QCoreApplication::processEvents();
}

void Updater::setProgress(int progress)
{
    show(m_status, progress);
}

int Updater::fail(const QString& title, const QString& text, QMessageBox::Icon icon)
{
    if (m_window)
        m_window->hide();
    messenger(Message{icon, title, text});
    return 1;
}

int Updater::failStillRunning()
{
    return fail(ErrorTitle, QStringLiteral("Impossibile sostituire %1.\n\nIl programma potrebbe essere "
                                           "ancora in esecuzione.")
                                .arg(editorExecutableName()));
}

int Updater::failVerification(const QString& reason)
{
    return fail(ErrorTitle, QStringLiteral("Download aggiornamento fallito.\n\n%1").arg(reason));
}

int Updater::restoreOriginal(const QString& executable, const QByteArray& original,
                             QFileDevice::Permissions permissions, const QString& backup)
{
    QString text = QStringLiteral("Installazione della nuova versione fallita.\n\n"
                                  "È stato tentato il ripristino della versione precedente.");
    QString error;
    QByteArray restored;
    if (!writer(executable, original, permissions, &error) ||
        !readWholeFile(executable, MaximumEditorSize, &restored, &error) || restored != original)
        text += QStringLiteral("\n\nIl ripristino non è riuscito: la copia di sicurezza si trova in:\n%1").arg(backup);
    return fail(ErrorTitle, text);
}

int Updater::run(const QStringList& arguments)
{
    UpdaterArguments parsed;
    Message refused;
    if (!parseArguments(arguments, &parsed, &refused)) {
        messenger(refused);
        return 1;
    }

    m_window = std::make_unique<UpdaterWindow>();
    m_window->show();
    m_status = m_window->status();
    QCoreApplication::processEvents();

    show(QStringLiteral("Download aggiornamento..."), 5);
    // A new folder that only this run creates, readable by its owner only: no
    // file or link another user prepared can stand in the package's way.
    const QString fileName = packageFileName(parsed.packageUrl);
    // The package's name is the service's: a box shows only its excerpt.
    const auto cannotSave = [this, &fileName](const QString& folder) {
        return fail(ErrorTitle, QStringLiteral("Impossibile salvare il pacchetto scaricato:\n%1")
                                    .arg(QDir(folder).filePath(ServiceText::excerpt(fileName))));
    };
    m_packageFolder =
        std::make_unique<QTemporaryDir>(QDir(temporaryRoot).filePath(QStringLiteral("TorvaneUpdate-XXXXXX")));
    if (!m_packageFolder->isValid())
        return cannotSave(temporaryRoot);
    const QString packagePath = QDir(m_packageFolder->path()).filePath(fileName);

    // A build without the release key cannot install anything: said before downloading.
    const QString keyProblem = MinisignVerifier::keyProblem(publicKey);
    if (!keyProblem.isEmpty())
        return failVerification(QStringLiteral("Il pacchetto scaricato non ha superato la verifica della firma: ") +
                                keyProblem);

    QByteArray signature;
    QString error;
    if (!downloadSignature(signatureUrl(parsed.packageUrl), &signature, &error))
        return failVerification(QStringLiteral("Il pacchetto scaricato non ha superato la verifica della firma: "
                                               "impossibile scaricare la firma (%1).")
                                    .arg(error));
    QByteArray package;
    if (!download(parsed.packageUrl, &package, &error))
        return failVerification(error);
    show(QStringLiteral("Preparazione installazione..."), 68);

    // Nothing of the installed editor is touched before the package passes.
    const QString rejection = verifyPackage(package, parsed.expectedSha256, signature);
    if (!rejection.isEmpty())
        return failVerification(rejection);
    if (!writer(packagePath, package, QFileDevice::Permissions(), &error))
        return cannotSave(m_packageFolder->path());

    if (parsed.waitPid != 0 && processRunning(parsed.waitPid)) {
        // The editor starts the updater once it is sure to quit; it may still
        // be saving its work. An editor that does not end in time is left as
        // it is, and so is its installation.
        show(QStringLiteral("In attesa della chiusura di Torvane..."), 70);
        for (int waited = 0; processRunning(parsed.waitPid); waited += WaitPollMs) {
            if (waited >= editorWaitMs) {
                m_packageFolder.reset();
                return failStillRunning();
            }
            sleeper(WaitPollMs);
            QCoreApplication::processEvents();
        }
    }

    show(QStringLiteral("Creazione backup..."), 72);
    const QString executable = parsed.editorExecutable;
    const QString backup = backupPath(executable);
    QByteArray original;
    const QFileDevice::Permissions permissions = QFileInfo(executable).permissions();
    remover(backup); // a backup of an earlier update makes room for this one
    if (!readWholeFile(executable, MaximumEditorSize, &original, &error) ||
        !writer(backup, original, permissions, &error))
        return fail(ErrorTitle, QStringLiteral("Impossibile creare il backup del programma.\n\nFile:\n%1").arg(backup));

    show(QStringLiteral("Installazione aggiornamento..."), 78);
    if (parsed.waitPid == 0)
        sleeper(ReplacePauseMs); // the only time an editor that gave no id gets to finish quitting
    show(m_status, 85);

    // The verified bytes in memory are written, never the package file, which
    // another program could have changed since. They go to a new file beside
    // the executable, which then takes its path in one rename: at every
    // instant the path holds the old editor or the new one.
    if (!writer(executable, package, permissions, &error)) {
        QByteArray current;
        if (readWholeFile(executable, MaximumEditorSize, &current, &error) && current == original)
            return failStillRunning();
        return restoreOriginal(executable, original, permissions, backup);
    }
    QByteArray installed;
    if (!readWholeFile(executable, maximumPackageSize, &installed, &error) || installed != package)
        return restoreOriginal(executable, original, permissions, backup);

    show(QStringLiteral("Riavvio Torvane..."), 95);
    sleeper(RestartPauseMs);
    if (!launcher(executable, parsed.editorFolder)) {
        fail(UpdaterTitle,
             QStringLiteral("Aggiornamento installato correttamente,\nma Torvane non è stato riavviato "
                            "automaticamente.\n\nPuoi avviarlo manualmente."),
             QMessageBox::Warning);
        return 0;
    }
    show(QStringLiteral("Aggiornamento completato."), 100);
    sleeper(RestartPauseMs);
    m_window->finish();
    return 0;
}
