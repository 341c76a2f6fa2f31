/*
 * Forgetting a slot only bumps its generation; the stamps are cleared only when the counter wraps
 * to zero.
 */
#include "drivers/AxisPointCache.h"

#include <algorithm>

void AxisPointCache::reset()
{
    for (Slot& slot : m_slots) {
        if (!slot.stamps.empty())
            advance(slot);
    }
}

void AxisPointCache::advance(Slot& slot)
{
    if (++slot.generation == 0) {
        std::fill(slot.stamps.begin(), slot.stamps.end(), 0);
        slot.generation = 1;
    }
}
