#pragma once

#include <QtGlobal>

#include <cstddef>

// A block of memory for the large, short-lived buffers of a reader: a file's
// bytes, the tables built from them. A fresh page of memory costs a fault on
// its first touch, which on some machines costs far more than filling the page;
// a description of tens of megabytes touches thousands of them on every read.
// So, on Linux, a block of at least kHugePage bytes is mapped on its own and
// marked for transparent huge pages (one fault per 2 MiB instead of one per
// 4 KiB where the system allows them). Such a block, once freed, is kept for
// the next reader, up to kKeptBytes in all, its pages left for the system to
// take back whenever it needs memory (MADV_FREE): reading the same large file
// again then touches pages that are already there, as a small file's reader
// does with the memory malloc keeps. Smaller blocks, and every block on other
// systems, come from malloc. The contents of a new block are undefined.
class LargeBuffer
{
public:
    static constexpr qsizetype kHugePage = qsizetype(1) << 21;
    // The most that freed blocks kept for reuse take in all.
    static constexpr qsizetype kKeptBytes = qsizetype(256) << 20;

    LargeBuffer() = default;
    ~LargeBuffer() { reset(); }
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // Frees the block held, then takes a new one of size bytes (0 holds none).
    // False, with no block held, when size is negative or the memory cannot be had.
    bool allocate(qsizetype size);
    void reset();

    // Hands every kept block back to the system.
    static void releaseKept();

    char* data() const { return m_data; }
    qsizetype size() const { return m_size; }

    // Readies storage allocated elsewhere (a container's), about to be
    // written from its start, for its first touch: on Linux, the huge pages
    // that lie wholly inside it are marked for transparent huge pages and the
    // pages at either end are made present at once. Only storage the C library
    // maps on its own is touched, so that the mark goes with the storage when
    // it is freed and never stays on memory the allocator reuses: with glibc,
    // blocks of kMappedAlone bytes or more. Does nothing on other systems.
    static constexpr qsizetype kMappedAlone = qsizetype(32) << 20;
    static void prepareToFill(void* data, qsizetype size);

private:
    char* m_data = nullptr;
    qsizetype m_size = 0;
    // The size of the block's own mapping (it starts at m_data); 0 when the
    // block comes from malloc.
    size_t m_mappingSize = 0;
};
