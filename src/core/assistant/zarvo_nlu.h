#pragma once
#include "core/assistant/faq_layer.h"
#include "core/assistant/zarvo_intent.h"

#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// Exact-match intent detection over the two FAQ layers. Stateless: the layers are passed in.
class ZarvoNLU {
 public:
  // The first entry (server layer in every language, then the local layer; languages in the
  // hint's order; entries in insertion order) with a keyword, then a chip, equal to the text after
  // normalisation gives its intent with confidence 1.0; no match gives unknown with 0.0.
  static IntentResult detect(std::string_view text, std::string_view languageHint, const FaqLayers& layers);

  // The chips of the first entry of the server layer, then of the local layer, that declares the
  // result's intent (entryDeclaresIntent), for the language (else its "en" chips). Empty when none are found.
  static std::vector<std::string> suggestReplies(const IntentResult& result, std::string_view language,
                                                 const FaqLayers& layers);
};

}  // namespace zarvo
