#include "Library/AnalyticsAPI.h"

#include "Library/AnalyticsSession.h"
#include "Library/AnalyticsSessionStore.h"
#include "Library/AnalyticsUpload.h"
#include "Platform/Bundle.h"
#include "Platform/NotificationCenter.h"
#include "Platform/StandardPaths.h"
#include "Platform/OperationQueue.h"

#include <atomic>
#include <mutex>

namespace {

struct Settings {
    std::mutex mutex;
    std::string serverURL = AnalyticsAPI::kDefaultServerURL;
    // This run's session, once a start has created it.
    std::shared_ptr<AnalyticsSession> current;
};

// Never destroyed: a late thread may log through it while the process exits.
Settings& settings()
{
    static Settings* instance = new Settings;
    return *instance;
}

// The upload waits on the network for up to 45 seconds. It runs on a queue
// of its own that lives as long as the process and is never destroyed, so
// nobody waits for it, not even the end of the process.
platform::OperationQueue& uploads()
{
    static platform::OperationQueue* queue = new platform::OperationQueue(1);
    return *queue;
}

std::shared_ptr<AnalyticsSession> currentSession()
{
    const std::lock_guard lock(settings().mutex);
    return settings().current;
}

// Runs `steps`; whatever they raise goes to handleException and is dropped.
template <typename Steps>
void guarded(Steps&& steps)
{
    try {
        steps();
    } catch (...) {
        AnalyticsAPI::handleException(std::current_exception());
    }
}

} // namespace

void AnalyticsAPI::startSession(const std::string& apiKey)
{
    guarded([&] {
        const auto store = std::make_shared<AnalyticsSessionStore>(platform::libraryDirectory());
        store->storeLeftoverSession();
        const auto session = AnalyticsSession::createWithAPIKey(apiKey, platform::Bundle::version(), store);
        {
            const std::lock_guard lock(settings().mutex);
            settings().current = session;
        }
        // Once per process, so a second start cannot end the session twice.
        static std::atomic<bool> observing{false};
        if (!observing.exchange(true)) {
            platform::NotificationCenter::defaultCenter().addObserver(platform::kApplicationWillTerminateNotification,
                                                                      [] { AnalyticsAPI::endSession(); });
        }
        uploads().addOperation(std::make_shared<platform::BlockOperation>(
            [store, current = session->record(), url = serverURL()] {
                AnalyticsUpload::sendSessionsToServer(*store, current, url, AnalyticsAPI::handleException);
            }));
    });
}

void AnalyticsAPI::startSessionWithLocationServices(const void*) {}

void AnalyticsAPI::endSession()
{
    guarded([] {
        if (const auto session = currentSession())
            session->endSession();
    });
}

void AnalyticsAPI::logError(const std::optional<std::string>& name, const std::optional<std::string>& message,
                            const std::exception& exception)
{
    guarded([&] {
        if (const auto session = currentSession())
            session->recordError(name, message, exception);
    });
}

void AnalyticsAPI::logEvent(const std::optional<std::string>& name)
{
    guarded([&] {
        if (const auto session = currentSession())
            session->recordEvent(name);
    });
}

void AnalyticsAPI::setServerURL(const std::string& url)
{
    const std::lock_guard lock(settings().mutex);
    settings().serverURL = url;
}

std::string AnalyticsAPI::serverURL()
{
    const std::lock_guard lock(settings().mutex);
    return settings().serverURL;
}

void AnalyticsAPI::handleException(std::exception_ptr) {}
