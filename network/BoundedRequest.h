#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QHttpMultiPart;
class QNetworkAccessManager;

// One HTTP call within limits: the one place where both programs send a
// request and read its reply. It gives up after `idleTimeoutMs` without data
// sent or received and after `deadlineMs` in all, counted from the end of its
// upload (a large body on a slow line is progress, not a stall).
//
// A body handed to the system is not yet read by the service: the system's
// buffers (its send buffer, the line, the service's receive window) may still
// hold megabytes of it, which a slow line takes its time to carry with nothing
// to show for it here (the framework tells of progress only when those
// buffers have drained by about a third). One rule allows for it: once the
// body has started to go, and until the answer starts, both limits are
// lengthened by the time the bytes that may still be in flight take at
// `steadyReadRate`, those bytes being the body's size, at most
// `systemBufferBytes`. So a service that reads the body steadily at that rate
// or faster gets its answer through, however full the buffers; after a small
// body (a JSON request) the allowance is next to nothing and a silent service
// gives up after the idle time; silence after a large body ends within the
// time its possible remainder takes at that rate plus the idle time (never
// more than the deadline).
//
// The call refuses a body larger than `maxBodyBytes` as soon as its announced
// length or the bytes read pass it: the body is read in small chunks while it
// arrives and nothing of a refused body is kept. Redirects are followed as
// `redirects` says. With `secureOnly` it is sent only to an address
// SecureTransport allows (HTTPS, or plain HTTP to this machine's loopback
// address); otherwise it is refused before anything leaves the program.
//
// The caller gives the words for each way the call can fail (Texts); the
// result says which way it went, with the HTTP status, and the failure in
// those words. What in a failure comes from outside (an address, the
// transport's error text with the service's reason phrase) is there only as
// its ServiceText excerpt, so that the failure can go to a box as it is.
//
// The request starts when the object is made; `finished` is emitted exactly
// once (from the event loop, also for a refused request), after which
// result() holds the outcome. The reply is released when it ends.
class BoundedRequest : public QObject
{
    Q_OBJECT

public:
    // Where a redirect may lead.
    enum class Redirects {
        Framework,  // the framework's own rule: anywhere but from HTTPS to plain HTTP
        Secure,     // only to an address SecureTransport allows
        SameOrigin, // only to the same scheme, host and port
    };

    struct Limits
    {
        int idleTimeoutMs = 20000;
        int deadlineMs = 60000;
        // The slowest steady pace, in bytes per second, at which a service
        // reading the body is still waited for (16 KB/s), and the most of a
        // body the system's buffers are taken to hold at once (8 MiB: the
        // send buffer may grow to 4 MiB on its own, the line and the
        // service's receive window hold more); together they give a body's
        // allowance in flight (see above).
        qint64 steadyReadRate = 16000;
        qint64 systemBufferBytes = qint64(8) << 20;
        qint64 maxBodyBytes = qint64(1) << 20;
        bool secureOnly = true;
        Redirects redirects = Redirects::SameOrigin;
    };

    // The caller's words for each way the call can fail. A failure without
    // words of the caller's is told by the transport's error text, or not at all.
    struct Texts
    {
        QString refused;          // an address secureOnly does not allow; %1 (where given): the address
        QString insecureRedirect; // a redirect that is not followed; %1 (where given): its address
        QString tooLarge;         // the body passed maxBodyBytes
        QString idle;             // no data for idleTimeoutMs
        QString deadline;         // not over within deadlineMs
        // The body ended before its announced length, or its connection broke
        // off in the middle; %1: the bytes received, %2: the length announced.
        QString incomplete;
        QString httpStatus; // a status outside 200..299 the transport took for no error; %1: the status
    };

    enum class Outcome {
        Pending,
        Finished,         // the reply came to its end (any status, any transport error)
        TimedOut,         // no data for idleTimeoutMs
        DeadlineExceeded, // not over within deadlineMs
        TooLarge,         // the body passed maxBodyBytes
        Aborted,          // abort(), or the waiting loop was ended from outside
        Refused,          // not sent (an address secureOnly does not allow) or a redirect not followed
    };

    struct Result
    {
        Outcome outcome = Outcome::Pending;
        int status = 0; // HTTP status; 0 when no answer arrived
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;             // the whole body when the outcome is Finished, else empty
        QUrl url;                    // the address that answered, after the redirects followed
        qint64 announcedLength = -1; // the body length the answer announced; -1 when none
        qint64 received = 0;         // the body bytes received, also of a body that broke off
        // Why no whole answer came, in the caller's words (Texts) or else the
        // transport's error text (excerpted); empty when nothing went wrong that either told.
        QString failure;
        // Finished with a 2xx status and no transport error.
        bool answered() const;
    };

    // Sends `verb` ("GET", "POST", ...) with `body` through `network`, which
    // must outlive the request or delete it first.
    BoundedRequest(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& verb,
                   const QByteArray& body, const Limits& limits, const Texts& texts = Texts(),
                   QObject* parent = nullptr);
    // Sends a multipart POST; the call takes `body`, which goes with the reply.
    BoundedRequest(QNetworkAccessManager& network, QNetworkRequest request, QHttpMultiPart* body,
                   const Limits& limits, const Texts& texts = Texts(), QObject* parent = nullptr);
    // A request still pending is aborted.
    ~BoundedRequest() override;

    bool isFinished() const { return m_result.outcome != Outcome::Pending; }
    const Result& result() const { return m_result; }

    // Ends a pending request at once with the outcome Aborted.
    void abort();
    // Waits in a local event loop until the request is over. When that loop
    // is ended from outside (the application quitting), the request is aborted.
    const Result& wait();

signals:
    // While the body arrives within the limits: the bytes received and the
    // length announced (-1 when none was).
    void downloadProgress(qint64 received, qint64 announced);
    void finished();

private:
    enum class Breach { None, TooLarge, Deadline, Idle, InsecureRedirect };

    // The body length the final answer of `reply` announced, -1 when it
    // announced none. After a redirect the framework may keep the redirect's
    // own headers joined to the final ones ("0, 5000"): the last value counts.
    static qint64 announcedLength(const QNetworkReply* reply);

    BoundedRequest(const Limits& limits, const Texts& texts, QObject* parent);
    // Refuses an address secureOnly does not allow; false when the request may go.
    bool refuse(const QNetworkRequest& request);
    void prepare(QNetworkRequest* request) const;
    void watch(QNetworkReply* reply);
    // Takes what the reply holds into the body while it stays within the limit.
    void takeAvailable();
    void stop(Breach breach);
    // Milliseconds the bytes of the body that may still be in the system's
    // buffers take at steadyReadRate; 0 before any of the body has gone.
    int inFlightAllowanceMs() const;
    void replyFinished();
    QString failure() const;
    void finish();

    Limits m_limits;
    Texts m_texts;
    QPointer<QNetworkReply> m_reply;
    Breach m_breach = Breach::None;
    QUrl m_refusedRedirect;
    QTimer m_deadline;
    QTimer m_idle;
    bool m_answerStarted = false; // anything of the answer (headers or body) has arrived
    qint64 m_bodyBytes = 0;       // the size of the body, once some of it has gone
    QByteArray m_body;
    Result m_result;
    bool m_finishedEmitted = false;
};
