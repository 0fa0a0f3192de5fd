/*
 * Turns stored group names into display text. getUserNameFromGroupName resolves a paired "||" name
 * against the current device ID. getInitials trims that result, splits it at spaces and
 * upper-cases the first character of each part to build a badge text. The local split and trimmed
 * helpers return string_view slices, so their parts live only as long as the text they were cut
 * from.
 */
#include "core/text/names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace zarvo {

namespace {

// Cuts at every occurrence of the separator and always yields at least one part: "a||b" gives "a"
// and "b", "||" gives two empty parts, and a text without the separator gives itself.
std::vector<std::string_view> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The first character of the text in upper case (simple case mapping); an invalid byte is kept.
std::string upperFirstCharacter(std::string_view text)
{
    int32_t offset = 0;
    UChar32 c = 0;
    // U8_NEXT decodes one code point from the start and moves offset past it; on a malformed
    // sequence c comes back negative, and the single raw byte is kept.
    U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), offset, static_cast<int32_t>(text.size()), c);
    if (c < 0)
        return std::string(text.substr(0, 1));
    const UChar32 upper = u_toupper(c);
    char out[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    // Re-encodes the upper-cased code point; if it does not fit, error is set and the original
    // bytes of the first character (offset long) are returned instead.
    U8_APPEND(reinterpret_cast<uint8_t *>(out), length, U8_MAX_LENGTH, upper, error);
    return error ? std::string(text.substr(0, std::size_t(offset))) : std::string(out, std::size_t(length));
}

std::string_view trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string getUserNameFromGroupName(std::string_view name, const std::optional<std::string> &currentDeviceID)
{
    // Without a device ID the halves cannot be told apart, so the result is empty, and getInitials
    // then shows "Z".
    if (!currentDeviceID || currentDeviceID->empty())
        return {};
    if (name.empty())
        return "No Name";
    if (name.find("||") == std::string_view::npos)
        return std::string(name);
    const auto halves = split(name, "||");
    if (halves.size() == 1)
        return std::string(halves.front());
    // A substring match on the first half: "d1|Ann||d2|Bob" seen from "d1" picks "d2|Bob" and
    // returns "Bob"; seen from any other device it returns "Ann".
    const bool firstIsMine = halves[0].find(*currentDeviceID) != std::string_view::npos;
    const auto picked = split(firstIsMine ? halves[1] : halves[0], "|");
    return std::string(picked.size() > 1 ? picked[1] : halves[1]);
}

std::string getInitials(std::string_view name, int count, const std::optional<std::string> &currentDeviceID)
{
    const std::string shown = getUserNameFromGroupName(name, currentDeviceID);
    std::string initials;
    int taken = 0;
    // Splitting at single spaces turns runs of spaces into empty parts; these are skipped and do
    // not count toward `count`.
    for (const std::string_view part : split(trimmed(shown), " ")) {
        if (part.empty())
            continue;
        // With count 2, "ann lee bo" gives "AL"; a count of 0 or less takes no part, so the result
        // is "Z".
        if (taken++ >= count)
            break;
        initials += upperFirstCharacter(part);
    }
    return initials.empty() ? std::string("Z") : initials;
}

}  // namespace zarvo
