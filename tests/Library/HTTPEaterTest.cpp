/*
 * Tests HTTPEater's GET and POST against a LoopbackServer whose path chooses the status and body,
 * with a raw socket for a closed port. In the cases, statuses up to 399 return an HTTPResponse.
 * 400, 500 and 503 raise HTTPException, and 401 raises HTTPAuthException. Bodies are read up to
 * kMaximumBodySize and marked truncated beyond it. Timeouts, refused connections and unusable URLs
 * raise a platform exception named kTransportErrorDomain. URL composition and query joining are
 * checked last.
 */
#include "Library/HTTPAuthException.h"
#include "Library/HTTPEater.h"
#include "Library/HTTPException.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// Copies each character as one byte, for comparing bodies with Bytes.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(HTTPEater, PostSendsMethodHeadersAndBinaryBodyAsGiven)
{
    LoopbackServer server;
    // Zero and 0xff bytes check that the body arrives exactly as given, not cut at a zero.
    const Bytes body = {0x00, 0x02, 0xff, 0x00, 'a'};
    const HTTPResponse response = HTTPEater::post(server.url("/status/200"), body);

    EXPECT_EQ(response.statusCode(), 200);
    // The server's /status reply body is "body " followed by the status.
    EXPECT_EQ(response.data(), bytesOf("body 200"));
    ASSERT_TRUE(response.httpResponse());
    EXPECT_EQ(response.httpResponse()->header("content-type"), "text/plain");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, std::string(body.begin(), body.end()));
    // A count of one shows Content-Type is sent once, not duplicated.
    EXPECT_EQ(requests[0].headers.count("Content-Type"), 1u);
    EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/octet-stream");
    EXPECT_EQ(requests[0].headers.find("Cache-Control")->second, "no-cache");
}

TEST(HTTPEater, GetCarriesTheContentTypeAndNoBody)
{
    LoopbackServer server;
    // Even a GET, which sends no body, carries the octet-stream Content-Type.
    HTTPEater::get(server.url("/status/200"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/octet-stream");
}

TEST(HTTPEater, StatusesMapToAResponseOrTheMatchingException)
{
    enum class Outcome { Response, HTTP, Auth };
    struct Case {
        std::string path;
        Outcome outcome;
        int status;
        std::string reason;
        std::optional<std::string> errorString;
    };
    // /empty sends no body, so errorString falls back to "No error message given.".
    const Case cases[] = {
        {"/status/200", Outcome::Response, 200, "", {}},
        {"/status/204", Outcome::Response, 204, "", {}},
        {"/status/399", Outcome::Response, 399, "", {}},
        {"/status/400", Outcome::HTTP, 400, "Internet Error (400)", "body 400"},
        {"/status/401", Outcome::Auth, 401, "Authentication Error", "body 401"},
        {"/status/500", Outcome::HTTP, 500, "Internet Error (500)", "body 500"},
        {"/empty/503", Outcome::HTTP, 503, "Internet Error (503)", "No error message given."},
    };
    LoopbackServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            const HTTPResponse response = HTTPEater::post(server.url(c.path), bytesOf("x"));
            // Reached only without an exception, which fails any case that expected one.
            EXPECT_EQ(c.outcome, Outcome::Response);
            EXPECT_EQ(response.statusCode(), c.status);
        } catch (const HTTPAuthException& e) {
            EXPECT_EQ(c.outcome, Outcome::Auth);
            EXPECT_EQ(e.name(), "HTTPAuthException");
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.httpStatus(), c.status);
            EXPECT_EQ(e.errorString(), c.errorString);
        } catch (const HTTPException& e) {
            EXPECT_EQ(c.outcome, Outcome::HTTP);
            EXPECT_EQ(e.name(), "HTTPException");
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.httpStatus(), c.status);
            EXPECT_EQ(e.errorString(), c.errorString);
        }
    }
}

TEST(HTTPEater, ABodyPastTheCapIsNotReadFurtherAndTheStatusStillDecides)
{
    constexpr size_t cap = HTTPEater::kMaximumBodySize;
    struct Case {
        int status;
        size_t bytes;
        bool truncated;
    };
    // Exactly cap bytes is not truncated and one byte more is; 500 raises, carrying at most cap
    // bytes.
    const Case cases[] = {{200, cap, false}, {200, cap + 1, true}, {202, 3 * cap, true}, {500, cap + 1, true}};
    LoopbackServer server;
    for (const Case& c : cases) {
        const std::string path = "/large/" + std::to_string(c.status) + "?bytes=" + std::to_string(c.bytes);
        SCOPED_TRACE(path);
        try {
            const HTTPResponse response = HTTPEater::post(server.url(path), bytesOf("x"));
            EXPECT_EQ(response.statusCode(), c.status);
            // The data is the smaller of the sent size and the cap: 3 * cap sent yields cap bytes.
            EXPECT_EQ(response.data().size(), std::min(c.bytes, cap));
            EXPECT_EQ(response.isDataTruncated(), c.truncated);
        } catch (const HTTPException& e) {
            EXPECT_EQ(e.httpStatus(), c.status);
            EXPECT_GE(c.status, 400);
            EXPECT_LE(e.data().size(), cap);
        }
    }
}

