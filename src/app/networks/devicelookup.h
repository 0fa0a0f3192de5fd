#pragma once
// Naming a device of the current network from outside (the CLI): by its device ID, or by the
// name shown for it (getUserSavedDeviceName) when exactly one device carries that name.
#include "core/models/device.h"

#include <QString>

#include <optional>
#include <vector>

namespace zarvo {

struct DeviceLookup {
    std::optional<Device> device;  // set when exactly one device matched
    // When nothing or several matched: one line naming the candidates ("name (deviceID)").
    QString error;
};

// A device ID matches first; otherwise the shown names are compared without regard to case.
DeviceLookup findDeviceByName(const std::vector<Device> &devices, const QString &text);

}  // namespace zarvo
