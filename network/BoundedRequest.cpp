#include "network/BoundedRequest.h"

#include "network/SecureTransport.h"
#include "network/ServiceText.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>

#include <climits>
#include <utility>

namespace {

// Bytes the reply may buffer before the call takes them: the body is read in
// chunks of this size, so a body that is too large never sits in memory whole.
constexpr qint64 ChunkBytes = 256 * 1024;

// The caller's text with the address (from outside, so its excerpt) in
// place of %1, when it has a place for one.
QString withAddress(const QString& text, const QUrl& address)
{
    return text.contains(QLatin1String("%1")) ? text.arg(ServiceText::excerpt(address.toDisplayString())) : text;
}

// Two spans of milliseconds one after the other, as a timer takes them.
int plus(int first, qint64 second)
{
    return int(qMin<qint64>(qint64(first) + second, INT_MAX));
}

} // namespace

bool BoundedRequest::Result::answered() const
{
    return outcome == Outcome::Finished && error == QNetworkReply::NoError && status >= 200 && status <= 299;
}

BoundedRequest::BoundedRequest(const Limits& limits, const Texts& texts, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
    , m_texts(texts)
{
    // Zero would switch a limit off: every call keeps all three.
    m_limits.idleTimeoutMs = qMax(1, limits.idleTimeoutMs);
    m_limits.deadlineMs = qMax(1, limits.deadlineMs);
    m_limits.maxBodyBytes = qMax<qint64>(0, limits.maxBodyBytes);
    m_limits.steadyReadRate = qMax<qint64>(1, limits.steadyReadRate);
    m_limits.systemBufferBytes = qBound<qint64>(0, limits.systemBufferBytes, qint64(1) << 40);
}

BoundedRequest::BoundedRequest(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& verb,
                               const QByteArray& body, const Limits& limits, const Texts& texts, QObject* parent)
    : BoundedRequest(limits, texts, parent)
{
    if (refuse(request))
        return;
    prepare(&request);
    if (verb == "GET")
        watch(network.get(request));
    else if (verb == "POST")
        watch(network.post(request, body));
    else
        watch(network.sendCustomRequest(request, verb, body));
}

BoundedRequest::BoundedRequest(QNetworkAccessManager& network, QNetworkRequest request, QHttpMultiPart* body,
                               const Limits& limits, const Texts& texts, QObject* parent)
    : BoundedRequest(limits, texts, parent)
{
    if (refuse(request)) {
        delete body;
        return;
    }
    prepare(&request);
    QNetworkReply* reply = network.post(request, body);
    body->setParent(reply); // the parts and their files go with the reply
    watch(reply);
}

BoundedRequest::~BoundedRequest()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

qint64 BoundedRequest::announcedLength(const QNetworkReply* reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return -1;
    const QByteArray last = reply->rawHeader("Content-Length").split(',').constLast().trimmed();
    bool ok = false;
    const qint64 length = last.toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

bool BoundedRequest::refuse(const QNetworkRequest& request)
{
    m_result.url = request.url();
    if (!m_limits.secureOnly || SecureTransport::isSecureAddress(request.url()))
        return false;
    m_result.outcome = Outcome::Refused;
    m_result.failure = withAddress(m_texts.refused, request.url());
    QMetaObject::invokeMethod(this, &BoundedRequest::finish, Qt::QueuedConnection);
    return true;
}

void BoundedRequest::prepare(QNetworkRequest* request) const
{
    // The idle time-out is the call's own (see watch()): the framework's would
    // run out while a sent body is still on its way.
    request->setTransferTimeout(0);
    if (m_limits.redirects == Redirects::SameOrigin)
        request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    else if (m_limits.redirects == Redirects::Secure)
        request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

void BoundedRequest::watch(QNetworkReply* reply)
{
    m_reply = reply;
    if (m_limits.redirects == Redirects::Secure) {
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
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { stop(Breach::Idle); });
    m_idle.start(m_limits.idleTimeoutMs);
    // Anything of the answer is data received: the idle time counts again.
    const auto answering = [this] {
        m_answerStarted = true;
        if (m_breach == Breach::None && m_reply && !m_reply->isFinished())
            m_idle.start(m_limits.idleTimeoutMs);
    };
    connect(reply, &QIODevice::readyRead, this, [this, answering] {
        answering();
        takeAvailable();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, answering] {
        answering();
        if (announcedLength(m_reply) > m_limits.maxBodyBytes)
            stop(Breach::TooLarge);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, answering](qint64 received, qint64 total) {
        if (received > 0) // the framework tells (0, 0) before anything arrived
            answering();
        m_result.received = received;
        if (received > m_limits.maxBodyBytes || total > m_limits.maxBodyBytes)
            stop(Breach::TooLarge);
        if (m_breach != Breach::None)
            return;
        // Without an announced length the framework reports the total only
        // once everything has arrived.
        emit downloadProgress(received, announcedLength(m_reply) >= 0 ? total : -1);
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { stop(Breach::Deadline); });
    m_deadline.start(m_limits.deadlineMs);
    // A body being sent is progress: each piece handed over counts as data
    // sent, and the deadline counts from the end of the upload, so that a
    // large file on a slow line is not cut off while it still goes out. Until
    // the answer starts, both limits allow for what of the body may still be
    // in the system's buffers.
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (m_breach != Breach::None || m_reply->isFinished())
            return;
        if (sent > 0)
            m_bodyBytes = qMax(m_bodyBytes, total > 0 ? total : m_limits.systemBufferBytes);
        const int allowance = inFlightAllowanceMs();
        m_deadline.start(plus(m_limits.deadlineMs, allowance));
        m_idle.start(m_answerStarted ? m_limits.idleTimeoutMs : plus(m_limits.idleTimeoutMs, allowance));
    });
    connect(reply, &QNetworkReply::finished, this, &BoundedRequest::replyFinished);
}

int BoundedRequest::inFlightAllowanceMs() const
{
    const qint64 inFlight = qMin(m_bodyBytes, m_limits.systemBufferBytes);
    return plus(0, inFlight * 1000 / m_limits.steadyReadRate);
}

void BoundedRequest::takeAvailable()
{
    while (m_breach == Breach::None && m_reply->isReadable() && m_reply->bytesAvailable() > 0) {
        const qint64 available = m_reply->bytesAvailable();
        if (available > m_limits.maxBodyBytes - m_body.size()) {
            stop(Breach::TooLarge);
            return;
        }
        m_body.append(m_reply->read(available));
    }
}

void BoundedRequest::stop(Breach breach)
{
    // A reply that has come to its end can still prove too large while its
    // last bytes are taken; the other limits no longer matter then.
    if (!m_reply || m_breach != Breach::None || (m_reply->isFinished() && breach != Breach::TooLarge))
        return;
    m_breach = breach;
    m_deadline.stop();
    m_idle.stop();
    m_body = QByteArray();
    // Not from inside one of the reply's own signals: the reply is aborted
    // from the event loop (or goes with its deletion, which ends it too).
    // Until then nothing more of it is read.
    if (!m_reply->isFinished())
        QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void BoundedRequest::abort()
{
    if (isFinished())
        return;
    m_result.outcome = Outcome::Aborted;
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

const BoundedRequest::Result& BoundedRequest::wait()
{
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
    if (!m_reply || isFinished())
        return;
    m_deadline.stop();
    takeAvailable();
    m_result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_result.error = m_reply->error();
    m_result.url = m_reply->url();
    m_result.announcedLength = announcedLength(m_reply);
    switch (m_breach) {
    case Breach::TooLarge: m_result.outcome = Outcome::TooLarge; break;
    case Breach::Deadline: m_result.outcome = Outcome::DeadlineExceeded; break;
    case Breach::Idle: m_result.outcome = Outcome::TimedOut; break;
    case Breach::InsecureRedirect: m_result.outcome = Outcome::Refused; break;
    case Breach::None:
        // The call's limits are its own (the framework's time-out is off):
        // a reply no limit stopped came to its end.
        m_result.outcome = Outcome::Finished;
        m_result.body = std::exchange(m_body, QByteArray());
        break;
    }
    m_result.failure = failure();
    if (m_result.outcome != Outcome::Finished)
        m_result.error = QNetworkReply::OperationCanceledError;
    finish();
}

QString BoundedRequest::failure() const
{
    // The transport's error text carries the service's words (its reason
    // phrase) and the address: only their excerpt is told.
    const QString transport = ServiceText::excerpt(m_reply->errorString());
    const auto told = [&transport](const QString& text) { return text.isEmpty() ? transport : text; };
    switch (m_result.outcome) {
    case Outcome::TooLarge: return told(m_texts.tooLarge);
    case Outcome::DeadlineExceeded: return told(m_texts.deadline);
    case Outcome::Refused: return told(withAddress(m_texts.insecureRedirect, m_refusedRedirect));
    default: break;
    }
    // A redirect the framework itself did not follow (Redirects::SameOrigin,
    // or from HTTPS to plain HTTP).
    if (m_result.error == QNetworkReply::InsecureRedirectError && !m_texts.insecureRedirect.isEmpty()) {
        const QUrl target(QString::fromUtf8(m_reply->rawHeader("Location")), QUrl::TolerantMode);
        return withAddress(m_texts.insecureRedirect, m_reply->url().resolved(target));
    }
    const qint64 announced = m_result.announcedLength;
    const auto incomplete = [this, announced](qint64 received) {
        return m_texts.incomplete.arg(received).arg(announced);
    };
    // A body that broke off before its announced length: the connection
    // closed, or nothing more came (the idle time-out).
    const bool brokenOff = announced >= 0 && m_result.received < announced &&
                           (m_result.error == QNetworkReply::RemoteHostClosedError ||
                            m_result.error == QNetworkReply::OperationCanceledError);
    if (brokenOff && !m_texts.incomplete.isEmpty())
        return incomplete(m_result.received);
    if (m_result.outcome == Outcome::TimedOut)
        return told(m_texts.idle);
    if (m_result.error != QNetworkReply::NoError)
        return transport;
    if (m_result.status != 0 && (m_result.status < 200 || m_result.status > 299))
        return m_texts.httpStatus.isEmpty() ? QString() : m_texts.httpStatus.arg(m_result.status);
    if (announced >= 0 && announced != m_result.body.size() && !m_texts.incomplete.isEmpty())
        return incomplete(m_result.body.size());
    return QString();
}

void BoundedRequest::finish()
{
    if (m_finishedEmitted)
        return;
    m_finishedEmitted = true;
    m_deadline.stop();
    m_idle.stop();
    if (m_result.outcome != Outcome::Finished)
        m_result.body = QByteArray();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    emit finished();
}
