// The shipped FAQ content: real questions in the seven languages reach the right answer, and the
// content keeps the promises the chat relies on (every chip leads to an answer).
#include "core/assistant/assistant_message.h"
#include "core/assistant/faq_layer.h"
#include "core/assistant/faq_router.h"
#include "core/assistant/nlu_utils.h"
#include "core/assistant/zarvo_responder.h"

#include <QtTest>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using namespace zarvo;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Joins the checkout root from ZARVO_SOURCE_DIR with a relative asset path. If the variable is
// unset the result starts at "/", so initTestCase checks the variable before any asset is read.
std::string sourcePath(const char* relative) {
  const QByteArray root = qgetenv("ZARVO_SOURCE_DIR");
  return root.toStdString() + "/" + relative;
}

}  // namespace

// Loads the shipped FAQ file and the assistant translations once, then runs every check against
// the same two layers. The local layer is the file as read, and the server layer is derived from
// it.
class TestAssistantContent : public QObject {
  Q_OBJECT

  std::shared_ptr<const FaqLayer> local_;
  // Built by deriveServerConfig from the same configuration. It holds the local entries under
  // extra keys made from chips, keywords and snake-case names, and it shares those entries rather
  // than copying them.
  std::shared_ptr<const FaqLayer> server_;
  // Maps each translation key to an object of language code → text. It stays empty until
  // initTestCase parses the file.
  nlohmann::ordered_json translations_;

  // Puts the server layer first and the local one second, the order in which the router, the
  // intent detector and the responder consult them.
  FaqLayers layers() const { return FaqLayers{server_.get(), local_.get()}; }

  // Maps an entry back to its key in the local configuration by pointer identity. This works
  // across layers because the derived layer shares the local entries. It yields "(none)" when no
  // local key holds that pointer, including for a null item.
  QString localKeyOf(const FaqItem* item) const {
    for (const auto& [key, shared] : local_->config().items) {
      if (shared.get() == item) return q(key);
    }
    return QStringLiteral("(none)");
  }

  // The returned closure captures this, so it must not outlive the test object. A missing key
  // comes back unchanged, which everyChipLeadsToAnEntry relies on to spot an absent translation. A
  // missing language falls back to the English text.
  AssistantTranslate translatorFor(const std::string& language) const {
    return [this, language](std::string_view key) -> std::string {
      auto it = translations_.find(std::string(key));
      if (it == translations_.end()) return std::string(key);
      if (it->contains(language)) return (*it)[language].get<std::string>();
      return (*it)["en"].get<std::string>();
    };
  }

 private slots:
  void initTestCase() {
    QVERIFY2(!qgetenv("ZARVO_SOURCE_DIR").isEmpty(), "ZARVO_SOURCE_DIR is not set");
    auto config = FaqConversationsConfig::fromJsonText(readFile(sourcePath("assets/faq_conversations.json")));
    QVERIFY2(config.has_value(), "assets/faq_conversations.json does not read as a configuration");
    server_ = FaqLayer::make(deriveServerConfig(*config));
    local_ = FaqLayer::make(std::move(*config));
    // With no callback and exceptions disabled, malformed JSON yields a discarded value instead of
    // throwing. The is_object check then stops the run.
    translations_ = nlohmann::ordered_json::parse(readFile(sourcePath("assets/translations_assistant.json")), nullptr,
                                                  false);
    QVERIFY(translations_.is_object());
  }

  // Each row is one user message in one language and the entry it must reach. The expected FAQ key
  // is compared by the entry it resolves to, not by spelling.
  void realQuestions_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("expected");  // an FAQ key, or "intent:" and the intent's value name

    QTest::newRow("en what is") << "en" << "What is Zarvo?" << "whatIsZarvo";
    QTest::newRow("en what does it do") << "en" << "what does zarvo do" << "whatIsZarvo";
    QTest::newRow("en add phone") << "en" << "How can I add my phone to the network" << "addDevice";
    QTest::newRow("en exit node") << "en" << "can I use an exit node at home?" << "secureNetwork";
    QTest::newRow("en lorvane") << "en" << "where do I make a Lorvane key" << "createLorvaneKey";
    QTest::newRow("en export") << "en" << "I want to export my profile to another mac" << "exportProfile";
    QTest::newRow("en public wifi") << "en" << "Is it safe to use public wifi?" << "publicWifi";
    QTest::newRow("en encryption") << "en" << "how does the encryption work" << "encryption";
    QTest::newRow("en classic") << "en" << "switch to classic please" << "switchUiMode";
    // A bare greeting has to reach the whatIsZarvo entry, not the unknown intent.
    QTest::newRow("en greeting") << "en" << "Hello" << "whatIsZarvo";
    QTest::newRow("en delete server") << "en" << "how do I delete my personal VPN server" << "sessionEnd";
    // Nothing in the content matches here: no keyword, no rule. The message goes to the intent
    // route and ends as the unknown intent.
    QTest::newRow("en unrelated") << "en" << "weather tomorrow in Paris" << "intent:unknown";

