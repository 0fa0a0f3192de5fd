/*
 * Works out which FAQ entry a user message is about. detect normalises the message once and tries
 * keyword matching in the server layer, then in the local layer. It falls back to the built-in
 * multilingual phrase rules only when neither layer returns a result. Keyword matching walks a
 * layer's distinct entries, prefers an exact keyword to a partial one, and finds word edges with
 * Unicode letters, digits and marks. Rule matching scores each rule's phrase lists from a static
 * table that is normalised once on first use, and finds word edges with ASCII a-z and 0-9 only.
 */
#include "core/assistant/faq_router.h"

#include "core/assistant/nlu_utils.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace zarvo {
namespace {

// The test is on single bytes, so every byte of a multi-byte UTF-8 character counts as a boundary.
// Accented or Cyrillic letters therefore never join a rule word to its neighbours.
bool isBoundaryChar(char c) { return !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')); }

// True when `needle` occurs in `text` with a boundary (start, end, or a character outside a-z and
// 0-9) on both sides. Any occurrence will do. UTF-8 bytes of other letters are all boundaries.
bool containsBounded(const std::string& text, const std::string& needle) {
  // An empty needle would be found at every position; rejecting it keeps a phrase whose normalised
  // form is empty from scoring 1.0.
  if (needle.empty()) return false;
  // The search resumes one byte after each hit, so a later occurrence can qualify when an earlier
  // one does not: "zarvo" in "xzarvo zarvo" fails at byte 1 and succeeds at byte 7.
  for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
    const std::size_t end = pos + needle.size();
    const bool left = pos == 0 || isBoundaryChar(text[pos - 1]);
    const bool right = end == text.size() || isBoundaryChar(text[end]);
    if (left && right) return true;
  }
  return false;
}

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so "é" counts as one and not
// two.
std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// A phrase of a rule, normalised once: the whole phrase and its words (split as written on single
// spaces; only words longer than two characters with a non-empty normalised form are counted).
struct PreparedPhrase {
  std::string normalized;
  std::vector<std::string> countedWords;
  std::size_t wordTotal = 0;
};

// Words are split on the raw phrase before normalisation. For example, "is zarvo safe" gives
// wordTotal 3 and counted words "zarvo" and "safe", because "is" has only two characters.
PreparedPhrase preparePhrase(const std::string& phrase) {
  PreparedPhrase prepared;
  prepared.normalized = NLUUtils::normalize(phrase);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = phrase.find(' ', start);
    const std::string word = phrase.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Every piece adds to the denominator, including short words and the empty pieces left by
    // doubled spaces. Such pieces lower the partial score without ever adding to it.
    ++prepared.wordTotal;
    if (codePointCount(word) > 2) {
      std::string normalizedWord = NLUUtils::normalize(word);
      if (!normalizedWord.empty()) prepared.countedWords.push_back(std::move(normalizedWord));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return prepared;
}

double scorePhrases(const std::string& text, const std::vector<PreparedPhrase>& phrases, double weight) {
  double a = 0.0;
  for (const auto& phrase : phrases) {
    if (containsBounded(text, phrase.normalized)) {
      a = 1.0;
      break;
    }
    std::size_t count = 0;
    for (const auto& word : phrase.countedWords) {
      if (containsBounded(text, word)) ++count;
    }
    // wordTotal is at least 1, because the splitting loop runs at least once, so this never
    // divides by zero.
    const double b = 0.8 * static_cast<double>(count) / static_cast<double>(phrase.wordTotal);
    if (b > a) a = b;
  }
  // The clamp keeps the result within [0, 1], whatever weight a rule carries.
  return std::clamp(a * weight, 0.0, 1.0);
}

// The phrase lists keep the language order of rule->phrases. The rule pointer refers into the
// static table of builtInRules, which is never modified, so the pointer stays valid.
struct PreparedRule {
  const FaqRule* rule;
  std::vector<std::vector<PreparedPhrase>> phrases;
};

// A function-local static, so the table is built once on first call and C++ makes that first build
// thread-safe.
const std::vector<PreparedRule>& preparedRules() {
  // Built once from the constant table; never changes afterwards.
  static const std::vector<PreparedRule> prepared = [] {
    std::vector<PreparedRule> rules;
    for (const FaqRule& rule : FAQRouter::builtInRules()) {
      PreparedRule entry{&rule, {}};
      for (const auto& list : rule.phrases) {
        std::vector<PreparedPhrase> phrases;
        for (const auto& phrase : list) phrases.push_back(preparePhrase(phrase));
        entry.phrases.push_back(std::move(phrases));
      }
      rules.push_back(std::move(entry));
    }
    return rules;
  }();
  return prepared;
}

// The hinted language is tried first. Because only a strictly higher score replaces best, at equal
// scores the first language in that order wins, and within a language the earlier rule wins. With
// an unknown hint or "en", the default order is used. When no rule scores above zero, the key
// stays absent and the score stays 0.
FAQResult rulesOnNormalized(const std::string& text, std::string_view language) {
  FAQResult best;
  for (const auto& code : LanguagePacks::orderedLanguages(language)) {
    const int index = LanguagePacks::languageIndex(code);
    for (const auto& rule : preparedRules()) {
      // A rule with fewer phrase lists than the language index is skipped for that language
      // instead of being read out of range.
      if (index < 0 || static_cast<std::size_t>(index) >= rule.phrases.size()) continue;
      const double score = scorePhrases(text, rule.phrases[static_cast<std::size_t>(index)], rule.rule->weight);
      if (score > best.score) {
        best.score = score;
        best.key = rule.rule->key;
      }
    }
  }
  return best;
}

// Letters, digits and combining marks of any script make up words; everything else (spaces,
// punctuation, symbols) separates them.
bool isWordCodePoint(UChar32 c) { return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// Decodes the code point that starts at byte pos; pos must lie inside the text.
UChar32 codePointAt(const std::string& text, std::size_t pos) {
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  return c;
}

// Decodes the code point that ends just before byte pos, stepping back over continuation bytes;
// pos must be above 0.
UChar32 codePointBefore(const std::string& text, std::size_t pos) {
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_PREV(text.data(), 0, i, c);
  return c;
}

// Spaces and punctuation are not counted, so "tv?" counts 2 and too short a message allows only
// exact keyword matches.
std::size_t wordCodePointCount(const std::string& text) {
  std::size_t count = 0;
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (isWordCodePoint(c)) ++count;
  }
  return count;
}

// True when `needle` occurs in `text` without cutting a word of `text` in two: where the needle
// begins with a word character, the character before it is not one, and likewise at its end.
bool containsWholeWords(const std::string& text, const std::string& needle) {
  // A needle longer than the text cannot occur in it, so the search is skipped.
  if (needle.empty() || needle.size() > text.size()) return false;
  std::size_t pos = text.find(needle);
  if (pos == std::string::npos) return false;
  // The boundary is checked only on a side where the needle itself ends in a word character. A
  // needle ending in "?" may therefore be followed directly by a letter.
  const bool wordAtStart = isWordCodePoint(codePointAt(needle, 0));
  const bool wordAtEnd = isWordCodePoint(codePointBefore(needle, needle.size()));
  for (; pos != std::string::npos; pos = text.find(needle, pos + 1)) {
    const std::size_t end = pos + needle.size();
    // Unlike containsBounded, Cyrillic or Vietnamese letters are word characters here, so "zarvo"
    // is not found inside "zarvoнет".
    const bool left = pos == 0 || !wordAtStart || !isWordCodePoint(codePointBefore(text, pos));
    const bool right = end == text.size() || !wordAtEnd || !isWordCodePoint(codePointAt(text, end));
    if (left && right) return true;
  }
  return false;
}

// A partial match needs a message of at least this many letters (or digits).
constexpr std::size_t kPartialMatchMinLetters = 3;

// Returns nullopt when no keyword matches at all; detect takes that as the signal to try the next
// layer or the rules.
std::optional<FAQResult> keywordsOnNormalized(const std::string& text, std::string_view language,
                                              const FaqLayer& layer) {
  std::optional<FAQResult> exact;
  // Partial candidates: the message holds a whole keyword, or the message is whole words of a
  // keyword (a fragment). A fragment that fits keywords of several entries names none of them.
  std::optional<FAQResult> holds;
  std::optional<FAQResult> fragment;
  const FaqItem* fragmentItem = nullptr;
  bool fragmentAmbiguous = false;
  const bool partialAllowed = wordCodePointCount(text) >= kPartialMatchMinLetters;
  for (const auto& entry : layer.distinctEntries()) {
    const double weight = entry.item->weight;
    // The "en" slot is left null when the language is "en", so the same list is never scanned
    // twice.
    const std::vector<std::string>* lists[2] = {findLangList(entry.prepared->keywords, language),
                                                language != "en" ? findLangList(entry.prepared->keywords, "en")
                                                                 : nullptr};
    for (const auto* list : lists) {
      if (!list) continue;
      for (const auto& keyword : *list) {
        if (keyword == text) {
          // Among exact matches the higher weight wins, and at equal weight the earlier entry
          // stays.
          if (!exact || weight > exact->score) exact = FAQResult{*entry.key, weight};
          continue;
        }
        if (!partialAllowed) continue;
        const double score = 0.7 * weight;
        if (containsWholeWords(text, keyword)) {
          if (!holds || score > holds->score) holds = FAQResult{*entry.key, score};
        } else if (containsWholeWords(keyword, text)) {
          // Ambiguity compares items, not keys. A fragment that fits several keywords of one entry
          // is not ambiguous, while "what" fitting keywords of two entries is.
          if (fragmentItem && fragmentItem != entry.item) fragmentAmbiguous = true;
          fragmentItem = entry.item;
          if (!fragment || score > fragment->score) fragment = FAQResult{*entry.key, score};
        }
      }
    }
  }
  if (exact) return exact;
  // An ambiguous fragment is dropped entirely, even though one of its candidates scored best.
  if (fragmentAmbiguous) fragment.reset();
  // A tie goes to the message that holds a whole keyword, because the comparison is >=.
  if (holds && (!fragment || holds->score >= fragment->score)) return holds;
  return fragment;
}

}  // namespace

// Any result from a layer ends the search, even a partial one, so a partial server match beats an
// exact local match.
FAQResult FAQRouter::detect(std::string_view text, std::string_view language, const FaqLayers& layers) {
  const std::string normalized = NLUUtils::normalize(text);
  for (const FaqLayer* layer : {layers.server, layers.local}) {
    if (!layer) continue;
    if (auto result = keywordsOnNormalized(normalized, language, *layer)) return *result;
  }
  return rulesOnNormalized(normalized, language);
}

// The same keyword match as in detect for a single layer, without the rule fallback.
std::optional<FAQResult> FAQRouter::matchKeywords(std::string_view text, std::string_view language,
                                                  const FaqLayer& layer) {
  return keywordsOnNormalized(NLUUtils::normalize(text), language, layer);
}

FAQResult FAQRouter::detectByRules(std::string_view text, std::string_view language) {
  return rulesOnNormalized(NLUUtils::normalize(text), language);
}

// Prepares the phrases on every call instead of using the cached table, so any rule can be scored,
// not only a built-in one, with the same scoring as detect.
double FAQRouter::ruleScore(std::string_view text, const FaqRule& rule, int languageIndex) {
  if (languageIndex < 0 || static_cast<std::size_t>(languageIndex) >= rule.phrases.size()) return 0.0;
  std::vector<PreparedPhrase> phrases;
  for (const auto& phrase : rule.phrases[static_cast<std::size_t>(languageIndex)]) {
    phrases.push_back(preparePhrase(phrase));
  }
  return scorePhrases(NLUUtils::normalize(text), phrases, rule.weight);
}

// Each rule has one phrase list per language, in the order of kLanguageCodes (en, pt, es, hi, vi,
// tr, ru). Rules are tried in table order, so the earlier rule keeps the result when scores are
// equal.
const std::vector<FaqRule>& FAQRouter::builtInRules() {
  static const std::vector<FaqRule> rules = {
      {"what_is_zarvo",
       {{"what is zarvo", "what zarvo", "about zarvo", "zarvo networks"},
        {"o que é zarvo", "que é zarvo", "sobre zarvo", "zarvo networks"},
        {"qué es zarvo", "que es zarvo", "sobre zarvo", "zarvo networks"},
        {"zarvo kya hai", "what is zarvo", "zarvo networks"},
        {"zarvo là gì", "về zarvo", "zarvo networks"},
        {"zarvo nedir", "zarvo hakkında", "zarvo networks"},
        {"что такое zarvo", "о zarvo", "zarvo networks"}},
       0.9},
      {"is_zarvo_safe",
       {{"is zarvo safe", "zarvo safe", "secure", "security"},
        {"zarvo é seguro", "zarvo seguro", "segurança"},
        {"zarvo es seguro", "zarvo seguro", "seguridad"},
        {"zarvo safe hai", "zarvo secure", "security"},
        {"zarvo có an toàn", "zarvo bảo mật", "an toàn"},
        {"zarvo güvenli", "zarvo emniyetli", "güvenlik"},
        {"zarvo безопасно", "zarvo безопасный", "безопасность"}},
       0.95},
      {"why_better",
       {{"why zarvo", "zarvo different", "better than", "advantage"},
        {"por que zarvo", "zarvo diferente", "melhor que", "vantagem"},
        {"por qué zarvo", "zarvo diferente", "mejor que", "ventaja"},
        {"zarvo kyun", "zarvo different", "better"},
        {"tại sao zarvo", "zarvo khác", "tốt hơn"},
        {"neden zarvo", "zarvo farklı", "daha iyi"},
        {"почему zarvo", "zarvo отличается", "лучше"}},
       0.85},
      {"how_connect",
       {{"how to connect", "how connect", "connect to", "connection"},
        {"como conectar", "como ligar", "conectar ao", "conexão"},
        {"cómo conectar", "cómo conectarse", "conectar a", "conexión"},
        {"kaise connect", "how to connect", "connection"},
        {"làm sao kết nối", "cách kết nối", "kết nối"},
        {"nasıl bağlanır", "nasıl bağlan", "bağlantı"},
        {"как подключиться", "как соединиться", "подключение"}},
       0.85},
      {"add_devices",
       {{"add device", "add phone", "add laptop", "new device"},
        {"adicionar dispositivo", "adicionar celular", "adicionar notebook", "novo dispositivo"},
        {"agregar dispositivo", "agregar teléfono", "agregar laptop", "nuevo dispositivo"},
        {"device add", "phone add", "new device"},
        {"thêm thiết bị", "thêm điện thoại", "thiết bị mới"},
        {"cihaz ekle", "telefon ekle", "yeni cihaz"},
        {"добавить устройство", "добавить телефон", "новое устройство"}},
       0.9},
      {"share_family",
       {{"share family", "family share", "share with", "multiple users"},
        {"compartilhar família", "família compartilhar", "múltiplos usuários"},
        {"compartir familia", "familia compartir", "múltiples usuarios"},
        {"family share", "share family", "multiple users"},
        {"chia sẻ gia đình", "gia đình dùng chung", "nhiều người dùng"},
        {"aile paylaş", "aile ile paylaş", "çoklu kullanıcı"},
        {"делить семья", "семейный доступ", "несколько пользователей"}},
       0.85},
      {"session_end",
       {{"session end", "when ends", "after session", "session over"},
        {"sessão termina", "quando termina", "após sessão", "sessão acaba"},
        {"sesión termina", "cuando termina", "después sesión", "sesión acaba"},
        {"session end", "session over", "after session"},
        {"phiên kết thúc", "khi kết thúc", "sau phiên"},
        {"oturum biter", "oturum sonu", "oturum sonrası"},
        {"сессия заканчивается", "конец сессии", "после сессии"}},
       0.8},
      {"smart_tv",
       {{"smart tv", "android tv", "television", "tv support"},
        {"smart tv", "android tv", "televisão", "suporte tv"},
        {"smart tv", "android tv", "televisión", "soporte tv"},
        {"smart tv", "android tv", "tv support"},
        {"smart tv", "android tv", "tivi", "hỗ trợ tv"},
        {"smart tv", "android tv", "televizyon", "tv desteği"},
        {"smart tv", "android tv", "телевизор", "поддержка tv"}},
       0.95},
      {"public_wifi",
       {{"public wifi", "public wi-fi", "cafe wifi", "hotel wifi"},
        {"wifi público", "wi-fi público", "wifi café", "wifi hotel"},
        {"wifi público", "wi-fi público", "wifi café", "wifi hotel"},
        {"public wifi", "cafe wifi", "hotel wifi"},
        {"wifi công cộng", "wifi quán", "wifi khách sạn"},
        {"halka açık wifi", "kafe wifi", "otel wifi"},
        {"публичный wifi", "wifi кафе", "wifi отель"}},
       0.9},
      {"non_technical",
       {{"non technical", "not technical", "easy to use", "simple"},
        {"não técnico", "não técnica", "fácil de usar", "simples"},
        {"no técnico", "no técnica", "fácil de usar", "simple"},
        {"non technical", "easy use", "simple"},
        {"không kỹ thuật", "dễ sử dụng", "đơn giản"},
        {"teknik olmayan", "kolay kullanım", "basit"},
        {"не технический", "простой в использовании", "легко"}},
       0.8},
  };
  return rules;
}

}  // namespace zarvo
