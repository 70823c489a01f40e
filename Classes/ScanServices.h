#pragma once

namespace platform {
class OperationQueue;
class WorkerPool;
} // namespace platform

// What the scanning screens run their work on, owned by the application
// delegate and handed down by whoever builds a screen: the root screen gets
// it, gives it to the main page, which gives it to each corner selection
// screen it makes. The owner keeps all three alive for as long as any screen
// holds them.
struct ScanServices {
    // The serial queue every scan runs on, one after the other.
    platform::OperationQueue& scans;
    // The serial queue of the page searches, apart from the scans so a
    // search never holds up "Process".
    platform::OperationQueue& pageSearches;
    // The machine's cores, which both queues count their running work on.
    platform::WorkerPool& cores;
};