    QTest::newRow("pt add device") << "pt" << "Como adiciono um dispositivo?" << "addDevice";
    QTest::newRow("pt country") << "pt" << "quero mudar de país na vpn" << "chooseVpnCountry";
    QTest::newRow("pt import") << "pt" << "como importar meu perfil" << "importProfile";
    QTest::newRow("pt safe") << "pt" << "O Zarvo é seguro mesmo?" << "isItSafe";
    QTest::newRow("pt rule") << "pt" << "segurança" << "is_zarvo_safe";
    QTest::newRow("pt family") << "pt" << "dá para compartilhar com a família?" << "shareFamily";

    QTest::newRow("es hub") << "es" << "¿Cómo creo un hub?" << "addHub";
    QTest::newRow("es exit node") << "es" << "¿Qué es un nodo de salida?" << "secureNetwork";
    QTest::newRow("es export") << "es" << "quiero exportar mi perfil" << "exportProfile";
    QTest::newRow("es smart tv") << "es" << "¿funciona en mi Smart TV?" << "smartTv";
    QTest::newRow("es personal vpn") << "es" << "cómo activo la VPN personal" << "connectVpn";

    QTest::newRow("hi what is") << "hi" << "Zarvo क्या है?" << "whatIsZarvo";
    QTest::newRow("hi new device") << "hi" << "नया डिवाइस कैसे जोड़ें" << "addDevice";
    QTest::newRow("hi lorvane") << "hi" << "Lorvane कुंजी कैसे बनाएं" << "createLorvaneKey";
    QTest::newRow("hi encryption") << "hi" << "एन्क्रिप्शन कैसे काम करता है" << "encryption";
    QTest::newRow("hi export") << "hi" << "मुझे प्रोफ़ाइल एक्सपोर्ट करनी है" << "exportProfile";

    QTest::newRow("vi what is") << "vi" << "Zarvo là gì?" << "whatIsZarvo";
    QTest::newRow("vi add device") << "vi" << "làm sao thêm thiết bị mới" << "addDevice";
    QTest::newRow("vi country") << "vi" << "tôi muốn đổi quốc gia vpn" << "chooseVpnCountry";
    QTest::newRow("vi public wifi") << "vi" << "dùng wifi công cộng có an toàn không" << "publicWifi";
    QTest::newRow("vi export") << "vi" << "xuất hồ sơ như thế nào" << "exportProfile";

    QTest::newRow("tr what is") << "tr" << "Zarvo nedir?" << "whatIsZarvo";
    QTest::newRow("tr new device") << "tr" << "yeni cihaz nasıl eklenir" << "addDevice";
    QTest::newRow("tr lorvane") << "tr" << "Lorvane anahtarı nasıl oluşturulur" << "createLorvaneKey";
    QTest::newRow("tr classic") << "tr" << "klasik moda geçmek istiyorum" << "switchUiMode";
    QTest::newRow("tr encryption") << "tr" << "şifreleme nasıl çalışıyor" << "encryption";

    QTest::newRow("ru what is") << "ru" << "Что такое Zarvo?" << "whatIsZarvo";
    QTest::newRow("ru new device") << "ru" << "как добавить новое устройство" << "addDevice";
    QTest::newRow("ru export") << "ru" << "хочу экспортировать профиль" << "exportProfile";
    QTest::newRow("ru hub") << "ru" << "как создать хаб?" << "addHub";
    // A different wording in the same language must land on the same entry as "хочу экспортировать
    // профиль".
    QTest::newRow("ru move profile") << "ru" << "как перенести профиль на другой компьютер" << "exportProfile";
    QTest::newRow("ru rule") << "ru" << "безопасность" << "is_zarvo_safe";
    // Unrelated Russian text must fall through just like the English row above.
    QTest::newRow("ru unrelated") << "ru" << "погода завтра" << "intent:unknown";

