/*
 * A single manager keeps the FAQ configuration in three places. The first is m_cached with its
 * fetch time. The second is the key-value box, which holds the base64 of the JSON text plus
 * timestamp and version items. The third is the server layer in faqlayers. getServerFAQ is the
 * only path that fetches, while initialize and its fallback read the box back. Preloads run
 * getServerFAQ without being awaited and are counted, so waitForPreload can poll the count on the
 * time source.
 */
#include "app/assistant/serverfaqmanager.h"

#include "app/api/apicaller.h"
#include "app/assistant/faqlayers.h"
#include "app/storage/stores.h"
#include "app/time/time.h"
#include "core/assistant/faq_layer.h"
#include "core/text/encoding.h"

#include <algorithm>
#include <utility>

namespace zarvo {

namespace {

constexpr qint64 kPreloadPollMs = 25;

std::optional<std::int64_t> readSince()
{
    // The value read here is what getServerFAQ stored under this key, which is the fetched
    // ttlSeconds; it is sent as `since`.
    const auto text = getFromBoxStore(faqboxkeys::serverFAQTimestamp);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    // Text that is not a number sends no `since`, exactly as an absent item does.
    if (!ok)
        return std::nullopt;
    return std::int64_t(value);
}

}  // namespace

ServerFAQManager &ServerFAQManager::shared()
{
    // The instance is allocated once and never deleted, so it is never destroyed at process exit.
    static ServerFAQManager *instance = new ServerFAQManager();
    return *instance;
}

void ServerFAQManager::resetState()
{
    m_cached.reset();
    m_lastFetchMs.reset();
}

bool ServerFAQManager::isCacheValid() const
{
    if (!m_cached || !m_lastFetchMs)
        return false;
    // For example, after a fetch at t=0 the cache is valid up to 1,799,999 ms and invalid from
    // 1,800,000 ms on.
    return Time::nowMs() - *m_lastFetchMs < kCacheValidityMs;
}

std::optional<FaqConversationsConfig> ServerFAQManager::readBoxCache()
{
    try {
        const auto stored = getFromBoxStore(faqboxkeys::serverFAQRules);
        // An absent item returns at once, without reading the asset and without touching m_cached.
        if (!stored)
            return std::nullopt;
        // A decode failure, a parse failure or any exception falls through to the asset below.
        const auto text = base64DecodeString(stored->toStdString());
        if (text) {
            if (auto config = FaqConversationsConfig::fromJsonText(*text)) {
                m_cached = *config;
                return config;
            }
        }
    } catch (...) {
    }
    auto fromAsset = readFaqAssetConfig();
    if (fromAsset)
        m_cached = *fromAsset;
    return fromAsset;
}

QCoro::Task<void> ServerFAQManager::initialize()
{
    try {
        // The return value is dropped; the only effect is on m_cached.
        readBoxCache();
        loadLocalFaqLayer();
    } catch (...) {
    }
    co_return;
}

QCoro::Task<std::optional<FaqConversationsConfig>> ServerFAQManager::fetch(std::optional<std::int64_t> since)
{
    std::optional<nlohmann::ordered_json> answer;
    // An empty m_fetcher means the real ApiCaller call is used.
    if (m_fetcher)
        answer = co_await m_fetcher(since);
    else
        answer = co_await ApiCaller::shared().getLatestFAQ(since);
    // An empty answer is "nothing new", not a configuration.
    if (!answer || !answer->is_object() || answer->empty())
        co_return std::nullopt;
    co_return FaqConversationsConfig::fromJson(*answer);
}

QCoro::Task<std::optional<FaqConversationsConfig>> ServerFAQManager::getServerFAQ()
{
    // When a server layer is present, nothing is fetched, the cache is not checked and the box is
    // not written.
    if (const auto server = serverFaqLayer())
        co_return server->config();

    bool fellBack = false;
    std::optional<FaqConversationsConfig> fetched;
    try {
        // Only a successful fetch sets m_lastFetchMs, so a box read alone never makes the cache
        // valid.
        if (isCacheValid())
            co_return m_cached;
        fetched = co_await fetch(readSince());
        if (fetched) {
            const std::string text = fetched->toJsonText();
            // The box is written before m_cached is set. A save that throws jumps to the fallback,
            // which then reads back whatever reached the box.
            co_await saveToBoxStore(faqboxkeys::serverFAQRules, QString::fromStdString(base64EncodeString(text)));
            if (fetched->ttlSeconds)
                co_await saveToBoxStore(faqboxkeys::serverFAQTimestamp, QString::number(*fetched->ttlSeconds));
            if (fetched->version)
                co_await saveToBoxStore(faqboxkeys::serverFAQVersion, QString::fromStdString(*fetched->version));
            m_cached = *fetched;
            m_lastFetchMs = Time::nowMs();
            // The local layer is loaded so that lookups falling back from the server layer find
            // it.
            loadLocalFaqLayer();
            // A configuration with entries replaces whatever server layer there is, derived or not.
            if (!fetched->items.empty())
                setServerFaqLayer(FaqLayer::make(*fetched));
        } else {
            fellBack = true;
        }
    } catch (...) {
        fellBack = true;
    }
    if (!fellBack)
        co_return fetched;

    std::optional<FaqConversationsConfig> fromBox;
    try {
        fromBox = readBoxCache();
        loadLocalFaqLayer();
    } catch (...) {
    }
    co_return fromBox;
}

QCoro::Task<void> ServerFAQManager::runPreload()
{
    // The counter is raised before the first suspension, so preloadRunning is already true when
    // preloadServerFAQ returns.
    ++m_preloadsRunning;
    try {
        co_await getServerFAQ();
    } catch (...) {
    }
    // The counter is lowered after the catch, so a failing preload still brings the count back
    // down.
    --m_preloadsRunning;
}

QCoro::Task<void> ServerFAQManager::preloadServerFAQ()
{
    // Started, not awaited: the task runs on by itself and its result is dropped.
    [[maybe_unused]] auto running = runPreload();
    co_return;
}

QCoro::Task<bool> ServerFAQManager::waitForPreload(qint64 boundMs)
{
    const qint64 start = Time::nowMs();
    while (preloadRunning()) {
        const qint64 waited = Time::nowMs() - start;
        // With a bound of 0 and a preload still running, the wait returns false at once.
        if (waited >= boundMs)
            co_return false;
        // For example, with a bound of 60 ms the sleeps are 25, 25 and then 10. The loop ends with
        // true as soon as the count reaches zero.
        co_await delayFor(std::min(kPreloadPollMs, boundMs - waited));
    }
    co_return true;
}

}  // namespace zarvo
