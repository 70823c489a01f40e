/*
 * Holds the accessors of one exchange's result; the header lookup walks the headers in their
 * order, so a repeated name yields its first value.
 */
#include "Library/HTTPResponse.h"

#include <strings.h>

std::optional<std::string> HTTPURLResponse::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return std::nullopt;
}

HTTPResponse::HTTPResponse(Bytes data, std::optional<HTTPURLResponse> httpResponse, bool dataTruncated)
    : m_data(std::move(data))
    , m_httpResponse(std::move(httpResponse))
    , m_dataTruncated(dataTruncated)
{
}
