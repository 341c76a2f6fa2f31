#pragma once

// Shared by the fuzz targets: the check that stops a run on a broken promise,
// and scratch files for the readers that take a path.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Stops the run (an abort, which the fuzzer and the replay program both report
// as a failure) with the condition and where it stands.
#define FUZZ_CHECK(condition)                                                                                  \
    do {                                                                                                       \
        if (!(condition))                                                                                      \
            FuzzSupport::fail(#condition, __FILE__, __LINE__);                                                 \
    } while (false)

namespace FuzzSupport {

[[noreturn]] void fail(const char* condition, const char* file, int line);

QByteArray bytes(const std::uint8_t* data, std::size_t size);

// A folder of this process for scratch files (in memory when /dev/shm is
// there), removed when the process ends.
QString scratchFolder();

// Writes the bytes whole to scratchFolder() + "/" + name and returns the path.
QString writeScratch(const QString& name, const QByteArray& bytes);

} // namespace FuzzSupport
