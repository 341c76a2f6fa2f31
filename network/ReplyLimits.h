#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

// The limits of one network call: the largest body its reply may bring, an
// overall deadline besides the request's idle time-out (both take what is
// sent as activity: the deadline runs from the end of the upload), and, when
// asked, redirects followed only to secure addresses (SecureTransport) or only
// within the request's own origin. A reply that breaks one is aborted, and
// the watcher keeps why, so that the reply's finished handler reports the
// right failure.
//
// The watcher reads the body itself, in chunks while it arrives, against a
// running count: a body longer than the limit, announced or read, is refused
// as soon as that shows and is never held whole in memory.
//
// Usage: prepare() the request, send it, then watch() the reply; the watcher
// is the reply's child and goes with it. Nobody else reads the reply's body:
// readBody() hands it over once the reply has finished.
class ReplyLimits : public QObject
{
    Q_OBJECT

public:
    enum class Breach { None, TooLarge, Deadline, InsecureRedirect };

    struct Limits
    {
        qint64 maximumBytes = -1;             // the largest body accepted; negative: no limit
        int idleTimeoutMs = 0;                // the request fails after this long without data; 0: none
        int deadlineMs = 0;                   // the whole call from the end of its upload; 0: none
        bool secureRedirectsOnly = false;     // redirects only to secure addresses
        bool sameOriginRedirectsOnly = false; // redirects only to the same scheme, host and port (stricter)
    };

    // Sets the idle time-out and the redirect policy on a request about to be sent.
    static void prepare(QNetworkRequest* request, const Limits& limits);
    // Watches a reply just sent with a request made by prepare().
    static ReplyLimits* watch(QNetworkReply* reply, const Limits& limits);
    // The body length the final response announced, -1 when it announced
    // none. After a redirect the framework may keep the redirect's own
    // headers joined to the final ones ("0, 5000"): the last value counts.
    static qint64 announcedLength(const QNetworkReply* reply);

    Breach breach() const { return m_breach; }
    // The address of a refused redirect (InsecureRedirect).
    QUrl refusedRedirect() const { return m_refusedRedirect; }
    // Hands over the whole body of the finished reply (once); false, with the
    // body empty, when a limit was broken (breach() says which). A reply that
    // failed without a breach gives what it received (often nothing); one
    // ended by its idle time-out gives nothing.
    bool readBody(QByteArray* body);

private:
    ReplyLimits(QNetworkReply* reply, const Limits& limits);
    // Takes what the reply holds into the body while it stays within the limit.
    void takeAvailable();
    void stop(Breach breach);

    QNetworkReply* m_reply = nullptr;
    Limits m_limits;
    Breach m_breach = Breach::None;
    QUrl m_refusedRedirect;
    QTimer m_deadline;
    QByteArray m_body;
};
