#pragma once
// Quellan passes seen from the redeeming side: reading the backend's answers (values of the wrong
// type read as absent), the texts their errors map to, which devices of the current network may
// take part, the list sent with a redemption, and the code a typed text or link carries.
// Shared by the pass screen and the CLI.
#include "core/models/device.h"

#include <QString>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zarvo::quellan {

using Json = nlohmann::ordered_json;

// Longest text read from the sheet, a link or the command line, and longest code sent. Real
// codes are "bp_" and 16 letters or digits; anything longer than these bounds is garbage.
inline constexpr qsizetype kMaxInputLength = 2048;
inline constexpr qsizetype kMaxCodeLength = 128;

// The pass information of a validation answer.
struct PassInfo {
    std::optional<std::int64_t> remaining;  // absent unless an integer
    std::int64_t maxDevices = 0;            // 0 unless an integer
    struct Server {
        std::string deviceID;
        std::string deviceName;  // the server ID when no name (text) is given
    };
    std::vector<Server> hubDevices;  // empty unless an object
    std::string adminNetworkName;    // empty unless a text

    static PassInfo read(const Json &answer);
    // "remaining" as the selection view reads it (absent: 1) and as the valid view does (absent: 0).
    std::int64_t remainingForSelection() const { return remaining.value_or(1); }
    std::int64_t remainingForValid() const { return remaining.value_or(0); }
};

// The translation key of a validation's failure, or nullopt when the answer is a pass:
// "expired" or "fully_redeemed" -> "quellan_expired"; any other error, or no answer (also an
// answer that is not an object) -> "quellan_invalid_qr".
std::optional<QString> validationError(const std::optional<Json> &answer);
// The translation key of a redemption's failure, or nullopt on success: "expired" or
// "invalid_code" -> "quellan_expired"; "server_setup_failed", "device_setup_failed" or
// "redeem_failed" -> "quellan_setup_failed"; any other error or no answer -> "quellan_join_failed".
std::optional<QString> redemptionError(const std::optional<Json> &answer);

// The name sent and shown for a device: deviceInfo.name, else nickname, else the device ID.
std::string deviceName(const Device &device);

// The devices that may take part: every device, except for a user who is not a network admin
// while thisDevice is known: then only devices that share a hub with the hubs thisDevice
// administers, and only this device when it administers none.
std::vector<Device> selectableDevices(const std::vector<Device> &devices, const std::optional<Device> &thisDevice,
                                      bool isNetworkAdmin);
// The device selected when the selection opens: this device when known, else the first device.
std::optional<std::string> preselectedDeviceID(const std::vector<Device> &devices, const std::optional<Device> &thisDevice);

// The "devices" of a redemption: the selected devices of `devices`, in their order, each as
// {"deviceID", "deviceName"}. Selected IDs no longer in `devices` are left out.
Json redemptionList(const std::vector<Device> &devices, const std::set<std::string> &selected);

// The code a text carries: trimmed; a text that contains webHost + "/bp/" and parses as a link
// with more than one (non-empty) path segment gives its last segment; any other text is the code
// as typed. Nullopt for garbage: an empty result, a text over kMaxInputLength or a code over
// kMaxCodeLength.
std::optional<QString> codeFromText(const QString &text, const QString &webHost);

}  // namespace zarvo::quellan
