#pragma once
#include <string>
#include <string_view>

namespace zarvo {

// A text counts as empty-or-null when it is empty or equals the four letters "null".
bool isEmptyOrNull(std::string_view text);
// Turns an empty-or-null text into the empty text; any other text is returned unchanged.
std::string validate(std::string_view text);
// True for a non-empty text of ASCII digits only.
bool isDigit(std::string_view text);
// Parses a text that passes isDigit; 0 otherwise (and 0 when the number does not fit).
long long toInt(std::string_view text);

}  // namespace zarvo
