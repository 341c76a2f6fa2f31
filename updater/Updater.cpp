#include "updater/Updater.h"

#include "updater/UpdaterWindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <limits>

namespace {

const QString UpdaterTitle = QStringLiteral("Torvane Updater");
const QString ErrorTitle = QStringLiteral("Errore aggiornamento");
const QString DefaultPackageName = QStringLiteral("Torvane-update.bin");
// The installed editor is read whole for its backup; nothing near this size is a real one.
constexpr qint64 MaximumEditorSize = 1024LL * 1024 * 1024;

// HTTPS with a host, or plain HTTP to a loopback address only.
bool isSecureAddress(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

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

} // namespace

Updater::Updater()
    : downloadDirectory(defaultDownloadDirectory())
{
    launcher = [](const QString& program, const QString& workingDirectory) {
        // No shell: the program and its (empty) argument list go straight to the system.
        return QProcess::startDetached(program, QStringList(), workingDirectory);
    };
    sleeper = [](int msecs) { QThread::msleep(static_cast<unsigned long>(qMax(0, msecs))); };
    messenger = [](const Message& message) {
        if (message.icon == QMessageBox::Warning)
            QMessageBox::warning(nullptr, message.title, message.text, QMessageBox::Ok, QMessageBox::NoButton);
        else
            QMessageBox::critical(nullptr, message.title, message.text, QMessageBox::Ok, QMessageBox::NoButton);
    };
    remover = [](const QString& path) { return !QFileInfo::exists(path) || QFile::remove(path); };
    writer = &Updater::writeFileSafely;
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

QString Updater::defaultDownloadDirectory()
{
    return QDir::tempPath() + QStringLiteral("/TorvaneUpdate");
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

bool Updater::parseSha256(const QString& text, QByteArray* digest)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    *digest = QByteArray::fromHex(text.toLatin1());
    return digest->size() == 32;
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
        *refusalOut = refusal(QStringLiteral("URL aggiornamento non valido:\n%1").arg(urlText));
        return false;
    }
    if (!isSecureAddress(url)) {
        *refusalOut = refusal(QStringLiteral("URL aggiornamento non sicuro:\n%1\n\n"
                                             "Sono ammessi solo indirizzi HTTPS.")
                                  .arg(urlText));
        return false;
    }

    const QString folder = arguments.at(2);
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir()) {
        *refusalOut = refusal(QStringLiteral("Cartella di Torvane non trovata:\n%1").arg(folder));
        return false;
    }

    // The executable must be the editor's, a regular file right inside that
    // folder (a link pointing elsewhere resolves outside it).
    const QString executable = arguments.at(3);
    const QFileInfo executableInfo(executable);
    const bool inside = !executable.isEmpty() && executableInfo.isFile() &&
                        executableInfo.fileName().compare(editorExecutableName(), fileNameCase()) == 0 &&
                        QFileInfo(executableInfo.canonicalFilePath()).absolutePath() ==
                            folderInfo.canonicalFilePath();
    if (!inside) {
        *refusalOut = refusal(QStringLiteral("Programma da aggiornare non valido:\n%1\n\n"
                                             "Deve essere %2 nella cartella di Torvane.")
                                  .arg(executable, editorExecutableName()));
        return false;
    }

    QByteArray digest;
    if (arguments.size() > 4 && !arguments.at(4).trimmed().isEmpty() &&
        !parseSha256(arguments.at(4).trimmed(), &digest)) {
        *refusalOut = refusal(QStringLiteral("Impronta SHA-256 dell'aggiornamento non valida:\n%1").arg(arguments.at(4)));
        return false;
    }

    parsed->packageUrl = url;
    parsed->editorFolder = folderInfo.absoluteFilePath();
    parsed->editorExecutable = executableInfo.absoluteFilePath();
    parsed->expectedSha256 = digest;
    return true;
}

