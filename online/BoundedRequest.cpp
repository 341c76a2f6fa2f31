/*
 * Sends one HTTP request and reports how it ended. The constructor either refuses the address at
 * once or prepares the request with ReplyLimits, sends it with the given verb and starts watching
 * the reply. An end reaches finish() from one of three places: the reply's own end
 * (replyFinished), abort(), or the queued call made for a refused request. finish() emits
 * `finished` once, keeps the body only for the Finished outcome and releases the reply. wait()
 * runs a local event loop until `finished` is emitted.
 */
#include "online/BoundedRequest.h"

#include "network/ReplyLimits.h"
#include "network/SecureTransport.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

bool BoundedRequest::Result::answered() const
{
    // A Finished reply with status 304 or 404 is not answered, nor is a 200 that carries a
    // transport error.
    return outcome == Outcome::Finished && error == QNetworkReply::NoError && status >= 200 && status <= 299;
}

BoundedRequest::BoundedRequest(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& verb,
                               const QByteArray& body, const Limits& limits, QObject* parent)
    : QObject(parent)
{
    // Refused leaves m_reply null. finish() is queued so that `finished` comes from the event
    // loop, after the caller has had a chance to connect to it.
    if (limits.secureOnly && !SecureTransport::isSecureAddress(request.url())) {
        m_result.outcome = Outcome::Refused;
        QMetaObject::invokeMethod(this, &BoundedRequest::finish, Qt::QueuedConnection);
        return;
    }
    ReplyLimits::Limits replyLimits;
    // A negative size limit becomes 0, and time-outs of 0 or less become 1 ms.
    replyLimits.maximumBytes = qMax<qint64>(0, limits.maxBodyBytes);
    replyLimits.idleTimeoutMs = qMax(1, limits.idleTimeoutMs);
    replyLimits.deadlineMs = qMax(1, limits.deadlineMs);
    replyLimits.sameOriginRedirectsOnly = limits.secureOnly;
    ReplyLimits::prepare(&request, replyLimits);

    // Any verb other than GET and POST goes through sendCustomRequest with the body.
    if (verb == "GET")
        m_reply = network.get(request);
    else if (verb == "POST")
        m_reply = network.post(request, body);
    else
        m_reply = network.sendCustomRequest(request, verb, body);
    m_replyLimits = ReplyLimits::watch(m_reply, replyLimits);
    connect(m_reply, &QNetworkReply::finished, this, &BoundedRequest::replyFinished);
}

BoundedRequest::~BoundedRequest()
{
    // A reply exists here only while the request is pending, since finish() clears m_reply. It is
    // disconnected first so that replyFinished cannot reach an object being destroyed.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void BoundedRequest::abort()
{
    if (isFinished())
        return;
    m_result.outcome = Outcome::Aborted;
    if (m_reply) {
        // The status is read before disconnecting; it stays 0 when no headers arrived.
        m_result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        disconnect(m_reply, nullptr, this, nullptr);
        // Not from inside one of the reply's own signals: it is aborted from
        // the event loop (or goes with its deletion, which closes it too).
        QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }
    m_result.error = QNetworkReply::OperationCanceledError;
    // finish() runs at once here, so `finished` is emitted before abort() returns.
    finish();
}

const BoundedRequest::Result& BoundedRequest::wait()
{
    // This tests m_finishedEmitted and not isFinished(). A refused request already has its outcome
    // but has not emitted yet, so the loop must still run until the queued finish().
    if (!m_finishedEmitted) {
        QEventLoop loop;
        connect(this, &BoundedRequest::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (!isFinished())
            abort();
    }
    return m_result;
}

void BoundedRequest::replyFinished()
{
    // Nothing is done when the reply or its watcher is gone, or when abort() has already set the
    // outcome.
    if (!m_reply || !m_replyLimits || isFinished())
        return;
    QByteArray body;
    m_replyLimits->readBody(&body);
    m_result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_result.error = m_reply->error();
    switch (m_replyLimits->breach()) {
    case ReplyLimits::Breach::TooLarge: m_result.outcome = Outcome::TooLarge; break;
    case ReplyLimits::Breach::Deadline: m_result.outcome = Outcome::DeadlineExceeded; break;
    // Redirects stay within the origin; one elsewhere is not followed at all.
    case ReplyLimits::Breach::InsecureRedirect: m_result.outcome = Outcome::Refused; break;
    case ReplyLimits::Breach::None:
        // Nothing else of ours cancels a running reply: a cancel is the idle time-out.
        m_result.outcome =
            m_result.error == QNetworkReply::OperationCanceledError ? Outcome::TimedOut : Outcome::Finished;
        m_result.body = body;
        break;
    }
    // Every outcome other than Finished reports OperationCanceledError and replaces the reply's
    // own error.
    if (m_result.outcome != Outcome::Finished)
        m_result.error = QNetworkReply::OperationCanceledError;
    finish();
}

void BoundedRequest::finish()
{
    if (m_finishedEmitted)
        return;
    m_finishedEmitted = true;
    // Aborted, Refused and the other breaches therefore always leave the body empty.
    if (m_result.outcome != Outcome::Finished)
        m_result.body = QByteArray();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        // The reply is released with deleteLater because finish() may be running inside the
        // reply's own finished signal.
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    emit finished();
}
