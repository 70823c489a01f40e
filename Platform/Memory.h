#pragma once

#include <cstddef>

namespace platform {

// Photo-sized buffers (tens of megabytes) come and go several times per scan.
// By default each one is mapped fresh from the system and every page of it is
// faulted in again, which costs two to three times the copy that fills it.
// This keeps freed memory in the process for the next buffer instead. Call
// once at start, before other threads exist. Has no effect under sanitizers,
// which bring their own allocator.
void keepLargeAllocationsForReuse();

// Memory for a raster of `bytes` bytes whose first byte starts a cache line
// (64 bytes), so rows written with streaming stores fill whole lines. Not
// cleared. `*block` receives what to hand to std::free afterwards. nullptr
// when there is not that much memory.
void* allocateRaster(size_t bytes, void** block);

// Gives memory kept for reuse back to the system, for when the program goes
// idle after a scan.
void releaseUnusedMemory();

} // namespace platform
