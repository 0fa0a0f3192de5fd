/*
 * Builds the searchable form of an FAQ configuration and finds entries by key. A FaqLayer owns its
 * configuration and prepares normalized keywords, chips and a parsed intent once per distinct
 * entry object, while keeping one list of search terms per key in key order. deriveServerConfig
 * expands a local configuration into a larger one by filing each entry under extra keys made from
 * its chips, keywords and snake-case key, all sharing that entry. findFaqEntry tries a direct
 * lookup in the server then the local layer, then an alias table, a term-overlap score over server
 * keys, and finally spelling variations in the local layer.
 */
#include "core/assistant/faq_layer.h"

#include "core/assistant/nlu_utils.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zarvo {
namespace {

bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string replaceAll(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}

LangTextLists normalizedLists(const LangTextLists& lists) {
  LangTextLists out;
  for (const auto& [language, list] : lists) {
    std::vector<std::string> normalized;
    normalized.reserve(list.size());
    for (const auto& text : list) normalized.push_back(NLUUtils::normalize(text));
    out[language] = std::move(normalized);
  }
  return out;
}

}  // namespace

// ---- FaqLayer ----

FaqLayer::FaqLayer(FaqConversationsConfig config) : config_(std::move(config)) {
  // seen maps an entry object to its prepared data, so an entry filed under many keys is prepared
  // and listed in distinct_ once, with the first key that reached it. searchTerms_ still gets one
  // element per key, so element i matches entries()[i]; findFaqEntry relies on that.
  std::unordered_map<const FaqItem*, const Prepared*> seen;
  searchTerms_.reserve(config_.items.size());
  for (const auto& [key, item] : config_.items) {
    searchTerms_.push_back(faqSearchTerms(key));
    if (seen.count(item.get()) != 0) continue;
    auto prepared = std::make_unique<Prepared>();
    prepared->keywords = normalizedLists(item->keywords);
    prepared->chips = normalizedLists(item->response.chips);
    for (const LangTextLists* lists : {&prepared->keywords, &prepared->chips}) {
      // Every normalized keyword and chip of every language goes into one set; the language is not
      // kept.
      for (const auto& [language, list] : *lists) phrases_.insert(list.begin(), list.end());
    }
    prepared->intentLower = NLUUtils::toLower(item->response.intent);
    prepared->intent = intentFromText(item->response.intent);
    seen.emplace(item.get(), prepared.get());
    distinct_.push_back(Entry{&key, item.get(), prepared.get()});
    prepared_.push_back(std::move(prepared));
  }
}

std::shared_ptr<const FaqLayer> FaqLayer::make(FaqConversationsConfig config) {
  return std::make_shared<const FaqLayer>(std::move(config));
}

// For the unknown intent the lowered raw text must literally be "unknown"; the parsed value is not
// consulted in that case.
bool entryDeclaresIntent(const FaqLayer::Prepared& prepared, ZarvoIntent intent) {
  if (intent == ZarvoIntent::unknown) return prepared.intentLower == "unknown";
  return prepared.intent == intent;
}

// ---- key helpers ----

std::string camelToSnake(std::string_view text) {
  // An underscore goes before each ASCII capital that follows a lower-case letter or digit, then
  // the whole string is lowered. "addDeviceDesktopTv" becomes "add_Device_Desktop_Tv" before
  // lowering; runs of capitals get no underscores.
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (i + 1 < text.size() && (isAsciiLower(text[i]) || isAsciiDigit(text[i])) && isAsciiUpper(text[i + 1])) {
      out.push_back('_');
    }
  }
  return NLUUtils::toLower(out);
}

