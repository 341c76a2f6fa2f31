#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// How an original image ("ORI") and a modified one ("MOD") of the same size
// differ, byte by byte, counted in one pass.
struct CompareFigures
{
    qint64 size = 0;           // bytes compared
    qint64 differingBytes = 0; // offsets where the two bytes differ
    qint64 differingBits = 0;  // set bits of ORI XOR MOD over all offsets
    qint64 blocks = 0;         // maximal runs of consecutive differing offsets
    qint64 first = -1;         // lowest differing offset, -1 when none
    qint64 last = -1;          // highest differing offset, -1 when none

    // last - first + 1; 0 without a difference.
    qint64 range() const { return first < 0 ? 0 : last - first + 1; }
    // Differing bytes in percent of the size (0 for an empty image).
    double difference() const;
    // 100 - difference, kept within 0 .. 100.
    double similarity() const;

    static CompareFigures compute(const std::uint8_t* ori, const std::uint8_t* mod, std::size_t size);
};
