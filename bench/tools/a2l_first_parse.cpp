// A first parse in a fresh process, as the first A2L / DAMOS import of a
// session meets it: `torvane_a2l_first_parse FILE...` parses each file in turn
// on a thread of the global pool, as the import command does, and drops each
// result before the next parse. It prints the resident memory of the fresh
// process first, then one line per file: the nanoseconds the parse took, the
// number of maps it built and the resident memory after the result was
// dropped. Memory is in KiB, 0 where the system does not tell it. The A2L
// benchmarks run it once per iteration.
#include "bench/ResidentMemory.h"
#include "importers/A2LParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <utility>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: torvane_a2l_first_parse FILE...\n");
        return 2;
    }
    std::printf("%lld\n", qint64(residentBytes() / 1024));
    for (const QString& file : files) {
        const std::pair<qint64, qsizetype> parsed =
            QtConcurrent::run(QThreadPool::globalInstance(), [file] {
                QElapsedTimer clock;
                clock.start();
                A2LParser::Result result;
                A2LParser::parse(file, result);
                const qint64 elapsed = clock.nsecsElapsed();
                return std::make_pair(elapsed, result.maps.size());
            }).result();
        std::printf("%lld %lld %lld\n", parsed.first, qlonglong(parsed.second), qint64(residentBytes() / 1024));
    }
    return 0;
}
