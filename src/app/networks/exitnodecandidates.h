#pragma once
// The exit nodes offered to a device (the exit-node picker and "zarvo exit-node list/use"): a
// device qualifies when it is broadcast as exit node for everybody, or, for a network admin, when
// it has an exit-node record. The target itself never qualifies: routing a device through itself
// would cut it off.
#include "core/models/device.h"

#include <string>
#include <vector>

namespace zarvo {

bool isExitNodeCandidate(const Device &device, bool isNetworkAdmin, const std::string &targetDeviceID);

// The candidates in list order.
std::vector<Device> exitNodeCandidates(const std::vector<Device> &devices, bool isNetworkAdmin,
                                       const std::string &targetDeviceID);

}  // namespace zarvo