bool Updater::download(const QUrl& url, QByteArray* data, QString* error)
{
    data->clear();
    if (!isSecureAddress(url)) {
        *error = QStringLiteral("Indirizzo non sicuro: %1").arg(url.toDisplayString());
        return false;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(qMax(1, transferTimeoutMs));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The bytes as sent, so the announced length is the length received.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = manager.get(request);

    QString refusedBecause;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, &refusedBecause](const QUrl& target) {
        if (isSecureAddress(target)) {
            emit reply->redirectAllowed();
            return;
        }
        refusedBecause = QStringLiteral("Reindirizzamento verso un indirizzo non sicuro: %1").arg(target.toDisplayString());
        reply->abort();
    });
    const qint64 maximum = maximumPackageSize;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [this, reply, maximum, &refusedBecause](qint64 received, qint64 total) {
                         if (!refusedBecause.isEmpty())
                             return;
                         if (received > maximum || total > maximum) {
                             refusedBecause =
                                 QStringLiteral("Il pacchetto è troppo grande (oltre %1 byte).").arg(maximum);
                             reply->abort();
                             return;
                         }
                         // Without an announced length the framework reports the total only
                         // once everything has arrived; the bar keeps its value until then.
                         const bool announced = reply->header(QNetworkRequest::ContentLengthHeader).isValid();
                         setProgress(downloadProgressValue(received, announced ? total : -1, m_progress));
                     });

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    bool ok = false;
    if (!refusedBecause.isEmpty()) {
        *error = refusedBecause;
    } else if (reply->error() != QNetworkReply::NoError) {
        *error = reply->errorString();
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.toInt();
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const QByteArray body = reply->readAll();
        if (status.isValid() && (code < 200 || code > 299)) {
            *error = QStringLiteral("Risposta del server non valida (HTTP %1).").arg(code);
        } else if (body.size() > maximum) {
            *error = QStringLiteral("Il pacchetto è troppo grande (oltre %1 byte).").arg(maximum);
        } else if (announced.isValid() && announced.toLongLong() != body.size()) {
            *error = QStringLiteral("Il pacchetto scaricato è incompleto (%1 byte ricevuti su %2).")
                         .arg(body.size())
                         .arg(announced.toLongLong());
        } else {
            *data = body;
            ok = true;
        }
    }
    delete reply;
    return ok;
}

QString Updater::verifyPackage(const QByteArray& data, const QByteArray& expectedSha256) const
{
    const qint64 size = data.size();
    if (size < minimumPackageSize)
        return QStringLiteral("Il pacchetto scaricato è troppo piccolo (%1 byte) per essere un programma valido.")
            .arg(size);
    if (size > maximumPackageSize)
        return QStringLiteral("Il pacchetto scaricato è troppo grande (%1 byte).").arg(size);
    if (!expectedSha256.isEmpty() && QCryptographicHash::hash(data, QCryptographicHash::Sha256) != expectedSha256)
        return QStringLiteral("Il pacchetto scaricato non ha superato la verifica: la sua impronta SHA-256 non "
                              "corrisponde a quella pubblicata dal servizio.");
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
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    if (permissions != QFileDevice::Permissions() && !QFile::setPermissions(path, permissions)) {
        *error = QStringLiteral("Impossibile impostare i permessi di %1").arg(path);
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
    const QString packagePath = QDir(downloadDirectory).filePath(packageFileName(parsed.packageUrl));
    QDir().mkpath(downloadDirectory);

    QByteArray package;
    QString error;
    if (!download(parsed.packageUrl, &package, &error))
        return fail(ErrorTitle, QStringLiteral("Download aggiornamento fallito.\n\n%1").arg(error));
    show(QStringLiteral("Preparazione installazione..."), 68);

    // Nothing of the installed editor is touched before the package passes.
    const QString rejection = verifyPackage(package, parsed.expectedSha256);
    if (!rejection.isEmpty())
        return fail(ErrorTitle, QStringLiteral("Download aggiornamento fallito.\n\n%1").arg(rejection));
    if (!writer(packagePath, package, QFileDevice::Permissions(), &error))
        return fail(ErrorTitle, QStringLiteral("Impossibile salvare il pacchetto scaricato:\n%1").arg(packagePath));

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
    sleeper(ReplacePauseMs);
    show(m_status, 85);

    if (QFileInfo::exists(executable) && !remover(executable))
        return fail(ErrorTitle, QStringLiteral("Impossibile sostituire %1.\n\nIl programma potrebbe essere ancora in "
                                               "esecuzione.")
                                    .arg(editorExecutableName()));

    // The verified bytes in memory are written, never the package file, which
    // another program could have changed since; the result is read back.
    const QByteArray packageDigest = QCryptographicHash::hash(package, QCryptographicHash::Sha256);
    QByteArray installed;
    const bool replaced = writer(executable, package, permissions, &error) &&
                          readWholeFile(executable, maximumPackageSize, &installed, &error) &&
                          QCryptographicHash::hash(installed, QCryptographicHash::Sha256) == packageDigest;
    if (!replaced) {
        QString text = QStringLiteral("Installazione della nuova versione fallita.\n\n"
                                      "È stato tentato il ripristino della versione precedente.");
        QByteArray restored;
        remover(executable);
        if (!writer(executable, original, permissions, &error) ||
            !readWholeFile(executable, MaximumEditorSize, &restored, &error) || restored != original)
            text += QStringLiteral("\n\nIl ripristino non è riuscito: la copia di sicurezza si trova in:\n%1").arg(backup);
        return fail(ErrorTitle, text);
    }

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
