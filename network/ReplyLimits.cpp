#include "network/ReplyLimits.h"

#include "network/SecureTransport.h"

#include <QNetworkReply>
#include <QNetworkRequest>

void ReplyLimits::prepare(QNetworkRequest* request, const Limits& limits)
{
    if (limits.idleTimeoutMs > 0)
        request->setTransferTimeout(limits.idleTimeoutMs);
    if (limits.secureRedirectsOnly)
        request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

ReplyLimits* ReplyLimits::watch(QNetworkReply* reply, const Limits& limits)
{
    return new ReplyLimits(reply, limits);
}

qint64 ReplyLimits::announcedLength(const QNetworkReply* reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return -1;
    const QByteArray last = reply->rawHeader("Content-Length").split(',').constLast().trimmed();
    bool ok = false;
    const qint64 length = last.toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

ReplyLimits::ReplyLimits(QNetworkReply* reply, const Limits& limits)
    : QObject(reply)
    , m_reply(reply)
    , m_limits(limits)
{
    if (limits.secureRedirectsOnly) {
        connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
            if (SecureTransport::isSecureAddress(target)) {
                emit m_reply->redirectAllowed();
                return;
            }
            m_refusedRedirect = target;
            stop(Breach::InsecureRedirect);
        });
    }
    if (limits.maximumBytes > 0) {
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (received > m_limits.maximumBytes || total > m_limits.maximumBytes)
                stop(Breach::TooLarge);
        });
    }
    if (limits.deadlineMs > 0) {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { stop(Breach::Deadline); });
        m_deadline.start(limits.deadlineMs);
    }
}

void ReplyLimits::stop(Breach breach)
{
    if (m_breach != Breach::None || m_reply->isFinished())
        return;
    m_breach = breach;
    m_deadline.stop();
    m_reply->abort();
}

bool ReplyLimits::readBody(QByteArray* body)
{
    body->clear();
    m_deadline.stop();
    if (m_breach != Breach::None)
        return false;
    // A reply aborted by its idle time-out is closed and has no body.
    if (!m_reply->isReadable())
        return true;
    if (m_limits.maximumBytes > 0 && m_reply->bytesAvailable() > m_limits.maximumBytes) {
        m_breach = Breach::TooLarge;
        return false;
    }
    *body = m_reply->readAll();
    if (m_limits.maximumBytes > 0 && body->size() > m_limits.maximumBytes) {
        body->clear();
        m_breach = Breach::TooLarge;
        return false;
    }
    return true;
}
