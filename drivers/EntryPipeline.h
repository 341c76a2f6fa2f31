#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// Computes the entries of a driver scan on several threads and hands them to
// the scanning thread in entry order.
//
// The scanning thread asks for the entries one by one (waitFor). Helper
// threads of the global pool compute the entries ahead of it, in order and
// at most a window ahead; whatever is not taken yet when the scanning thread
// needs it, the scanning thread computes itself, so the scan ends even when
// the pool has no thread to spare (or when it runs on a pool thread itself:
// helpers are only started on threads that are free at once, never queued).
//
// A computation gets its entry number and the number of its worker: 0 for
// the scanning thread, 1 .. helpers() for the helpers. One worker number is
// used by one thread at a time, so per-worker scratch needs no lock.
//
// Destroying the pipeline (or stop()) lets no further entry start and waits
// for the helpers still computing one; after that nothing calls `compute`.
class EntryPipeline
{
public:
    using Compute = std::function<void(qsizetype entry, int worker)>;

    // helpers < 0: as many as the global pool has threads, less one for the
    // scanning thread. lookAhead < 1: a window of a few entries per thread.
    EntryPipeline(qsizetype count, int helpers, qsizetype lookAhead, Compute compute);
    ~EntryPipeline();
    EntryPipeline(const EntryPipeline&) = delete;
    EntryPipeline& operator=(const EntryPipeline&) = delete;

    // Highest worker number a computation can get.
    int helpers() const { return m_helpers; }

    // Returns once `entry` is computed; entries are asked for in ascending
    // order. Meanwhile this thread computes entries no helper has taken.
    void waitFor(qsizetype entry);

    // No entry starts after this; returns when no helper computes any more.
    void stop();

    // The most helpers that computed at the same time so far.
    int mostHelpersAtOnce() const;

private:
    struct Shared;
    void startHelpers();

    int m_helpers = 0;
    qsizetype m_lookAhead = 1;
    std::shared_ptr<Shared> m_shared;
    Compute m_compute;
};
