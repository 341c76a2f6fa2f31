#include "support/FakeService.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

QString replyKey(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

} // namespace

QByteArray FakeService::Request::header(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

FakeService::FakeService()
{
    m_port = listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        qFatal("FakeService: cannot listen on 127.0.0.1");
}

QUrl FakeService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void FakeService::setReply(const QByteArray& method, const QString& path, const Reply& reply)
{
    m_replies.insert(replyKey(method, path), reply);
}

void FakeService::replyJson(const QByteArray& method, const QString& path, const QJsonObject& object, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    setReply(method, path, reply);
}

void FakeService::stall(const QByteArray& method, const QString& path)
{
    Reply reply;
    reply.stall = true;
    setReply(method, path, reply);
}

bool FakeService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Request recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.body = request.body();
    recorded.headers = request.headers();
    requests.append(recorded);

    const auto it = m_replies.constFind(replyKey(recorded.method, recorded.path));
    if (it == m_replies.cend())
        return false;
    if (it->stall)
        return true;
    makeResponder(request, socket)
        .write(it->body, it->contentType, QHttpServerResponder::StatusCode(it->status));
    return true;
}

void FakeService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
