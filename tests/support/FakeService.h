#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// A stand-in for the online service, listening on 127.0.0.1 at a free port.
// Tests say what each endpoint answers (setReply / replyJson), or that it never
// answers (stall); every request is recorded. Unknown endpoints answer 404.
class FakeService : public QAbstractHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool stall = false; // keep the connection open and never answer
    };

    struct Request
    {
        QByteArray method; // "GET", "POST", ...
        QString path;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    };

    FakeService();

    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;

    void setReply(const QByteArray& method, const QString& path, const Reply& reply);
    void replyJson(const QByteArray& method, const QString& path, const QJsonObject& object, int status = 200);
    void stall(const QByteArray& method, const QString& path);

    QList<Request> requests;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    quint16 m_port = 0;
    QHash<QString, Reply> m_replies; // "METHOD path"
};
