#pragma once

#include <functional>

namespace platform {

// The main run loop is Qt's event loop on the thread of the QCoreApplication.

// Queues `work` to run on the main thread and returns at once; callable from
// any thread, the main thread included (the work then runs on a later turn of
// the loop, never inside this call). Work posted from one thread runs in the
// order it was posted. Without an application object there is no main run
// loop: the work is dropped and a line is logged.
void runOnMainThread(std::function<void()> work);

// True on the thread that runs the main run loop.
bool isMainThread();

} // namespace platform
