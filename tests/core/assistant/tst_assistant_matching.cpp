// Intent detection, FAQ routing, the built-in rules, the derived server layer, finding entries by
// key, the responder and the handling of one message, on small hand-made layers.
#include "core/assistant/assistant_message.h"
#include "core/assistant/faq_layer.h"
#include "core/assistant/faq_router.h"
#include "core/assistant/nlu_utils.h"
#include "core/assistant/zarvo_nlu.h"
#include "core/assistant/zarvo_responder.h"

#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace zarvo;

namespace {

// fromStdString reads UTF-8, so Cyrillic and Devanagari expectations compare correctly.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Turns a vector into a QStringList so that QCOMPARE prints both lists when they differ.
QStringList list(const std::vector<std::string>& texts) {
  QStringList out;
  for (const auto& t : texts) out << q(t);
  return out;
}

// A small entry: keywords and chips under one language, an intent, an English text.
FaqItem entry(const std::string& intent, double weight, LangTextLists keywords, LangTextLists chips = {},
              LangTexts text = {}) {
  FaqItem item;
  // The weight is the score of an exact keyword match; a whole keyword found inside longer text
  // scores 0.7 × weight.
  item.weight = weight;
  item.keywords = std::move(keywords);
  item.response.intent = intent;
  item.response.chips = std::move(chips);
  item.response.text = std::move(text);
  return item;
}

// Items are set in the given order, and that order decides ties: the earliest matching entry is
// kept, as the dupA/dupB and profileA/profileB rows rely on.
std::shared_ptr<const FaqLayer> layer(std::vector<std::pair<std::string, FaqItem>> items) {
  FaqConversationsConfig config;
  for (auto& [key, item] : items) config.items.set(key, std::move(item));
  return FaqLayer::make(std::move(config));
}

// The responder appends this closing after a blank line, so every expected answer ends with
// "\n\nAlways here.".
const std::string kClosing = "Always here.";

// Stands in for the translation table. "One|Two" gives the default chips One and Two, and any
// other key comes back unchanged.
std::string translate(std::string_view key) {
  if (key == "zarvo_always_here_closure") return kClosing;
  if (key == "default_suggestions") return "One|Two";
  if (key == "chat_fallback_response") return "Oops";
  return std::string(key);
}

}  // namespace

class TestAssistantMatching : public QObject {
  Q_OBJECT

 private slots:
  // ---- exact-match intent detection ----

  void detectNormalisesBothSides() {
    // The stored keyword has a space before "?". Input with extra spaces and capitals still
    // matches exactly, but "Zarvo?" without that space does not, because normalising does not
    // separate punctuation. The intent text "add_hub" selects addHub.
    auto local = layer({{"a", entry("add_hub", 1, {{"en", {"what is zarvo ?"}}})}});
    const FaqLayers layers{nullptr, local.get()};
    QCOMPARE(ZarvoNLU::detect("What   is Zarvo ?", "en", layers), (IntentResult{ZarvoIntent::addHub, 1.0}));
    QCOMPARE(ZarvoNLU::detect("What is Zarvo?", "en", layers), (IntentResult{ZarvoIntent::unknown, 0.0}));
    // A partial match is no match for the intent detector.
    QCOMPARE(ZarvoNLU::detect("what is zarvo ? really", "en", layers).confidence, 0.0);
  }

