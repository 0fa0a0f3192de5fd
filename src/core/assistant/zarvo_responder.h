#pragma once
#include "core/assistant/faq_layer.h"
#include "core/assistant/zarvo_intent.h"

#include <string>
#include <string_view>

namespace zarvo {

// Composes the assistant's answers. The closing line is the caller's translation of
// "zarvo_always_here_closure"; it is appended after a blank line.
class ZarvoResponder {
 public:
  // The text of the first entry (server layer, then local) declaring the intent (entryDeclaresIntent),
  // for the language
  // (else "en"); the fallback text when there is none.
  static std::string respond(const IntentResult& result, std::string_view language, const FaqLayers& layers,
                             std::string_view closingLine);
  // The text of the entry found for the FAQ key (findFaqEntry), for the language (else "en");
  // the fallback text when there is none.
  static std::string faq(std::string_view key, std::string_view language, const FaqLayers& layers,
                         std::string_view closingLine);
  // "Sorry, I didn't fully understand. ..." in the language; English for any other code.
  static std::string fallbackText(std::string_view language);
};

}  // namespace zarvo
