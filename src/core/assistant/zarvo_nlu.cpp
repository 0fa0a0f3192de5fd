/*
 * Matches normalised user text exactly against the keywords and chips of FAQ entries, and picks
 * reply chips for a detected intent. Both read the server layer before the local one.
 */
#include "core/assistant/zarvo_nlu.h"

#include "core/assistant/nlu_utils.h"

namespace zarvo {
namespace {

// A null list matches nothing, so an entry without the requested list is skipped rather than
// dereferenced.
bool listHas(const std::vector<std::string>* list, const std::string& text) {
  if (!list) return false;
  for (const auto& phrase : *list) {
    if (phrase == text) return true;
  }
  return false;
}

}  // namespace

IntentResult ZarvoNLU::detect(std::string_view text, std::string_view languageHint, const FaqLayers& layers) {
  const std::string normalized = NLUUtils::normalize(text);
  const std::vector<std::string> languages = LanguagePacks::orderedLanguages(languageHint);
  for (const FaqLayer* layer : {layers.server, layers.local}) {
    // A layer that holds the text nowhere cannot match it in any language.
    if (!layer || !layer->holdsPhrase(normalized)) continue;
    // Languages form the outer loop. With hint "es", an entry matching in Spanish wins over an
    // earlier entry that matches only in English. Within one entry and language, keywords are
    // tried before chips.
    for (const auto& language : languages) {
      for (const auto& entry : layer->distinctEntries()) {
        if (listHas(langListOrEnglish(entry.prepared->keywords, language), normalized) ||
            listHas(langListOrEnglish(entry.prepared->chips, language), normalized)) {
          return IntentResult{intentFromText(entry.item->response.intent), 1.0};
        }
      }
    }
  }
  return IntentResult{ZarvoIntent::unknown, 0.0};
}

std::vector<std::string> ZarvoNLU::suggestReplies(const IntentResult& result, std::string_view language,
                                                  const FaqLayers& layers) {
  for (const FaqLayer* layer : {layers.server, layers.local}) {
    if (!layer) continue;
    for (const auto& entry : layer->distinctEntries()) {
      if (!entryDeclaresIntent(*entry.prepared, result.intent)) continue;
      // Only the first entry of a layer that declares the intent is considered.
      const auto* chips = langListOrEnglish(entry.item->response.chips, language);
      // Chips are read from the item's response, not from the prepared entry. When this first
      // declaring entry has none, the break moves on to the next layer instead of to later entries
      // of this one.
      if (chips && !chips->empty()) return *chips;
      break;
    }
  }
  return {};
}

}  // namespace zarvo
