#pragma once

#include <map>
#include <stdexcept>
#include <string>

namespace platform {

// The platform's exception: a name that says what kind of failure it is, a
// reason for people, and user info for whatever else the raiser knows.
// what() gives "name: reason".
class Exception : public std::runtime_error {
public:
    using UserInfo = std::map<std::string, std::string>;

    Exception(std::string name, std::string reason, UserInfo userInfo = {});

    // Throws an Exception whose reason is formatted printf-style.
    [[noreturn]] static void raise(const std::string& name, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }
    const UserInfo& userInfo() const { return m_userInfo; }

private:
    std::string m_name;
    std::string m_reason;
    UserInfo m_userInfo;
};

// Names of the platform's own exceptions.
inline constexpr const char* kInternalInconsistencyException = "InternalInconsistencyException";

} // namespace platform
