#pragma once
#include "core/assistant/faq_layer.h"
#include "core/assistant/zarvo_intent.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// The translation lookup of the caller (getString): key -> text in the user's language.
using AssistantTranslate = std::function<std::string(std::string_view key)>;

// FAQ answers are taken at this router score and above.
inline constexpr double kFaqRouteThreshold = 0.6;

enum class AssistantRoute { faq, intent, fallback };

struct AssistantReply {
  std::string answer;                        // the answer text, closing line included
  AssistantRoute route = AssistantRoute::fallback;
  std::string faqKey;                        // the FAQ route's item key
  ZarvoIntent intent = ZarvoIntent::unknown; // the intent route's intent
  double score = 0.0;                        // the router's score (FAQ) or the confidence (intent)
  double faqScore = 0.0;                     // the router's score, whichever route was taken
  std::vector<std::string> chips;            // never empty when the defaults are not empty
};

// The default chips: the translation of "default_suggestions" split on "|".
std::vector<std::string> assistantDefaultChips(const AssistantTranslate& translate);

// One user message, without the screen's delays: the FAQ route when the router scores at least
// 0.6, else the intent route; then the chips (the defaults when none are found). nullopt for a
// message that is empty after trimming. Any failure gives the translation of
// "chat_fallback_response" with the default chips. Never throws.
std::optional<AssistantReply> handleAssistantMessage(std::string_view question, std::string_view language,
                                                     const FaqLayers& layers, const AssistantTranslate& translate);

}  // namespace zarvo
