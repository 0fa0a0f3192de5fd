#pragma once
// The intent detector of the app: exact-match detection (core ZarvoNLU) over the process-wide FAQ
// layers as they are at each call, plus the operations that involve the server FAQ. One instance
// for the process, created on first use; it holds no state besides its FAQ manager.
#include "core/assistant/zarvo_intent.h"

#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvo {

class ServerFAQManager;

class ZarvoNLUService
{
public:
    static ZarvoNLUService &shared();
    explicit ZarvoNLUService(ServerFAQManager &manager) : m_manager(manager) {}

    // Exact-match detection over the current layers.
    IntentResult detect(std::string_view text, std::string_view languageHint) const;
    // The chips for the detected intent; empty when none are found.
    std::vector<std::string> suggestReplies(const IntentResult &result, std::string_view language) const;

    // Normalises the text, re-reads the box cache (initialize; a failure is ignored) and detects
    // over the layers as they are then.
    QCoro::Task<IntentResult> detectWithServer(std::string text, std::string languageHint);
    // Starts the FAQ fetch (preloadServerFAQ), which returns at once.
    QCoro::Task<void> preloadServerRules();

private:
    ServerFAQManager &m_manager;
};

}  // namespace zarvo
