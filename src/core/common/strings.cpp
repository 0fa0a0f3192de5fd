/*
 * Small checks for texts that may arrive empty or as the literal "null", plus a parser that
 * accepts digits only.
 */
#include "core/common/strings.h"

#include <charconv>

namespace zarvo {

bool isEmptyOrNull(std::string_view text) { return text.empty() || text == "null"; }

std::string validate(std::string_view text) { return isEmptyOrNull(text) ? std::string() : std::string(text); }

bool isDigit(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

long long toInt(std::string_view text)
{
    if (!isDigit(text))
        return 0;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // No sign or space reaches from_chars. "007" gives 7, while "99999999999999999999" exceeds
    // long long, sets ec and gives 0.
    if (ec != std::errc() || ptr != text.data() + text.size())
        return 0;
    return value;
}

}  // namespace zarvo
