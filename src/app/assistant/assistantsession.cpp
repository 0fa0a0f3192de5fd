/*
 * Connects the screens to the assistant's core. startAssistant orders the FAQ start-up,
 * answerAssistantMessage routes one message over a snapshot of the layers, and the remaining
 * functions supply the language, the translations and the route names. The preload is started
 * before the wait so that there is something to wait on. The derivation runs last so that a
 * fetched layer that arrived in time is kept.
 */
#include "app/assistant/assistantsession.h"

#include "app/assistant/faqlayers.h"
#include "app/assistant/serverfaqmanager.h"
#include "app/assistant/zarvonluservice.h"
#include "app/util/translations.h"
#include "core/assistant/faq_router.h"
#include "core/assistant/nlu_utils.h"

namespace zarvo {

QCoro::Task<void> startAssistant(qint64 fetchWaitMs, FaqFetch fetch)
{
    if (fetch == FaqFetch::fromService) {
        co_await ZarvoNLUService::shared().preloadServerRules();
        // With 0 or a negative bound the wait is skipped and the derivation below starts at once.
        if (fetchWaitMs > 0)
            co_await ServerFAQManager::shared().waitForPreload(fetchWaitMs);
    }
    co_await deriveServerFaqLayerOffThread();
}

QString assistantLanguage(const std::optional<QString> &requested)
{
    // The check and the result both use the trimmed text: " de " gives "de", and "   " falls
    // through to the locale.
    if (requested && !requested->trimmed().isEmpty())
        return requested->trimmed();
    const QString language = QString::fromStdString(LanguagePacks::languageFromLocaleName(platformLocaleName().toStdString()));
    // The C and POSIX locales name no language.
    if (language.isEmpty() || language == QLatin1String("C") || language == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return language;
}

AssistantTranslate assistantTranslate()
{
    return [](std::string_view key) {
        // The key is converted with its explicit length, because a string_view need not end in a
        // null character. The lambda holds no state, so it can be stored and called at any time.
        return getString(QString::fromUtf8(key.data(), qsizetype(key.size()))).toStdString();
    };
}

QCoro::Task<std::optional<AssistantReply>> answerAssistantMessage(QString message, QString language)
{
    const std::string text = message.trimmed().toStdString();
    const std::string lang = language.toStdString();
    const AssistantTranslate translate = assistantTranslate();
    // The empty check runs on the trimmed text, so a message of only spaces gives nullopt before
    // any layer is read.
    if (text.empty())
        co_return std::nullopt;
    // One snapshot for the whole message: a layer replaced meanwhile takes effect at the next one.
    const FaqLayerSnapshot layers = currentFaqLayers();
    bool faqRoute = false;
    try {
        const FAQResult routed = FAQRouter::detect(text, lang, layers.view());
        // Both a key and a high enough score are needed. A match with a score of 0.59 takes the
        // intent route. A router that throws is treated the same way.
        faqRoute = routed.key && routed.score >= kFaqRouteThreshold;
    } catch (...) {
    }
    if (!faqRoute) {
        // The intent route refreshes the cached configuration from the box first; the layers are
        // not touched by that.
        try {
            // A failed refresh is ignored; the answer is still built from the snapshot taken
            // above.
            co_await ServerFAQManager::shared().initialize();
        } catch (...) {
        }
    }
    // The same snapshot serves both the routing decision and the answer, so the two never see
    // different layers.
    co_return handleAssistantMessage(text, lang, layers.view(), translate);
}

QString assistantRouteName(AssistantRoute route)
{
    switch (route) {
    case AssistantRoute::faq:
        return QStringLiteral("faq");
    case AssistantRoute::intent:
        return QStringLiteral("intent");
    case AssistantRoute::fallback:
        // This case falls out to the shared return below, so any value outside the named cases
        // also gives "fallback".
        break;
    }
    return QStringLiteral("fallback");
}

}  // namespace zarvo
