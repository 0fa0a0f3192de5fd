/*
 * Turns one user chat message into an assistant reply. The trimmed text is first scored by the FAQ
 * router; a high enough score with a key answers from that FAQ entry and its chips, otherwise the
 * intent detector and responder answer. When neither route yields chips, the caller's translation
 * of the default suggestions supplies them. Exceptions inside are caught and turned into a
 * fallback answer, so any message that is not blank gets a reply.
 */
#include "core/assistant/assistant_message.h"

#include "core/assistant/faq_router.h"
#include "core/assistant/nlu_utils.h"
#include "core/assistant/zarvo_nlu.h"
#include "core/assistant/zarvo_responder.h"

namespace zarvo {
namespace {

// Strips only the six ASCII whitespace characters; other Unicode spaces stay. The result is a view
// into the caller's text, valid only while the question is.
std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The server layer is searched before the local one, and the first layer holding the key decides,
// even when its entry has no chips for the language or English; the result is then empty and the
// caller falls back to the defaults.
std::vector<std::string> faqChips(const std::string& key, std::string_view language, const FaqLayers& layers) {
  for (const FaqLayer* layer : {layers.server, layers.local}) {
    if (!layer) continue;
    if (const FaqItem* item = layer->find(key)) {
      const auto* chips = langListOrEnglish(item->response.chips, language);
      return chips ? *chips : std::vector<std::string>{};
    }
  }
  return {};
}

}  // namespace

// Example: "a|b" gives {"a", "b"} and "a||b" gives {"a", "", "b"}. With no translate function the
// text is empty, so the list holds one empty chip rather than none.
std::vector<std::string> assistantDefaultChips(const AssistantTranslate& translate) {
  std::vector<std::string> chips;
  const std::string text = translate ? translate("default_suggestions") : std::string();
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('|', start);
    chips.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return chips;
}

std::optional<AssistantReply> handleAssistantMessage(std::string_view question, std::string_view language,
                                                     const FaqLayers& layers, const AssistantTranslate& translate) {
  const std::string_view message = trimmed(question);
  if (message.empty()) return std::nullopt;
  try {
    const std::string closing = translate ? translate("zarvo_always_here_closure") : std::string();
    AssistantReply reply;
    const FAQResult routed = FAQRouter::detect(message, language, layers);
    // Set before the branch so the router's score is kept even when the intent route answers.
    reply.faqScore = routed.score;
    // A score at or above the threshold without a key still goes to the intent route.
    if (routed.score >= kFaqRouteThreshold && routed.key) {
      reply.route = AssistantRoute::faq;
      reply.faqKey = *routed.key;
      reply.score = routed.score;
      reply.answer = ZarvoResponder::faq(*routed.key, language, layers, closing);
      reply.chips = faqChips(*routed.key, language, layers);
    } else {
      const IntentResult detected = ZarvoNLU::detect(message, language, layers);
      reply.route = AssistantRoute::intent;
      reply.intent = detected.intent;
      reply.score = detected.confidence;
      reply.answer = ZarvoResponder::respond(detected, language, layers, closing);
      reply.chips = ZarvoNLU::suggestReplies(detected, language, layers);
    }
    if (reply.chips.empty()) reply.chips = assistantDefaultChips(translate);
    return reply;
  } catch (...) {
    AssistantReply reply;
    // Guards the translation calls themselves, so a throwing translate still yields a reply, then
    // possibly with an empty answer or no chips.
    try {
      reply.answer = translate ? translate("chat_fallback_response") : std::string();
      reply.chips = assistantDefaultChips(translate);
    } catch (...) {
    }
    return reply;
  }
}

}  // namespace zarvo
