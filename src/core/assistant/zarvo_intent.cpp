/*
 * Maps the intent text of an FAQ entry to a ZarvoIntent value, and maps a value back to its name.
 * Both directions scan one constant table of fourteen rows from the top.
 */
#include "core/assistant/zarvo_intent.h"

#include "core/assistant/nlu_utils.h"

#include <array>
#include <utility>

namespace zarvo {
namespace {

// One row per intent: the enumerator, its name as spelled in the enumeration, and up to four
// accepted lower-case texts, filled from the front.
struct IntentNames {
  ZarvoIntent intent;
  const char* valueName;
  std::array<const char*, 4> texts;  // unused slots are nullptr
};

// Rows follow the enumeration's order. The unknown row holds no texts, so no input text selects
// it; unknown comes only from the final return of intentFromText.
constexpr std::array<IntentNames, 14> kIntents = {{
    {ZarvoIntent::addDevice, "addDevice", {"add_device", "adddevice", nullptr, nullptr}},
    {ZarvoIntent::addHub, "addHub", {"add_hub", "addhub", nullptr, nullptr}},
    {ZarvoIntent::connectVPN, "connectVPN", {"connect_vpn", "connectvpn", nullptr, nullptr}},
    {ZarvoIntent::chooseVpnCountry, "chooseVpnCountry", {"choose_vpn_country", "choosevpncountry", nullptr, nullptr}},
    {ZarvoIntent::createLorvaneKey, "createLorvaneKey",
     {"create_lorvane_key", "createlorvanekey", "create_lorrvane_key", "createlorrvanekey"}},
    {ZarvoIntent::importProfile, "importProfile", {"import_profile", "importprofile", nullptr, nullptr}},
    {ZarvoIntent::exportProfile, "exportProfile", {"export_profile", "exportprofile", nullptr, nullptr}},
    {ZarvoIntent::switchUIMode, "switchUIMode", {"switch_ui_mode", "switchuimode", nullptr, nullptr}},
    {ZarvoIntent::secureNetwork, "secureNetwork", {"secure_network", "securenetwork", nullptr, nullptr}},
    {ZarvoIntent::safety, "safety", {"safety", "is_it_safe", "isitsafe", nullptr}},
    {ZarvoIntent::encryption, "encryption", {"encryption", "how_encryption_works", "howencryptionworks", nullptr}},
    {ZarvoIntent::latencyTest, "latencyTest", {"latency_test", "latencytest", nullptr, nullptr}},
    {ZarvoIntent::mirrelHub, "mirrelHub", {"mirrel_hub", "mirrelhub", nullptr, nullptr}},
    {ZarvoIntent::unknown, "unknown", {nullptr, nullptr, nullptr, nullptr}},
}};

}  // namespace

ZarvoIntent intentFromText(std::string_view text) {
  // Lower-casing first lets mixed case match: "Connect_VPN" becomes "connect_vpn" and gives
  // connectVPN. There is no trimming or folding, so " connect_vpn" gives unknown.
  const std::string lowered = NLUUtils::toLower(text);
  for (const IntentNames& names : kIntents) {
    for (const char* candidate : names.texts) {
      if (candidate != nullptr && lowered == candidate) return names.intent;
    }
  }
  return ZarvoIntent::unknown;
}

std::string intentValueName(ZarvoIntent intent) {
  for (const IntentNames& names : kIntents) {
    if (names.intent == intent) return names.valueName;
  }
  return "unknown";
}

std::string intentLowerName(ZarvoIntent intent) {
  std::string name = intentValueName(intent);
  for (char& c : name) {
    // Only ASCII capitals are lowered. That is enough because every value name in the table is
    // ASCII: "switchUIMode" gives "switchuimode".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace zarvo
