#include "online/BoundedRequest.h"

#include "online/ApiClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

namespace {

// Bytes the reply may buffer before it is read: the body is taken in chunks
// of this size, so a body that is too large never sits in memory whole.
constexpr qint64 ChunkBytes = 256 * 1024;

} // namespace

bool BoundedRequest::Result::answered() const
{
    return outcome == Outcome::Finished && error == QNetworkReply::NoError && status >= 200 && status <= 299;
}

bool BoundedRequest::secureAddress(const QUrl& url)
{
    return ApiClient::isSecureAddress(url);
}

BoundedRequest::BoundedRequest(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& verb,
                               const QByteArray& body, const Limits& limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
{
    m_limits.idleTimeoutMs = qMax(1, m_limits.idleTimeoutMs);
    m_limits.deadlineMs = qMax(1, m_limits.deadlineMs);
    m_limits.maxBodyBytes = qMax<qint64>(0, m_limits.maxBodyBytes);
    if (m_limits.secureOnly) {
        if (!secureAddress(request.url())) {
            m_result.outcome = Outcome::Refused;
            QMetaObject::invokeMethod(this, &BoundedRequest::finish, Qt::QueuedConnection);
            return;
        }
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }
    request.setTransferTimeout(m_limits.idleTimeoutMs);

    if (verb == "GET")
        m_reply = network.get(request);
    else if (verb == "POST")
        m_reply = network.post(request, body);
    else
        m_reply = network.sendCustomRequest(request, verb, body);
    m_reply->setReadBufferSize(ChunkBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &BoundedRequest::checkAnnouncedLength);
    connect(m_reply, &QIODevice::readyRead, this, &BoundedRequest::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &BoundedRequest::replyFinished);

    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { giveUp(Outcome::DeadlineExceeded); });
    m_deadline.start(m_limits.deadlineMs);
}

BoundedRequest::~BoundedRequest()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void BoundedRequest::abort()
{
    giveUp(Outcome::Aborted);
}

const BoundedRequest::Result& BoundedRequest::wait()
{
    if (!m_finishedEmitted) {
        QEventLoop loop;
        connect(this, &BoundedRequest::finished, &loop, &QEventLoop::quit);
        if (!m_finishedEmitted)
            loop.exec();
        if (!isFinished())
            abort();
    }
    return m_result;
}

void BoundedRequest::checkAnnouncedLength()
{
    if (!m_reply || isFinished())
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limits.maxBodyBytes)
        giveUp(Outcome::TooLarge);
}

void BoundedRequest::readAvailable()
{
    while (m_reply && !isFinished() && m_reply->bytesAvailable() > 0) {
        const qint64 available = m_reply->bytesAvailable();
        if (available > m_limits.maxBodyBytes - m_result.body.size()) {
            giveUp(Outcome::TooLarge);
            return;
        }
        m_result.body.append(m_reply->read(available));
    }
}

void BoundedRequest::replyFinished()
{
    if (!m_reply || isFinished())
        return;
    readAvailable();
    if (isFinished())
        return; // refused while the last bytes were read
    m_result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_result.error = m_reply->error();
    // Nothing else of ours cancels a running reply: a cancel is the idle time-out.
    m_result.outcome = m_result.error == QNetworkReply::OperationCanceledError ? Outcome::TimedOut : Outcome::Finished;
    finish();
}

void BoundedRequest::giveUp(Outcome outcome)
{
    if (isFinished())
        return;
    m_result.outcome = outcome;
    if (m_reply) {
        m_result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        disconnect(m_reply, nullptr, this, nullptr);
        // Not from inside one of the reply's own signals: it is aborted from
        // the event loop (or goes with its deletion, which closes it too).
        QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }
    m_result.error = QNetworkReply::OperationCanceledError;
    finish();
}

void BoundedRequest::finish()
{
    if (m_finishedEmitted)
        return;
    m_finishedEmitted = true;
    m_deadline.stop();
    if (m_result.outcome != Outcome::Finished)
        m_result.body = QByteArray();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    emit finished();
}
