#pragma once

class DocumentStore;

namespace platform {
class OperationQueue;
class WorkerPool;
} // namespace platform

// What the scanning screens run their work on, and the open document they
// add pages to, owned by the application delegate and handed down by whoever
// builds a screen: the root screen gets it, gives it to the main page and the
// pages screen, and the main page to each corner selection screen it makes,
// which gives it to its result screen. The owner keeps them all alive for as
// long as any screen holds them.
struct ScanServices {
    // The serial queue every scan runs on, one after the other.
    platform::OperationQueue& scans;
    // The serial queue of the page searches, apart from the scans so a
    // search never holds up "Process".
    platform::OperationQueue& pageSearches;
    // The machine's cores, which both queues count their running work on.
    platform::WorkerPool& cores;
    // The open document, kept on disk. Main thread only.
    DocumentStore& document;
};
