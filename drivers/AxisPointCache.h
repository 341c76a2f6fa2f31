#pragma once

#include "drivers/AxisSearch.h"

#include <array>
#include <vector>

// Scores of axis positions kept for the checks of one entry, in four slots
// (X or Y axis, either byte order). Each slot holds the positions of a window
// of the image; a position outside it moves the window and forgets the
// slot. Forgetting costs nothing: entries carry a generation number.
class AxisPointCache
{
public:
    // Forgets everything (a new entry).
    void reset();

    template<typename Compute>
    AxisSearch::Point get(int slot, qint64 position, Compute compute)
    {
        Slot& s = m_slots[size_t(slot)];
        if (s.stamps.empty()) {
            s.stamps.assign(Span, 0);
            s.points.resize(Span);
            s.generation = 1;
            s.base = position - Lead;
        }
        qint64 index = position - s.base;
        if (index < 0 || index >= Span) {
            advance(s);
            s.base = position - Lead;
            index = Lead;
        }
        if (s.stamps[size_t(index)] != s.generation) {
            s.points[size_t(index)] = compute();
            s.stamps[size_t(index)] = s.generation;
        }
        return s.points[size_t(index)];
    }

private:
    static constexpr qint64 Span = 8192;
    static constexpr qint64 Lead = 2048;

    struct Slot
    {
        qint64 base = 0;
        quint32 generation = 0;
        std::vector<quint32> stamps;
        std::vector<AxisSearch::Point> points;
    };
    static void advance(Slot& slot);

    std::array<Slot, 4> m_slots;
};
