#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's documents folder (XDG, by default ~/Documents), from
// QStandardPaths, so tests point it elsewhere through the environment.
std::string documentsFolder();

// Asks with the desktop's save dialog where to write a file, starting at
// `suggestedPath` (its folder and name), offering `filter` (such as "PDF
// documents (*.pdf)"). The path chosen, or nothing when the user cancels.
// Modal; main thread only.
std::optional<std::string> chooseSavePath(const std::string& title, const std::string& suggestedPath,
                                          const std::string& filter);

} // namespace platform
