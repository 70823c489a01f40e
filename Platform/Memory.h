#pragma once

namespace platform {

// Photo-sized buffers (tens of megabytes) come and go several times per scan.
// By default each one is mapped fresh from the system and every page of it is
// faulted in again, which costs two to three times the copy that fills it.
// This keeps freed memory in the process for the next buffer instead. Call
// once at start, before other threads exist. Has no effect under sanitizers,
// which bring their own allocator.
void keepLargeAllocationsForReuse();

// Gives memory kept for reuse back to the system, for when the program goes
// idle after a scan.
void releaseUnusedMemory();

} // namespace platform
