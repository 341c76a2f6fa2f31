#include "online/KeychainCredentialStore.h"

#include <QTimer>
#include <QtDebug>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

const QString ServiceName = QStringLiteral("Torvane");

// Starts a keychain job and calls `finished` once: with the job when it ends,
// or with null when it has not ended within OperationTimeoutMs. The job
// deletes itself when it ends, also after the time-out has answered for it.
void startJob(QKeychain::Job* job, std::function<void(QKeychain::Job* done)> finished)
{
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, finished](QKeychain::Job* done) {
        if (*answered)
            return;
        *answered = true;
        if (!done) {
            qWarning().noquote() << "Archivio credenziali: nessuna risposta entro il tempo limite";
        } else if (done->error() != QKeychain::NoError && done->error() != QKeychain::EntryNotFound) {
            // The error text names the failure, never the secret.
            qWarning().noquote() << "Archivio credenziali non disponibile:" << done->errorString();
        }
        finished(done);
    };
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, answer);
    QTimer::singleShot(KeychainCredentialStore::OperationTimeoutMs, job, [answer] { answer(nullptr); });
    job->start();
}

} // namespace

void KeychainCredentialStore::startRead(const QString& key, ReadDone done)
{
    auto* job = new QKeychain::ReadPasswordJob(ServiceName);
    job->setKey(key);
    startJob(job, [done](QKeychain::Job* finished) {
        auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished);
        if (!read || read->error() != QKeychain::NoError) {
            done(false, QString());
            return;
        }
        done(true, read->textData());
    });
}

void KeychainCredentialStore::startWrite(const QString& key, const QString& value, Done done)
{
    auto* job = new QKeychain::WritePasswordJob(ServiceName);
    job->setKey(key);
    job->setTextData(value);
    startJob(job, [done](QKeychain::Job* finished) { done(finished && finished->error() == QKeychain::NoError); });
}

void KeychainCredentialStore::startRemove(const QString& key, Done done)
{
    auto* job = new QKeychain::DeletePasswordJob(ServiceName);
    job->setKey(key);
    startJob(job, [done](QKeychain::Job* finished) {
        done(finished &&
             (finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound));
    });
}
