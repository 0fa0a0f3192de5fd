// Normalisation, language order, intent names and the FAQ configuration's JSON form.
#include "core/assistant/faq_config.h"
#include "core/assistant/nlu_utils.h"
#include "core/assistant/zarvo_intent.h"

#include <QtTest>

#include <unicode/locid.h>

#include <clocale>

using namespace zarvo;

namespace {
// Converts a UTF-8 std::string to QString, so QCOMPARE compares and prints non-ASCII results by
// code point instead of as raw bytes.
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Each private slot is one Qt test; a slot with a matching _data slot runs once per row the data
// slot adds, and QFETCH reads that row's columns by name.
class TestAssistantText : public QObject {
  Q_OBJECT

 private slots:
  // Together the rows fix the normaliser's contract: compose to NFC, trim, collapse whitespace
  // runs to one ASCII space, lower-case, then fold only the letters in a fixed table to ASCII;
  // punctuation, digits, emoji and letters outside the table are only lowered.
  void normalize_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("spaces and capitals") << "What   is Zarvo ?" << "what is zarvo ?";
    QTest::newRow("punctuation kept") << "What is Zarvo?" << "what is zarvo?";
    QTest::newRow("portuguese folds") << "Ação" << "acao";
    QTest::newRow("already folded") << "acao" << "acao";
    // ệ is not in the table, so it survives while V is still lowered; lower-casing and folding are
    // separate steps.
    QTest::newRow("vietnamese kept") << "Việt Nam" << "việt nam";
    // Each space-separated group maps to an output group of the same length, so every listed
    // letter folds to exactly one ASCII letter; dotless ı is counted in the i group.
    QTest::newRow("table letters") << "àáâãäåă çč èéêë ìíîïı ñ òóôõö ùúûü ýÿ šș ž ț ğ" << "aaaaaaa cc eeee iiiii n ooooo uuuu yy ss z t g";
    QTest::newRow("upper-case table letters") << "ÀÇÉÑÖÜŠŽĞ" << "acenouszg";
    // After lower-casing, ё folds to Latin y while the other Cyrillic letters stay, so the output
    // mixes scripts.
    QTest::newRow("yo becomes y") << "Ёлка" << "yлка";
    QTest::newRow("short i becomes j") << "Май" << "маj";
    // Œ folds to two letters, the one row where folding makes the text longer.
    QTest::newRow("oe ligature") << "Œuvre" << "oeuvre";
    // ş (cedilla) is not folded, while ș (comma below) in the table row is, so these look-alike
    // letters normalise differently.
    QTest::newRow("s cedilla not in table") << "Kişi" << "kişi";
    QTest::newRow("devanagari unchanged") << "डिवाइस जोड़ें" << "डिवाइस जोड़ें";
    QTest::newRow("emoji and digits") << "VPN 2 👻" << "vpn 2 👻";
    // The leading tab and space and the trailing space and newline are dropped, and the inner
    // no-break space plus ideographic space collapse into a single space.
    QTest::newRow("unicode whitespace") << QString::fromUtf8("\t a\u00A0\u3000b \n") << "a b";
    QTest::newRow("only spaces") << "   " << "";
    QTest::newRow("empty") << "" << "";
    // e followed by a combining acute must compose to é before the table lookup, so it folds to
    // plain e and no combining mark is left.
    QTest::newRow("decomposed e acute (NFC first)") << QString::fromUtf8("Cafe\u0301") << "cafe";
    // и plus a combining breve composes to й, which then folds to j like the precomposed letter in
    // the "Май" row.
    QTest::newRow("decomposed short i (NFC first)") << QString::fromUtf8("\u0438\u0306") << "j";
    QTest::newRow("decomposed a tilde (NFC first)") << QString::fromUtf8("Aca\u0303o") << "acao";
    QTest::newRow("capital I is plain i") << "IP" << "ip";
    // Dotless ı is in the table and folds to i, so "ıp" and "IP" both end up as "ip".
    QTest::newRow("dotless i folds") << "ıp" << "ip";
  }

