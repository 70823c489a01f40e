#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// Absolute path of a file in tests/fixtures.
std::string fixturePath(const std::string& name);

// Runs the main run loop until `done` answers true or the deadline passes;
// returns the last answer of `done`. Tests wait this way, never by sleeping.
bool runLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace testsupport
