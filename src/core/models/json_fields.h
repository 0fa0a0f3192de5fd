#pragma once
// Field readers shared by the record readers. None of them throws: a value of the wrong kind
// reads as "absent", and each record decides whether that is a failure or a default.
#include "core/models/ordered_map.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::jsonf {

using Json = nlohmann::ordered_json;

// The value under key, or nullptr when the object lacks it (or j is not an object).
const Json *field(const Json &j, std::string_view key);

// Text under key; nullopt when absent, null or not a text.
std::optional<std::string> text(const Json &j, std::string_view key);
// Boolean under key; nullopt when absent or not a boolean.
std::optional<bool> boolean(const Json &j, std::string_view key);
// Text form of any value: a text as is, an integer in decimal, other values as their compact
// JSON; nullopt when absent or null.
std::optional<std::string> anyAsText(const Json &j, std::string_view key);
// An integer read from a JSON integer or from a text holding a whole decimal number (optional
// sign); nullopt otherwise (floats, non-numeric texts, out-of-range values, absent).
std::optional<std::int64_t> integer(const Json &j, std::string_view key);
std::optional<std::int64_t> integerFromValue(const Json &v);
// A time in milliseconds read from any value: an integer, a float (truncated), or a text holding
// either; nullopt when nothing numeric is there.
std::optional<std::int64_t> timeMs(const Json &j, std::string_view key);
// A map of ID -> boolean; entries whose value is not a boolean are skipped. Absent or not an
// object gives an empty map.
OrderedMap<bool> boolMap(const Json &j, std::string_view key);
Json boolMapToJson(const OrderedMap<bool> &map);
// A list of texts; non-text items are skipped; absent or not a list gives an empty list.
std::vector<std::string> textList(const Json &j, std::string_view key);

// A text holding a canonical decimal integer ("0", "-12", "1700000000000"; no leading zeros,
// no plus sign) that fits in 64 bits.
std::optional<std::int64_t> canonicalInteger(std::string_view text);

// Parses JSON text without throwing; nullopt on malformed input.
std::optional<Json> parse(std::string_view text);
// Compact JSON text; never throws (invalid UTF-8 is replaced).
std::string dump(const Json &j);

// Nullable text field writer.
inline Json nullable(const std::optional<std::string> &value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace zarvo::jsonf
