#pragma once
// Preparation steps of the screenshot scenes that show the current network (networksscenes.cpp),
// shared with the scenes of the screens opened from the networks page.
#include "core/models/network.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvo::scenesteps {

// Keys, handshake, and the setup response kept as a network of this device (made current).
QCoro::Task<bool> keepNetwork(NetworkSetupResponse response);
// Key material, the handshake and the home tab.
QCoro::Task<bool> account();
// A network of this device named `name`, with the members "Work laptop" and "Pixel phone".
QCoro::Task<bool> ownNetwork(QString name);
// This account's device joined to the demo network.
QCoro::Task<bool> demoNetwork();
// The groups and devices listed (AppState::allGroups, currentDeviceList).
QCoro::Task<bool> listed();
// The demo members added to the current network ("/admin/demo/populate"): the answer, or nullopt.
// (searchscenes.cpp)
QCoro::Task<std::optional<nlohmann::json>> populate();
// Runs the steps one after another; false at the first that fails.
using Step = std::function<QCoro::Task<bool>()>;
QCoro::Task<bool> inOrder(std::vector<Step> steps);

}  // namespace zarvo::scenesteps
