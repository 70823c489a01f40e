#include "Platform/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace platform {

void keepLargeAllocationsForReuse()
{
    // One arena, so a buffer freed on the main thread serves the worker's next
    // raster too; large blocks from the heap instead of fresh mappings; and
    // the heap is not trimmed back after every free.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void* allocateRaster(size_t bytes, void** block)
{
    // Over-allocated and aligned by hand: aligned_alloc's split blocks are
    // not reused for the next raster of the same size and fault in anew.
    constexpr size_t kLine = 64;
    *block = nullptr;
    if (bytes == 0 || bytes > SIZE_MAX - kLine)
        return nullptr;
    void* memory = std::malloc(bytes + kLine);
    if (!memory)
        return nullptr;
    *block = memory;
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    return reinterpret_cast<void*>((address + kLine - 1) / kLine * kLine);
}

void releaseUnusedMemory()
{
    malloc_trim(0);
}

} // namespace platform
