#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;

// A stand-in for the online service, listening on 127.0.0.1 at a free port.
// Tests say what each endpoint answers (setReply / replyJson / redirect /
// replyRaw), or that it never answers (stall); every request is recorded.
// Unknown endpoints answer 404.
class FakeService : public QAbstractHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool stall = false; // keep the connection open and never answer
        QList<QPair<QByteArray, QByteArray>> headers; // further response headers
        // When not empty, written to the connection exactly as it is instead of
        // a well-formed answer (for missing or wrong lengths); the connection
        // is then closed, unless keepOpen says otherwise.
        QByteArray raw;
        bool keepOpen = false;
        // When above 0: the status line and headers announce a long body, of
        // which one byte is sent every dripMs milliseconds, never ending.
        int dripMs = 0;
    };

    // One part of a multipart/form-data request body.
    struct FormPart
    {
        QByteArray disposition; // the Content-Disposition header as sent
        QByteArray contentType; // empty when absent
        QByteArray name;        // the name parameter, unquoted
        QByteArray fileName;    // the filename parameter as sent, unquoted; empty when absent
        bool hasFileName = false;
        QByteArray body;
    };

    struct Request
    {
        QByteArray method; // "GET", "POST", ...
        QString path;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
        // The parts of a multipart/form-data body, in order; empty when the body is not one.
        QList<FormPart> formParts() const;
    };

    // Answers whose words from outside reach the user only through the
    // transport's error text or a refused redirect: HTTP 500 with a reason
    // phrase of `size` bytes ("errore interno errore interno ...") and no
    // body, and a redirect (302) to a plain-HTTP
    // address elsewhere whose path makes it `size` bytes long.
    static Reply longReasonPhrase(qsizetype size = qsizetype(1) << 20);
    static Reply longRedirect(qsizetype size = 60 * 1024);
    // What an excerpt of each shows first.
    static const QString LongReasonPhraseStart; // "errore interno errore"
    static const QString LongRedirectStart;     // "http://elsewhere.invalid/aaaaaaaaaa"

    FakeService();

    ~FakeService() override;

    // "http://127.0.0.1:<port>"; the slow front door's port once throttleUploads() was called.
    QUrl baseUrl() const;

    // Takes what clients send slowly from here on: baseUrl() then names a
    // front door that passes at most `bytesPerTick` bytes of each connection
    // on every `tickMs` milliseconds (0: nothing at all, an upload that
    // stalls) and the answers back at once. With `smallBuffers` the machine's
    // own socket buffers are kept small, so that a client sees its upload go
    // at that pace; without, they are the system's, as on a real line: a
    // client hands megabytes to its system at once, which then take their
    // time to arrive.
    void throttleUploads(int bytesPerTick, int tickMs = 50, bool smallBuffers = true);

    void setReply(const QByteArray& method, const QString& path, const Reply& reply);
    void replyJson(const QByteArray& method, const QString& path, const QJsonObject& object, int status = 200);
    void stall(const QByteArray& method, const QString& path);
    // Answers with a redirect (status 302 by default) to `location`.
    void redirect(const QByteArray& method, const QString& path, const QUrl& location, int status = 302);
    // Answers with these bytes written as they are, then closes the connection.
    void replyRaw(const QByteArray& method, const QString& path, const QByteArray& raw);
    // Answers with a body of any kind (a text that is not JSON, an error page).
    void replyBody(const QByteArray& method, const QString& path, const QByteArray& body, int status = 200,
                   const QByteArray& contentType = "text/plain");

    // The four driver endpoints of the automatic map search (POST). Each
    // serve* call makes its endpoint answer as the service does; an HTTP
    // error, a body that is not JSON or a stall are set with replyBody,
    // setReply and stall on the same path.
    static const QString DriverCataloguePath; // "/api/drivers/identity-catalog"
    static const QString DriverGroupsPath;    // "/api/drivers/groups"
    static const QString DriversPath;         // "/api/drivers/available"
    static const QString DriverDownloadPath;  // "/api/drivers/download"
    // {"success": true, "ecu_families": families}
    void serveDriverCatalogue(const QJsonArray& families);
    // {"groups": groups}: objects with "vehicle_brand" and "vehicle_model".
    void serveDriverGroups(const QJsonArray& groups);
    // {"drivers": drivers}: objects with "id", "driver_name", "driver_version",
    // "map_count", "vehicle_brand" and "vehicle_model".
    void serveDrivers(const QJsonArray& drivers);
    // The driver file's bytes as the body.
    void serveDriverFile(const QByteArray& bytes);
    // The requests made to one path, in order.
    QList<Request> requestsTo(const QString& path) const;

    // Called with each request as it arrives, before it is answered.
    std::function<void(const Request&)> requestReceived;
    // Answers a request that was stalled (its index in `requests`) now, with
    // this JSON object; false when it was not stalled or its connection is gone.
    bool answerStalled(int requestIndex, const QJsonObject& object, int status = 200);

    QList<Request> requests;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    quint16 m_port = 0;
    std::unique_ptr<QTcpServer> m_frontDoor; // the slow way in (throttleUploads)
    QHash<QString, Reply> m_replies; // "METHOD path"
    QHash<int, QPointer<QTcpSocket>> m_stalled; // request index -> its open connection
};
