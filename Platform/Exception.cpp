/*
 * Builds exceptions whose what() joins name and reason; raise measures the formatted reason first,
 * then writes it into a string of exactly that size.
 */
#include "Platform/Exception.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

Exception::Exception(std::string name, std::string reason, UserInfo userInfo)
    : std::runtime_error(name + ": " + reason)
    , m_name(std::move(name))
    , m_reason(std::move(reason))
    , m_userInfo(std::move(userInfo))
{
}

void Exception::raise(const std::string& name, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A copy of the list is measured, because vsnprintf uses up the list it is given and args is
    // still needed for the real write.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error gives a negative length and so an empty reason.
    std::string reason(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(reason.data(), reason.size() + 1, format, args);
    va_end(args);
    throw Exception(name, std::move(reason));
}

} // namespace platform
