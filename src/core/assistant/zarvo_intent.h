#pragma once
#include <string>
#include <string_view>

namespace zarvo {

// The intents the assistant answers, in their fixed order.
enum class ZarvoIntent {
  addDevice,
  addHub,
  connectVPN,
  chooseVpnCountry,
  createLorvaneKey,
  importProfile,
  exportProfile,
  switchUIMode,
  secureNetwork,
  safety,
  encryption,
  latencyTest,
  mirrelHub,
  unknown,
};

struct IntentResult {
  ZarvoIntent intent = ZarvoIntent::unknown;
  double confidence = 0.0;  // 1.0 for an exact match, 0.0 for none
  friend bool operator==(const IntentResult&, const IntentResult&) = default;
};

// The intent an entry's response.intent text selects (compared after lower-casing);
// `unknown` for any text not in the table.
ZarvoIntent intentFromText(std::string_view text);
// The value's name, as written in the enumeration ("connectVPN").
std::string intentValueName(ZarvoIntent intent);
// The value's name lower-cased ("connectvpn"), used to find the entries of an intent.
std::string intentLowerName(ZarvoIntent intent);

}  // namespace zarvo
