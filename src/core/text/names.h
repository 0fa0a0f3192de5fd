#pragma once
// Network and group names as shown to the user: the name a paired group stands for, and the
// initial of a network's badge.
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// The name a group name stands for, seen from the device `currentDeviceID` (this device's ID in
// the current network; nothing when there is no current network or it has no device ID).
// - no device ID: the empty text; an empty name: "No Name";
// - a name without "||" is returned unchanged;
// - a paired name "<deviceA>|<nameA>||<deviceB>|<nameB>" gives the name paired with the other
//   device: device A sees nameB, every other device sees nameA. A picked half without "|" gives
//   the second "||"-part as it stands.
std::string getUserNameFromGroupName(std::string_view name, const std::optional<std::string> &currentDeviceID);

// The initials of a name: getUserNameFromGroupName, trimmed, split at spaces (empty parts
// dropped); the upper-cased first letters of the first `count` parts joined, or "Z" when no part
// is left. Letters are whole Unicode characters.
std::string getInitials(std::string_view name, int count, const std::optional<std::string> &currentDeviceID);

}  // namespace zarvo
