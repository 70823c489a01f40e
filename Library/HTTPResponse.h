#pragma once

#include "Library/Forward.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The status line and headers of an answer, as the server sent them.
struct HTTPURLResponse {
    int statusCode = 0;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
};

// What came back from one exchange: the body and, when the server answered,
// its status and headers.
class HTTPResponse {
public:
    HTTPResponse() = default;
    HTTPResponse(Bytes data, std::optional<HTTPURLResponse> httpResponse, bool dataTruncated = false);

    // The answer's status code; 0 when there was no answer.
    int statusCode() const { return m_httpResponse ? m_httpResponse->statusCode : 0; }

    const Bytes& data() const { return m_data; }
    void setData(Bytes data) { m_data = std::move(data); }
    // True when the body was longer than the client reads: data() holds only
    // its beginning.
    bool isDataTruncated() const { return m_dataTruncated; }
    const std::optional<HTTPURLResponse>& httpResponse() const { return m_httpResponse; }
    void setHttpResponse(std::optional<HTTPURLResponse> httpResponse) { m_httpResponse = std::move(httpResponse); }

private:
    Bytes m_data;
    std::optional<HTTPURLResponse> m_httpResponse;
    bool m_dataTruncated = false;
};
