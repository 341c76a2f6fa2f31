#include "network/ReplyLimits.h"

#include "network/SecureTransport.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace {

// Bytes the reply may buffer before the watcher takes them: the body is read
// in chunks of this size, so a body that is too large never sits in memory whole.
constexpr qint64 ChunkBytes = 256 * 1024;

} // namespace

void ReplyLimits::prepare(QNetworkRequest* request, const Limits& limits)
{
    if (limits.idleTimeoutMs > 0)
        request->setTransferTimeout(limits.idleTimeoutMs);
    if (limits.sameOriginRedirectsOnly)
        request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    else if (limits.secureRedirectsOnly)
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
    if (limits.secureRedirectsOnly && !limits.sameOriginRedirectsOnly) {
        connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
            if (SecureTransport::isSecureAddress(target)) {
                emit m_reply->redirectAllowed();
                return;
            }
            m_refusedRedirect = target;
            stop(Breach::InsecureRedirect);
        });
    }
    reply->setReadBufferSize(ChunkBytes);
    connect(reply, &QIODevice::readyRead, this, &ReplyLimits::takeAvailable);
    if (limits.maximumBytes >= 0) {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (announcedLength(m_reply) > m_limits.maximumBytes)
                stop(Breach::TooLarge);
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (received > m_limits.maximumBytes || total > m_limits.maximumBytes)
                stop(Breach::TooLarge);
        });
    }
    if (limits.deadlineMs > 0) {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { stop(Breach::Deadline); });
        m_deadline.start(limits.deadlineMs);
        // A body being sent is progress: the deadline counts from the end of
        // the upload, so that a large file on a slow line is not cut off while
        // it still goes out. An upload that stalls ends by the idle time-out,
        // which the framework measures on what is sent as well.
        connect(reply, &QNetworkReply::uploadProgress, this, [this] {
            if (m_breach == Breach::None && !m_reply->isFinished())
                m_deadline.start(m_limits.deadlineMs);
        });
    }
}

void ReplyLimits::takeAvailable()
{
    while (m_breach == Breach::None && m_reply->isReadable() && m_reply->bytesAvailable() > 0) {
        const qint64 available = m_reply->bytesAvailable();
        if (m_limits.maximumBytes >= 0 && available > m_limits.maximumBytes - m_body.size()) {
            stop(Breach::TooLarge);
            return;
        }
        m_body.append(m_reply->read(available));
    }
}

void ReplyLimits::stop(Breach breach)
{
    // A reply that has come to its end can still prove too large while its
    // last bytes are taken; the other limits no longer matter then.
    if (m_breach != Breach::None || (m_reply->isFinished() && breach != Breach::TooLarge))
        return;
    m_breach = breach;
    m_deadline.stop();
    m_body = QByteArray();
    // Not from inside one of the reply's own signals: the reply is aborted
    // from the event loop (or goes with its deletion, which ends it too).
    // Until then nothing more of it is read.
    if (!m_reply->isFinished())
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

bool ReplyLimits::readBody(QByteArray* body)
{
    body->clear();
    m_deadline.stop();
    takeAvailable();
    // A reply aborted by its idle time-out is closed and has no body.
    if (m_breach != Breach::None || !m_reply->isReadable()) {
        m_body = QByteArray();
        return m_breach == Breach::None;
    }
    *body = std::exchange(m_body, QByteArray());
    return true;
}
