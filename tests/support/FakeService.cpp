/*
 * Records every HTTP request that reaches the local server and answers it from a table of canned
 * replies keyed by "METHOD path". Tests fill that table through setReply and its helpers before
 * the client runs. handleRequest then picks one way to answer: keep the connection for a later
 * answerStalled, drip bytes forever, write raw bytes, or build a normal response. Unmatched
 * requests fall through to missingHandler and get a 404. throttleUploads puts a pacing TCP proxy
 * in front of the server. Request::formParts takes recorded multipart bodies apart for assertions.
 */
#include "support/FakeService.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// Gives the text used both in recorded requests and in reply keys; every method not listed becomes
// "OTHER", so unlisted methods share one key per path.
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

// For example "POST" and "/api/drivers/groups" give "POST /api/drivers/groups"; setReply and
// handleRequest must build keys the same way or lookups miss.
QString replyKey(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

} // namespace

const QString FakeService::DriverCataloguePath = QStringLiteral("/api/drivers/identity-catalog");
const QString FakeService::DriverGroupsPath = QStringLiteral("/api/drivers/groups");
const QString FakeService::DriversPath = QStringLiteral("/api/drivers/available");
const QString FakeService::DriverDownloadPath = QStringLiteral("/api/drivers/download");

// Linear scan that returns the first match, so a later duplicate header is never seen.
QByteArray FakeService::Request::header(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

const QString FakeService::LongReasonPhraseStart = QStringLiteral("errore interno errore");
const QString FakeService::LongRedirectStart = QStringLiteral("http://elsewhere.invalid/aaaaaaaaaa");

// Repeats the 15-byte phrase until it reaches at least `size` bytes, then cuts it to exactly
// `size`; e.g. size 20 gives "errore interno error", and size 0 gives an empty reason phrase.
FakeService::Reply FakeService::longReasonPhrase(qsizetype size)
{
    QByteArray phrase;
    while (phrase.size() < size)
        phrase += "errore interno ";
    phrase.truncate(size);
    Reply reply;
    reply.raw = "HTTP/1.1 500 " + phrase + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return reply;
}

// The start is 25 bytes, so the default 61440 adds 61415 'a's and the URL is exactly `size` bytes;
// qMax keeps the count at zero when `size` is below 25, leaving just the start.
FakeService::Reply FakeService::longRedirect(qsizetype size)
{
    const QByteArray start = "http://elsewhere.invalid/";
    Reply reply;
    reply.raw = "HTTP/1.1 302 Found\r\nLocation: " + start + QByteArray(qMax<qsizetype>(0, size - start.size()), 'a') +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return reply;
}

FakeService::FakeService()
{
    // Port 0 lets the system pick a free port; listen returns 0 on failure, and the server is
    // useless then, so the test run is aborted.
    m_port = listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        qFatal("FakeService: cannot listen on 127.0.0.1");
}

FakeService::~FakeService() = default;

QUrl FakeService::baseUrl() const
{
    // Once a front door exists, clients must go through it for the throttling to apply, so its
    // port replaces the real one.
    const quint16 port = m_frontDoor ? m_frontDoor->serverPort() : m_port;
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

void FakeService::throttleUploads(int bytesPerTick, int tickMs, bool smallBuffers)
{
    m_frontDoor = std::make_unique<QTcpServer>();
    if (!m_frontDoor->listen(QHostAddress::LocalHost, 0))
        qFatal("FakeService: cannot listen on 127.0.0.1");
#ifdef Q_OS_UNIX
    // Connections take these from the listening socket: a small window and
    // small segments, so that the sender's machine holds little of an upload
    // (the loopback's large segments would let it swallow megabytes at once).
    if (smallBuffers) {
        const int receiveBuffer = 4096;
        const int segment = 1024;
        const int listener = int(m_frontDoor->socketDescriptor());
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        ::setsockopt(listener, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    }
#else
    Q_UNUSED(smallBuffers);
#endif
    // Copied so the lambda does not read m_port later.
    const quint16 servicePort = m_port;
    QObject::connect(m_frontDoor.get(), &QTcpServer::newConnection, m_frontDoor.get(),
                     [this, servicePort, bytesPerTick, tickMs] {
        // Drains every pending connection, since one newConnection signal can stand for several.
        while (QTcpSocket* client = m_frontDoor->nextPendingConnection()) {
            // Limiting Qt's read buffer makes it stop taking bytes from the system, so TCP flow
            // control slows the sender; qMax keeps it at least 1, because a size of 0 means
            // unlimited in Qt.
            client->setReadBufferSize(qMax(1, bytesPerTick));
            // The upstream socket and the timer are children of the client socket, so both go away
            // when the client is deleted.
            auto* service = new QTcpSocket(client);
            service->connectToHost(QHostAddress::LocalHost, servicePort);
            auto* pace = new QTimer(client);
            // Until the upstream connection is up, nothing is forwarded and the bytes wait in the
            // client's buffer; with bytesPerTick 0 nothing is ever forwarded.
            QObject::connect(pace, &QTimer::timeout, client, [client, service, bytesPerTick] {
                if (bytesPerTick > 0 && service->state() == QAbstractSocket::ConnectedState)
                    service->write(client->read(bytesPerTick));
            });
            pace->start(tickMs);
            // Answers travel back unthrottled, as soon as they arrive.
            QObject::connect(service, &QIODevice::readyRead, client, [client, service] {
                client->write(service->readAll());
            });
            // Closing on either side is passed on: the service closing ends the client connection,
            // and a client disconnect schedules its deletion along with its children.
            QObject::connect(service, &QAbstractSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QAbstractSocket::disconnected, client, [client] { client->deleteLater(); });
        }
    });
}

// A second call for the same method and path replaces the earlier reply.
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

// Setting a Location header sends this reply down the hand-written response path in handleRequest;
// the body stays empty.
void FakeService::redirect(const QByteArray& method, const QString& path, const QUrl& location, int status)
{
    Reply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    reply.headers.append({"Location", location.toEncoded()});
    setReply(method, path, reply);
}

void FakeService::replyRaw(const QByteArray& method, const QString& path, const QByteArray& raw)
{
    Reply reply;
    reply.raw = raw;
    setReply(method, path, reply);
}

void FakeService::replyBody(const QByteArray& method, const QString& path, const QByteArray& body, int status,
                            const QByteArray& contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    setReply(method, path, reply);
}

void FakeService::serveDriverCatalogue(const QJsonArray& families)
{
    replyJson("POST", DriverCataloguePath,
              QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("ecu_families"), families}});
}

void FakeService::serveDriverGroups(const QJsonArray& groups)
{
    replyJson("POST", DriverGroupsPath, QJsonObject{{QStringLiteral("groups"), groups}});
}

void FakeService::serveDrivers(const QJsonArray& drivers)
{
    replyJson("POST", DriversPath, QJsonObject{{QStringLiteral("drivers"), drivers}});
}

void FakeService::serveDriverFile(const QByteArray& bytes)
{
    replyBody("POST", DriverDownloadPath, bytes, 200, "application/octet-stream");
}

// Matches the path exactly, whatever the method.
QList<FakeService::Request> FakeService::requestsTo(const QString& path) const
{
    QList<Request> found;
    for (const Request& request : requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

// Returns nothing unless the Content-Type is multipart/form-data and names a boundary.
QList<FakeService::FormPart> FakeService::Request::formParts() const
{
    QList<FormPart> parts;
    const QByteArray contentType = header("Content-Type");
    const int at = contentType.indexOf("boundary=");
    if (!contentType.startsWith("multipart/form-data") || at < 0)
        return parts;
    // 9 is the length of "boundary="; everything after it is taken as the boundary.
    QByteArray boundary = contentType.mid(at + 9);
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        // "--" right after a delimiter marks the end of the body; anything other than CRLF there
        // means a malformed body, and parsing stops with the parts found so far.
        if (body.mid(position, 2) == "--")
            break; // the closing delimiter
        if (body.mid(position, 2) != "\r\n")
            break;
        position += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0)
            break;
        // The CRLF before the next delimiter belongs to that delimiter, not to the part, so the
        // body ends just before it.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            break;
        FormPart part;
        // Splitting on '\n' and trimming also drops the '\r' of each header line.
        for (const QByteArray& line : body.mid(position, headersEnd - position).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const int colon = trimmed.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition")
                part.disposition = value;
            else if (name == "content-type")
                part.contentType = value;
        }
        // Needs the exact form `; key="value"`; for `form-data; name="file"; filename="a.bin"` it
        // gives "file" and "a.bin". Because of the leading "; ", a search for name never matches
        // inside filename.
        auto parameter = [&part](const QByteArray& key, QByteArray* out) {
            const QByteArray marker = "; " + key + "=\"";
            const int start = part.disposition.indexOf(marker);
            if (start < 0)
                return false;
            const int valueStart = start + marker.size();
            const int end = part.disposition.indexOf('"', valueStart);
            if (end < 0)
                return false;
            *out = part.disposition.mid(valueStart, end - valueStart);
            return true;
        };
        parameter("name", &part.name);
        part.hasFileName = parameter("filename", &part.fileName);
        part.body = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        // Points at the start of the next delimiter, which the loop then steps over.
        position = next + 2;
    }
    return parts;
}

// take removes the entry, so a second call for the same index returns false; the reason phrase is
// "OK" whatever the status.
bool FakeService::answerStalled(int requestIndex, const QJsonObject& object, int status)
{
    const QPointer<QTcpSocket> socket = m_stalled.take(requestIndex);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " OK\r\nContent-Type: application/json\r\n"
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->flush();
    socket->disconnectFromHost();
    return true;
}

void FakeService::stall(const QByteArray& method, const QString& path)
{
    Reply reply;
    reply.stall = true;
    setReply(method, path, reply);
}

// The request is recorded and reported before any lookup, so unmatched and stalled requests show
// up in `requests` too.
bool FakeService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Request recorded;
    recorded.method = methodName(request.method());
    // Only the path is kept, so query strings play no part in matching.
    recorded.path = request.url().path();
    recorded.body = request.body();
    recorded.headers = request.headers();
    requests.append(recorded);
    if (requestReceived)
        requestReceived(recorded);

    const auto it = m_replies.constFind(replyKey(recorded.method, recorded.path));
    // Returning false makes QAbstractHttpServer call missingHandler.
    if (it == m_replies.cend())
        return false;
    // The order of checks sets precedence: stall, then drip, then raw, then a normal response. The
    // key is this request's index in `requests`, the one answerStalled expects.
    if (it->stall) {
        m_stalled.insert(int(requests.size()) - 1, QPointer<QTcpSocket>(socket));
        return true;
    }
    // Announces a 1000000-byte body and then sends one space per tick; the timer belongs to the
    // socket, and the QPointer check stops it once the connection is gone.
    if (it->dripMs > 0) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + it->contentType +
                      "\r\nContent-Length: 1000000\r\n\r\n");
        auto* timer = new QTimer(socket);
        QPointer<QTcpSocket> connection(socket);
        QObject::connect(timer, &QTimer::timeout, timer, [connection, timer] {
            if (!connection || connection->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            connection->write(" ");
            connection->flush();
        });
        timer->start(it->dripMs);
        return true;
    }
    if (!it->raw.isEmpty()) {
        socket->write(it->raw);
        socket->flush();
        if (!it->keepOpen)
            socket->disconnectFromHost();
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    // Without extra headers the responder writes the status, Content-Type and length itself.
    if (it->headers.isEmpty()) {
        responder.write(it->body, it->contentType, QHttpServerResponder::StatusCode(it->status));
        return true;
    }
    // With extra headers the response is written piece by piece, and Content-Length must be added
    // by hand.
    responder.writeStatusLine(QHttpServerResponder::StatusCode(it->status));
    responder.writeHeader("Content-Type", it->contentType);
    for (const auto& header : it->headers)
        responder.writeHeader(header.first, header.second);
    responder.writeHeader("Content-Length", QByteArray::number(it->body.size()));
    responder.writeBody(it->body);
    return true;
}

void FakeService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
