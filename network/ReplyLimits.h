#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

// The limits of one network call: the largest body its reply may bring, an
// overall deadline besides the request's idle time-out, and, when asked,
// redirects followed only to secure addresses (SecureTransport). A reply that
// breaks one is aborted at once, and the watcher keeps why, so that the
// reply's finished handler reports the right failure.
//
// Usage: prepare() the request, send it, then watch() the reply; the watcher
// is the reply's child and goes with it.
class ReplyLimits : public QObject
{
    Q_OBJECT

public:
    enum class Breach { None, TooLarge, Deadline, InsecureRedirect };

    struct Limits
    {
        qint64 maximumBytes = 0;          // the largest body accepted; 0: no limit
        int idleTimeoutMs = 0;            // the request fails after this long without data; 0: none
        int deadlineMs = 0;               // the whole call, from sending to its end; 0: none
        bool secureRedirectsOnly = false; // redirects only to secure addresses
    };

    // Sets the idle time-out and, for secure redirects only, the redirect
    // policy on a request about to be sent.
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
    // Reads the whole body of the finished reply into `body`; false, with the
    // body empty, when a limit was broken (breach() says which). A reply that
    // failed without a breach gives what it received (often nothing).
    bool readBody(QByteArray* body);

private:
    ReplyLimits(QNetworkReply* reply, const Limits& limits);
    void stop(Breach breach);

    QNetworkReply* m_reply = nullptr;
    Limits m_limits;
    Breach m_breach = Breach::None;
    QUrl m_refusedRedirect;
    QTimer m_deadline;
};
