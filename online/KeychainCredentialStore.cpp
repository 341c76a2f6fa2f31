#include "online/KeychainCredentialStore.h"

#include <QEventLoop>
#include <QTimer>
#include <QtDebug>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

const QString ServiceName = QStringLiteral("Torvane");

struct JobOutcome
{
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
    QString errorString;
};

// Runs a keychain job to its end in a local event loop, at most
// OperationTimeoutMs. The job deletes itself when it finishes, also when it
// finishes after the wait has given up.
JobOutcome runJob(QKeychain::Job* job)
{
    auto outcome = std::make_shared<JobOutcome>();
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* done) {
        outcome->finished = true;
        outcome->error = done->error();
        outcome->errorString = done->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome->text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(KeychainCredentialStore::OperationTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!outcome->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome->finished) {
        qWarning().noquote() << "Archivio credenziali: nessuna risposta entro il tempo limite";
    } else if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound) {
        // The error text names the failure, never the secret.
        qWarning().noquote() << "Archivio credenziali non disponibile:" << outcome->errorString;
    }
    return *outcome;
}

} // namespace

bool KeychainCredentialStore::read(const QString& key, QString* value)
{
    value->clear();
    auto* job = new QKeychain::ReadPasswordJob(ServiceName);
    job->setKey(key);
    const JobOutcome outcome = runJob(job);
    if (!outcome.finished || outcome.error != QKeychain::NoError)
        return false;
    *value = outcome.text;
    return true;
}

bool KeychainCredentialStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(ServiceName);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = runJob(job);
    return outcome.finished && outcome.error == QKeychain::NoError;
}

bool KeychainCredentialStore::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(ServiceName);
    job->setKey(key);
    const JobOutcome outcome = runJob(job);
    return outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}
