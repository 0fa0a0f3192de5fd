#pragma once
// Turns a processed answer to a pending join request into this device's membership of the network.
#include "core/models/network.h"
#include "core/models/pending.h"

#include <optional>
#include <string>

namespace zarvo {

// What a complete answer becomes: the setup response and the network record to store.
struct PendingMembership {
    NetworkSetupResponse response;
    ZarvoNetworkModel network;
};

struct PendingMembershipResult {
    std::optional<PendingMembership> membership;
    std::string refusal;  // why the answer was refused; empty when it was taken
};

// Why the answer does not count, without looking at any key (empty when it counts): the rules of
// membershipFromPendingAnswer below but the private key.
std::string pendingAnswerRefusal(const PendingResponse &answer);

// An answer counts when its status is "processed" and it carries a configuration, a network ID and
// a device ID. The device ID is the one written in the certificate when the answer carries one
// (a certificate that names no device refuses the answer), else the answer's "deviceID".
// The backend never holds this device's private key: `privateKey` (this device's own, Base64) is put
// into the configuration's interface. The response holds that device ID, an empty error, message
// and owner ID, the network ID, the interface address as the device address, the network address
// "<networkMask>.0.1" (absent with the mask when the answer has none), the mask, the configuration
// and the certificate. The network record holds the network ID, the device ID, no friendly name
// and the response.
PendingMembershipResult membershipFromPendingAnswer(const PendingResponse &answer, const std::string &privateKey);

}  // namespace zarvo
