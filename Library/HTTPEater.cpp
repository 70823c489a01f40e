/*
 * Sends HTTP requests through libcurl and turns each answer into an HTTPResponse or an exception.
 * downloadURL sets up one easy handle per call, and its callbacks gather the body and headers into
 * an Exchange on the stack. After the transfer, the status is checked first: any status above 399
 * raises HTTPException, or HTTPAuthException for 401, and only then does a transport failure
 * raise. Other than stopping at the body cap, that transport failure raises under
 * kTransportErrorDomain. The remaining helpers build URLs from their parts.
 */
#include "Library/HTTPEater.h"

#include "Library/HTTPAuthException.h"
#include "Library/HTTPException.h"
#include "Platform/Exception.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    // call_once makes the global initialisation run once even when several threads send at the
    // same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The one owner of a curl easy handle; it is cleaned up exactly once.
class CurlHandle {
public:
    CurlHandle()
        : m_handle(curl_easy_init())
    {
        if (!m_handle)
            throw platform::Exception(HTTPEater::kTransportErrorDomain, "Could not create an HTTP session.");
    }
    ~CurlHandle()
    {
        if (m_handle)
            curl_easy_cleanup(m_handle);
    }
    CurlHandle(CurlHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    // The handle already held is cleaned up before taking the other's, so no handle leaks and none
    // is freed twice.
    CurlHandle& operator=(CurlHandle&& other) noexcept
    {
        if (this != &other) {
            if (m_handle)
                curl_easy_cleanup(m_handle);
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    CURL* get() const { return m_handle; }

private:
    CURL* m_handle;
};

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

void appendHeader(HeaderList& list, const char* line)
{
    // On success curl returns the head of the grown list. The old pointer is released rather than
    // freed, because it is still part of that list.
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown)
        throw platform::Exception(HTTPEater::kTransportErrorDomain, "Out of memory while building a request.");
    (void)list.release();
    list.reset(grown);
}

struct Exchange {
    Bytes body;
    HTTPURLResponse response;
    bool bodyTooLarge = false;
};

size_t receiveBody(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const size_t length = size * count;
    // No underflow is possible: the body is never allowed past the cap, so room is zero at worst.
    const size_t room = HTTPEater::kMaximumBodySize - exchange->body.size();
    if (length > room) {
        // Keep what fits, then end the transfer: the status is already known.
        exchange->body.insert(exchange->body.end(), data, data + room);
        exchange->bodyTooLarge = true;
        // Returning less than the length handed in makes curl end the transfer with a write error,
        // which bodyTooLarge later tells apart from a real failure.
        return 0;
    }
    exchange->body.insert(exchange->body.end(), data, data + length);
    return length;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const size_t length = size * count;
    std::string line(data, length);
    // Header lines arrive with their CRLF, which is stripped before parsing.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after "100 Continue", say) starts a new header set.
        exchange->response.headers.clear();
        return length;
    }
    const size_t colon = line.find(':');
    // Lines without a colon, such as the empty line that ends the headers, are skipped.
    if (colon == std::string::npos)
        return length;
    std::string value = line.substr(colon + 1);
    const size_t start = value.find_first_not_of(" \t");
    // Leading spaces and tabs are dropped from the value; trailing ones were only CR and LF,
    // already removed above.
    value = start == std::string::npos ? std::string() : value.substr(start);
    exchange->response.headers.emplace_back(line.substr(0, colon), std::move(value));
    return length;
}

} // namespace

HTTPResponse HTTPEater::get(const std::string& url)
{
    return downloadURL(QUrl(QString::fromStdString(url)), "GET", std::nullopt);
}

HTTPResponse HTTPEater::post(const std::string& url, const Bytes& data)
{
    return downloadURL(QUrl(QString::fromStdString(url)), "POST", data);
}

HTTPResponse HTTPEater::downloadURL(const QUrl& url, const std::string& method, const std::optional<Bytes>& data,
                                    std::chrono::milliseconds timeout)
{
    initialiseCurlOnce();
    CurlHandle handle;
    CURL* curl = handle.get();
    Exchange exchange;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // An invalid URL becomes an empty string, and curl then fails on it, which raises a transport
    // error below.
    const std::string urlText = url.isValid() ? url.toString(QUrl::FullyEncoded).toStdString() : std::string();

    HeaderList headers;
    appendHeader(headers, "Content-Type: application/octet-stream");
    // There is no local cache; these ask proxies not to answer from theirs.
    appendHeader(headers, "Cache-Control: no-cache");
    appendHeader(headers, "Pragma: no-cache");
    // Send the body at once instead of waiting for "100 Continue".
    appendHeader(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, urlText.c_str());
    // Only http and https are allowed.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which matters when this runs on a thread
    // other than the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (data) {
        // POSTFIELDS with an explicit size sends binary bodies (zeros included)
        // as they are; CUSTOMREQUEST above keeps the caller's method.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data->size()));
        // An empty body still needs a non-null pointer, or curl would read the body from a read
        // callback instead.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data->empty() ? "" : reinterpret_cast<const char*>(data->data()));
    }

    const CURLcode result = curl_easy_perform(curl);

    long status = 0;
    // The status stays 0 when no response arrived, so the check below lets a pure transport
    // failure through.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The status wins over the transfer result, so a 500 whose transfer also failed still raises
    // HTTPException.
    if (status > 399) {
        if (status == 401)
            throw HTTPAuthException(std::move(exchange.body));
        throw HTTPException(static_cast<int>(status), std::move(exchange.body));
    }
    // Ending the transfer at the body's cap is this client's choice, not a
    // failure of the exchange: the server has answered and its status stands.
    if (result != CURLE_OK && !exchange.bodyTooLarge) {
        // curl's own buffer holds the more specific message, and the generic text for the code is
        // used only when that buffer is empty.
        const std::string description = errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(result);
        throw platform::Exception(kTransportErrorDomain, description,
                                  {{"code", std::to_string(static_cast<int>(result))}, {"URL", urlText}});
    }

    exchange.response.statusCode = static_cast<int>(status);
    exchange.response.url = urlText;
    // The response carries the truncation flag, so a caller can tell that the body was cut at
    // kMaximumBodySize.
    return HTTPResponse(std::move(exchange.body), std::move(exchange.response), exchange.bodyTooLarge);
}

std::string HTTPEater::queryDictionaryToString(const std::map<std::string, std::string>& query)
{
    std::string text;
    for (const auto& [key, value] : query) {
        if (!text.empty())
            text += '&';
        // Keys and values are joined as they are, in the map's key order. For example, {b:2, a:1}
        // gives "a=1&b=2".
        text += key + '=' + value;
    }
    return text;
}

std::optional<QUrl> HTTPEater::urlWithProtocol(const std::optional<std::string>& protocol, const std::string& host,
                                               int port, const std::optional<std::string>& path,
                                               const std::optional<std::map<std::string, std::string>>& query)
{
    std::string text = protocol.value_or("http") + "://" + host;
    if (port != 0 && port != 80)
        text += ':' + std::to_string(port);
    if (path)
        text += '/' + *path;
    if (query)
        text += '?' + queryDictionaryToString(*query);
    // StrictMode parsing makes malformed text fail the check below instead of being corrected, so
    // such text yields no URL.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
