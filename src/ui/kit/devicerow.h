#pragma once

#include "core/models/device.h"
#include "core/models/vpn_server.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>
#include <vector>

namespace zarvo {

// What the device row needs to know about the session (filled from AppState and the exit-node
// service by the code that owns them; see Elements::setDeviceRowContextProvider).
struct DeviceRowContext {
    bool isNetworkAdmin = false;          // owner or admin of the current network
    std::string currentDeviceID;          // this device's ID in the current network
    std::function<bool(const std::string &deviceID)> isDeviceUsingExitNode;
    // The saved name of a device (the user's own name for it, else deviceInfo.name, else the
    // nickname, else empty). Empty function: deviceInfo.name, else the nickname, else empty.
    std::function<QString(const Device &)> savedDeviceName;
};

// The content of one device row (getListTilePerDevice).
struct DeviceRowContent {
    enum class Icon { Computer, VpnLock, Hub, Phone, Devices };
    enum class Trailing { None, ExitCapable, Flag, UsingExitNode };
    Icon icon = Icon::Devices;
    QString title;
    QString subtitle;
    Trailing trailing = Trailing::None;
    bool amber = false;         // ExitCapable: the device broadcasts itself as an exit node
    QString flagIsoCode;        // Flag
    bool arrow = false;         // the row is tappable

    QVariantMap toVariantMap() const;
};

DeviceRowContent computeDeviceRow(const Device &device, const std::vector<CountryRegionModel> &regions,
                                  const DeviceRowContext &context, bool tappable);

}  // namespace zarvo
