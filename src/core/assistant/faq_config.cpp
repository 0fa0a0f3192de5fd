/*
 * Reads and writes FAQ configurations as nlohmann ordered JSON, keeping document order for
 * languages and item keys. Reading is strict: a member of the wrong type makes its reader return
 * false, which rejects the whole response, item or configuration, while absent members keep the
 * struct defaults; only an item's response is required. Both camelCase and snake_case spellings
 * are accepted for the boost and TTL, and writing always uses camelCase inside the
 * faqConversations wrapper. FaqItems pairs an ordered vector of key/entry pairs with a hash index
 * from key to vector position.
 */
#include "core/assistant/faq_config.h"

#include <limits>

namespace zarvo {

using nlohmann::ordered_json;

// Linear scan over the language codes in map order. The returned pointer points into the map and
// is valid only while the map is unchanged.
const std::vector<std::string>* findLangList(const LangTextLists& map, std::string_view code) {
  for (const auto& [language, list] : map) {
    if (language == code) return &list;
  }
  return nullptr;
}

// English is used only when the requested code has no entry at all; an entry holding an empty list
// is returned as is.
const std::vector<std::string>* langListOrEnglish(const LangTextLists& map, std::string_view code) {
  if (const auto* list = findLangList(map, code)) return list;
  return findLangList(map, "en");
}

// ---- FaqItems ----

void FaqItems::set(const std::string& key, FaqItem item) {
  set(key, std::make_shared<const FaqItem>(std::move(item)));
}

// A null item is dropped before either container is touched. A new key is indexed with the current
// vector size before being appended, so index and vector stay in step; replacing keeps the key's
// original position.
void FaqItems::set(const std::string& key, std::shared_ptr<const FaqItem> item) {
  if (!item) return;
  if (auto it = index_.find(key); it != index_.end()) {
    entries_[it->second].second = std::move(item);
    return;
  }
  index_.emplace(key, entries_.size());
  entries_.emplace_back(key, std::move(item));
}

// The transparent Hash with std::equal_to<> lets a string_view be looked up without building a
// std::string. The pointer is owned by the shared entry held here.
const FaqItem* FaqItems::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : entries_[it->second].second.get();
}

// Returns the shared owner, so the holder keeps the entry alive beyond this collection.
std::shared_ptr<const FaqItem> FaqItems::findShared(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : entries_[it->second].second;
}

bool operator==(const FaqItems& a, const FaqItems& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (std::size_t i = 0; i < a.entries_.size(); ++i) {
    const auto& [keyA, itemA] = a.entries_[i];
    const auto& [keyB, itemB] = b.entries_[i];
    if (keyA != keyB) return false;
    // Equal pointers skip the value comparison, which is cheap for entries shared across keys; set
    // never stores null, so dereferencing both is valid.
    if (itemA != itemB && !(*itemA == *itemB)) return false;
  }
  return true;
}

// ---- reading ----

