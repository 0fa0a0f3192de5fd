// Routing and detecting one message with both layers present, beside a plain scan that compares
// the same phrases, normalised once beforehand as the layers hold them, with the message.
#include "core/assistant/assistant_message.h"
#include "core/assistant/faq_layer.h"
#include "core/assistant/faq_router.h"
#include "core/assistant/nlu_utils.h"
#include "core/assistant/zarvo_nlu.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zarvo;

namespace {

constexpr int kEntries = 1000;
constexpr int kKeywordsPerLanguage = 5;
constexpr int kChipsPerLanguage = 2;

const char* const kWords[] = {"Conexão", "dispositivo", "Güvenli", "ağ", "réseau", "Ёлка", "подключение", "thiết bị",
                              "डिवाइस", "privacidad", "hub", "Lorvane", "clé", "perfil", "exportar", "sunucu"};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

std::string phrase(int entry, int language, int index, const char* kind) {
  return std::string(kWords[(entry + index) % kWordCount]) + "  " + kWords[(entry * 7 + language + index) % kWordCount] +
         " " + kind + " " + std::to_string(entry) + "-" + std::to_string(language) + "-" + std::to_string(index) + "?";
}

// 1,000 entries x 7 languages x 5 keywords (and 2 chips per language), keys in camel case.
FaqConversationsConfig generatedLocal() {
  const auto languages = LanguagePacks::supportedLangCodes();
  FaqConversationsConfig config;
  config.version = "bench";
  const char* intents[] = {"add_device", "add_hub", "connect_vpn", "export_profile", "faq_only"};
  for (int e = 0; e < kEntries; ++e) {
    FaqItem item;
    item.weight = 0.9 + (e % 10) * 0.01;
    for (int l = 0; l < int(languages.size()); ++l) {
      auto& keywords = item.keywords[languages[size_t(l)]];
      for (int k = 0; k < kKeywordsPerLanguage; ++k) keywords.push_back(phrase(e, l, k, "Tópico"));
      auto& chips = item.response.chips[languages[size_t(l)]];
      for (int c = 0; c < kChipsPerLanguage; ++c) chips.push_back(phrase(e + 1, l, c, "Pergunta"));
      item.response.text[languages[size_t(l)]] = "Answer " + std::to_string(e);
    }
    item.response.intent = intents[e % 5];
    config.items.set("entryKey" + std::to_string(e) + (e % 3 == 0 ? "Device" : "Topic"), std::move(item));
  }
  return config;
}

struct Fixture {
  FaqConversationsConfig localConfig = generatedLocal();
  std::shared_ptr<const FaqLayer> local = FaqLayer::make(localConfig);
  std::shared_ptr<const FaqLayer> server = FaqLayer::make(deriveServerConfig(localConfig));
  FaqLayers layers{server.get(), local.get()};
  // Every phrase the matchers consult: keywords and chips of every entry in every language.
  std::vector<std::string> phrases = [this] {
    std::vector<std::string> out;
    for (const auto& [key, item] : localConfig.items) {
      for (const auto& [language, list] : item->keywords) out.insert(out.end(), list.begin(), list.end());
      for (const auto& [language, list] : item->response.chips) out.insert(out.end(), list.begin(), list.end());
    }
    return out;
  }();
  // The same phrases normalised once, as a prepared layer holds them.
  std::vector<std::string> normalizedPhrases = [this] {
    std::vector<std::string> out;
    out.reserve(phrases.size());
    for (const auto& phrase : phrases) out.push_back(NLUUtils::normalize(phrase));
    return out;
  }();
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

std::string translate(std::string_view key) {
  if (key == "default_suggestions") return "What is Zarvo?|Is Zarvo safe?";
  return "I'm always here.";
}

// A message that matches nothing: every layer, every language, the rules, then the intent path.
const std::string kNoMatch = "Quelle est la météo à Paris demain matin ?";
// A message equal to a keyword of an entry in the middle of the layer, in Russian.
const std::string kMatch = phrase(617, 6, 3, "Tópico");

void BM_HandleMessage(benchmark::State& state, const std::string& message) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto reply = handleAssistantMessage(message, "ru", f.layers, translate);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["serverKeys"] = double(f.server->config().items.size());
  state.counters["phrases"] = double(f.phrases.size());
}

void BM_RouteAndDetect(benchmark::State& state, const std::string& message) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto routed = FAQRouter::detect(message, "ru", f.layers);
    auto detected = ZarvoNLU::detect(message, "ru", f.layers);
    benchmark::DoNotOptimize(routed);
    benchmark::DoNotOptimize(detected);
  }
}

// The floor: the message normalised once, then each phrase visited once, already normalised (as
// the prepared layers hold them), and compared with it (equality and both substring tests). The
// matchers do at least this: they normalise the message once and compare prepared phrases.
void BM_PlainScan(benchmark::State& state, const std::string& message) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    const std::string text = NLUUtils::normalize(message);
    int hits = 0;
    for (const auto& k : f.normalizedPhrases) {
      hits += (k == text) || (!k.empty() && (k.find(text) != std::string::npos || text.find(k) != std::string::npos));
    }
    benchmark::DoNotOptimize(hits);
  }
}

// Where the normalisation went: deriving the server layer and preparing both layers.
void BM_BuildLayers(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto server = FaqLayer::make(deriveServerConfig(f.localConfig));
    auto local = FaqLayer::make(f.localConfig);
    benchmark::DoNotOptimize(server);
    benchmark::DoNotOptimize(local);
  }
}

// The same for the FAQ configuration the application ships, read from its asset.
void BM_BuildShippedLayers(benchmark::State& state) {
  std::ifstream in(std::string(ZARVO_SOURCE_DIR) + "/assets/faq_conversations.json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const auto config = FaqConversationsConfig::fromJsonText(text.str());
  if (!config) {
    state.SkipWithError("assets/faq_conversations.json does not read");
    return;
  }
  for (auto _ : state) {
    auto server = FaqLayer::make(deriveServerConfig(*config));
    auto local = FaqLayer::make(*config);
    benchmark::DoNotOptimize(server);
    benchmark::DoNotOptimize(local);
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_HandleMessage, no_match, kNoMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HandleMessage, match, kMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RouteAndDetect, no_match, kNoMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainScan, no_match, kNoMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainScan, match, kMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildLayers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildShippedLayers)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
