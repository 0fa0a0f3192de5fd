/*
 * Turns a detected intent or an FAQ key into answer text. It picks an entry from the server layer,
 * then the local one, and takes its text for the language. When nothing is found it uses a fixed
 * apology in seven languages. Every path ends the answer with the caller's closing line.
 */
#include "core/assistant/zarvo_responder.h"

#include <utility>

namespace zarvo {
namespace {

// The text is taken by value and extended in place: "Hi" with closing "Bye" gives "Hi\n\nBye". An
// empty closing line still leaves the two line breaks.
std::string withClosing(std::string text, std::string_view closingLine) {
  text += "\n\n";
  text += closingLine;
  return text;
}

}  // namespace

std::string ZarvoResponder::fallbackText(std::string_view language) {
  // Six translations. "en" and every unlisted code, the empty code included, fall through to the
  // English text after the loop.
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {"pt",
       "Desculpe, não entendi bem. Posso ajudar com o Zarvo VPN, a adicionar dispositivos, a criar chaves "
       "Lorvane ou a explicar como o Zarvo protege a sua privacidade."},
      {"es",
       "Lo siento, no te entendí del todo. Puedo ayudarte con Zarvo VPN, a añadir dispositivos, a crear claves "
       "Lorvane o a explicarte cómo Zarvo protege tu privacidad."},
      {"hi",
       "माफ़ कीजिए, मैं पूरी तरह समझ नहीं पाया। मैं Zarvo VPN, डिवाइस जोड़ने, Lorvane कुंजियाँ बनाने या यह "
       "समझाने में मदद कर सकता हूँ कि Zarvo आपकी निजता की रक्षा कैसे करता है।"},
      {"vi",
       "Xin lỗi, tôi chưa hiểu hết ý bạn. Tôi có thể giúp về Zarvo VPN, thêm thiết bị, tạo khóa Lorvane hoặc "
       "giải thích cách Zarvo bảo vệ quyền riêng tư của bạn."},
      {"tr",
       "Üzgünüm, tam olarak anlayamadım. Zarvo VPN, cihaz ekleme, Lorvane anahtarı oluşturma ya da Zarvo'nun "
       "gizliliğinizi nasıl koruduğunu açıklama konusunda yardımcı olabilirim."},
      {"ru",
       "Извините, я не совсем понял. Я могу помочь с Zarvo VPN, добавлением устройств, созданием ключей "
       "Lorvane или рассказать, как Zarvo защищает вашу конфиденциальность."},
  };
  for (const auto& [code, text] : kTexts) {
    if (code == language) return std::string(text);
  }
  return "Sorry, I didn't fully understand. I can help with Zarvo VPN, adding devices, creating Lorvane keys, "
         "or explaining how Zarvo protects your privacy.";
}

std::string ZarvoResponder::respond(const IntentResult& result, std::string_view language, const FaqLayers& layers,
                                    std::string_view closingLine) {
  for (const FaqLayer* layer : {layers.server, layers.local}) {
    if (!layer) continue;
    for (const auto& entry : layer->distinctEntries()) {
      // The first declaring entry ends the search even when it has no text for the language. In
      // that case the fallback is used, and later entries and the local layer are not consulted,
      // unlike in suggestReplies.
      if (!entryDeclaresIntent(*entry.prepared, result.intent)) continue;
      auto text = faqTextFor(*entry.item, language);
      return withClosing(text ? std::move(*text) : fallbackText(language), closingLine);
    }
  }
  return withClosing(fallbackText(language), closingLine);
}

std::string ZarvoResponder::faq(std::string_view key, std::string_view language, const FaqLayers& layers,
                                std::string_view closingLine) {
  std::optional<std::string> text;
  // A key with no entry and an entry without text both lead to the fallback text.
  if (const FaqItem* item = findFaqEntry(key, layers)) text = faqTextFor(*item, language);
  return withClosing(text ? std::move(*text) : fallbackText(language), closingLine);
}

}  // namespace zarvo