namespace {

// Each reader returns false on a value of the wrong type; the caller then drops everything.

bool readText(const ordered_json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

bool readNumber(const ordered_json& value, double& out) {
  if (!value.is_number()) return false;
  out = value.get<double>();
  return true;
}

// Unsigned values above the int64 maximum are rejected rather than wrapped, and floating values
// such as 3.5 fail the integer check and are rejected too.
bool readInteger(const ordered_json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (!value.is_number_integer()) return false;
  out = value.get<std::int64_t>();
  return true;
}

// Builds into a local map and assigns only on success, so a partly read map never reaches out. A
// language mapped to a non-array, or any non-string element, fails the whole map.
bool readLangLists(const ordered_json& value, LangTextLists& out) {
  if (!value.is_object()) return false;
  LangTextLists result;
  for (const auto& [language, list] : value.items()) {
    if (!list.is_array()) return false;
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (const auto& text : list) {
      if (!text.is_string()) return false;
      texts.push_back(text.get<std::string>());
    }
    result[language] = std::move(texts);
  }
  out = std::move(result);
  return true;
}

bool readLangTexts(const ordered_json& value, LangTexts& out) {
  if (!value.is_object()) return false;
  LangTexts result;
  for (const auto& [language, text] : value.items()) {
    if (!text.is_string()) return false;
    result[language] = text.get<std::string>();
  }
  out = std::move(result);
  return true;
}

// Copies the whole object; its content is not checked.
bool readObject(const ordered_json& value, std::optional<ordered_json>& out) {
  if (!value.is_object()) return false;
  out = value;
  return true;
}

// Returns nullptr when the member is absent, which callers treat as keeping the default.
const ordered_json* member(const ordered_json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An absent member keeps the default, so a response without "intent" keeps "unknown". When both
// boost spellings are present, only responseBoost is read, and a wrong-typed responseBoost fails
// even if response_boost would be valid.
std::optional<FaqResponse> readResponse(const ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  FaqResponse response;
  if (const auto* v = member(json, "id"); v && !readText(*v, response.id)) return std::nullopt;
  if (const auto* v = member(json, "intent"); v && !readText(*v, response.intent)) return std::nullopt;
  if (const auto* v = member(json, "text"); v && !readLangTexts(*v, response.text)) return std::nullopt;
  if (const auto* v = member(json, "chips"); v && !readLangLists(*v, response.chips)) return std::nullopt;
  if (const auto* v = member(json, "action"); v && !readObject(*v, response.action)) return std::nullopt;
  const ordered_json* boost = member(json, "responseBoost");
  if (!boost) boost = member(json, "response_boost");
  if (boost && !readNumber(*boost, response.responseBoost)) return std::nullopt;
  return response;
}

std::optional<FaqItem> readItem(const ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  FaqItem item;
  if (const auto* v = member(json, "weight"); v && !readNumber(*v, item.weight)) return std::nullopt;
  if (const auto* v = member(json, "keywords"); v && !readLangLists(*v, item.keywords)) return std::nullopt;
  if (const auto* v = member(json, "negatives"); v && !readLangLists(*v, item.negatives)) return std::nullopt;
  const ordered_json* response = member(json, "response");
  // A missing response rejects the item, unlike every other member.
  if (!response) return std::nullopt;
  auto parsed = readResponse(*response);
  if (!parsed) return std::nullopt;
  item.response = std::move(*parsed);
  if (const auto* v = member(json, "metadata"); v && !readObject(*v, item.metadata)) return std::nullopt;
  return item;
}

}  // namespace

// Any exception thrown while reading becomes nullopt, so these entry points never throw.
std::optional<FaqItem> faqItemFromJson(const ordered_json& json) {
  try {
    return readItem(json);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<FaqResponse> faqResponseFromJson(const ordered_json& json) {
  try {
    return readResponse(json);
  } catch (...) {
    return std::nullopt;
  }
}

// The faqConversations member is used when present, else the object itself is read; a wrapper that
// is not an object rejects the input instead of falling back to the bare form.
std::optional<FaqConversationsConfig> FaqConversationsConfig::fromJson(const ordered_json& json) {
  try {
    if (!json.is_object()) return std::nullopt;
    const ordered_json* root = member(json, "faqConversations");
    if (!root) root = &json;
    if (!root->is_object()) return std::nullopt;

    FaqConversationsConfig config;
    if (const auto* v = member(*root, "version")) {
      std::string version;
      if (!readText(*v, version)) return std::nullopt;
      config.version = std::move(version);
    }
    // ttlSeconds takes priority over ttl_seconds; the value must be an integer that fits int64.
    const ordered_json* ttl = member(*root, "ttlSeconds");
    if (!ttl) ttl = member(*root, "ttl_seconds");
    if (ttl) {
      std::int64_t seconds = 0;
      if (!readInteger(*ttl, seconds)) return std::nullopt;
      config.ttlSeconds = seconds;
    }
    // One invalid item rejects the whole configuration, not only that item. Items are stored in
    // document order.
    if (const auto* items = member(*root, "items")) {
      if (!items->is_object()) return std::nullopt;
      for (const auto& [key, value] : items->items()) {
        auto item = readItem(value);
        if (!item) return std::nullopt;
        config.items.set(key, std::move(*item));
      }
    }
    return config;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<FaqConversationsConfig> FaqConversationsConfig::fromJsonText(std::string_view text) {
  try {
    // Parsing with exceptions disabled and no callback turns malformed text into a discarded
    // value, checked next.
    const ordered_json json = ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return fromJson(json);
  } catch (...) {
    return std::nullopt;
  }
}

// ---- writing ----

namespace {

ordered_json langListsToJson(const LangTextLists& lists) {
  ordered_json out = ordered_json::object();
  for (const auto& [language, list] : lists) out[language] = list;
  return out;
}

}  // namespace

// Every member is written, including empty ones and the default boost; action appears only when
// present. The output uses the member names fromJson reads.
ordered_json faqResponseToJson(const FaqResponse& response) {
  ordered_json out = ordered_json::object();
  out["id"] = response.id;
  out["intent"] = response.intent;
  ordered_json text = ordered_json::object();
  for (const auto& [language, value] : response.text) text[language] = value;
  out["text"] = std::move(text);
  out["chips"] = langListsToJson(response.chips);
  if (response.action) out["action"] = *response.action;
  out["responseBoost"] = response.responseBoost;
  return out;
}

ordered_json faqItemToJson(const FaqItem& item) {
  ordered_json out = ordered_json::object();
  out["weight"] = item.weight;
  out["keywords"] = langListsToJson(item.keywords);
  out["negatives"] = langListsToJson(item.negatives);
  out["response"] = faqResponseToJson(item.response);
  if (item.metadata) out["metadata"] = *item.metadata;
  return out;
}

// Entries shared under many keys are written out once per key, as full copies, since JSON keeps no
// sharing.
ordered_json FaqConversationsConfig::toJson() const {
  ordered_json body = ordered_json::object();
  if (version) body["version"] = *version;
  if (ttlSeconds) body["ttlSeconds"] = *ttlSeconds;
  ordered_json entries = ordered_json::object();
  for (const auto& [key, item] : items) entries[key] = faqItemToJson(*item);
  body["items"] = std::move(entries);
  ordered_json out = ordered_json::object();
  out["faqConversations"] = std::move(body);
  return out;
}

std::string FaqConversationsConfig::toJsonText() const {
  // Compact output; invalid UTF-8 in strings is replaced instead of making dump throw.
  return toJson().dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace zarvo
