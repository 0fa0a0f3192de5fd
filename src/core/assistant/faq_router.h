#pragma once
#include "core/assistant/faq_layer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// Which FAQ entry a text is about and how sure the router is.
struct FAQResult {
  std::optional<std::string> key;  // absent when nothing scored above zero
  double score = 0.0;
  friend bool operator==(const FAQResult&, const FAQResult&) = default;
};

// A built-in multilingual phrase rule: one phrase list per language index.
struct FaqRule {
  std::string key;
  std::vector<std::vector<std::string>> phrases;
  double weight = 0.0;
};

class FAQRouter {
 public:
  // Keyword match in the server layer, else in the local layer; the built-in rules only when no
  // keyword of either layer matched exactly or partially.
  static FAQResult detect(std::string_view text, std::string_view language, const FaqLayers& layers);

  // The keyword match in one layer: an exact keyword scores the entry's weight and beats any
  // partial one. A partial match scores 0.7 x weight and needs a text of at least 3 letters that
  // holds a keyword as whole words, or is itself whole words of a keyword; a text that is whole
  // words of keywords of several entries (a fragment such as "what") matches none of them. A
  // text holding a whole keyword beats a fragment of equal score. Shorter texts and fragments cut
  // out of a word find nothing here and go on to the rules, the intents and the fallback.
  // Phrases are the language's list followed (for a language other than "en") by the "en" list.
  static std::optional<FAQResult> matchKeywords(std::string_view text, std::string_view language,
                                                const FaqLayer& layer);

  // The built-in rules alone.
  static FAQResult detectByRules(std::string_view text, std::string_view language);
  // The score of one rule for the language index (the text is normalised first).
  static double ruleScore(std::string_view text, const FaqRule& rule, int languageIndex);

  // The rule table, in order.
  static const std::vector<FaqRule>& builtInRules();
};

}  // namespace zarvo
