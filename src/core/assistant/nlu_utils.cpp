#include "core/assistant/nlu_utils.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>

namespace zarvo {
namespace {

// The folding table of the assistant, applied after lower-casing, so only lower-case letters
// are listed. Everything else (other Cyrillic letters, Vietnamese letters such as "ệ",
// Devanagari, punctuation) passes through unchanged.
const char* foldCodePoint(UChar32 c) {
  switch (c) {
    case 0x00E0: case 0x00E1: case 0x00E2: case 0x00E3: case 0x00E4: case 0x00E5: case 0x0103:
      return "a";
    case 0x00E7: case 0x010D:
      return "c";
    case 0x00E8: case 0x00E9: case 0x00EA: case 0x00EB:
      return "e";
    case 0x00EC: case 0x00ED: case 0x00EE: case 0x00EF: case 0x0131:
      return "i";
    case 0x00F1:
      return "n";
    case 0x00F2: case 0x00F3: case 0x00F4: case 0x00F5: case 0x00F6:
      return "o";
    case 0x00F9: case 0x00FA: case 0x00FB: case 0x00FC:
      return "u";
    case 0x00FD: case 0x00FF:
      return "y";
    case 0x0161: case 0x0219:
      return "s";
    case 0x017E:
      return "z";
    case 0x021B:
      return "t";
    case 0x011F:
      return "g";
    case 0x0451:  // ё becomes "y", not "e"
      return "y";
    case 0x0439:  // й
      return "j";
    case 0x0153:  // œ
      return "oe";
    default:
      return nullptr;
  }
}

void appendUtf8(std::string& out, UChar32 c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-8 to NFC, then lower-cased with the root locale. The root locale is deliberate: the
// user's locale must not change matching (a Turkish locale would turn "I" into a dotless "ı").
// NFC comes first so that a decomposed letter ("e" + U+0301, "и" + U+0306) reaches the folding
// table as the single code point the table lists. Returns false when ICU reports an error.
bool lowerNfc(std::string_view text, std::u16string& out) {
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return false;
  icu::UnicodeString composed = nfc->normalize(source, status);
  if (U_FAILURE(status)) return false;

  const int32_t length = composed.length();
  if (length == 0) {
    out.clear();
    return true;
  }
  out.resize(static_cast<size_t>(length) + 16);
  status = U_ZERO_ERROR;
  int32_t needed = u_strToLower(out.data(), static_cast<int32_t>(out.size()), composed.getBuffer(),
                                length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(needed));
    status = U_ZERO_ERROR;
    needed = u_strToLower(out.data(), static_cast<int32_t>(out.size()), composed.getBuffer(), length,
                          "", &status);
  }
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(needed));
  return true;
}

}  // namespace

std::string NLUUtils::toLower(std::string_view text) {
  std::u16string lowered;
  if (!lowerNfc(text, lowered)) return std::string(text);
  std::string out;
  icu::UnicodeString(false, lowered.data(), static_cast<int32_t>(lowered.size())).toUTF8String(out);
  return out;
}

std::string NLUUtils::normalize(std::string_view text) {
  std::u16string lowered;
  if (!lowerNfc(text, lowered)) return {};

  std::string out;
  out.reserve(lowered.size() + 8);
  bool pendingSpace = false;
  const UChar* buffer = reinterpret_cast<const UChar*>(lowered.data());
  const int32_t length = static_cast<int32_t>(lowered.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U16_NEXT(buffer, i, length, c);
    if (u_isUWhiteSpace(c)) {
      pendingSpace = !out.empty();  // leading whitespace is dropped
      continue;
    }
    if (pendingSpace) {
      out.push_back(' ');
      pendingSpace = false;
    }
    if (const char* folded = foldCodePoint(c)) {
      out += folded;
    } else {
      appendUtf8(out, c);
    }
  }
  return out;  // a trailing run is never written
}

namespace {
constexpr std::array<const char*, 7> kLanguageCodes = {"en", "pt", "es", "hi", "vi", "tr", "ru"};
}

std::vector<std::string> LanguagePacks::supportedLangCodes() {
  return {kLanguageCodes.begin(), kLanguageCodes.end()};
}

int LanguagePacks::languageIndex(std::string_view code) {
  for (size_t i = 0; i < kLanguageCodes.size(); ++i) {
    if (code == kLanguageCodes[i]) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> LanguagePacks::orderedLanguages(std::string_view hint) {
  std::vector<std::string> codes = supportedLangCodes();
  const int index = languageIndex(hint);
  if (index <= 0) return codes;
  std::vector<std::string> ordered;
  ordered.reserve(codes.size());
  ordered.push_back(codes[static_cast<size_t>(index)]);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (static_cast<int>(i) != index) ordered.push_back(codes[i]);
  }
  return ordered;
}

std::string LanguagePacks::languageFromLocaleName(std::string_view localeName) {
  const std::string_view language = localeName.substr(0, localeName.find('_'));
  return language.empty() ? std::string("en") : std::string(language);
}

}  // namespace zarvo
