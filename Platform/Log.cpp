/*
 * Formats printf-style messages and sends each one out two ways: with a time, process and thread
 * prefix to standard error or to a replacement writer, and without the prefix to an optional
 * observer. The observer and writer are globals guarded by one mutex and can be set from any
 * thread. The standard-error switch is an atomic read without the lock.
 */
#include "Platform/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex observerMutex;
LogObserver observer;
LogWriter writer;
std::atomic<bool> toStandardError{true};

std::string formatMessage(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // Measured on a copy of the arguments, since vsnprintf consumes the va_list it reads; an empty
    // or failing format gives an empty message.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string message(static_cast<size_t>(length), '\0');
    // size() + 1 lets vsnprintf put its terminator in the string's own trailing null.
    std::vsnprintf(message.data(), message.size() + 1, format, args);
    return message;
}

std::string prefix()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char line[96];
    std::snprintf(line, sizeof line, "%s.%03ld Quillo[%ld:%ld] ", stamp,
                  static_cast<long>(now.tv_usec / 1000), static_cast<long>(getpid()),
                  static_cast<long>(syscall(SYS_gettid)));
    return line;
}

} // namespace

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = formatMessage(format, args);
    va_end(args);

    if (toStandardError.load(std::memory_order_relaxed)) {
        std::string line = prefix() + message + '\n';
        {
            std::lock_guard lock(observerMutex);
            // A writer takes the whole line, and clearing the line leaves nothing for the loop
            // below. The writer runs under the mutex, so it must not log or set the writer or
            // observer itself.
            if (writer) {
                writer(line);
                line.clear();
            }
        }
        // One write per line; a short write on a pipe is retried for the rest.
        const char* data = line.data();
        size_t left = line.size();
        while (left > 0) {
            const ssize_t written = ::write(STDERR_FILENO, data, left);
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<size_t>(written);
        }
    }

    // The observer gets the bare message even when standard error is switched off, and turning
    // standard error off also skips any writer.
    std::lock_guard lock(observerMutex);
    if (observer)
        observer(message);
}

void setLogObserver(LogObserver newObserver)
{
    std::lock_guard lock(observerMutex);
    observer = std::move(newObserver);
}

void setLogWriter(LogWriter newWriter)
{
    std::lock_guard lock(observerMutex);
    writer = std::move(newWriter);
}

void setLogToStandardError(bool enabled)
{
    toStandardError.store(enabled, std::memory_order_relaxed);
}

} // namespace platform
