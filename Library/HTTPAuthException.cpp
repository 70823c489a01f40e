/*
 * Fixes the name, reason and status 401, keeping only the body.
 */
#include "Library/HTTPAuthException.h"

HTTPAuthException::HTTPAuthException(Bytes data)
    : HTTPException(kName, "Authentication Error", 401, std::move(data))
{
}
