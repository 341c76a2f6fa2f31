#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class ReplyLimits;

// One HTTP request whose reply is read within limits (ReplyLimits). It gives
// up after `idleTimeoutMs` without data and after `deadlineMs` in all, and
// refuses a body larger than `maxBodyBytes` as soon as its announced length or
// the bytes read pass it: the reply is read in small chunks while it arrives
// and nothing of a refused body is kept. With `secureOnly` (for requests that
// identify the customer) it is sent only to an address SecureTransport allows
// (HTTPS, or plain HTTP to this machine's loopback address) and follows
// redirects only within the same origin; otherwise it is refused before
// anything leaves the program.
//
// The request starts when the object is made; `finished` is emitted exactly
// once (from the event loop, also for a refused request), after which
// result() holds the outcome. The reply is released when it ends.
class BoundedRequest : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int idleTimeoutMs = 20000;
        int deadlineMs = 60000;
        qint64 maxBodyBytes = qint64(1) << 20;
        bool secureOnly = true;
    };

    enum class Outcome {
        Pending,
        Finished,         // the reply came to its end (any status, any transport error)
        TimedOut,         // no data for idleTimeoutMs
        DeadlineExceeded, // not over within deadlineMs
        TooLarge,         // the body passed maxBodyBytes
        Aborted,          // abort(), or the waiting loop was ended from outside
        Refused,          // not sent: an address that secureOnly does not allow
    };

    struct Result
    {
        Outcome outcome = Outcome::Pending;
        int status = 0; // HTTP status; 0 when no answer arrived
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body; // the whole body when the outcome is Finished, else empty
        // Finished with a 2xx status and no transport error.
        bool answered() const;
    };

    // Sends `verb` ("GET", "POST", ...) with `body` through `network`, which
    // must outlive the request or delete it first.
    BoundedRequest(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& verb,
                   const QByteArray& body, const Limits& limits, QObject* parent = nullptr);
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
    void finished();

private:
    void replyFinished();
    void finish();

    QPointer<QNetworkReply> m_reply;
    QPointer<ReplyLimits> m_replyLimits;
    Result m_result;
    bool m_finishedEmitted = false;
};
