/*
 * Picks exit-node candidates for a target device: isExitNodeCandidate decides for one device and
 * exitNodeCandidates keeps the qualifying ones in list order.
 */
#include "app/networks/exitnodecandidates.h"

namespace zarvo {

bool isExitNodeCandidate(const Device &device, bool isNetworkAdmin, const std::string &targetDeviceID)
{
    // Checked first, so even a broadcast device is excluded when it is the target.
    if (device.deviceID == targetDeviceID)
        return false;
    return (isNetworkAdmin && device.exitNode) || device.broadcastedAsExitNode;
}

std::vector<Device> exitNodeCandidates(const std::vector<Device> &devices, bool isNetworkAdmin,
                                       const std::string &targetDeviceID)
{
    std::vector<Device> candidates;
    for (const Device &device : devices)
        if (isExitNodeCandidate(device, isNetworkAdmin, targetDeviceID))
            candidates.push_back(device);
    return candidates;
}

}  // namespace zarvo
