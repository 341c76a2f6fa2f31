#pragma once

// How long a test waits for an answer whose time the programs bound
// themselves (a reply of the service reaching the online client, a dialog or
// the main window; the credential store's answer; a run of the updater): what
// the program allows it, and a margin. Such a wait then runs out only when
// the program failed to keep its own limits, never because the machine was
// slow; on an idle machine the answer comes long before and the wait ends
// with it.
//
// A condition such an answer brings about is waited for with ANSWER_VERIFY
// and ANSWER_COMPARE (below), not QTRY_VERIFY_WITH_TIMEOUT and
// QTRY_COMPARE_WITH_TIMEOUT: once their time has run out, Qt's wait twice as
// long again only to tell whether more time would have helped, which here
// delays the failure by minutes. Qt Test's watchdog ends a test function
// after five minutes (unless QTEST_FUNCTION_TIMEOUT says otherwise): an
// allowance beyond that, which only a large body in flight reaches, is cut
// short by it.
#include "network/BoundedRequest.h"
#include "online/ApiClient.h"
#include "online/KeychainCredentialStore.h"
#include "updater/Updater.h"

#include <QtGlobal>
#include <QTest>

// Waits as long as `allowanceMs` (one of those below) for `expr` to hold,
// running the event loop, then verifies it.
#define ANSWER_VERIFY(expr, allowanceMs) \
    do { \
        (void)QTest::qWaitFor([&] { return bool(expr); }, allowanceMs); \
        QVERIFY(expr); \
    } while (false)

// Waits as long as `allowanceMs` for `actual` to equal `expected`, running
// the event loop, then compares them.
#define ANSWER_COMPARE(actual, expected, allowanceMs) \
    do { \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, allowanceMs); \
        QCOMPARE(actual, expected); \
    } while (false)

namespace AnswerAllowance {

// What a machine under the sanitizers and a heavy load adds to a limit that
// has run out: the event loop getting round to the timer and passing the
// outcome on (a signal, a label, a box). The dialogs' own short pauses and
// animations on the way (under two seconds in all) fall within it too.
constexpr int MarginMs = 15000;

// The milliseconds BoundedRequest adds to its limits for a body of
// `bodyBytes` that may still be in the system's buffers, at the steady pace
// it waits for. A few kilobytes (a JSON request, a small test file) add well
// under a second.
constexpr int inFlightMs(qint64 bodyBytes)
{
    const BoundedRequest::Limits limits{};
    return int(qMin(bodyBytes, limits.systemBufferBytes) * 1000 / limits.steadyReadRate);
}

// The longest one call of an ApiClient with these limits takes, from the
// moment it is made until its answer is announced: its request goes out
// within the idle time-out (`uploadMs` more for a body the service takes
// slowly), then the deadline counts from the end of the upload, lengthened by
// what of the body may still be on its way.
constexpr int apiCallMs(int transferTimeoutMs, int callDeadlineMs, qint64 bodyBytes = 0, int uploadMs = 0)
{
    return transferTimeoutMs + uploadMs + callDeadlineMs + inFlightMs(bodyBytes);
}

// A wait for `calls` calls of a client with the default limits made one
// after another (a sign-in: its health check, the sign-in itself and the
// version check), for the answer to one call (also to several made at once),
// or for its request to reach the service.
constexpr int apiCalls(int calls)
{
    return calls * apiCallMs(ApiClient::DefaultTransferTimeoutMs, ApiClient::DefaultCallDeadlineMs) + MarginMs;
}
constexpr int apiCall()
{
    return apiCalls(1);
}

// A wait for the answer to one call of `client`, with the limits it was
// given; `bodyBytes` and `uploadMs` as for apiCallMs.
inline int apiCall(const ApiClient& client, qint64 bodyBytes = 0, int uploadMs = 0)
{
    return apiCallMs(client.transferTimeout(), client.callDeadline(), bodyBytes, uploadMs) + MarginMs;
}

// A wait for an answer of the platform credential store, which gives up
// after its time-out.
constexpr int credentialStore()
{
    return KeychainCredentialStore::OperationTimeoutMs + MarginMs;
}

// A wait for a run of the updater program against FakeService, from its start
// to its end, without the time it waits for the editor's process to end: its
// two downloads (the signature, then the package) and its pauses before
// replacing the editor and around starting it again. FakeService sends each
// answer whole at once: a download from it goes on without a pause or has
// stopped, and the updater gives up on one that has stopped after its idle
// time-out. The hour a download may last in all matters only to a service
// that keeps sending slowly.
constexpr int updaterRun()
{
    return 2 * Updater::DefaultTransferTimeoutMs + Updater::ReplacePauseMs + 2 * Updater::RestartPauseMs + MarginMs;
}

} // namespace AnswerAllowance
