#pragma once
// The device options sheet of the networks page: which of the eight options a device offers,
// decided from facts taken when the sheet opens. Pure; shared by the page and the CLI.
#include "core/models/device.h"

#include <QString>

#include <vector>

namespace zarvo {

enum class DeviceOption { move, broadcast, stopBroadcast, exitNode, editName, copyAddress, remove, cancel };

// What the options depend on.
struct DeviceOptionFacts {
    bool networkAdmin = false;    // the user's role is owner or admin
    bool mine = false;            // the device is this device in the current network
    bool usingExitNode = false;   // the device routes through an exit node
    bool exitRecord = false;      // the device has an exit-node record
    bool broadcast = false;       // the device is broadcast as exit node for all
    bool vpnServer = false;       // the device is one of the user's VPN servers
    bool networkHasExitNode = false;  // some device of the network has an exit-node record
};

struct DeviceOptionEntry {
    DeviceOption option;
    QString labelKey;  // translation key of the label
};

// The facts for a device of the current network, read from AppState now.
DeviceOptionFacts deviceOptionFacts(const Device &device);

// The options in their order (the last is always "cancel").
std::vector<DeviceOptionEntry> deviceOptions(const DeviceOptionFacts &facts);

// The option's wire name for views ("move", "broadcast", ...) and back (cancel for an unknown one).
QString deviceOptionName(DeviceOption option);
DeviceOption deviceOptionFromName(const QString &name);

// "Exit node for this device" when the device does not route through an exit node yet.
enum class ExitNodeChoice { noExitNodeInNetwork, openPicker, isExitNode };
ExitNodeChoice exitNodeChoice(const DeviceOptionFacts &facts);

}  // namespace zarvo
