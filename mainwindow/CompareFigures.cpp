#include "mainwindow/CompareFigures.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>

double CompareFigures::difference() const
{
    if (size <= 0)
        return 0.0;
    return double(differingBytes) * 100.0 / double(size);
}

double CompareFigures::similarity() const
{
    return std::clamp(100.0 - difference(), 0.0, 100.0);
}

CompareFigures CompareFigures::compute(const std::uint8_t* ori, const std::uint8_t* mod, std::size_t size)
{
    CompareFigures figures;
    figures.size = qint64(size);
    if (!ori || !mod)
        return figures;

    const qint64 n = qint64(size);
    constexpr quint64 lowBits = 0x0101010101010101ull;
    bool inBlock = false; // the byte before the current one differs
    qint64 i = 0;
    // Eight bytes at a time; byte k of a word is the byte at offset i + k.
    for (; i + 8 <= n; i += 8) {
        const quint64 x = qFromLittleEndian<quint64>(ori + i) ^ qFromLittleEndian<quint64>(mod + i);
        if (x == 0) {
            inBlock = false;
            continue;
        }
        figures.differingBits += qPopulationCount(x);
        // Bit 8k set when byte k differs.
        quint64 differs = x | (x >> 4);
        differs |= differs >> 2;
        differs |= differs >> 1;
        differs &= lowBits;
        figures.differingBytes += qPopulationCount(differs);
        // A block starts at each differing byte whose predecessor is equal.
        const quint64 previous = (differs << 8) | (inBlock ? 1u : 0u);
        figures.blocks += qPopulationCount(differs & ~previous);
        if (figures.first < 0)
            figures.first = i + qCountTrailingZeroBits(differs) / 8;
        figures.last = i + (63 - qCountLeadingZeroBits(differs)) / 8;
        inBlock = (differs >> 56) != 0;
    }
    for (; i < n; ++i) {
        const quint8 x = quint8(ori[i] ^ mod[i]);
        if (x == 0) {
            inBlock = false;
            continue;
        }
        ++figures.differingBytes;
        figures.differingBits += qPopulationCount(x);
        if (figures.first < 0)
            figures.first = i;
        figures.last = i;
        if (!inBlock)
            ++figures.blocks;
        inBlock = true;
    }
    return figures;
}
