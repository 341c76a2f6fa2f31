#include "importers/LargeBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// The whole huge pages inside [data, data + size).
bool hugePagesInside(void* data, size_t size, uintptr_t* first, uintptr_t* end)
{
    const uintptr_t page = uintptr_t(LargeBuffer::kHugePage);
    const uintptr_t begin = uintptr_t(data);
    if (size > UINTPTR_MAX - begin)
        return false;
    *first = (begin + page - 1) & ~(page - 1);
    *end = (begin + size) & ~(page - 1);
    return *first < *end && *first >= begin;
}

// Freed mapped blocks kept for the next allocations, oldest first. Never
// destroyed, so that a buffer freed while the program ends still finds it.
struct KeptBlocks
{
    struct Block
    {
        void* mapping;
        size_t size;
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    size_t bytes = 0;
};

KeptBlocks& keptBlocks()
{
    static KeptBlocks* kept = new KeptBlocks;
    return *kept;
}

// Takes the smallest kept block of at least size bytes and at most twice that;
// null when there is none.
void* takeKept(size_t size, size_t* blockSize)
{
    KeptBlocks& kept = keptBlocks();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    auto best = kept.blocks.end();
    for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it) {
        if (it->size >= size && it->size / 2 <= size && (best == kept.blocks.end() || it->size < best->size))
            best = it;
    }
    if (best == kept.blocks.end())
        return nullptr;
    void* mapping = best->mapping;
    *blockSize = best->size;
    kept.bytes -= best->size;
    kept.blocks.erase(best);
    return mapping;
}

// Keeps a freed block for reuse, its pages free for the system to take back
// meanwhile; the oldest blocks go back to the system when the kept ones would
// take more than the limit. A block the limit cannot hold, or whose pages
// cannot be left to the system, goes back at once.
void keep(void* mapping, size_t size)
{
    bool kept = false;
#ifdef MADV_FREE
    kept = size <= size_t(LargeBuffer::kKeptBytes) && madvise(mapping, size, MADV_FREE) == 0;
#endif
    if (!kept) {
        munmap(mapping, size);
        return;
    }
    KeptBlocks& blocks = keptBlocks();
    const std::lock_guard<std::mutex> lock(blocks.mutex);
    try {
        blocks.blocks.push_back({mapping, size});
    } catch (const std::bad_alloc&) {
        munmap(mapping, size);
        return;
    }
    blocks.bytes += size;
    while (blocks.bytes > size_t(LargeBuffer::kKeptBytes)) {
        munmap(blocks.blocks.front().mapping, blocks.blocks.front().size);
        blocks.bytes -= blocks.blocks.front().size;
        blocks.blocks.erase(blocks.blocks.begin());
    }
}

// A fresh mapping of `rounded` bytes (whole huge pages) that starts on a
// huge-page boundary: one huge page more is mapped and the parts outside the
// block are unmapped again. Null when the system gives none.
void* mapHugeBlock(size_t rounded)
{
    const size_t page = size_t(LargeBuffer::kHugePage);
    const size_t mapped = rounded + page;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    const uintptr_t begin = uintptr_t(area);
    const uintptr_t aligned = (begin + page - 1) & ~uintptr_t(page - 1);
    const size_t head = size_t(aligned - begin);
    const size_t tail = mapped - head - rounded;
    if (head > 0)
        munmap(area, head);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    // Only a hint: without huge pages the block is used as it is.
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}
#endif

} // namespace

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mappingSize(std::exchange(other.m_mappingSize, 0))
{
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
    if (this != &other) {
        reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mappingSize = std::exchange(other.m_mappingSize, 0);
    }
    return *this;
}

bool LargeBuffer::allocate(qsizetype size)
{
    reset();
    if (size <= 0)
        return size == 0;
#ifdef Q_OS_LINUX
    if (size >= kHugePage) {
        // Rounded up to whole huge pages: a kept block of that size or a new
        // one. (size is at most PTRDIFF_MAX: the sums cannot overflow a size_t.)
        const size_t page = size_t(kHugePage);
        const size_t rounded = (size_t(size) + page - 1) & ~(page - 1);
        size_t keptSize = 0;
        void* block = takeKept(rounded, &keptSize);
        if (!block) {
            block = mapHugeBlock(rounded);
            if (!block)
                return false;
            keptSize = rounded;
        }
        m_data = static_cast<char*>(block);
        m_mappingSize = keptSize;
        m_size = size;
        return true;
    }
#endif
    m_data = static_cast<char*>(std::malloc(size_t(size)));
    if (!m_data)
        return false;
    m_size = size;
    return true;
}

void LargeBuffer::reset()
{
#ifdef Q_OS_LINUX
    if (m_mappingSize)
        keep(m_data, m_mappingSize);
    else
#endif
        std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_mappingSize = 0;
}

void LargeBuffer::releaseKept()
{
#ifdef Q_OS_LINUX
    std::vector<KeptBlocks::Block> released;
    {
        KeptBlocks& kept = keptBlocks();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        released.swap(kept.blocks);
        kept.bytes = 0;
    }
    for (const KeptBlocks::Block& b : released)
        munmap(b.mapping, b.size);
#endif
}

void LargeBuffer::prepareToFill(void* data, qsizetype size)
{
#ifdef Q_OS_LINUX
    uintptr_t first = 0;
    uintptr_t end = 0;
    if (!data || size < kMappedAlone || !hugePagesInside(data, size_t(size), &first, &end))
        return;
    madvise(reinterpret_cast<void*>(first), size_t(end - first), MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // The pages before the first huge page and after the last one: in one
    // call each, which costs a fraction of a fault per page. Kernels without
    // the call leave them to be faulted in as they are written.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t head = uintptr_t(data) & ~(page - 1);
    const uintptr_t tail = (uintptr_t(data) + size_t(size) + page - 1) & ~(page - 1);
    if (head < first)
        madvise(reinterpret_cast<void*>(head), size_t(first - head), MADV_POPULATE_WRITE);
    if (end < tail)
        madvise(reinterpret_cast<void*>(end), size_t(tail - end), MADV_POPULATE_WRITE);
#endif
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}
