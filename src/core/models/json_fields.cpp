/*
 * Implements the non-throwing JSON helpers: a depth-checked parse, a compact dump, the integer and
 * text conversions used by lenient fields, the map writers, and FieldReader's accessors. Each
 * accessor finds its key through present(), which treats missing and null alike. It then returns
 * the value, or clears _ok and returns a default, so a record reader calls every accessor in turn
 * and checks ok() once at the end.
 */
#include "core/models/json_fields.h"

#include <charconv>
#include <limits>

namespace zarvo::jsonf {

// Nesting depth of a JSON text, counted outside strings. Deeply nested values would make the
// recursive copy and dump of a parsed value exhaust the stack, so such texts are refused early.
static bool nestingWithinLimit(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // Any escaped character is skipped, so \" inside a string does not end it.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With kMaxDepth 256, a text of 257 nested arrays fails at its 257th '[' before the
            // parser runs.
            if (++depth > kMaxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            // Closing brackets only decrement; unbalanced text is left for the parser to reject.
            --depth;
        }
    }
    return true;
}

std::optional<Json> parse(std::string_view text)
{
    if (!nestingWithinLimit(text))
        return std::nullopt;
    // With allow_exceptions false, malformed text gives a discarded value instead of an exception.
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

// Indent -1 gives compact output; the replace handler substitutes invalid UTF-8 instead of
// throwing.
std::string dump(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<std::int64_t> jsonInteger(const Json &v)
{
    // Checked first because is_number_integer is also true for unsigned values; e.g. 2^63 gives
    // nullopt instead of wrapping.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    return std::nullopt;
}

std::string textForm(const Json &v)
{
    // A string gives its contents without quotes; 12.5 or true gives "12.5" or "true".
    if (v.is_string())
        return v.get_ref<const std::string &>();
    return dump(v);
}

std::optional<std::int64_t> canonicalInteger(std::string_view s)
{
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    // Refuses "", "-", "012" and "-0", so each value has exactly one accepted text.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || s == "-0")
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t value = 0;
    // from_chars still catches overflow: "9223372036854775808" passes the digit check but is out
    // of range.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> integerFromTextForm(const Json &v)
{
    // A float such as 5.0 is not an integer kind and is not a string, so it gives nullopt.
    if (auto i = jsonInteger(v))
        return i;
    if (!v.is_string())
        return std::nullopt;
    std::string_view s = v.get_ref<const std::string &>();
    // from_chars refuses a '+', so one is dropped; "+-5" is refused. Unlike canonicalInteger,
    // "007" gives 7.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-')
            return std::nullopt;
    }
    if (s.empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

Json timeTextToJson(const std::optional<std::string> &value)
{
    if (!value)
        return nullptr;
    // "1700000000000" is written as an integer, while "017" or "1.7e12" stays a string.
    if (auto n = canonicalInteger(*value))
        return *n;
    return *value;
}

Json boolMapToJson(const OrderedMap<bool> &map)
{
    Json out = Json::object();
    for (const auto &[key, b] : map)
        out[key] = b;
    return out;
}

Json anyMapToJson(const OrderedMap<Json> &map)
{
    Json out = Json::object();
    for (const auto &[key, v] : map)
        out[key] = v;
    return out;
}

const Json *FieldReader::present(std::string_view key) const
{
    // The constructor has already marked a reader over a non-object as not ok.
    if (!_j.is_object())
        return nullptr;
    auto it = _j.find(key);
    if (it == _j.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string FieldReader::text(std::string_view key)
{
    auto v = optText(key);
    if (!v)
        _ok = false;
    // The empty fallback is only a placeholder; callers must check ok() before trusting it.
    return v.value_or(std::string());
}

bool FieldReader::boolean(std::string_view key)
{
    const Json *v = present(key);
    // A string "true" fails; only a real JSON boolean passes.
    if (!v || !v->is_boolean()) {
        _ok = false;
        return false;
    }
    return v->get<bool>();
}

std::int64_t FieldReader::integer(std::string_view key)
{
    auto v = optInteger(key);
    if (!v)
        _ok = false;
    return v.value_or(0);
}

std::optional<std::string> FieldReader::optText(std::string_view key)
{
    const Json *v = present(key);
    if (!v)
        return std::nullopt;
    // A wrong kind clears _ok, while missing or null leaves it untouched.
    if (!v->is_string()) {
        _ok = false;
        return std::nullopt;
    }
    return v->get_ref<const std::string &>();
}

std::string FieldReader::textOr(std::string_view key, std::string_view fallback)
{
    auto v = optText(key);
    return v ? *v : std::string(fallback);
}

bool FieldReader::boolOr(std::string_view key, bool fallback)
{
    const Json *v = present(key);
    if (!v)
        return fallback;
    if (!v->is_boolean()) {
        _ok = false;
        return fallback;
    }
    return v->get<bool>();
}

std::optional<std::int64_t> FieldReader::optInteger(std::string_view key)
{
    const Json *v = present(key);
    if (!v)
        return std::nullopt;
    // A float or an unsigned value above the int64 range fails the read.
    auto i = jsonInteger(*v);
    if (!i)
        _ok = false;
    return i;
}

std::optional<Json> FieldReader::optObject(std::string_view key)
{
    const Json *v = present(key);
    if (!v)
        return std::nullopt;
    if (!v->is_object()) {
        _ok = false;
        return std::nullopt;
    }
    return *v;
}

std::optional<OrderedMap<bool>> FieldReader::optBoolMap(std::string_view key)
{
    const Json *v = present(key);
    if (!v)
        return std::nullopt;
    if (!v->is_object()) {
        _ok = false;
        return std::nullopt;
    }
    OrderedMap<bool> out;
    for (auto it = v->begin(); it != v->end(); ++it) {
        // The first non-boolean value discards the whole map and fails the read.
        if (!it.value().is_boolean()) {
            _ok = false;
            return std::nullopt;
        }
        out.set(it.key(), it.value().get<bool>());
    }
    return out;
}

std::optional<OrderedMap<Json>> FieldReader::optAnyMap(std::string_view key)
{
    const Json *v = present(key);
    if (!v)
        return std::nullopt;
    if (!v->is_object()) {
        _ok = false;
        return std::nullopt;
    }
    OrderedMap<Json> out;
    for (auto it = v->begin(); it != v->end(); ++it)
        out.set(it.key(), it.value());
    return out;
}

std::optional<std::string> FieldReader::anyText(std::string_view key)
{
    const Json *v = present(key);
    // Never clears _ok: every present kind has a text form.
    return v ? std::optional<std::string>(textForm(*v)) : std::nullopt;
}

std::optional<std::int64_t> FieldReader::anyInteger(std::string_view key)
{
    const Json *v = present(key);
    // Never clears _ok; "12.5" or an object just gives nullopt.
    return v ? integerFromTextForm(*v) : std::nullopt;
}

}  // namespace zarvo::jsonf