  // Each row gives the text, the language hint, and the intent and confidence the exact-match
  // detector must return, all against the layer built in detectCases.
  void detectCases_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("intent");
    QTest::addColumn<double>("confidence");
    QTest::newRow("english keyword in any language") << "lorvane" << "tr" << int(ZarvoIntent::createLorvaneKey) << 1.0;
    // With hint pt, the pt list of "hub" is searched before the English list of "hubEn", so
    // mirrelHub wins.
    QTest::newRow("own language list first") << "hub" << "pt" << int(ZarvoIntent::mirrelHub) << 1.0;
    // With hint en, pt lists are not searched, so only hubEn's English "hub" matches.
    QTest::newRow("no english list: not found in en") << "hub" << "en" << int(ZarvoIntent::addHub) << 1.0;
    // An exact match on an entry whose intent is "unknown" still gives confidence 1.0. The
    // confidence records that a match happened, not that the intent is known.
    QTest::newRow("entry without intent") << "hello there" << "en" << int(ZarvoIntent::unknown) << 1.0;
    // Chips count as exact phrases for the detector, and case is folded: "tell me MORE" matches
    // "Tell me more".
    QTest::newRow("chip selects its entry") << "Tell me more" << "en" << int(ZarvoIntent::exportProfile) << 1.0;
    // "ключ" is in lorvane's English list and (as "Ключ") in import's Russian list. The hint
    // decides which list is tried first, so ru gives importProfile here and en gives
    // createLorvaneKey on the next row.
    QTest::newRow("ru order: ru list first") << "ключ" << "ru" << int(ZarvoIntent::importProfile) << 1.0;
    QTest::newRow("en order: en list first") << "ключ" << "en" << int(ZarvoIntent::createLorvaneKey) << 1.0;
    // Blank text and a blank keyword both normalise to the same empty string, so they match
    // exactly.
    QTest::newRow("empty keyword matches empty text") << "   " << "en" << int(ZarvoIntent::safety) << 1.0;
    QTest::newRow("nothing") << "weather" << "en" << int(ZarvoIntent::unknown) << 0.0;
  }

  void detectCases() {
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QFETCH(int, intent);
    QFETCH(double, confidence);
    FaqItem noIntent = entry("unknown", 1, {{"en", {"hello there"}}});
    noIntent.response.intent = "unknown";
    auto local = layer({
        {"lorvane", entry("create_lorvane_key", 1, {{"en", {"Lorvane", "ключ"}}, {"pt", {"chave"}}, {"ru", {"лорвейн"}}})},
        {"hub", entry("mirrel_hub", 1, {{"pt", {"hub"}}})},
        {"hubEn", entry("add_hub", 1, {{"en", {"hub"}}})},
        {"hello", std::move(noIntent)},
        {"export", entry("export_profile", 1, {{"en", {"export"}}}, {{"en", {"tell me MORE"}}})},
        {"import", entry("import_profile", 1, {{"ru", {"Ключ"}}})},
        {"blank", entry("safety", 1, {{"en", {"  "}}})},
    });
    const auto result = ZarvoNLU::detect(text.toStdString(), hint.toStdString(), FaqLayers{nullptr, local.get()});
    QCOMPARE(int(result.intent), intent);
    QCOMPARE(result.confidence, confidence);
  }

  // The server layer is searched in every language before the local layer is searched at all. So
  // its Turkish keyword wins even with an English hint.
  void detectTriesServerLayerInAllLanguagesFirst() {
    auto server = layer({{"s", entry("add_device", 1, {{"tr", {"cihaz"}}})}});
    auto local = layer({{"l", entry("add_hub", 1, {{"en", {"cihaz"}}})}});
    // The server layer matches only in its Turkish list, the local one in English, and the hint
    // is English: the server layer still wins.
    QCOMPARE(ZarvoNLU::detect("cihaz", "en", FaqLayers{server.get(), local.get()}).intent, ZarvoIntent::addDevice);
    QCOMPARE(ZarvoNLU::detect("cihaz", "en", FaqLayers{nullptr, local.get()}).intent, ZarvoIntent::addHub);
    QCOMPARE(ZarvoNLU::detect("cihaz", "en", FaqLayers{}), (IntentResult{ZarvoIntent::unknown, 0.0}));
  }

  // An entry declares an intent through any text of the intent's row; "unknown" only literally.
  void entriesOfAnIntent_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<int>("intent");
    QTest::addColumn<bool>("declares");
    // Each row gives the intent text stored in an entry, an intent, and whether the entry counts
    // as declaring that intent. The entry's chip and text must then show up, or not, in the
    // suggestions and the response.
    QTest::newRow("snake text") << "add_device" << int(ZarvoIntent::addDevice) << true;
    QTest::newRow("lower-cased name") << "addDevice" << int(ZarvoIntent::addDevice) << true;
    QTest::newRow("alias text") << "IS_IT_SAFE" << int(ZarvoIntent::safety) << true;
    QTest::newRow("other intent") << "add_hub" << int(ZarvoIntent::addDevice) << false;
    // "Unknown" matches the unknown intent regardless of case.
    QTest::newRow("unknown literally") << "Unknown" << int(ZarvoIntent::unknown) << true;
    QTest::newRow("text outside the table is not unknown") << "what_is_zarvo" << int(ZarvoIntent::unknown) << false;
  }

  // Declaring an intent is checked two ways: the entry's one chip is suggested, and its text
  // begins the response.
  void entriesOfAnIntent() {
    QFETCH(QString, declared);
    QFETCH(int, intent);
    QFETCH(bool, declares);
    auto local = layer({{"e", entry(declared.toStdString(), 1, {}, {{"en", {"Chip"}}}, {{"en", "Text"}})}});
    const FaqLayers layers{nullptr, local.get()};
    const IntentResult result{ZarvoIntent(intent), 1.0};
    QCOMPARE(ZarvoNLU::suggestReplies(result, "en", layers).size(), size_t(declares ? 1 : 0));
    QCOMPARE(q(ZarvoResponder::respond(result, "en", layers, "")).startsWith("Text"), declares);
  }

  // Suggestions come from the first entry that declares the intent and has chips in the hint
  // language or in English. The server layer is checked before the local one.
  void suggestReplies() {
    auto server = layer({
        {"first", entry("add_hub", 1, {}, {{"en", {}}})},  // declares the intent, no chips
        {"second", entry("add_hub", 1, {}, {{"en", {"later entry"}}})},
        {"vpn", entry("connect_vpn", 1, {}, {{"en", {"Server EN"}}, {"pt", {"Servidor"}}})},
    });
    auto local = layer({
        {"hub", entry("ADD_HUB", 1, {}, {{"en", {"Local hub chip"}}})},
        {"lorvane", entry("create_lorvane_key", 1, {}, {{"en", {"Lorvane chip"}}})},
    });
    const FaqLayers both{server.get(), local.get()};
    // The first server entry has no chips: the local layer is next, not the later server entry.
    QCOMPARE(list(ZarvoNLU::suggestReplies({ZarvoIntent::addHub, 1.0}, "en", both)), QStringList{"Local hub chip"});
    // A pt hint uses the pt chip list. A ru hint has no ru list, so English is used.
    QCOMPARE(list(ZarvoNLU::suggestReplies({ZarvoIntent::connectVPN, 1.0}, "pt", both)), QStringList{"Servidor"});
    QCOMPARE(list(ZarvoNLU::suggestReplies({ZarvoIntent::connectVPN, 1.0}, "ru", both)), QStringList{"Server EN"});
    // A confidence of 0.0 does not stop the suggestions; only the intent matters.
    QCOMPARE(list(ZarvoNLU::suggestReplies({ZarvoIntent::createLorvaneKey, 0.0}, "en", both)),
             QStringList{"Lorvane chip"});
    QVERIFY(ZarvoNLU::suggestReplies({ZarvoIntent::safety, 1.0}, "en", both).empty());
    QVERIFY(ZarvoNLU::suggestReplies({ZarvoIntent::unknown, 0.0}, "en", FaqLayers{}).empty());
  }

  // ---- keyword routing ----

  void keywordMatch_data() {
    // Each row gives the text, the language, and the key and score matchKeywords must return from
    // the layer built in keywordMatch. An empty key means no match. Worked scores are exact =
    // weight and partial = 0.7 × weight.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("score");
    // "exit node" equals exact's keyword, so the exact match scores 0.5. partialBig would score
    // 0.7 as a partial match, but the exact match still wins.
    QTest::newRow("exact beats earlier partial of higher weight") << "exit node" << "en" << "exact" << 0.5;
    // The text holds both "exit node setup" (0.7 × 1.0) and "exit node" (0.7 × 0.5). The higher
    // score, 0.7, wins.
    QTest::newRow("keyword inside text") << "exit node setup guide" << "en" << "partialBig" << 0.7;
    QTest::newRow("text inside keyword") << "zarvo" << "en" << "whatIs" << 0.7 * 0.9;
    // The text contains "lorvane" (0.7 × 0.5 = 0.35) and "lorvane key" (0.7 × 1.2 = 0.84). The
    // later, higher score replaces the earlier one.
    QTest::newRow("higher partial replaces earlier") << "lorvane key please" << "en" << "lorvaneHeavy" << 0.7 * 1.2;
    // "export" and "profile" both score 0.7, so profileA, set first, is kept.
    QTest::newRow("equal partial keeps earliest") << "profile export" << "en" << "profileA" << 0.7;
    QTest::newRow("own list then english") << "nó de saída" << "pt" << "ptOnly" << 0.8;
    QTest::newRow("english list used for pt") << "what is zarvo" << "pt" << "whatIs" << 0.9;
    // With an en hint the pt list is not searched, so ptOnly cannot match.
    QTest::newRow("pt list not used for en") << "no de saida" << "en" << "" << 0.0;
    QTest::newRow("exact ties keep earliest") << "duplicate" << "en" << "dupA" << 1.0;
    QTest::newRow("heavier exact replaces") << "heavy" << "en" << "heavyB" << 2.0;
    // Partial matches need three letters and whole words, and a fragment must name one entry.
    QTest::newRow("one letter") << "a" << "en" << "" << 0.0;
    QTest::newRow("two letters") << "no" << "en" << "" << 0.0;
    // Spaces do not add letters: "e x" has only two.
    QTest::newRow("two letters, spaced") << "e x" << "en" << "" << 0.0;
    QTest::newRow("cut out of a word") << "xit" << "en" << "" << 0.0;
    // "lorvane" sits inside the word "lorvanes" rather than as a whole word, so neither the
    // partial nor the fragment rule applies.
    QTest::newRow("keyword cut out of the text's word") << "lorvanes please" << "en" << "" << 0.0;
    QTest::newRow("fragment of one entry") << "setup" << "en" << "partialBig" << 0.7;
    // "node" appears in both partialBig and exact, so it names no single entry and gives nothing.
    QTest::newRow("fragment of several entries") << "node" << "en" << "" << 0.0;
    // "!" is a boundary, so "exit node" is a whole keyword inside the text: 0.7 × 0.5 = 0.35.
    QTest::newRow("whole keyword before punctuation") << "exit node!" << "en" << "exact" << 0.7 * 0.5;
    QTest::newRow("whole keyword beats a fragment of equal score") << "key export" << "en" << "profileA" << 0.7;
    // "подключ" is only the start of the word "подключиться", so it is no match. The whole word on
    // the next row scores 0.7 × 1.0.
    QTest::newRow("cyrillic fragment cut out of a word") << "подключ" << "ru" << "" << 0.0;
    QTest::newRow("cyrillic whole word") << "подключиться" << "ru" << "ruConnect" << 0.7;
    QTest::newRow("devanagari fragment cut out of a word") << "जोड़" << "hi" << "" << 0.0;
    QTest::newRow("devanagari whole words") << "डिवाइस जोड़ें" << "hi" << "hiAdd" << 0.7;
  }

  // Tests only keyword matching on one layer, with no server layer and no rules. qFuzzyCompare is
  // used because products such as 0.7 × 1.2 are not exact in binary.
  void keywordMatch() {
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(double, score);
    auto local = layer({
        {"partialBig", entry("x", 1.0, {{"en", {"exit node setup"}}})},
        {"exact", entry("x", 0.5, {{"en", {"Exit Node"}}})},
        {"whatIs", entry("x", 0.9, {{"en", {"what is zarvo"}}})},
        {"lorvaneLight", entry("x", 0.5, {{"en", {"lorvane"}}})},
        {"lorvaneHeavy", entry("x", 1.2, {{"en", {"lorvane key"}}})},
        {"profileA", entry("x", 1.0, {{"en", {"export"}}})},
        {"profileB", entry("x", 1.0, {{"en", {"profile"}}})},
        {"ptOnly", entry("x", 0.8, {{"pt", {"Nó de Saída"}}})},
        {"dupA", entry("x", 1.0, {{"en", {"duplicate"}}})},
        {"dupB", entry("x", 1.0, {{"en", {"duplicate"}}})},
        {"heavyA", entry("x", 1.0, {{"en", {"heavy"}}})},
        {"heavyB", entry("x", 2.0, {{"en", {"heavy"}}})},
        {"ruConnect", entry("x", 1.0, {{"ru", {"как подключиться"}}})},
        {"hiAdd", entry("x", 1.0, {{"hi", {"नया डिवाइस जोड़ें"}}})},
    });
    const auto result = FAQRouter::matchKeywords(text.toStdString(), language.toStdString(), *local);
    if (key.isEmpty()) {
      QVERIFY(!result.has_value());
      return;
    }
    QVERIFY(result.has_value());
    QCOMPARE(q(result->key.value_or("")), key);
    QVERIFY(qFuzzyCompare(result->score, score));
  }

  // A blank keyword normalises to an empty string that every text would contain, so it must never
  // count as a partial match. Equal blank text still scores an exact 1.0.
  void emptyKeywordIsNeverPartial() {
    auto local = layer({{"blank", entry("x", 1.0, {{"en", {"   ", ""}}})}});
    QVERIFY(!FAQRouter::matchKeywords("anything at all", "en", *local).has_value());
    const auto empty = FAQRouter::matchKeywords(" ", "en", *local);  // equal texts still match exactly
    QVERIFY(empty.has_value());
    QCOMPARE(empty->score, 1.0);
  }

  // Routing stops at the first layer with any match, even one far below the threshold. In this
  // test, 0.7 × 0.1 = 0.07 from the server layer is returned. Only when no layer matches do the
  // built-in rules decide.
  void routingLayerPrecedence() {
    auto server = layer({{"serverWeak", entry("x", 0.1, {{"en", {"exit"}}})}});
    auto local = layer({{"localExact", entry("x", 1.0, {{"en", {"exit node"}}})}});
    // A weak partial match in the server layer ends the search: the local exact match and the
    // rules are not consulted.
    const auto routed = FAQRouter::detect("exit node", "en", FaqLayers{server.get(), local.get()});
    QCOMPARE(q(routed.key.value_or("")), QStringLiteral("serverWeak"));
    QVERIFY(qFuzzyCompare(routed.score, 0.07));
    QCOMPARE(q(FAQRouter::detect("exit node", "en", FaqLayers{nullptr, local.get()}).key.value_or("")),
             QStringLiteral("localExact"));
    // No keyword anywhere: the rules decide.
    const auto ruled = FAQRouter::detect("is zarvo safe?", "en", FaqLayers{server.get(), local.get()});
    QCOMPARE(q(ruled.key.value_or("")), QStringLiteral("is_zarvo_safe"));
    // The rule's score is compared exactly because it is returned as 0.95.
    QCOMPARE(ruled.score, 0.95);
  }

  // ---- built-in rules ----

  void rules_data() {
    // Each row gives the text, the language hint, and the rule key and score detectByRules must
    // return. An empty key means no rule matched.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("score");
    QTest::newRow("whole phrase at boundaries") << "is zarvo safe?" << "en" << "is_zarvo_safe" << 0.95;
    QTest::newRow("one word phrase") << "Security" << "en" << "is_zarvo_safe" << 0.95;
    // "secure" is inside "insecure" but not at a word boundary, so nothing matches.
    QTest::newRow("no boundary inside a word") << "insecure" << "en" << "" << 0.0;
    // 'que' and 'zarvo' of "que é zarvo" (three words, 'é' never counted): 0.8 x 2/3 x 0.9.
    QTest::newRow("words of a phrase: 0.48") << "o que faz o zarvo" << "pt" << "what_is_zarvo" << 0.48;
    // 'what' and 'zarvo' also make the whole two-word phrase "what zarvo": 0.8 x 2/2 x 0.9.
    QTest::newRow("what does zarvo do") << "what does zarvo do" << "en" << "what_is_zarvo" << 0.72;
    QTest::newRow("accents folded on both sides") << "Segurança" << "pt" << "is_zarvo_safe" << 0.95;
    QTest::newRow("cyrillic boundaries") << "а безопасность?" << "ru" << "is_zarvo_safe" << 0.95;
    // An English hint does not stop Russian phrases from being tried.
    QTest::newRow("other languages are tried") << "телевизор" << "en" << "smart_tv" << 0.95;
    // The same text hits two rules at 0.95 each. The hint language's phrases are tried first, and
    // an equal score does not replace the earlier find.
    QTest::newRow("ru first on equal scores") << "security телевизор" << "ru" << "smart_tv" << 0.95;
    QTest::newRow("en first on equal scores") << "security телевизор" << "en" << "is_zarvo_safe" << 0.95;
    // Both rules match in English at the same score, so the earlier rule in the table wins.
    QTest::newRow("earlier rule on equal scores") << "smart tv security" << "en" << "is_zarvo_safe" << 0.95;
    QTest::newRow("hyphen is a boundary") << "public wi-fi" << "en" << "public_wifi" << 0.9;
    QTest::newRow("nothing") << "hello" << "en" << "" << 0.0;
  }

  // detectByRules is checked on its own, and detect with no layers must return the same result.
  // The 1.0 offsets are needed because qFuzzyCompare cannot compare against zero.
  void rules() {
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(double, score);
    const auto result = FAQRouter::detectByRules(text.toStdString(), language.toStdString());
    QCOMPARE(q(result.key.value_or("")), key);
    QVERIFY(qFuzzyCompare(1.0 + result.score, 1.0 + score));
    QCOMPARE(FAQRouter::detect(text.toStdString(), language.toStdString(), FaqLayers{}), result);
  }

  // Pins the rule table's shape: 10 rules, the first being what_is_zarvo with 7 phrase lists. Any
  // other list index scores 0. A rule weight of 3.0 on a full match is clamped to 1.0.
  void ruleScoreDirect() {
    const auto& rules = FAQRouter::builtInRules();
    QCOMPARE(int(rules.size()), 10);
    QCOMPARE(q(rules[0].key), QStringLiteral("what_is_zarvo"));
    QCOMPARE(int(rules[0].phrases.size()), 7);
    // As in the "what does zarvo do" row: 0.8 × 2/2 × 0.9 = 0.72.
    QVERIFY(qFuzzyCompare(FAQRouter::ruleScore("what is it, zarvo", rules[0], 0), 0.72));
    QCOMPARE(FAQRouter::ruleScore("what is zarvo", rules[0], 7), 0.0);   // no list for that index
    QCOMPARE(FAQRouter::ruleScore("what is zarvo", rules[0], -1), 0.0);
    FaqRule heavy{"heavy", {{"boost"}}, 3.0};
    QCOMPARE(FAQRouter::ruleScore("boost", heavy, 0), 1.0);  // clamped
  }

  // ---- the derived server layer ----

  void deriveServerLayer() {
    // The local version "v7" is not carried over; the derived configuration gets "v1.0.0" and a
    // TTL of 172800 seconds.
    FaqConversationsConfig local;
    local.version = "v7";
    // The blank keyword and the blank chip produce no keys. "Secure   App" becomes the key
    // "secure_app", with its spaces collapsed.
    local.items.set("isItSafe", entry("safety", 1, {{"en", {"Secure   App", "  "}}, {"pt", {"Seguro"}}},
                                      {{"en", {"Is it Safe?", " "}}}));
    local.items.set("addDevice", entry("add_device", 1, {}, {{"en", {"New"}}}));
    // "seguro" is the key made from isItSafe's pt keyword "Seguro". plain's keyword makes the same
    // key, so plain's entry replaces it in the same position.
    local.items.set("plain", entry("x", 1, {{"en", {"seguro"}}}));  // same keyword key as isItSafe's

    const FaqConversationsConfig derived = deriveServerConfig(local);
    QCOMPARE(q(derived.version.value_or("")), QStringLiteral("v1.0.0"));
    QCOMPARE(derived.ttlSeconds.value_or(0), std::int64_t(172800));
    QStringList keys;
    for (const auto& [key, item] : derived.items) keys << q(key);
    // For each entry in order, the list holds: its own key; keys built from its key variations
    // joined with each chip; the chip itself; its keyword keys; and its snake-case key. addDevice
    // also gets desktop_tv variations. plain, whose only derived key was taken over, ends the
    // list.
    const QStringList expected = {
        "isItSafe",
        "isItSafe_chip_is_it_safe?", "is_it_safe_chip_is_it_safe?",
        "isItSafe_is_it_safe?", "is_it_safe_is_it_safe?",
        "isItSafe_v1_is_it_safe?", "is_it_safe_v1_is_it_safe?",
        "is_it_safe?",
        "secure_app", "seguro",
        "is_it_safe",
        "addDevice",
        "addDevice_chip_new", "add_device_chip_new",
        "addDevice_new", "add_device_new",
        "addDevice_v1_new", "add_device_v1_new",
        "addDevice_desktop_tv_new", "add_device_desktop_tv_new",
        "addDevice_desktop_tv_v1_new", "add_device_desktop_tv_v1_new",
        "new",
        "add_device",
        "plain",
    };
    QCOMPARE(keys, expected);
    // Entries are shared, not copied; a later setting replaces the item and keeps the position.
    QCOMPARE(derived.items.findShared("is_it_safe"), local.items.findShared("isItSafe"));
    QCOMPARE(derived.items.findShared("seguro"), local.items.findShared("plain"));
    // A layer built from it lists each shared entry once, under its first key.
    const FaqLayer built(derived);
    QStringList firstKeys;
    for (const auto& e : built.distinctEntries()) firstKeys << q(*e.key);
    QCOMPARE(firstKeys, (QStringList{"isItSafe", "seguro", "addDevice"}));
  }

  // camelToSnake inserts an underscore only before a capital that follows a lower-case letter or
  // digit. So "HTTPServer" becomes "httpserver". snakeToCamel drops repeated underscores, and
  // faqSearchTerms lower-cases text and splits on non-letters.
  void caseConversions() {
    QCOMPARE(q(camelToSnake("addDeviceDesktopTv")), QStringLiteral("add_device_desktop_tv"));
    QCOMPARE(q(camelToSnake("isItSafe")), QStringLiteral("is_it_safe"));
    QCOMPARE(q(camelToSnake("v1Key")), QStringLiteral("v1_key"));
    QCOMPARE(q(camelToSnake("HTTPServer")), QStringLiteral("httpserver"));
    QCOMPARE(q(snakeToCamel("add_device_v1")), QStringLiteral("addDeviceV1"));
    QCOMPARE(q(snakeToCamel("a__b")), QStringLiteral("aB"));
    QCOMPARE(q(snakeToCamel("")), QString());
    QCOMPARE(list(faqSearchTerms("isItSafe")), QStringList{"isitsafe"});
    QCOMPARE(list(faqSearchTerms("--Add_hub guide!")), (QStringList{"add", "hub", "guide"}));
  }

  // A key yields its snake, camel and spaced forms, then the same three with _v1, _v2 and _v3,
  // giving 12 in all. A key containing "add" or "device" gets four more desktop_tv forms, making
  // 16.
  void keyVariations() {
    QCOMPARE(list(faqKeyVariations("share_family")),
             (QStringList{"share_family", "shareFamily", "share family",
                          "share_family_v1", "shareFamily_v1", "share family_v1",
                          "share_family_v2", "shareFamily_v2", "share family_v2",
                          "share_family_v3", "shareFamily_v3", "share family_v3"}));
    const QStringList device = list(faqKeyVariations("add_devices"));
    QCOMPARE(device.size(), 16);
    QCOMPARE(device.mid(12), (QStringList{"add_devices_desktop_tv", "add_devices_desktop_tv_v1", "addDevicesDesktopTv",
                                          "addDevicesDesktopTvV1"}));
    // The device variations are only for texts that contain "device" or "add" as written.
    QVERIFY(!list(faqKeyVariations("myDevice")).contains("myDeviceDesktopTv"));
    // The text as written comes first; here that is "a b" ahead of the snake form.
    QCOMPARE(list(faqKeyVariations("a b")).mid(0, 4), (QStringList{"a b", "a_b", "aB", "a b_v1"}));
  }

  // findFaqEntry searches the layers in order. The derived layer holds the snake-case keys,
  // aliases map rule keys to legacy keys, and the local layer is searched through the key
  // variations.
  void findByKey() {
    FaqConversationsConfig localConfig;
    localConfig.items.set("whatIsZarvo", entry("x", 1, {}, {}, {{"en", {"About"}}}));
    localConfig.items.set("isItSafe", entry("x", 1, {}, {}, {{"en", {"Safe"}}}));
    localConfig.items.set("shareFamily_v2", entry("x", 1, {}, {}, {{"en", {"Family"}}}));
    localConfig.items.set("lorvaneKeys", entry("x", 1, {}, {}, {{"en", {"Lorvane"}}}));
    localConfig.items.set("myDeviceDesktopTv", entry("x", 1, {}, {}, {{"en", {"TV"}}}));
    auto local = FaqLayer::make(localConfig);
    auto derived = FaqLayer::make(deriveServerConfig(localConfig));
    // Reads the entry's first stored text, or gives an empty string when nothing is found.
    auto text = [](const FaqItem* item) { return item ? q(item->response.text.begin()->second) : QString(); };

    // Derived layer: the snake-case key is there; the alias finds the legacy key.
    QCOMPARE(text(findFaqEntry("what_is_zarvo", FaqLayers{derived.get(), local.get()})), QStringLiteral("About"));
    QCOMPARE(text(findFaqEntry("is_zarvo_safe", FaqLayers{derived.get(), local.get()})), QStringLiteral("Safe"));
    // Local layer alone: aliases, then the key variations.
    QCOMPARE(text(findFaqEntry("is_zarvo_safe", FaqLayers{nullptr, local.get()})), QStringLiteral("Safe"));
    QCOMPARE(text(findFaqEntry("share_family", FaqLayers{nullptr, local.get()})), QStringLiteral("Family"));
    QCOMPARE(text(findFaqEntry("lorvane_keys", FaqLayers{nullptr, local.get()})), QStringLiteral("Lorvane"));
    // "my_device" contains "device" in lower case, so its variations reach "myDeviceDesktopTv".
    QCOMPARE(text(findFaqEntry("my_device", FaqLayers{nullptr, local.get()})), QStringLiteral("TV"));
    QCOMPARE(text(findFaqEntry("myDevice", FaqLayers{nullptr, local.get()})), QString());  // "device" is lower-case
    QCOMPARE(text(findFaqEntry("nothing_here", FaqLayers{nullptr, local.get()})), QString());
    QCOMPARE(text(findFaqEntry("what_is_zarvo", FaqLayers{})), QString());

    // A fetched server layer without the key: search-term scores (3 for an equal term, 1 for a
    // containing one; terms shorter than 3 letters do not count; the first best key wins).
    auto fetched = layer({
        {"hub_creation_guide", entry("x", 1, {}, {}, {{"en", {"Guide"}}})},
        {"add_hub", entry("x", 1, {}, {}, {{"en", {"AddHub"}}})},
        {"hub_add", entry("x", 1, {}, {}, {{"en", {"HubAdd"}}})},
        {"safety_first", entry("x", 1, {}, {}, {{"en", {"SafetyFirst"}}})},
    });
    const FaqLayers withFetched{fetched.get(), local.get()};
    QCOMPARE(text(findFaqEntry("add_hub_steps", withFetched)), QStringLiteral("AddHub"));
    QCOMPARE(text(findFaqEntry("creation", withFetched)), QStringLiteral("Guide"));
    // "isItSafe" is one term, "isitsafe"; no key term equals or contains it, or is contained in it.
    QCOMPARE(text(findFaqEntry("is_zarvo_safe", withFetched)), QStringLiteral("Safe"));  // local layer
    // "is_it" splits into two-letter terms that do not count, so no fetched key scores, and the
    // local layer has no key for it.
    QCOMPARE(text(findFaqEntry("is_it", withFetched)), QString());                         // too short
  }

  // ---- responder ----

  void responder() {
    // The server entry's Russian text is empty. A ru request therefore falls back to the English
    // "Server hub" instead of going on to the local entry.
    auto server = layer({{"s", entry("add_hub", 1, {}, {}, {{"en", "Server hub"}, {"ru", ""}})}});
    auto local = layer({
        {"h", entry("add_hub", 1, {}, {}, {{"en", "Local hub"}})},
        {"l", entry("create_lorvane_key", 1, {}, {}, {{"pt", "Chave"}})},
    });
    const FaqLayers both{server.get(), local.get()};
    QCOMPARE(q(ZarvoResponder::respond({ZarvoIntent::addHub, 1}, "en", both, kClosing)),
             QStringLiteral("Server hub\n\nAlways here."));
    QCOMPARE(q(ZarvoResponder::respond({ZarvoIntent::addHub, 1}, "ru", both, kClosing)),
             QStringLiteral("Server hub\n\nAlways here."));  // an empty text falls back to English
    QCOMPARE(q(ZarvoResponder::respond({ZarvoIntent::addHub, 1}, "en", FaqLayers{nullptr, local.get()}, kClosing)),
             QStringLiteral("Local hub\n\nAlways here."));
    QCOMPARE(q(ZarvoResponder::respond({ZarvoIntent::createLorvaneKey, 1}, "pt", both, kClosing)),
             QStringLiteral("Chave\n\nAlways here."));
    // The lorvane entry has only a pt text, with no es and no English text, so the responder uses
    // the Spanish fallback text.
    QCOMPARE(q(ZarvoResponder::respond({ZarvoIntent::createLorvaneKey, 1}, "es", both, kClosing)),
             q(ZarvoResponder::fallbackText("es") + "\n\nAlways here."));
    // No entry declares the safety intent, and "de" is not a supported language, so the English
    // fallback text is used.
    QCOMPARE(q(ZarvoResponder::respond({ZarvoIntent::safety, 1}, "de", both, kClosing)),
             QStringLiteral("Sorry, I didn't fully understand. I can help with Zarvo VPN, adding devices, creating "
                            "Lorvane keys, or explaining how Zarvo protects your privacy.\n\nAlways here."));
    QCOMPARE(q(ZarvoResponder::faq("h", "en", both, kClosing)), QStringLiteral("Local hub\n\nAlways here."));
    QCOMPARE(q(ZarvoResponder::faq("zzz", "en", both, kClosing)),
             q(ZarvoResponder::fallbackText("en") + "\n\nAlways here."));
  }

  // Each supported language must have a distinct fallback text. An unsupported code gets the
  // English one.
  void fallbackTexts() {
    QSet<QString> texts;
    for (const auto& code : LanguagePacks::supportedLangCodes()) texts << q(ZarvoResponder::fallbackText(code));
    QCOMPARE(texts.size(), 7);  // each language its own text
    QCOMPARE(q(ZarvoResponder::fallbackText("xx")), q(ZarvoResponder::fallbackText("en")));
    QVERIFY(q(ZarvoResponder::fallbackText("ru")).contains(QStringLiteral("Извините")));
  }

  // ---- one message ----

  void handleMessage_data() {
    // Each row gives the message, the route it takes, the expected answer body (empty means the
    // fallback text), and the chips. All rows run against the two layers built in handleMessage.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("chips");
    // The exact match scores the weight, 0.6, and a score equal to the threshold counts. The next
    // row's 0.7 × 0.857 = 0.5999 falls just short, so the intent detector answers through the chip
    // "the partial one".
    QTest::newRow("exactly 0.6 takes the FAQ route") << "border" << "faq" << "Border" << QStringList{"B chip"};
    QTest::newRow("0.7 x 0.857 does not") << "the partial one" << "intent" << "Partial" << QStringList{"the partial one"};
    // The served key resolves to the server entry, which has no chips. The reply then uses the
    // default suggestions rather than the local entry's "Local chip".
    QTest::newRow("server holds key without chips: defaults") << "served" << "faq" << "Served"
                                                              << QStringList{"One", "Two"};
    QTest::newRow("key only in local layer: its chips") << "local only" << "faq" << "Local" << QStringList{"L chip"};
    // The rule key is_zarvo_safe reaches the server's isItSafe entry through the alias. That entry
    // has no chips, so the defaults are used.
    QTest::newRow("rule key through the alias") << "is zarvo safe" << "faq" << "Safe" << QStringList{"One", "Two"};
    QTest::newRow("nothing: fallback and defaults") << "bonjour" << "intent" << "" << QStringList{"One", "Two"};
  }

  void handleMessage() {
    QFETCH(QString, text);
    QFETCH(QString, route);
    QFETCH(QString, answer);
    QFETCH(QStringList, chips);
    auto server = layer({
        {"border", entry("add_hub", 0.6, {{"en", {"border"}}}, {{"en", {"B chip"}}}, {{"en", "Border"}})},
        {"partial", entry("add_device", 0.857, {{"en", {"partial"}}}, {{"en", {"the partial one"}}}, {{"en", "Partial"}})},
        {"served", entry("mirrel_hub", 1, {{"en", {"served"}}}, {}, {{"en", "Served"}})},
        {"isItSafe", entry("is_zarvo_safe", 1, {}, {}, {{"en", "Safe"}})},
    });
    auto local = layer({
        {"served", entry("mirrel_hub", 1, {}, {{"en", {"Local chip"}}}, {{"en", "Local served"}})},
        {"localOnly", entry("latency_test", 1, {{"en", {"local only"}}}, {{"en", {"L chip"}}}, {{"en", "Local"}})},
    });
    const auto reply = handleAssistantMessage(text.toStdString(), "en", FaqLayers{server.get(), local.get()},
                                              translate);
    QVERIFY(reply.has_value());
    QCOMPARE(reply->route == AssistantRoute::faq ? QStringLiteral("faq") : QStringLiteral("intent"), route);
    const QString expectedAnswer =
        (answer.isEmpty() ? q(ZarvoResponder::fallbackText("en")) : answer) + QStringLiteral("\n\nAlways here.");
    QCOMPARE(q(reply->answer), expectedAnswer);
    QCOMPARE(list(reply->chips), chips);
  }

  // Blank input gives no reply at all. Surrounding spaces are trimmed before matching, so "  hub "
  // is an exact match at 1.0.
  void handleMessageDetails() {
    auto local = layer({{"hub", entry("add_hub", 1, {{"en", {"hub"}}}, {{"en", {"More"}}}, {{"en", "Hubs"}})}});
    const FaqLayers layers{nullptr, local.get()};
    QVERIFY(!handleAssistantMessage("  \t ", "en", layers, translate).has_value());

    const auto faq = handleAssistantMessage("  hub ", "en", layers, translate);
    QVERIFY(faq && faq->route == AssistantRoute::faq);
    QCOMPARE(q(faq->faqKey), QStringLiteral("hub"));
    QCOMPARE(faq->score, 1.0);

    // A chip that is no keyword: routing finds nothing, the intent detector finds the chip.
    const auto viaChip = handleAssistantMessage("more", "en", layers, translate);
    QVERIFY(viaChip && viaChip->route == AssistantRoute::intent);
    QCOMPARE(viaChip->intent, ZarvoIntent::addHub);
    QCOMPARE(viaChip->score, 1.0);
    QCOMPARE(q(viaChip->answer), QStringLiteral("Hubs\n\nAlways here."));
    QCOMPARE(list(viaChip->chips), QStringList{"More"});

    // With no layers the rules still route, and the answer is the fallback text.
    const auto bare = handleAssistantMessage("what is zarvo", "ru", FaqLayers{}, translate);
    QVERIFY(bare && bare->route == AssistantRoute::faq);
    QCOMPARE(q(bare->faqKey), QStringLiteral("what_is_zarvo"));
    QCOMPARE(q(bare->answer), q(ZarvoResponder::fallbackText("ru") + "\n\nAlways here."));
  }

  // A translator that throws on the closing makes the whole reply fall back: the route is
  // fallback, the answer is chat_fallback_response, and the chips are the default suggestions. At
  // least three lookups show the fallback path still asked the translator after the failure.
  void handleMessageFailureGivesFallback() {
    auto local = layer({{"hub", entry("add_hub", 1, {{"en", {"hub"}}})}});
    int calls = 0;
    const AssistantTranslate failing = [&calls](std::string_view key) -> std::string {
      ++calls;
      if (key == "zarvo_always_here_closure") throw std::runtime_error("lookup failed");
      return translate(key);
    };
    const auto reply = handleAssistantMessage("hub", "en", FaqLayers{nullptr, local.get()}, failing);
    QVERIFY(reply.has_value());
    QCOMPARE(reply->route, AssistantRoute::fallback);
    QCOMPARE(q(reply->answer), QStringLiteral("Oops"));
    QCOMPARE(list(reply->chips), (QStringList{"One", "Two"}));
    QVERIFY(calls >= 3);
  }
};

QTEST_GUILESS_MAIN(TestAssistantMatching)
#include "tst_assistant_matching.moc"
