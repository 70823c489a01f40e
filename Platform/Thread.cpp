/*
 * Runs a function on a detached std::thread that is never joined.
 */
#include "Platform/Thread.h"

#include <thread>

namespace platform {

void detachNewThread(std::function<void()> body)
{
    std::thread(std::move(body)).detach();
}

} // namespace platform
