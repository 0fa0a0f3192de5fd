#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarvo {

// Per-language values, in the order they were read (language code -> value).
using LangTextLists = nlohmann::ordered_map<std::string, std::vector<std::string>>;
using LangTexts = nlohmann::ordered_map<std::string, std::string>;

// The list under `code`, or nullptr when the map has no entry for it.
const std::vector<std::string>* findLangList(const LangTextLists& map, std::string_view code);
// The list under `code`, else the list under "en", else nullptr.
const std::vector<std::string>* langListOrEnglish(const LangTextLists& map, std::string_view code);

// The answer of an FAQ entry.
struct FaqResponse {
  std::string id;
  std::string intent = "unknown";
  LangTexts text;
  LangTextLists chips;
  std::optional<nlohmann::ordered_json> action;  // an object; carried only
  double responseBoost = 0.0;                     // carried only

  friend bool operator==(const FaqResponse&, const FaqResponse&) = default;
};

// One FAQ entry.
struct FaqItem {
  double weight = 1.0;
  LangTextLists keywords;
  LangTextLists negatives;  // carried only
  FaqResponse response;
  std::optional<nlohmann::ordered_json> metadata;  // an object; carried only

  friend bool operator==(const FaqItem&, const FaqItem&) = default;
};

// The entries of a configuration: an insertion-ordered map from item key to entry. Entries are
// held as shared immutable values, so a layer derived from another (which files the same entry
// under many keys) shares them instead of copying. Setting an existing key replaces its entry and
// keeps the key's first position.
class FaqItems {
 public:
  using Entry = std::pair<std::string, std::shared_ptr<const FaqItem>>;

  void set(const std::string& key, FaqItem item);
  void set(const std::string& key, std::shared_ptr<const FaqItem> item);  // null is ignored
  const FaqItem* find(std::string_view key) const;
  std::shared_ptr<const FaqItem> findShared(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  // Equal keys in equal order with equal entries (compared by value).
  friend bool operator==(const FaqItems& a, const FaqItems& b);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// One FAQ configuration.
struct FaqConversationsConfig {
  std::optional<std::string> version;
  std::optional<std::int64_t> ttlSeconds;
  FaqItems items;

  friend bool operator==(const FaqConversationsConfig&, const FaqConversationsConfig&) = default;

  // Reads the wrapped ({"faqConversations": {...}}) or bare form. Any value of a wrong type
  // rejects the whole configuration. Never throws.
  static std::optional<FaqConversationsConfig> fromJson(const nlohmann::ordered_json& json);
  // Parses UTF-8 JSON text, then reads it as above. Never throws.
  static std::optional<FaqConversationsConfig> fromJsonText(std::string_view text);

  // Always the wrapped form.
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;
};

// Reading and writing of the parts, for callers that hold a single entry or answer.
std::optional<FaqItem> faqItemFromJson(const nlohmann::ordered_json& json);
std::optional<FaqResponse> faqResponseFromJson(const nlohmann::ordered_json& json);
nlohmann::ordered_json faqItemToJson(const FaqItem& item);
nlohmann::ordered_json faqResponseToJson(const FaqResponse& response);

}  // namespace zarvo
