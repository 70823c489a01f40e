#pragma once

#include "Library/Forward.h"
#include "Platform/Exception.h"

#include <optional>
#include <string>

// Raised when the server answers with a status of 400 or more. Carries the
// body and the status so the caller can see what the server said.
class HTTPException : public platform::Exception {
public:
    static constexpr const char* kName = "HTTPException";

    // Named "HTTPException" with the reason "Internet Error (<status>)".
    HTTPException(int httpStatus, Bytes data);

    // "No error message given." when the body is empty; otherwise the body as
    // UTF-8 text, or nothing when the body is not valid UTF-8.
    std::optional<std::string> errorString() const;

    const Bytes& data() const { return m_data; }
    void setData(Bytes data) { m_data = std::move(data); }
    int httpStatus() const { return m_httpStatus; }
    void setHttpStatus(int httpStatus) { m_httpStatus = httpStatus; }

protected:
    HTTPException(std::string name, std::string reason, int httpStatus, Bytes data);

private:
    Bytes m_data;
    int m_httpStatus = 0;
};
