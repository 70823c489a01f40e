#pragma once

#include <functional>

namespace platform {

// Runs `body` on a new thread that ends when `body` returns; nobody waits for
// it. An exception escaping `body` ends the process, so bodies catch their own.
void detachNewThread(std::function<void()> body);

} // namespace platform
