#pragma once
// Creating this device's first network, shared by the onboarding screens and "zarvo
// create-network". The caller decides what the user sees for each outcome.
#include "core/models/network.h"

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo::networks {

enum class CreationOutcome {
    created,
    noAnswer,           // the backend gave nothing: failed, no message
    noNetworkID,        // failed, "whoops" / "something_went_wrong" + " " + "please_try_again"
    noConfiguration,    // failed, the literal "Whoops" / "Something went wrong. Please try again."
    notStored,          // failed, the same literal dialog
    tunnelNotStarted,   // the network is stored and current; failed, no message
    error,              // anything else: failed, the "whoops" keys
};

struct CreationResult {
    CreationOutcome outcome = CreationOutcome::error;
    std::optional<NetworkSetupResponse> response;  // once the backend answered
    bool created() const { return outcome == CreationOutcome::created; }
};

// How long the creation waits after starting the tunnel.
inline constexpr qint64 kTunnelStartWaitMs = 4'000;

// The network record of a setup response: its network ID and device ID, its network name as the
// friendly name, the response attached.
ZarvoNetworkModel networkFromSetupResponse(const NetworkSetupResponse &response);

// Clears AppState::vpnPermissionDenied, stops every tunnel, runs the silent login, asks the
// backend for a network ("setupNetwork"), puts this device's private key into the answer's
// configuration, stores the network (friendly name = the answer's network name) and makes it
// current, then restarts the tunnel with it and waits kTunnelStartWaitMs. `networkStored` runs
// once the network is current, before the tunnel starts (the onboarding's connection watch).
QCoro::Task<CreationResult> createFirstNetwork(std::function<void()> networkStored = {});

}  // namespace zarvo::networks