    // Removing a device, leaving and switching a network.
    QTest::newRow("en remove device") << "en" << "how can I remove a device from my network" << "removeDevice";
    QTest::newRow("en leave") << "en" << "I want to leave the network" << "leaveNetwork";
    QTest::newRow("en switch") << "en" << "switch to another network" << "switchNetwork";
    QTest::newRow("pt remove device") << "pt" << "como remover um dispositivo da rede" << "removeDevice";
    QTest::newRow("pt leave") << "pt" << "quero sair da rede" << "leaveNetwork";
    QTest::newRow("pt switch") << "pt" << "como mudar de rede?" << "switchNetwork";
    QTest::newRow("es remove device") << "es" << "quiero eliminar un dispositivo" << "removeDevice";
    QTest::newRow("es leave") << "es" << "¿cómo puedo salir de la red?" << "leaveNetwork";
    QTest::newRow("es switch") << "es" << "cómo cambiar de red" << "switchNetwork";
    QTest::newRow("hi remove device") << "hi" << "पुराना डिवाइस हटाना है" << "removeDevice";
    QTest::newRow("hi leave") << "hi" << "मुझे नेटवर्क छोड़ना है" << "leaveNetwork";
    QTest::newRow("hi switch") << "hi" << "दूसरा नेटवर्क कैसे चुनें" << "switchNetwork";
    QTest::newRow("vi remove device") << "vi" << "làm sao xóa thiết bị cũ" << "removeDevice";
    QTest::newRow("vi leave") << "vi" << "tôi muốn rời khỏi mạng" << "leaveNetwork";
    QTest::newRow("vi switch") << "vi" << "làm sao đổi mạng" << "switchNetwork";
    QTest::newRow("tr remove device") << "tr" << "eski cihazı kaldır" << "removeDevice";
    QTest::newRow("tr leave") << "tr" << "ağdan ayrılmak istiyorum" << "leaveNetwork";
    QTest::newRow("tr switch") << "tr" << "başka ağ seçmek istiyorum" << "switchNetwork";
    QTest::newRow("ru remove device") << "ru" << "как удалить устройство из сети" << "removeDevice";
    QTest::newRow("ru leave") << "ru" << "хочу выйти из сети" << "leaveNetwork";
    QTest::newRow("ru switch") << "ru" << "как сменить сеть" << "switchNetwork";
  }

  // Fragments name no entry: short ones (under three letters), pieces cut out of a word, and
  // words that several entries' keywords share. They go on to the intents and the fallback.
  void fragments_data() {
    // One row per language and fragment, named for example "en evic". fromUtf8 is needed because
    // the non-Latin fragments are UTF-8 literals.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("fragment");
    const std::pair<const char*, std::vector<const char*>> table[] = {
        {"en", {"a", "no", "hi", "what", "the", "evic", "onnec", "network"}},
        {"pt", {"o", "no", "que", "rede", "posit"}},
        {"es", {"a", "no", "qué", "red", "posit"}},
        {"hi", {"है", "क्या", "नेटवर्क", "वाइ"}},
        {"vi", {"là", "gì", "mạng", "hiết"}},
        {"tr", {"ağ", "ne", "nasıl", "ihaz"}},
        {"ru", {"да", "как", "сеть", "тройст"}},
    };
    for (const auto& [language, fragments] : table) {
      for (const char* fragment : fragments) {
        QTest::addRow("%s %s", language, fragment) << QString(language) << QString::fromUtf8(fragment);
      }
    }
  }

  // Runs two checks. First, the router alone must score the fragment below the chat threshold.
  // Second, the full message handling must still produce a reply, on the intent route rather than
  // the FAQ route.
  void fragments() {
    QFETCH(QString, language);
    QFETCH(QString, fragment);
    const std::string lang = language.toStdString();
    const auto routed = FAQRouter::detect(fragment.toStdString(), lang, layers());
    // The failure message names the key and score the fragment was routed to, so a content change
    // that makes a fragment too strong is easy to trace.
    QVERIFY2(routed.score < kFaqRouteThreshold,
             qPrintable(QStringLiteral("routed to %1 (%2)").arg(q(routed.key.value_or("")), QString::number(routed.score))));
    const auto reply = handleAssistantMessage(fragment.toStdString(), lang, layers(), translatorFor(lang));
    QVERIFY(reply.has_value());
    QCOMPARE(int(reply->route), int(AssistantRoute::intent));
  }

  // Every answer must carry chips and end with the closing text. After that, the check depends on
  // the kind of expected value: an intent checks the route and the intent name, while an FAQ key
  // checks that the resolved entry and its text are exactly the answer.
  void realQuestions() {
    QFETCH(QString, language);
    QFETCH(QString, question);
    QFETCH(QString, expected);
    const std::string lang = language.toStdString();
    const auto translate = translatorFor(lang);
    const auto reply = handleAssistantMessage(question.toStdString(), lang, layers(), translate);
    QVERIFY(reply.has_value());
    QVERIFY(!reply->chips.empty());
    // The closing is rebuilt here the way the reply appends it: a blank line, then the translated
    // closure.
    const std::string closing = "\n\n" + translate("zarvo_always_here_closure");
    // The answer must be longer than the closing, which proves there is text before it. This check
    // also keeps the substr on the next line from starting past the end of the string and
    // throwing.
    QVERIFY(reply->answer.size() > closing.size());
    QCOMPARE(q(reply->answer.substr(reply->answer.size() - closing.size())), q(closing));

    // mid(7) drops the seven characters of "intent:", leaving the intent's value name.
    if (expected.startsWith("intent:")) {
      QCOMPARE(int(reply->route), int(AssistantRoute::intent));
      QCOMPARE(q(intentValueName(reply->intent)), expected.mid(7));
      return;
    }
    QCOMPARE(int(reply->route), int(AssistantRoute::faq));
    // The router names the first key of the derived layer that holds the entry, which may be
    // another entry's chip key; what counts is the entry it leads to.
    const FaqItem* item = findFaqEntry(reply->faqKey, layers());
    QVERIFY(item);
    // Both keys are reduced to the local key of the entry they resolve to. A derived chip key that
    // points to the expected entry therefore passes.
    QCOMPARE(localKeyOf(item), localKeyOf(findFaqEntry(expected.toStdString(), layers())));
    // When the expected value is not a local key it is a rule key. In that case the reply must
    // also name it exactly, not just reach the same entry.
    if (!local_->find(expected.toStdString())) QCOMPARE(q(reply->faqKey), expected);  // a rule key
    // The answer must be exactly the entry's text in this language plus the closing, with nothing
    // else added.
    const auto text = faqTextFor(*item, lang);
    QVERIFY(text.has_value());
    QCOMPARE(q(reply->answer), q(*text + closing));
  }

  // Every local entry must have keywords, chips and its own text in each supported language. Each
  // entry must also be able to reach the threshold with a partial match. On top of that, the
  // listed alias keys and every intent need an entry.
  void everyEntryIsComplete() {
    const auto languages = LanguagePacks::supportedLangCodes();
    // Pins the number of local entries, so adding or removing an FAQ entry means updating this
    // count.
    QCOMPARE(int(local_->config().items.size()), 26);
    for (const auto& [key, item] : local_->config().items) {
      for (const auto& language : languages) {
        QVERIFY2(findLangList(item->keywords, language) && !findLangList(item->keywords, language)->empty(),
                 (key + " has no keywords in " + language).c_str());
        QVERIFY2(findLangList(item->response.chips, language) && !findLangList(item->response.chips, language)->empty(),
                 (key + " has no chips in " + language).c_str());
        // Looks for text under exactly this language code and ignores empty strings. A fallback to
        // English therefore cannot hide a missing translation.
        const auto* own = [&]() -> const std::string* {
          for (const auto& [code, text] : item->response.text) {
            if (code == language && !text.empty()) return &text;
          }
          return nullptr;
        }();
        QVERIFY2(own, (key + " has no text in " + language).c_str());
      }
      // A partial match (a whole keyword inside a longer question) scores 0.7 x weight: every entry
      // must still reach the chat's threshold with one.
      QVERIFY2(0.7 * item->weight >= kFaqRouteThreshold, key.c_str());
    }
    // These keys are looked up directly in the local layer, so each must appear as written in the
    // FAQ file.
    for (const char* alias : {"whatIsZarvo", "isItSafe", "whyBetter", "howConnect", "addDeviceDesktopTv", "shareFamily",
                              "sessionEnd", "smartTv", "publicWifi", "nonTechnical"}) {
      QVERIFY2(local_->find(alias), alias);
    }
    for (int i = 0; i < int(ZarvoIntent::unknown); ++i) {
      const IntentResult result{ZarvoIntent(i), 1.0};
      const std::string answer = ZarvoResponder::respond(result, "en", layers(), "");
      QVERIFY2(answer.find("Sorry, I didn't fully understand") == std::string::npos,
               ("no entry answers " + intentValueName(ZarvoIntent(i))).c_str());
    }
  }

  // A phrase used by two entries would send one of them to the other's answer.
  void keywordsAreUnique() {
    // For each language, records the first entry that owns each keyword. The language's own list
    // and the English list are walked together because routing tries both. For English the same
    // list is walked twice; the check allows a keyword's own owner, so the second pass passes.
    for (const auto& language : LanguagePacks::supportedLangCodes()) {
      std::map<std::string, std::string> owner;
      // distinctEntries lists an entry shared under several derived keys only once, so one entry
      // reached by two keys is not reported as a clash.
      for (const auto& entry : local_->distinctEntries()) {
        for (const char* code : {language.c_str(), "en"}) {
          const auto* list = findLangList(entry.prepared->keywords, code);
          if (!list) continue;
          for (const auto& keyword : *list) {
            auto [it, inserted] = owner.emplace(keyword, *entry.key);
            QVERIFY2(inserted || it->second == *entry.key,
                     ("'" + keyword + "' in " + it->second + " and " + *entry.key).c_str());
          }
        }
      }
    }
  }

  // Every chip the chat offers (after an answer, by default, on welcome) is an exact keyword of
  // an entry, so tapping it answers with that entry.
  void everyChipLeadsToAnEntry() {
    // Collects every chip an entry offers in this language, plus the two default suggestion
    // strings, and routes each one. Each chip must hit a keyword exactly (score equal to the
    // weight), and that keyword must be in this language's list.
    for (const auto& language : LanguagePacks::supportedLangCodes()) {
      const auto translate = translatorFor(language);
      std::vector<std::string> chips;
      for (const auto& [key, item] : local_->config().items) {
        const auto* list = findLangList(item->response.chips, language);
        if (list) chips.insert(chips.end(), list->begin(), list->end());
      }
      for (const char* key : {"default_suggestions", "default_suggestions_hardcoded"}) {
        std::string text = translate(key);
        // translatorFor returns the key itself when the key is missing, so an unchanged value
        // means there is no translation.
        QVERIFY2(text != key, key);
        std::size_t start = 0;
        // Splits on '|'. For example, "A|B" pushes "A" inside the loop and "B" after it. Doubled
        // or trailing bars would push empty chips, which would then fail routing.
        for (std::size_t end; (end = text.find('|', start)) != std::string::npos; start = end + 1) {
          chips.push_back(text.substr(start, end - start));
        }
        chips.push_back(text.substr(start));
      }
      for (const auto& chip : chips) {
        const auto routed = FAQRouter::detect(chip, language, layers());
        QVERIFY2(routed.key.has_value(), chip.c_str());
        // The routed key comes from the server layer first, so it is looked up there. An exact
        // match scores the weight itself, while a partial match scores 0.7 × weight and a rule
        // scores its own value. That is why plain equality is a safe test for an exact hit.
        const FaqItem* item = server_->find(*routed.key);
        QVERIFY2(item && routed.score == item->weight, (language + ": '" + chip + "' is not an exact keyword").c_str());
        const auto* keywords = findLangList(item->keywords, language);
        bool own = false;
        // Compares normalised forms, so case and spacing differences between the chip and its
        // keyword do not matter.
        for (const auto& keyword : *keywords) own = own || NLUUtils::normalize(keyword) == NLUUtils::normalize(chip);
        QVERIFY2(own, (language + ": '" + chip + "' is a keyword of another language").c_str());
      }
    }
  }

  // Every translation key needs a non-empty string in each supported language. The keys listed
  // below are looked up by the chat and must exist at all.
  void translationsHaveAllLanguages() {
    for (const auto& [key, value] : translations_.items()) {
      for (const auto& language : LanguagePacks::supportedLangCodes()) {
        QVERIFY2(value.contains(language) && !value[language].get<std::string>().empty(),
                 (key + " lacks " + language).c_str());
      }
    }
    for (const char* key : {"zarvo_always_here_closure", "default_suggestions", "default_suggestions_hardcoded",
                            "chat_fallback_response", "chat_user_label", "zarvo_how_can_help_welcome",
                            "chat_access_success", "chat_try_suggestions", "chat_completion_message",
                            "suggestions_label", "zarvo_thinking", "ask_zarvo_something", "laugh_animation_chat"}) {
      QVERIFY2(translations_.contains(key), key);
    }
  }
};

QTEST_GUILESS_MAIN(TestAssistantContent)
#include "tst_assistant_content.moc"