// Splits on '_', keeps the first piece as written and capitalizes the first character of each
// later piece; empty pieces add nothing, so "smart_tv" gives "smartTv" and "a__b" gives "aB".
std::string snakeToCamel(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('_', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (first || piece.empty()) {
      out += piece;
    } else {
      // Upper-case the first character (code point); the rest is kept as written.
      std::size_t firstLength = 1;
      // The code-point length comes from the UTF-8 lead byte and is clipped to the piece, so a
      // truncated sequence never reads past it; a stray continuation byte counts as one byte and
      // is copied unchanged. ICU upper-cases in the root locale, which may change the byte length.
      const auto lead = static_cast<unsigned char>(piece[0]);
      if (lead >= 0xF0) firstLength = 4;
      else if (lead >= 0xE0) firstLength = 3;
      else if (lead >= 0xC0) firstLength = 2;
      firstLength = std::min(firstLength, piece.size());
      if (firstLength == 1) {
        char c = piece[0];
        out.push_back(isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c);
      } else {
        std::string head;
        icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<int32_t>(firstLength)))
            .toUpper(icu::Locale::getRoot())
            .toUTF8String(head);
        out += head;
      }
      out += piece.substr(firstLength);
    }
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Only ASCII letters and digits build terms, lower-cased; every other byte, UTF-8 bytes included,
// ends a term. Camel case is not split: "addDeviceDesktopTv" gives one term, while "add_devices"
// gives {"add", "devices"}.
std::vector<std::string> faqSearchTerms(std::string_view text) {
  std::vector<std::string> terms;
  std::string current;
  for (char c : text) {
    if (isAsciiUpper(c)) c = static_cast<char>(c - 'A' + 'a');
    if (isAsciiLower(c) || isAsciiDigit(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      terms.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) terms.push_back(std::move(current));
  return terms;
}

// ---- derivation ----

FaqConversationsConfig deriveServerConfig(const FaqConversationsConfig& local) {
  // The derived configuration always gets this fixed version and TTL, whatever the local one
  // carries.
  FaqConversationsConfig derived;
  derived.version = "v1.0.0";
  derived.ttlSeconds = 172800;
  FaqItems& items = derived.items;

  for (const auto& [key, item] : local.items) {
    // Entries are shared, not copied. A derived key already present is replaced in place, so when
    // two local entries produce the same key the later one wins.
    items.set(key, item);

    // Chip keys.
    const bool deviceKey = key.find("Device") != std::string::npos || key.find("device") != std::string::npos;
    for (const auto& [language, chips] : item->response.chips) {
      (void)language;
      for (const auto& chip : chips) {
        const std::string normalized = NLUUtils::normalize(chip);
        if (normalized.empty()) continue;
        // Example: key "howConnect" and a chip normalizing to "get started" give u =
        // "get_started", keys such as "howConnect_chip_get_started" and its snake form
        // "how_connect_chip_get_started", and the bare "get_started".
        const std::string u = replaceAll(normalized, ' ', '_');
        std::vector<std::string> variations;
        auto addWithSnake = [&](const std::string& text) {
          variations.push_back(text);
          variations.push_back(camelToSnake(text));
        };
        addWithSnake(key + "_chip_" + u);
        addWithSnake(key + "_" + u);
        addWithSnake(key + "_v1_" + u);
        if (deviceKey) {
          addWithSnake(key + "_desktop_tv_" + u);
          addWithSnake(key + "_desktop_tv_v1_" + u);
        }
        // Drops duplicates within one chip's variations, such as a snake-case key whose
        // camelToSnake form is unchanged.
        std::unordered_set<std::string> done;
        for (const auto& variation : variations) {
          if (done.insert(variation).second) items.set(variation, item);
        }
        // The bare chip key carries no item key, so the last entry with that chip owns it.
        items.set(u, item);
      }
    }

    // Keyword keys.
    for (const auto& [language, keywords] : item->keywords) {
      (void)language;
      for (const auto& keyword : keywords) {
        const std::string normalized = NLUUtils::normalize(keyword);
        if (!normalized.empty()) items.set(replaceAll(normalized, ' ', '_'), item);
      }
    }

    // The snake form is added only when it differs from the key.
    const std::string snake = camelToSnake(key);
    if (snake != key) items.set(snake, item);
  }
  return derived;
}

// ---- lookup by key ----

std::string legacyFaqAlias(std::string_view key) {
  // Maps fixed snake-case names to key names; any other key passes through unchanged.
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"what_is_zarvo", "whatIsZarvo"}, {"is_zarvo_safe", "isItSafe"},
      {"why_better", "whyBetter"},      {"how_connect", "howConnect"},
      {"add_devices", "addDeviceDesktopTv"}, {"share_family", "shareFamily"},
      {"session_end", "sessionEnd"},    {"smart_tv", "smartTv"},
      {"public_wifi", "publicWifi"},    {"non_technical", "nonTechnical"},
  };
  for (const auto& [rule, alias] : kAliases) {
    if (rule == key) return std::string(alias);
  }
  return std::string(key);
}