  void normalize() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // normalize takes and returns UTF-8 std::string; both sides go through QString for the
    // comparison.
    QCOMPARE(q(NLUUtils::normalize(input.toStdString())), expected);
  }

  // A Turkish desktop must not change matching: the root locale is used, never the default one.
  void normalizeIgnoresTurkishLocale() {
    // ICU reports errors through this in/out status, which must start as U_ZERO_ERROR, because ICU
    // calls do nothing when handed a failure status.
    UErrorCode status = U_ZERO_ERROR;
    // The default locale is process-wide, so it is saved here and restored before any check can
    // return early from the slot.
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    QVERIFY(U_SUCCESS(status));
    // Both results are captured while tr_TR is the default, and the comparisons run only after the
    // previous default is back.
    const std::string lowered = NLUUtils::normalize("LORVANE KEY İSTANBUL");
    const std::string lower = NLUUtils::toLower("I");
    icu::Locale::setDefault(previous, status);
    // Root lower-casing: "I" -> "i"; "İ" -> "i" + combining dot above (U+0307).
    QCOMPARE(q(lowered), QString::fromUtf8("lorvane key i\u0307stanbul"));
    QCOMPARE(q(lower), QStringLiteral("i"));
  }

  void normalizeInvalidUtf8() {
    // 0xFF never appears in valid UTF-8; it becomes one U+FFFD, and decoding continues afterwards,
    // so the following C is still lowered to c.
    const std::string bad = std::string("ab\xff") + "C";
    QCOMPARE(q(NLUUtils::normalize(bad)), QString::fromUtf8("ab\uFFFDc"));
    // A lone lead byte cut off at the end of the input also yields exactly one replacement
    // character.
    QCOMPARE(q(NLUUtils::normalize(std::string("\xc3", 1))), QString::fromUtf8("\uFFFD"));
  }

  // Normalising a second time must change nothing, across Latin, Cyrillic, Turkish and Vietnamese
  // text.
  void normalizeIsIdempotentOnContentLikeText() {
    for (const char* text : {"O que é o Zarvo?", "Что такое Zarvo?", "Zarvo güvenli mi?", "Làm sao thêm thiết bị?"}) {
      const std::string once = NLUUtils::normalize(text);
      QCOMPARE(q(NLUUtils::normalize(once)), q(once));
    }
  }

  void languages() {
    // Codes come in this fixed order; languageIndex is the position in that list, so "ru" gives 6
    // and an unsupported code gives -1.
    const std::vector<std::string> expected = {"en", "pt", "es", "hi", "vi", "tr", "ru"};
    QVERIFY(LanguagePacks::supportedLangCodes() == expected);
    QCOMPARE(LanguagePacks::languageIndex("ru"), 6);
    QCOMPARE(LanguagePacks::languageIndex("de"), -1);
  }

  // A supported hint moves to the front and the others keep list order; an unknown, empty or
  // region-qualified hint leaves the base order, which already starts with en, so the hint must be
  // a bare code.
  void orderedLanguages_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("ru") << "ru" << QStringList{"ru", "en", "pt", "es", "hi", "vi", "tr"};
    QTest::newRow("vi") << "vi" << QStringList{"vi", "en", "pt", "es", "hi", "tr", "ru"};
    QTest::newRow("en") << "en" << QStringList{"en", "pt", "es", "hi", "vi", "tr", "ru"};
    QTest::newRow("unknown") << "de" << QStringList{"en", "pt", "es", "hi", "vi", "tr", "ru"};
    QTest::newRow("empty") << "" << QStringList{"en", "pt", "es", "hi", "vi", "tr", "ru"};
    QTest::newRow("region not accepted") << "pt_BR" << QStringList{"en", "pt", "es", "hi", "vi", "tr", "ru"};
  }

  void orderedLanguages() {
    QFETCH(QString, hint);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const auto& code : LanguagePacks::orderedLanguages(hint.toStdString())) got << q(code);
    QCOMPARE(got, expected);
  }

  // Unlike orderedLanguages, this accepts a locale name with a region and keeps only the language
  // part; an empty name falls back to en.
  void languageFromLocale() {
    QCOMPARE(q(LanguagePacks::languageFromLocaleName("pt_BR")), QStringLiteral("pt"));
    QCOMPARE(q(LanguagePacks::languageFromLocaleName("ru_RU")), QStringLiteral("ru"));
    QCOMPARE(q(LanguagePacks::languageFromLocaleName("")), QStringLiteral("en"));
  }

  // Matching ignores letter case and accepts texts with or without underscores; some texts are
  // aliases that differ from the value's name, and one misspelt text with a doubled letter is
  // accepted too.
  void intents_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("intent");
    QTest::newRow("add_device") << "add_device" << int(ZarvoIntent::addDevice);
    QTest::newRow("upper case") << "ADD_HUB" << int(ZarvoIntent::addHub);
    QTest::newRow("connectVPN") << "connectVPN" << int(ZarvoIntent::connectVPN);
    QTest::newRow("misspelt lorvane") << "create_lorrvane_key" << int(ZarvoIntent::createLorvaneKey);
    QTest::newRow("is_it_safe") << "is_it_safe" << int(ZarvoIntent::safety);
    QTest::newRow("how encryption works") << "HowEncryptionWorks" << int(ZarvoIntent::encryption);
    QTest::newRow("mirrel") << "mirrel_hub" << int(ZarvoIntent::mirrelHub);
    // A camel-case name that does not match any accepted text gives unknown, as do the legacy
    // label and the empty string.
    QTest::newRow("value name is not a text") << "chooseVpnCountries" << int(ZarvoIntent::unknown);
    QTest::newRow("legacy faq label") << "is_zarvo_safe" << int(ZarvoIntent::unknown);
    QTest::newRow("empty") << "" << int(ZarvoIntent::unknown);
  }

  void intents() {
    QFETCH(QString, text);
    QFETCH(int, intent);
    // The intent is compared as int because its column was declared as int.
    QCOMPARE(int(intentFromText(text.toStdString())), intent);
  }

  // intentLowerName gives the value's name all in lower case, while intentValueName keeps its
  // camel case.
  void intentNames() {
    QCOMPARE(q(intentLowerName(ZarvoIntent::createLorvaneKey)), QStringLiteral("createlorvanekey"));
    QCOMPARE(q(intentLowerName(ZarvoIntent::switchUIMode)), QStringLiteral("switchuimode"));
    QCOMPARE(q(intentLowerName(ZarvoIntent::connectVPN)), QStringLiteral("connectvpn"));
    QCOMPARE(q(intentValueName(ZarvoIntent::chooseVpnCountry)), QStringLiteral("chooseVpnCountry"));
    QCOMPARE(q(intentLowerName(ZarvoIntent::unknown)), QStringLiteral("unknown"));
  }

  // ---- the FAQ configuration ----

  void readAccepts_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("ttl");  // -1 when absent
    // A body wrapped in faqConversations and the same body unwrapped parse alike, and an item
    // needs nothing beyond a response object.
    QTest::newRow("wrapped") << QByteArray(R"({"faqConversations":{"version":"v2","ttlSeconds":60,"items":{"a":{"response":{}}}}})") << 1 << "v2" << qint64(60);
    QTest::newRow("bare") << QByteArray(R"({"version":"v2","ttlSeconds":60,"items":{"a":{"response":{}}}})") << 1 << "v2" << qint64(60);
    // Missing items gives zero entries rather than a failure; missing version and TTL stay empty,
    // and value_or reads them as "" and -1.
    QTest::newRow("items missing") << QByteArray(R"({"faqConversations":{"version":"v3"}})") << 0 << "v3" << qint64(-1);
    QTest::newRow("empty object") << QByteArray("{}") << 0 << "" << qint64(-1);
    // The snake_case key is read when the camelCase one is absent.
    QTest::newRow("ttl_seconds") << QByteArray(R"({"ttl_seconds":7200,"items":{}})") << 0 << "" << qint64(7200);
    // When ttlSeconds is present, ttl_seconds is not checked at all, although on its own a text
    // value there is rejected (see readRejects).
    QTest::newRow("ttlSeconds wins") << QByteArray(R"({"ttlSeconds":5,"ttl_seconds":"ignored"})") << 0 << "" << qint64(5);
    // Unknown keys are skipped at the top level and inside a response.
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"extra":[1,2],"items":{"a":{"response":{"x":1}}}})") << 1 << "" << qint64(-1);
  }

  void readAccepts() {
    QFETCH(QByteArray, json);
    QFETCH(int, items);
    QFETCH(QString, version);
    QFETCH(qint64, ttl);
    // fromJsonText reports failure only through an empty optional.
    const auto config = FaqConversationsConfig::fromJsonText(json.toStdString());
    QVERIFY(config.has_value());
    QCOMPARE(int(config->items.size()), items);
    QCOMPARE(q(config->version.value_or("")), version);
    QCOMPARE(qint64(config->ttlSeconds.value_or(-1)), ttl);
  }

  void readRejects_data() {
    QTest::addColumn<QByteArray>("json");
    // Each row must yield an empty optional; an exception escaping fromJsonText would make the
    // test error rather than pass.
    QTest::newRow("not json") << QByteArray("{\"items\":");
    QTest::newRow("garbage") << QByteArray("\x01\x02 no");
    QTest::newRow("invalid utf-8") << QByteArray("{\"version\":\"\xff\"}");
    QTest::newRow("top-level array") << QByteArray("[]");
    // Parsing 200000 nested arrays must end in rejection without exhausting the stack.
    QTest::newRow("deeply nested") << QByteArray(200000, '[') + QByteArray(200000, ']');
    // The brackets inside metadata are never closed, so this text is also incomplete JSON.
    QTest::newRow("deeply nested metadata")
        << QByteArray(R"({"items":{"a":{"response":{},"metadata":)") + QByteArray(100000, '[');
    QTest::newRow("wrapper not an object") << QByteArray(R"({"faqConversations":[]})");
    // version must be a JSON string; a number or null rejects the document instead of being
    // skipped.
    QTest::newRow("version a number") << QByteArray(R"({"version":2})");
    QTest::newRow("version null") << QByteArray(R"({"version":null})");
    // The TTL must be an integer: a fraction, a quoted number or the largest unsigned 64-bit value
    // is rejected, so the accepted range is narrower than uint64.
    QTest::newRow("ttl a fraction") << QByteArray(R"({"ttlSeconds":1.5})");
    QTest::newRow("ttl a text") << QByteArray(R"({"ttlSeconds":"60"})");
    QTest::newRow("ttl_seconds a text") << QByteArray(R"({"ttl_seconds":"60"})");
    QTest::newRow("ttl too large") << QByteArray(R"({"ttlSeconds":18446744073709551615})");
    QTest::newRow("items an array") << QByteArray(R"({"items":[]})");
    QTest::newRow("entry not an object") << QByteArray(R"({"items":{"a":3}})");
    // One bad entry rejects the whole document even though an earlier entry is valid; no partial
    // result is returned.
    QTest::newRow("entry without response") << QByteArray(R"({"items":{"ok":{"response":{}},"a":{"weight":1}}})");
    QTest::newRow("response not an object") << QByteArray(R"({"items":{"a":{"response":"hi"}}})");
    QTest::newRow("weight a text") << QByteArray(R"({"items":{"a":{"weight":"1","response":{}}}})");
    QTest::newRow("weight a boolean") << QByteArray(R"({"items":{"a":{"weight":true,"response":{}}}})");
    // keywords and negatives must be objects mapping a language code to a list of strings; a
    // top-level array, a string in place of the list, or a non-string element each rejects.
    QTest::newRow("keywords an array") << QByteArray(R"({"items":{"a":{"keywords":["x"],"response":{}}}})");
    QTest::newRow("keyword list a text") << QByteArray(R"({"items":{"a":{"keywords":{"en":"x"},"response":{}}}})");
    QTest::newRow("keyword not a text") << QByteArray(R"({"items":{"a":{"keywords":{"en":["x",1]},"response":{}}}})");
    QTest::newRow("negatives wrong") << QByteArray(R"({"items":{"a":{"negatives":{"en":[null]},"response":{}}}})");
    QTest::newRow("metadata an array") << QByteArray(R"({"items":{"a":{"metadata":[],"response":{}}}})");
    // Inside a response, id, intent and per-language text must be strings, chips per-language
    // lists, action an object, and either boost spelling a number.
    QTest::newRow("id a number") << QByteArray(R"({"items":{"a":{"response":{"id":1}}}})");
    QTest::newRow("intent null") << QByteArray(R"({"items":{"a":{"response":{"intent":null}}}})");
    QTest::newRow("text a list") << QByteArray(R"({"items":{"a":{"response":{"text":{"en":["x"]}}}}})");
    QTest::newRow("chips not lists") << QByteArray(R"({"items":{"a":{"response":{"chips":{"en":"x"}}}}})");
    QTest::newRow("action a text") << QByteArray(R"({"items":{"a":{"response":{"action":"open"}}}})");
    QTest::newRow("responseBoost a text") << QByteArray(R"({"items":{"a":{"response":{"responseBoost":"1"}}}})");
    QTest::newRow("response_boost a text") << QByteArray(R"({"items":{"a":{"response":{"response_boost":"1"}}}})");
  }

  void readRejects() {
    QFETCH(QByteArray, json);
    QVERIFY(!FaqConversationsConfig::fromJsonText(json.toStdString()).has_value());
  }

  void readFieldsAndDefaults() {
    // Items appear in JSON order (zeta, alpha, mid), which is not alphabetical, so the check below
    // shows that document order is kept.
    const auto config = FaqConversationsConfig::fromJsonText(R"({"items":{
      "zeta":{"response":{}},
      "alpha":{"weight":2,"keywords":{"pt":["oi"],"en":["hi","hello"]},"negatives":{"en":["bye"]},
               "metadata":{"src":1},
               "response":{"id":"r1","intent":"add_hub","text":{"en":"Hello"},"chips":{"en":["More"]},
                           "action":{"open":"x"},"response_boost":0.25}},
      "mid":{"response":{"responseBoost":0.5,"response_boost":0.75}}}})");
    QVERIFY(config.has_value());
    QStringList keys;
    for (const auto& [key, item] : config->items) keys << q(key);
    // The braced list is in parentheses so that its commas are not read as separators between
    // macro arguments.
    QCOMPARE(keys, (QStringList{"zeta", "alpha", "mid"}));

    const FaqItem* zeta = config->items.find("zeta");
    QVERIFY(zeta);
    // A bare entry defaults to weight 1.0, no keywords, an empty id, intent "unknown", boost 0,
    // and no metadata or action.
    QCOMPARE(zeta->weight, 1.0);
    QVERIFY(zeta->keywords.empty());
    QCOMPARE(q(zeta->response.id), QString());
    QCOMPARE(q(zeta->response.intent), QStringLiteral("unknown"));
    QCOMPARE(zeta->response.responseBoost, 0.0);
    QVERIFY(!zeta->metadata && !zeta->response.action);

    const FaqItem* alpha = config->items.find("alpha");
    QVERIFY(alpha);
    QCOMPARE(alpha->weight, 2.0);
    QCOMPARE(q(alpha->keywords.begin()->first), QStringLiteral("pt"));  // map order kept
    // findLangList looks up one language's list by code and returns a pointer, here to the two
    // English keywords.
    QCOMPARE(int(findLangList(alpha->keywords, "en")->size()), 2);
    // The intent is kept as the raw text "add_hub" and is not converted into the enum form.
    QCOMPARE(q(alpha->response.intent), QStringLiteral("add_hub"));
    // response_boost is read when it is the only spelling present.
    QCOMPARE(alpha->response.responseBoost, 0.25);
    QVERIFY(alpha->metadata && alpha->response.action);

    // With both spellings present, responseBoost (0.5) wins over response_boost (0.75), the same
    // precedence as for the TTL keys.
    QCOMPARE(config->items.find("mid")->response.responseBoost, 0.5);
  }

  void writeThenRead() {
    // One item sets every field and the other keeps the defaults; the config is written, its JSON
    // shape is checked, and reading it back must give an equal config.
    FaqConversationsConfig config;
    config.version = "v9";
    config.ttlSeconds = 86400;
    FaqItem first;
    first.weight = 0.857;
    first.keywords["ru"] = {"ключ", "lorvane"};
    first.keywords["en"] = {"lorvane key"};
    first.negatives["en"] = {"not this"};
    first.metadata = nlohmann::ordered_json{{"b", 1}, {"a", {1.5, "x"}}};
    first.response.id = "k1";
    first.response.intent = "create_lorvane_key";
    first.response.text["en"] = "Use **Settings**.";
    first.response.text["hi"] = "सेटिंग्स";
    first.response.chips["en"] = {"How?", "Why?"};
    first.response.action = nlohmann::ordered_json{{"open", "zarvonetworks://open/settings"}};
    first.response.responseBoost = 0.1;
    // zLast is set before aFirst, so a written order that follows insertion rather than
    // alphabetical order can be detected.
    config.items.set("zLast", first);
    config.items.set("aFirst", FaqItem{});

    // The written text holds exactly one top-level key, faqConversations, around the body.
    const std::string text = config.toJsonText();
    const auto written = nlohmann::ordered_json::parse(text);
    QCOMPARE(written.size(), size_t(1));
    QVERIFY(written.contains("faqConversations"));
    const auto& body = written["faqConversations"];
    QCOMPARE(body["ttlSeconds"].get<int>(), 86400);
    // Only the camelCase TTL key is written.
    QVERIFY(!body.contains("ttl_seconds"));
    QCOMPARE(q(body["items"].begin().key()), QStringLiteral("zLast"));
    QVERIFY(body["items"]["zLast"]["response"].contains("action"));
    // Absent action and metadata are left out, while responseBoost is written even at its default
    // of 0.
    QVERIFY(!body["items"]["aFirst"]["response"].contains("action"));
    QVERIFY(!body["items"]["aFirst"].contains("metadata"));
    QVERIFY(body["items"]["aFirst"]["response"].contains("responseBoost"));

    const auto reread = FaqConversationsConfig::fromJsonText(text);
    QVERIFY(reread.has_value());
    QVERIFY(*reread == config);

    // Without version and time-to-live neither key is written.
    FaqConversationsConfig bare;
    bare.items.set("x", FaqItem{});
    // toJson returns the JSON tree without serialising it, and fromJson reads such a tree back.
    const auto bareJson = bare.toJson();
    QVERIFY(!bareJson["faqConversations"].contains("version"));
    QVERIFY(!bareJson["faqConversations"].contains("ttlSeconds"));
    QVERIFY(*FaqConversationsConfig::fromJson(bareJson) == bare);

    // Equality is by value, so a changed entry is noticed.
    FaqConversationsConfig changed = config;
    // Adding one chip to a copy must make the configs unequal, so equality compares nested
    // per-language lists and not only keys.
    FaqItem other = first;
    other.response.chips["en"].push_back("More");
    changed.items.set("zLast", other);
    QVERIFY(!(changed == config));
  }

  void itemsKeepFirstPosition() {
    // Setting an existing key replaces its value but keeps its first position, while a new key is
    // appended at the end.
    FaqItems items;
    FaqItem one;
    one.weight = 1.0;
    FaqItem two;
    two.weight = 2.0;
    items.set("a", one);
    items.set("b", one);
    items.set("a", two);
    QCOMPARE(int(items.size()), 2);
    QCOMPARE(q(items.entries().front().first), QStringLiteral("a"));
    QCOMPARE(items.find("a")->weight, 2.0);
    // find returns a null pointer for a missing key.
    QVERIFY(!items.find("c"));
  }
};

// Creates a QCoreApplication rather than a QApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestAssistantText)
#include "tst_assistant_text.moc"
