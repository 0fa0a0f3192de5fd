#pragma once
// Fills and refreshes the FAQ layers: fetches the configuration from the service
// ("listFaqConversations"), keeps a copy in the key-value box and installs a fetched
// configuration that has entries as the server layer. One instance for the process, UI thread.
#include "core/assistant/faq_config.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// Key-value box keys of the FAQ cache.
namespace faqboxkeys {
inline const QString serverFAQRules = QStringLiteral("serverFAQRules");
inline const QString serverFAQTimestamp = QStringLiteral("serverFAQTimestamp");
inline const QString serverFAQVersion = QStringLiteral("serverFAQVersion");
}  // namespace faqboxkeys

class ServerFAQManager
{
public:
    // A fetched configuration counts as current for this long after its fetch.
    static constexpr qint64 kCacheValidityMs = 30LL * 60 * 1000;

    // The backend call: the decrypted answer map, or nullopt when the call failed. `since` is sent
    // only when there is a value.
    using Fetcher = std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>(std::optional<std::int64_t> since)>;

    static ServerFAQManager &shared();
    ServerFAQManager() = default;
    ServerFAQManager(const ServerFAQManager &) = delete;
    ServerFAQManager &operator=(const ServerFAQManager &) = delete;

    // Reads the box cache into the cached configuration and loads the local layer when absent.
    // Never fails.
    QCoro::Task<void> initialize();

    // The server layer's configuration when there is one (no fetch); else the cached configuration
    // while it is valid; else a fetch. A fetch that yields nothing falls back to the box cache (and
    // from there to the asset). A fetched configuration is written to the box and cached; it becomes
    // the server layer only when it has at least one entry.
    QCoro::Task<std::optional<FaqConversationsConfig>> getServerFAQ();

    // Starts getServerFAQ without waiting for it; its outcome is dropped.
    QCoro::Task<void> preloadServerFAQ();
    // Whether a preload started here is still running.
    bool preloadRunning() const { return m_preloadsRunning > 0; }
    // Waits on the time source until no preload is running or `boundMs` have passed. Returns
    // whether the preloads had finished.
    QCoro::Task<bool> waitForPreload(qint64 boundMs);

    // The box cache read as a configuration: the decoded "serverFAQRules" on success (it becomes the
    // cached configuration); when that item cannot be decoded, the asset instead; nothing when the
    // item is absent (the cached configuration is then left as it was) or the asset fails too.
    // The box item itself is never changed here.
    std::optional<FaqConversationsConfig> readBoxCache();

    // Both the cached configuration and the last fetch time present, and less than 30 minutes
    // since that fetch.
    bool isCacheValid() const;
    const std::optional<FaqConversationsConfig> &cachedConfig() const { return m_cached; }
    std::optional<qint64> lastFetchMs() const { return m_lastFetchMs; }

    // Replaces the backend call (tests); an empty function restores ApiCaller's.
    void setFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }
    // Forgets the cached configuration and the last fetch time (a fresh process; tests).
    void resetState();

private:
    QCoro::Task<std::optional<FaqConversationsConfig>> fetch(std::optional<std::int64_t> since);
    QCoro::Task<void> runPreload();

    std::optional<FaqConversationsConfig> m_cached;
    std::optional<qint64> m_lastFetchMs;
    Fetcher m_fetcher;
    int m_preloadsRunning = 0;
};

}  // namespace zarvo
