#include "drivers/EntryPipeline.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Entries each thread may run ahead of the one the scanning thread waits for.
constexpr qsizetype LookAheadPerThread = 16;
// Entries between two attempts to find free pool threads for missing helpers.
constexpr qsizetype RetryHelpersEvery = 16;

} // namespace

// What the helpers share with the scanning thread. A helper holds it for as
// long as its task lives, which may be a little longer than the pipeline.
//
// Sleeping and waking: a thread that is about to sleep announces it (an
// atomic counter or entry number) before it looks at its condition under the
// mutex; a thread that changes that condition changes it before it looks at
// the announcement, and takes the mutex to wake the sleeper only when there is
// one. With sequentially consistent atomics one of the two sees the other.
struct EntryPipeline::Shared
{
    explicit Shared(qsizetype entries)
        : count(entries)
        , done(static_cast<size_t>(entries))
    {
    }

    // Takes the next entry below the window's end; false when there is none.
    bool claim(qsizetype& entry)
    {
        qsizetype next = nextEntry.load();
        for (;;) {
            if (stopping.load() || next >= windowEnd.load())
                return false;
            if (nextEntry.compare_exchange_weak(next, next + 1)) {
                entry = next;
                return true;
            }
        }
    }

    void finished(qsizetype entry)
    {
        done[size_t(entry)].store(true);
        if (awaited.load() == entry) {
            const std::lock_guard<std::mutex> locker(mutex);
            changed.notify_all();
        }
    }

    // Until the window grows past the next entry, or nothing is left to take.
    void waitForWork()
    {
        std::unique_lock<std::mutex> locker(mutex);
        ++sleepingHelpers;
        while (!stopping.load() && nextEntry.load() < count && nextEntry.load() >= windowEnd.load())
            changed.wait(locker);
        --sleepingHelpers;
    }

    void wakeHelpers()
    {
        if (sleepingHelpers.load() > 0) {
            const std::lock_guard<std::mutex> locker(mutex);
            changed.notify_all();
        }
    }

    const qsizetype count;
    std::vector<std::atomic<bool>> done;
    std::atomic<qsizetype> nextEntry{0};
    std::atomic<qsizetype> windowEnd{0};
    std::atomic<qsizetype> awaited{-1}; // the entry the scanning thread sleeps for
    std::atomic<int> sleepingHelpers{0};
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable changed;
    // Under the mutex:
    bool stopped = false;             // no helper enters any more
    const Compute* compute = nullptr; // valid until stopped
    std::vector<int> freeWorkers;     // worker numbers no helper holds
    int starting = 0;                 // helpers given to the pool, not yet in the loop below
    int running = 0;                  // helpers inside the loop below
    int mostRunning = 0;

    // The body of one helper.
    static void help(const std::shared_ptr<Shared>& shared)
    {
        Shared& s = *shared;
        int worker = 0;
        {
            const std::lock_guard<std::mutex> locker(s.mutex);
            --s.starting;
            if (s.stopped || s.freeWorkers.empty())
                return;
            worker = s.freeWorkers.back();
            s.freeWorkers.pop_back();
            s.mostRunning = qMax(s.mostRunning, ++s.running);
        }
        qsizetype entry = 0;
        for (;;) {
            if (s.claim(entry)) {
                (*s.compute)(entry, worker);
                s.finished(entry);
                continue;
            }
            if (s.stopping.load() || s.nextEntry.load() >= s.count)
                break;
            s.waitForWork();
        }
        const std::lock_guard<std::mutex> locker(s.mutex);
        s.freeWorkers.push_back(worker);
        --s.running;
        s.changed.notify_all();
    }
};

EntryPipeline::EntryPipeline(qsizetype count, int helpers, qsizetype lookAhead, Compute compute)
    : m_shared(std::make_shared<Shared>(count))
    , m_compute(std::move(compute))
{
    if (helpers < 0)
        helpers = QThreadPool::globalInstance()->maxThreadCount() - 1;
    m_helpers = int(qBound<qsizetype>(0, qsizetype(helpers), qMax<qsizetype>(count - 1, 0)));
    m_lookAhead = lookAhead >= 1 ? lookAhead : LookAheadPerThread * (m_helpers + 1);
    m_shared->compute = &m_compute;
    for (int worker = m_helpers; worker >= 1; --worker)
        m_shared->freeWorkers.push_back(worker);
}

EntryPipeline::~EntryPipeline()
{
    stop();
}

void EntryPipeline::stop()
{
    Shared& s = *m_shared;
    s.stopping.store(true);
    std::unique_lock<std::mutex> locker(s.mutex);
    s.stopped = true;
    s.changed.notify_all();
    while (s.running > 0)
        s.changed.wait(locker);
    s.compute = nullptr;
}

int EntryPipeline::mostHelpersAtOnce() const
{
    const std::lock_guard<std::mutex> locker(m_shared->mutex);
    return m_shared->mostRunning;
}

void EntryPipeline::startHelpers()
{
    Shared& s = *m_shared;
    int missing = 0;
    {
        const std::lock_guard<std::mutex> locker(s.mutex);
        missing = int(s.freeWorkers.size()) - s.starting;
    }
    // Only threads that are free now: a helper waiting in the pool's queue
    // would help nobody, and the scanning thread does its work meanwhile.
    const std::shared_ptr<Shared> shared = m_shared;
    for (int i = 0; i < missing && s.nextEntry.load() < s.count; ++i) {
        {
            const std::lock_guard<std::mutex> locker(s.mutex);
            if (s.stopped)
                return;
            ++s.starting;
        }
        if (!QThreadPool::globalInstance()->tryStart([shared] { Shared::help(shared); })) {
            const std::lock_guard<std::mutex> locker(s.mutex);
            --s.starting;
            return;
        }
    }
}

void EntryPipeline::waitFor(qsizetype entry)
{
    Shared& s = *m_shared;
    Q_ASSERT(entry >= 0 && entry < s.count);
    const qsizetype end = qMin(s.count, entry + m_lookAhead);
    if (end > s.windowEnd.load()) {
        s.windowEnd.store(end);
        s.wakeHelpers();
    }
    if (m_helpers > 0 && entry % RetryHelpersEvery == 0 && s.nextEntry.load() < s.count)
        startHelpers();
    qsizetype next = 0;
    while (!s.done[size_t(entry)].load()) {
        if (s.claim(next)) {
            m_compute(next, 0);
            s.done[size_t(next)].store(true);
            continue;
        }
        // A helper computes it.
        s.awaited.store(entry);
        std::unique_lock<std::mutex> locker(s.mutex);
        while (!s.done[size_t(entry)].load())
            s.changed.wait(locker);
    }
}
