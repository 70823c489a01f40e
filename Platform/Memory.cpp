#include "Platform/Memory.h"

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

void releaseUnusedMemory()
{
    malloc_trim(0);
}

} // namespace platform