std::vector<std::string> faqKeyVariations(std::string_view alias) {
  const std::string a(alias);
  const std::string a1 = replaceAll(a, ' ', '_');
  const std::string a2 = replaceAll(a, '_', ' ');
  // a1 swaps spaces for underscores and a2 the reverse; with their camel forms this gives six base
  // spellings. Order matters because the caller takes the first hit.
  const std::vector<std::string> base = {a, snakeToCamel(a), a1, a2, snakeToCamel(a1), snakeToCamel(a2)};

  std::vector<std::string> all = base;
  for (const char* suffix : {"_v1", "_v2", "_v3"}) {
    for (const auto& text : base) all.push_back(text + suffix);
  }
  // Matches only lower-case "device" or "add" anywhere in the alias.
  if (a.find("device") != std::string::npos || a.find("add") != std::string::npos) {
    const std::string camel = snakeToCamel(a);
    all.insert(all.end(), {a + "_desktop_tv", a + "_desktop_tv_v1", a1 + "_desktop_tv", a1 + "_desktop_tv_v1",
                           camel + "DesktopTv", camel + "DesktopTvV1"});
  }

  // Removes duplicates while keeping first-occurrence order.
  std::vector<std::string> unique;
  std::unordered_set<std::string> seen;
  for (auto& text : all) {
    if (seen.insert(text).second) unique.push_back(std::move(text));
  }
  return unique;
}

const FaqItem* findFaqEntry(std::string_view key, const FaqLayers& layers) {
  if (layers.server) {
    if (const FaqItem* item = layers.server->find(key)) return item;
  }
  if (layers.local) {
    if (const FaqItem* item = layers.local->find(key)) return item;
  }

  const std::string alias = legacyFaqAlias(key);

  // Alias lookup and term scoring run only on a non-empty server layer; otherwise only the local
  // variations remain.
  if (layers.server && !layers.server->empty()) {
    if (const FaqItem* item = layers.server->find(alias)) return item;

    // Terms under three characters are ignored. Each wanted term scores 3 for an exact key term
    // and 1 for containment either way; a tie keeps the earlier key. For alias "public_wifi" the
    // wanted terms are {"public", "wifi"}: key "publicWifi" scores 2, key "public_wifi_v1" scores
    // 6. Any positive score returns a server entry.
    std::vector<std::string> wanted;
    for (auto& term : faqSearchTerms(alias)) {
      if (term.size() >= 3) wanted.push_back(std::move(term));
    }
    const auto& entries = layers.server->config().items.entries();
    const auto& termsOfKeys = layers.server->keySearchTerms();
    int bestScore = 0;
    const FaqItem* best = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Relies on the layer listing search terms per key in the same order as the entries.
      const auto& keyTerms = termsOfKeys[i];
      int score = 0;
      for (const auto& term : wanted) {
        bool exact = false;
        bool partial = false;
        for (const auto& keyTerm : keyTerms) {
          if (keyTerm == term) {
            exact = true;
            break;
          }
          if (keyTerm.find(term) != std::string::npos || term.find(keyTerm) != std::string::npos) partial = true;
        }
        score += exact ? 3 : (partial ? 1 : 0);
      }
      if (score > bestScore) {
        bestScore = score;
        best = entries[i].second.get();
      }
    }
    if (best) return best;
  }

  if (layers.local) {
    for (const auto& variation : faqKeyVariations(alias)) {
      if (const FaqItem* item = layers.local->find(variation)) return item;
    }
  }
  return nullptr;
}

// The scan runs over the language map in order, so a language code appearing before "en" wins over
// English.
std::optional<std::string> faqTextFor(const FaqItem& item, std::string_view language) {
  // An empty text counts as no text: it falls back to English, then to the caller's fallback.
  for (std::string_view code : {language, std::string_view("en")}) {
    for (const auto& [candidate, value] : item.response.text) {
      if (candidate == code && !value.empty()) return value;
    }
  }
  return std::nullopt;
}

}  // namespace zarvo
