#include "mainwindow/CompareFigures.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>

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
    bool inBlock = false;
    qint64 i = 0;
    while (i < n) {
        // Equal stretches are skipped eight bytes at a time.
        if (!inBlock) {
            while (i + 8 <= n) {
                std::uint64_t a;
                std::uint64_t b;
                std::memcpy(&a, ori + i, 8);
                std::memcpy(&b, mod + i, 8);
                if (a != b)
                    break;
                i += 8;
            }
            if (i >= n)
                break;
        }
        const std::uint8_t x = std::uint8_t(ori[i] ^ mod[i]);
        if (x != 0) {
            ++figures.differingBytes;
            figures.differingBits += qPopulationCount(quint8(x));
            if (figures.first < 0)
                figures.first = i;
            figures.last = i;
            if (!inBlock)
                ++figures.blocks;
            inBlock = true;
        } else {
            inBlock = false;
        }
        ++i;
    }
    return figures;
}
