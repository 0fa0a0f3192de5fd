#pragma once
// Helpers shared by the record readers and writers. Nothing here throws.
//
// Reading rule used by every record: a key that is missing or null takes the record's default
// (usually "absent"); a key whose value is of another kind than described makes the whole read
// fail, so a caller never sees a partial record. A few fields are described as read from "any
// value" (times kept as text, the setup response's error); those accept every kind.
#include "core/models/ordered_map.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::jsonf {

using Json = nlohmann::ordered_json;

// Parses JSON text without throwing; nullopt on malformed input or nesting deeper than kMaxDepth.
inline constexpr int kMaxDepth = 256;
std::optional<Json> parse(std::string_view text);
// Compact JSON text; never throws (invalid UTF-8 in a text is replaced).
std::string dump(const Json &j);

// A JSON integer (signed, or unsigned within 64-bit signed range); nullopt for any other value.
std::optional<std::int64_t> jsonInteger(const Json &v);
// Text form of any value: a text as is, any other value as its compact JSON.
std::string textForm(const Json &v);
// A text holding a canonical decimal integer ("0", "-12", "1700000000000"; no sign other than a
// leading "-", no leading zeros) that fits in 64 bits.
std::optional<std::int64_t> canonicalInteger(std::string_view text);
// An integer read from the text form of a value: JSON integers, and texts of an optionally signed
// decimal integer. Anything else gives nullopt.
std::optional<std::int64_t> integerFromTextForm(const Json &v);

// A time kept as text (read from any value, see textForm): written as a JSON integer when the text
// is a canonical integer, as null when absent, and otherwise as the text itself so nothing is lost.
Json timeTextToJson(const std::optional<std::string> &value);

inline Json nullable(const std::optional<std::string> &value) { return value ? Json(*value) : Json(nullptr); }
Json boolMapToJson(const OrderedMap<bool> &map);
Json anyMapToJson(const OrderedMap<Json> &map);

template <typename T>
Json nullableRecord(const std::optional<T> &value)
{
    return value ? value->toJson() : Json(nullptr);
}

template <typename T>
Json recordMapToJson(const OrderedMap<T> &map)
{
    Json out = Json::object();
    for (const auto &[key, value] : map)
        out[key] = value.toJson();
    return out;
}

// Reads the fields of one JSON object. Every accessor records a failure in ok() instead of
// throwing; a record reader builds its fields and returns nullopt when !ok().
class FieldReader {
public:
    explicit FieldReader(const Json &j) : _j(j), _ok(j.is_object()) {}
    bool ok() const { return _ok; }
    void fail() { _ok = false; }

    // Required values: missing, null or another kind fails.
    std::string text(std::string_view key);
    bool boolean(std::string_view key);
    std::int64_t integer(std::string_view key);

    // Optional values: missing or null gives nullopt (or the default); another kind fails.
    std::optional<std::string> optText(std::string_view key);
    std::string textOr(std::string_view key, std::string_view fallback);
    bool boolOr(std::string_view key, bool fallback);
    std::optional<std::int64_t> optInteger(std::string_view key);
    std::optional<Json> optObject(std::string_view key);
    // An object whose values are all booleans.
    std::optional<OrderedMap<bool>> optBoolMap(std::string_view key);
    // An object whose values may be anything.
    std::optional<OrderedMap<Json>> optAnyMap(std::string_view key);

    // Lenient values, read from any kind.
    // The text form of the value; nullopt when missing or null.
    std::optional<std::string> anyText(std::string_view key);
    // The integer parsed from the value's text form; nullopt when missing, null or not a whole number.
    std::optional<std::int64_t> anyInteger(std::string_view key);

    // A nested record read with T::fromJson; a value that T cannot read fails.
    template <typename T>
    std::optional<T> optRecord(std::string_view key)
    {
        const Json *v = present(key);
        if (!v)
            return std::nullopt;
        auto r = T::fromJson(*v);
        if (!r)
            _ok = false;
        return r;
    }
    template <typename T>
    std::optional<OrderedMap<T>> optRecordMap(std::string_view key)
    {
        const Json *v = present(key);
        if (!v)
            return std::nullopt;
        if (!v->is_object()) {
            _ok = false;
            return std::nullopt;
        }
        OrderedMap<T> out;
        for (auto it = v->begin(); it != v->end(); ++it) {
            auto r = T::fromJson(it.value());
            if (!r) {
                _ok = false;
                return std::nullopt;
            }
            out.set(it.key(), std::move(*r));
        }
        return out;
    }
    template <typename T>
    std::optional<std::vector<T>> optRecordList(std::string_view key)
    {
        const Json *v = present(key);
        if (!v)
            return std::nullopt;
        if (!v->is_array()) {
            _ok = false;
            return std::nullopt;
        }
        std::vector<T> out;
        for (const auto &item : *v) {
            auto r = T::fromJson(item);
            if (!r) {
                _ok = false;
                return std::nullopt;
            }
            out.push_back(std::move(*r));
        }
        return out;
    }

private:
    // The value under key when present and not null.
    const Json *present(std::string_view key) const;
    const Json &_j;
    bool _ok;
};

// Reads a JSON text and then the record; nullopt when either fails.
template <typename T>
std::optional<T> fromText(std::string_view text)
{
    auto j = parse(text);
    if (!j)
        return std::nullopt;
    return T::fromJson(*j);
}

// Reads an object whose values are records keyed by their IDs (notifications, warnings, groups,
// certificates), keeping the object's order. Each entry is read with T::fromJson(value, key).
// One unreadable entry fails the whole list; a value that is not an object fails as well.
template <typename T>
std::optional<std::vector<T>> readKeyedList(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    std::vector<T> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto r = T::fromJson(it.value(), it.key());
        if (!r)
            return std::nullopt;
        out.push_back(std::move(*r));
    }
    return out;
}

}  // namespace zarvo::jsonf
