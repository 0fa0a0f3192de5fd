#include "core/models/json_fields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zarvo::jsonf {

const Json *field(const Json &j, std::string_view key)
{
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json &j, std::string_view key)
{
    const Json *v = field(j, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get_ref<const std::string &>();
}

std::optional<bool> boolean(const Json &j, std::string_view key)
{
    const Json *v = field(j, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> anyAsText(const Json &j, std::string_view key)
{
    const Json *v = field(j, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (v->is_string())
        return v->get_ref<const std::string &>();
    return dump(*v);
}

static std::optional<std::int64_t> parseSigned(std::string_view s)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> integerFromValue(const Json &v)
{
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_string())
        return parseSigned(v.get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<std::int64_t> integer(const Json &j, std::string_view key)
{
    const Json *v = field(j, key);
    return v ? integerFromValue(*v) : std::nullopt;
}

static std::optional<std::int64_t> truncateDouble(double d)
{
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> timeMs(const Json &j, std::string_view key)
{
    const Json *v = field(j, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_float())
        return truncateDouble(v->get<double>());
    if (auto i = integerFromValue(*v))
        return i;
    if (v->is_string()) {
        const std::string &s = v->get_ref<const std::string &>();
        double d = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (!s.empty() && ec == std::errc() && ptr == s.data() + s.size())
            return truncateDouble(d);
    }
    return std::nullopt;
}

OrderedMap<bool> boolMap(const Json &j, std::string_view key)
{
    OrderedMap<bool> out;
    const Json *v = field(j, key);
    if (!v || !v->is_object())
        return out;
    for (auto it = v->begin(); it != v->end(); ++it)
        if (it.value().is_boolean())
            out.set(it.key(), it.value().get<bool>());
    return out;
}

Json boolMapToJson(const OrderedMap<bool> &map)
{
    Json out = Json::object();
    for (const auto &[k, b] : map)
        out[k] = b;
    return out;
}

std::vector<std::string> textList(const Json &j, std::string_view key)
{
    std::vector<std::string> out;
    const Json *v = field(j, key);
    if (!v || !v->is_array())
        return out;
    for (const auto &item : *v)
        if (item.is_string())
            out.push_back(item.get<std::string>());
    return out;
}

std::optional<std::int64_t> canonicalInteger(std::string_view s)
{
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || s == "-0")
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<Json> parse(std::string_view text)
{
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

std::string dump(const Json &j)
{
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zarvo::jsonf
