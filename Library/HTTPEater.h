#pragma once

#include "Library/Forward.h"
#include "Library/HTTPResponse.h"

#include <QUrl>

#include <chrono>
#include <map>
#include <optional>
#include <string>

// A small synchronous HTTP client: one request, and the calling thread waits
// for the answer. Keeps no state between calls; any thread may use it.
//
// Outcomes: statuses 100 to 399 return an HTTPResponse (the caller judges
// them); 401 raises HTTPAuthException; any other status of 400 or more raises
// HTTPException; no answer at all (refused, timed out, bad URL) raises a
// platform::Exception named kTransportErrorDomain with curl's description as
// reason. An error status always wins over a transport failure.
//
// A body longer than kMaximumBodySize is not read past it, so a misbehaving
// server cannot exhaust memory; the status still decides the outcome, and a
// returned response says that its data was cut.
class HTTPEater {
public:
    static constexpr size_t kMaximumBodySize = 16 * 1024 * 1024;
    // How long one exchange may take in all.
    static constexpr std::chrono::milliseconds kTimeout{45'000};
    static constexpr const char* kTransportErrorDomain = "HTTPTransportError";

    // "GET" with no body.
    static HTTPResponse get(const std::string& url);
    // "POST" with `data` as the body.
    static HTTPResponse post(const std::string& url, const Bytes& data);

    // The common worker. Every request carries "Content-Type:
    // application/octet-stream" and asks caches along the way not to answer.
    // `timeout` exists so tests can wait less than the product does.
    static HTTPResponse downloadURL(const QUrl& url, const std::string& method, const std::optional<Bytes>& data,
                                    std::chrono::milliseconds timeout = kTimeout);

    // "k1=v1&k2=v2" in the map's order; nothing is percent-encoded.
    static std::string queryDictionaryToString(const std::map<std::string, std::string>& query);

    // "<protocol or http>://<host>[:<port> unless 0 or 80][/<path>][?<query>]",
    // parsed; nothing when the text is not a valid URL.
    static std::optional<QUrl> urlWithProtocol(const std::optional<std::string>& protocol, const std::string& host,
                                               int port, const std::optional<std::string>& path,
                                               const std::optional<std::map<std::string, std::string>>& query);
};
