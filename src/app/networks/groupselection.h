#pragma once
// The choice made in the hub selection (GroupSelectionScreen, and "zarvo move-device"): which
// Mirrel Hubs a device belongs to, whether it is a blind node or an administrator in each, and
// whether it is a network admin.
#include "core/models/device.h"
#include "core/models/group.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace zarvo {

struct GroupChoice {
    bool selected = false;
    bool blind = false;
    bool hubAdmin = false;
};

// What is handed back once at least one hub is ticked.
struct GroupSelectionResult {
    std::vector<GroupModel> groups;     // the ticked hubs, in list order
    OrderedMap<bool> groupIDs;          // ticked hub -> true; false for a blind node (network admin off)
    bool isNetworkAdmin = false;
    OrderedMap<bool> groupAdminIDs;     // hub -> true for each hub the device administers; empty for a network admin
};

class GroupSelection
{
public:
    // Every hub starts unticked; with a device, a hub is ticked when it is a key of the device's
    // groupIDs (blind when that value is false) and administered when it is a key of its
    // groupAdminIDs, whatever the value there.
    GroupSelection(std::vector<GroupModel> groups, std::optional<Device> device, bool showAdminSwitch, bool initialAdmin);

    const std::vector<GroupModel> &groups() const { return m_groups; }
    const std::optional<Device> &device() const { return m_device; }
    const GroupChoice &choice(std::size_t index) const { return m_choices.at(index); }
    bool showAdminSwitch() const { return m_showAdminSwitch; }
    bool networkAdmin() const { return m_networkAdmin; }

    // Unticking a hub also clears its blind-node and hub-admin switches.
    void setSelected(std::size_t index, bool on);
    // The switches of an unticked hub stay off.
    void setBlind(std::size_t index, bool on);
    void setHubAdmin(std::size_t index, bool on);
    void setNetworkAdmin(bool on) { m_networkAdmin = on; }
    // The position of a hub, or nullopt.
    std::optional<std::size_t> indexOf(const std::string &groupID) const;

    // "Mirrel Hub Admin" under a ticked hub: only with the admin switch shown and off.
    bool showsHubAdminSwitch() const { return m_showAdminSwitch && !m_networkAdmin; }
    // "Blind Node" under a ticked hub: only with the admin switch off, for a device that is not a
    // VPN server.
    bool showsBlindSwitch() const { return !m_networkAdmin && m_device && !m_device->isVPN; }
    bool canConfirm() const;
    // nullopt when no hub is ticked.
    std::optional<GroupSelectionResult> result() const;

private:
    std::vector<GroupModel> m_groups;
    std::optional<Device> m_device;
    bool m_showAdminSwitch = false;
    bool m_networkAdmin = false;
    std::vector<GroupChoice> m_choices;
};

}  // namespace zarvo
