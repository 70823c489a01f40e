#pragma once

// A real HTTP server on 127.0.0.1 and an ephemeral port, for tests of the
// client and the upload. It answers every path "/status/<code>" with that code
// and the body "body <code>" ("/empty/<code>" with no body), "/gate/<code>"
// answers likewise once openGate() was called, "/large/<code>?bytes=<n>"
// answers that code with a body of n bytes, "/hang" never answers until the
// server stops, and it remembers every request it received.

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
};

class LoopbackServer {
public:
    LoopbackServer()
    {
        auto record = [this](const httplib::Request& request) {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back({request.method, request.path, request.body, request.headers});
            m_changed.notify_all();
        };
        auto answer = [this, record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            const int code = std::stoi(request.matches[2].str());
            std::lock_guard lock(m_mutex);
            response.status = m_statusOverride ? m_statusOverride : code;
            if (request.matches[1].str() == "status")
                response.set_content("body " + std::to_string(response.status), "text/plain");
            if (request.matches[1].str() == "large")
                response.set_content(std::string(std::stoul(request.get_param_value("bytes")), 'x'),
                                     "application/octet-stream");
        };
        const char* pattern = R"(/(status|empty|large)/(\d+))";
        auto gated = [this, answer](const httplib::Request& request, httplib::Response& response) {
            {
                std::unique_lock lock(m_mutex);
                ++m_waitingAtGate;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_gateOpen || m_stopping; });
            }
            answer(request, response);
        };
        m_server.Post(R"(/(gate)/(\d+))", gated);
        m_server.Get(pattern, answer);
        m_server.Post(pattern, answer);
        m_server.Put(pattern, answer);
        auto hang = [this, record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping; });
            response.status = 200;
        };
        m_server.Get("/hang", hang);
        m_server.Post("/hang", hang);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The socket already listens, so requests wait in its backlog until
        // the thread starts accepting.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    ~LoopbackServer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        m_server.stop();
        m_thread.join();
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // Makes every "/status/<code>" answer with `status` instead (0 restores).
    void overrideStatus(int status)
    {
        const std::lock_guard lock(m_mutex);
        m_statusOverride = status;
    }

    // Waits until a request stands at the gate.
    void waitAtGate()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waitingAtGate > 0; });
    }

    void openGate()
    {
        const std::lock_guard lock(m_mutex);
        m_gateOpen = true;
        m_changed.notify_all();
    }

    std::vector<ReceivedRequest> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    size_t requestCount() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ReceivedRequest> m_requests;
    int m_statusOverride = 0;
    bool m_stopping = false;
    bool m_gateOpen = false;
    int m_waitingAtGate = 0;
};
