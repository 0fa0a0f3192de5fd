#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// Text normalisation shared by every matcher of the assistant.
class NLUUtils {
 public:
  // Lower-cases (full Unicode, root locale), folds the accented letters of the assistant's
  // folding table, collapses whitespace runs to one space and trims. Punctuation is kept.
  // Invalid UTF-8 is read with U+FFFD in place of the bad bytes; never throws.
  static std::string normalize(std::string_view text);

  // NFC, then full Unicode lower-casing with the root locale; no folding, no spacing changes.
  static std::string toLower(std::string_view text);
};

// The seven languages of the assistant, in their fixed order (the position is the language index).
class LanguagePacks {
 public:
  static std::vector<std::string> supportedLangCodes();
  // Position of the code in supportedLangCodes(), or -1.
  static int languageIndex(std::string_view code);
  // The hint followed by the other six codes in table order when the hint is one of the seven;
  // otherwise the seven codes in table order.
  static std::vector<std::string> orderedLanguages(std::string_view hint);
  // The language part of a locale name ("pt_BR" gives "pt"); "en" when the name is empty.
  static std::string languageFromLocaleName(std::string_view localeName);
};

}  // namespace zarvo
