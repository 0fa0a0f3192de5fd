#pragma once
#include "core/assistant/faq_config.h"
#include "core/assistant/zarvo_intent.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zarvo {

// A configuration layer ready for matching: the configuration, unchanged, plus the normalised
// forms of every keyword and chip and the lower-cased intent of every entry, computed once when
// the layer is built. Matching against the prepared forms gives the same results as normalising
// each phrase at each comparison (normalisation is a pure function of the phrase), without its
// cost. A layer is immutable; replacing a layer means building a new one.
class FaqLayer {
 public:
  struct Prepared {
    LangTextLists keywords;  // same languages and order as the entry's keywords, normalised
    LangTextLists chips;     // same for response.chips
    std::string intentLower;  // response.intent lower-cased
    ZarvoIntent intent = ZarvoIntent::unknown;  // intentFromText(response.intent)
  };
  struct Entry {
    const std::string* key;
    const FaqItem* item;
    const Prepared* prepared;
  };

  explicit FaqLayer(FaqConversationsConfig config);
  static std::shared_ptr<const FaqLayer> make(FaqConversationsConfig config);

  FaqLayer(const FaqLayer&) = delete;
  FaqLayer& operator=(const FaqLayer&) = delete;

  const FaqConversationsConfig& config() const { return config_; }
  const FaqItem* find(std::string_view key) const { return config_.items.find(key); }
  bool empty() const { return config_.items.empty(); }

  // The first position of each distinct entry, in insertion order. A layer that files one shared
  // entry under several keys (a derived layer) lists it once, under its first key: every search of
  // the assistant walks the items in order and keeps the first qualifying position, and a later
  // position of the same entry never qualifies where the first did not, so searching these gives
  // the same results as searching every key.
  const std::vector<Entry>& distinctEntries() const { return distinct_; }

  // Whether any entry holds the normalised text among its normalised keywords or chips, in any
  // language. A pre-check: false means no exact match can be found in this layer at all.
  bool holdsPhrase(const std::string& normalized) const { return phrases_.count(normalized) != 0; }

  // Search terms of every key, in insertion order (same positions as config().items).
  const std::vector<std::vector<std::string>>& keySearchTerms() const { return searchTerms_; }

 private:
  FaqConversationsConfig config_;
  std::vector<std::unique_ptr<Prepared>> prepared_;
  std::vector<Entry> distinct_;
  std::vector<std::vector<std::string>> searchTerms_;
  std::unordered_set<std::string> phrases_;
};

// Whether an entry is one of the intent's entries (the entries its answer and chips come from).
// An entry declares an intent through any of the intent's texts ("add_device" or "adddevice"),
// the same table the detector uses; `unknown` is declared only by the text "unknown" itself (or
// by an entry without an intent), never by a text that is merely not in the table.
bool entryDeclaresIntent(const FaqLayer::Prepared& prepared, ZarvoIntent intent);

// The two layers every lookup consults, server first; a null pointer is an absent layer.
struct FaqLayers {
  const FaqLayer* server = nullptr;
  const FaqLayer* local = nullptr;
};

// Camel case to snake case: "_" between a lower-case ASCII letter or digit and a following
// upper-case ASCII letter, then the whole text lower-cased ("isItSafe" -> "is_it_safe").
std::string camelToSnake(std::string_view text);
// Split on "_", first piece unchanged, each later piece with its first character upper-cased.
std::string snakeToCamel(std::string_view text);
// Lower-cased, every character other than a-z and 0-9 a separator, empty pieces dropped.
std::vector<std::string> faqSearchTerms(std::string_view text);

// The server layer derived from the local one: every entry under its own key, its chip keys,
// its keyword keys and its snake-case key; version "v1.0.0", ttlSeconds 172800. Entries are
// shared with `local`, not copied.
FaqConversationsConfig deriveServerConfig(const FaqConversationsConfig& local);

// The item key the built-in rule keys name in the FAQ configuration; any other key maps to itself.
std::string legacyFaqAlias(std::string_view key);
// The key variations tried in the local layer for an alias, in order, without duplicates.
std::vector<std::string> faqKeyVariations(std::string_view alias);
// Finds the entry for an FAQ key: direct keys, the legacy alias, the server layer's search-term
// scores, then the local layer's key variations. nullptr when nothing is found.
const FaqItem* findFaqEntry(std::string_view key, const FaqLayers& layers);

// The answer text of an entry for a language: its text for the code, else its "en" text;
// an empty text counts as none. nullopt when neither is there.
std::optional<std::string> faqTextFor(const FaqItem& item, std::string_view language);

}  // namespace zarvo