TEST(HTTPEater, ErrorStringIsNothingForABodyThatIsNotUTF8)
{
    // 0xc3 starts a two-byte sequence but 0x28 is not a continuation byte, so the body is not
    // valid UTF-8.
    const HTTPException e(500, Bytes{0xc3, 0x28});
    EXPECT_EQ(e.errorString(), std::nullopt);
}

// Returns the name of the transport failure `exchange` raises, or "" if none.
template <typename Exchange>
std::string transportFailureOf(Exchange exchange)
{
    // HTTPException is caught first so that an HTTP status is told apart from a transport failure;
    // any other platform exception must carry a reason.
    try {
        exchange();
    } catch (const HTTPException&) {
        return "HTTPException";
    } catch (const platform::Exception& e) {
        EXPECT_FALSE(e.reason().empty());
        return e.name();
    }
    return "";
}

TEST(HTTPEater, AServerThatNeverAnswersTimesOut)
{
    LoopbackServer server;
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = transportFailureOf([&] {
        // /hang never answers; the 300 ms timeout must end the call with a transport failure.
        HTTPEater::downloadURL(QUrl(QString::fromStdString(server.url("/hang"))), "POST", Bytes{1},
                               std::chrono::milliseconds(300));
    });
    EXPECT_EQ(failure, HTTPEater::kTransportErrorDomain);
    // Ten seconds bounds the wait generously while still catching a timeout that was ignored.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(HTTPEater, AClosedPortOrABadURLIsATransportFailure)
{
    // Take a free port and close it again, so nothing listens there.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves port 0, so bind lets the system pick a free port, which
    // getsockname reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    // Closing frees the port, so a connection to it should find nothing listening.
    close(probe);

    EXPECT_EQ(transportFailureOf([&] { HTTPEater::get("http://127.0.0.1:" + std::to_string(port) + "/"); }),
              HTTPEater::kTransportErrorDomain);
    // Text with no scheme is not a usable URL.
    EXPECT_EQ(transportFailureOf([] { HTTPEater::post("not a url", Bytes{}); }), HTTPEater::kTransportErrorDomain);
    // A file: URL also ends as a transport failure rather than being read.
    EXPECT_EQ(transportFailureOf([] { HTTPEater::get("file:///etc/hostname"); }), HTTPEater::kTransportErrorDomain);
}

TEST(HTTPEater, UrlWithProtocolComposesTheParts)
{
    using Query = std::map<std::string, std::string>;
    struct Case {
        std::optional<std::string> protocol;
        int port;
        std::optional<std::string> path;
        std::optional<Query> query;
        std::string expected;
    };
    // No protocol means http; port 80 and port 0 are left out, while any other port is written
    // after the host.
    const Case cases[] = {
        {std::nullopt, 80, "p", std::nullopt, "http://h/p"},
        {std::nullopt, 8080, "p", std::nullopt, "http://h:8080/p"},
        {std::nullopt, 0, std::nullopt, Query{{"a", "1"}}, "http://h?a=1"},
        {"https", 80, "a/b", Query{{"a", "1"}, {"b", "2"}}, "https://h/a/b?a=1&b=2"},
    };
    for (const Case& c : cases) {
        const auto url = HTTPEater::urlWithProtocol(c.protocol, "h", c.port, c.path, c.query);
        ASSERT_TRUE(url) << c.expected;
        EXPECT_EQ(url->toString().toStdString(), c.expected);
    }
    // A host containing a space gives no URL.
    EXPECT_EQ(HTTPEater::urlWithProtocol(std::nullopt, "bad host", 0, std::nullopt, std::nullopt), std::nullopt);
}

TEST(HTTPEater, QueryTextJoinsPairsWithOneSeparatorAndNoEncoding)
{
    EXPECT_EQ(HTTPEater::queryDictionaryToString({}), "");
    // Pairs are joined in map order with one '&' between them, and spaces and '&' inside keys or
    // values pass through unencoded.
    EXPECT_EQ(HTTPEater::queryDictionaryToString({{"a", "1"}, {"b c", "x&y"}}), "a=1&b c=x&y");
}

} // namespace
