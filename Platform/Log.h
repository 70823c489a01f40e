#pragma once

#include <functional>
#include <string>

namespace platform {

// Writes one diagnostic line to standard error:
//   YYYY-MM-DD HH:MM:SS.mmm Quillo[pid:tid] message
// printf-style; a line is written with a single write call, so lines from
// different threads never interleave. There are no levels.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives the message part of every line (without the prefix) in addition to
// standard error, on the thread that logs. Used by tests to check the lines a
// run writes. Pass an empty function to remove it.
using LogObserver = std::function<void(const std::string& message)>;
void setLogObserver(LogObserver observer);

// Replaces the writing of whole lines (prefix included) to standard error,
// for programs that draw on the terminal themselves and must clear their
// drawing before a line goes out. Pass an empty function to restore it.
using LogWriter = std::function<void(const std::string& line)>;
void setLogWriter(LogWriter writer);

// Sends lines to the observer only and keeps standard error quiet, for
// programs that show their own output on the terminal (or tests that would
// flood it). Off by default.
void setLogToStandardError(bool enabled);

} // namespace platform
