/*
 * Holds the hub selection state: the constructor seeds one GroupChoice per hub from the device's
 * memberships, the setters keep the blind and hub-admin switches off for unticked hubs, and result
 * turns the ticks into the ID maps handed back, applying the network-admin switch only at that
 * point.
 */
#include "app/networks/groupselection.h"

#include <algorithm>

namespace zarvo {

// m_choices is sized from m_groups, which is initialised first because it is declared first, so an
// index means the same hub in both vectors.
GroupSelection::GroupSelection(std::vector<GroupModel> groups, std::optional<Device> device, bool showAdminSwitch,
                               bool initialAdmin)
    : m_groups(std::move(groups)), m_device(std::move(device)), m_showAdminSwitch(showAdminSwitch),
      m_networkAdmin(initialAdmin), m_choices(m_groups.size())
{
    if (!m_device)
        return;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        const std::string &id = m_groups[i].groupID;
        GroupChoice &choice = m_choices[i];
        if (m_device->groupIDs)
            if (const bool *member = m_device->groupIDs->find(id)) {
                choice.selected = true;
                choice.blind = !*member;
            }
        choice.hubAdmin = m_device->groupAdminIDs && m_device->groupAdminIDs->contains(id);
    }
}

void GroupSelection::setSelected(std::size_t index, bool on)
{
    GroupChoice &choice = m_choices.at(index);
    choice.selected = on;
    if (!on)
        choice.blind = choice.hubAdmin = false;
}

void GroupSelection::setBlind(std::size_t index, bool on)
{
    GroupChoice &choice = m_choices.at(index);
    choice.blind = on && choice.selected;
}

void GroupSelection::setHubAdmin(std::size_t index, bool on)
{
    GroupChoice &choice = m_choices.at(index);
    choice.hubAdmin = on && choice.selected;
}

std::optional<std::size_t> GroupSelection::indexOf(const std::string &groupID) const
{
    for (std::size_t i = 0; i < m_groups.size(); ++i)
        if (m_groups[i].groupID == groupID)
            return i;
    return std::nullopt;
}

bool GroupSelection::canConfirm() const
{
    return std::any_of(m_choices.begin(), m_choices.end(), [](const GroupChoice &c) { return c.selected; });
}

std::optional<GroupSelectionResult> GroupSelection::result() const
{
    if (!canConfirm())
        return std::nullopt;
    GroupSelectionResult result;
    result.isNetworkAdmin = m_networkAdmin;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        const GroupChoice &choice = m_choices[i];
        if (!choice.selected)
            continue;
        const std::string &id = m_groups[i].groupID;
        result.groups.push_back(m_groups[i]);
        // Blind counts only while the network-admin switch is off: a ticked blind hub gives false
        // with admin off and true with admin on; an unblind hub always gives true.
        result.groupIDs.set(id, !(choice.blind && !m_networkAdmin));
        // Hub-admin entries are left out for a network admin, so groupAdminIDs stays empty then.
        if (choice.hubAdmin && !m_networkAdmin)
            result.groupAdminIDs.set(id, true);
    }
    return result;
}

}  // namespace zarvo
