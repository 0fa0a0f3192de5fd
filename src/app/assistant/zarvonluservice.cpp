/*
 * A thin service over ZarvoNLU that hands it the current FAQ layers and uses the shared
 * ServerFAQManager for refreshes. Each call takes its own snapshot, so a layer replaced between
 * two calls can make detect and suggestReplies see different layers.
 */
#include "app/assistant/zarvonluservice.h"

#include "app/assistant/faqlayers.h"
#include "app/assistant/serverfaqmanager.h"
#include "core/assistant/nlu_utils.h"
#include "core/assistant/zarvo_nlu.h"

namespace zarvo {

ZarvoNLUService &ZarvoNLUService::shared()
{
    static ZarvoNLUService *instance = new ZarvoNLUService(ServerFAQManager::shared());
    return *instance;
}

IntentResult ZarvoNLUService::detect(std::string_view text, std::string_view languageHint) const
{
    const FaqLayerSnapshot layers = currentFaqLayers();
    return ZarvoNLU::detect(text, languageHint, layers.view());
}

std::vector<std::string> ZarvoNLUService::suggestReplies(const IntentResult &result, std::string_view language) const
{
    const FaqLayerSnapshot layers = currentFaqLayers();
    return ZarvoNLU::suggestReplies(result, language, layers.view());
}

QCoro::Task<IntentResult> ZarvoNLUService::detectWithServer(std::string text, std::string languageHint)
{
    // The text is normalized once, before initialize runs. Failures in initialize are ignored, and
    // detect gets the normalized text.
    const std::string normalized = NLUUtils::normalize(text);
    try {
        co_await m_manager.initialize();
    } catch (...) {
    }
    co_return detect(normalized, languageHint);
}

QCoro::Task<void> ZarvoNLUService::preloadServerRules()
{
    co_await m_manager.preloadServerFAQ();
}

}  // namespace zarvo
