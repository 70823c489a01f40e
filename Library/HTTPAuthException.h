#pragma once

#include "Library/HTTPException.h"

// Raised for status 401: the server did not accept who we are.
class HTTPAuthException : public HTTPException {
public:
    static constexpr const char* kName = "HTTPAuthException";

    // Named "HTTPAuthException" with the reason "Authentication Error".
    explicit HTTPAuthException(Bytes data);
};
