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

    // The scores of the positions first, first + step, ... up to last (at
    // most a few thousand bytes apart): the position p at the returned
    // pointer + (p - first). compute(p) scores a position not kept yet.
    template<typename Compute>
    const AxisSearch::Point* run(int slot, qint64 first, qint64 last, qint64 step, Compute compute)
    {
        Slot& s = m_slots[size_t(slot)];
        if (s.stamps.empty()) {
            s.stamps.assign(Span, 0);
            s.points.resize(Span);
            s.generation = 1;
            s.base = first - Lead;
        }
        Q_ASSERT(last - first < Span - Lead);
        if (first - s.base < 0 || last - s.base >= Span) {
            advance(s);
            s.base = first - Lead;
        }
        const qint64 from = first - s.base;
        quint32* stamps = s.stamps.data() + from;
        AxisSearch::Point* points = s.points.data() + from;
        const quint32 generation = s.generation;
        for (qint64 i = 0; i <= last - first; i += step) {
            if (stamps[i] != generation) {
                points[i] = compute(first + i);
                stamps[i] = generation;
            }
        }
        return points;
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
