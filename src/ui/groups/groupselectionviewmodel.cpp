/*
 * Adapts a GroupSelection for QML. open builds it from AppState's hubs and a device looked up by
 * ID. The setters forward switch changes by hub index, and entries and result read the state back
 * as variant maps. Until open is called m_selection is empty, so every getter returns false or an
 * empty value and the setters do nothing.
 */
#include "ui/groups/groupselectionviewmodel.h"

#include "app/state/appstate.h"
#include "ui/kit/elements.h"

namespace zarvo {

GroupSelectionViewModel::GroupSelectionViewModel(QObject *parent) : QObject(parent) {}

void GroupSelectionViewModel::open(const QString &deviceID, bool showAdminSwitch, bool initialAdmin)
{
    std::optional<Device> device;
    // An empty ID or a missing device list leaves the device unset. With duplicate IDs the last
    // match wins.
    if (!deviceID.isEmpty() && AppState::currentDeviceList)
        for (const Device &candidate : AppState::currentDeviceList->devices)
            if (QString::fromStdString(candidate.deviceID) == deviceID)
                device = candidate;
    // emplace replaces any earlier selection, so reopening discards the previous ticks and
    // switches.
    m_selection.emplace(AppState::allGroups, std::move(device), showAdminSwitch, initialAdmin);
    emit changed();
}

QVariantMap GroupSelectionViewModel::deviceRow() const
{
    // Returns an empty map when no device was found.
    if (!hasDevice())
        return {};
    return Elements::instance().getListTilePerDevice(*m_selection->device(), AppState::allVMRegions, false).toVariantMap();
}

void GroupSelectionViewModel::setNetworkAdmin(bool on)
{
    // Setting the current value again, or setting before open, emits nothing.
    if (!m_selection || on == m_selection->networkAdmin())
        return;
    m_selection->setNetworkAdmin(on);
    emit changed();
}

QVariantList GroupSelectionViewModel::entries() const
{
    QVariantList list;
    if (!m_selection)
        return list;
    for (std::size_t i = 0; i < m_selection->groups().size(); ++i) {
        const GroupModel &group = m_selection->groups()[i];
        const GroupChoice &choice = m_selection->choice(i);
        // showHubAdmin and showBlind are true only for a ticked hub, and only when the selection
        // shows that switch at all.
        list.push_back(QVariantMap{
            {QStringLiteral("groupID"), QString::fromStdString(group.groupID)},
            {QStringLiteral("groupName"), QString::fromStdString(group.groupName)},
            {QStringLiteral("subtitle"), QStringLiteral("Network: ") + QString::fromStdString(group.networkID)},
            {QStringLiteral("selected"), choice.selected},
            {QStringLiteral("blind"), choice.blind},
            {QStringLiteral("hubAdmin"), choice.hubAdmin},
            {QStringLiteral("showHubAdmin"), choice.selected && m_selection->showsHubAdminSwitch()},
            {QStringLiteral("showBlind"), choice.selected && m_selection->showsBlindSwitch()},
        });
    }
    return list;
}

void GroupSelectionViewModel::setSelected(int index, bool on)
{
    // Ignores out-of-range indices and any call before open. valid rejects negatives before the
    // size_t cast.
    if (!valid(index))
        return;
    m_selection->setSelected(std::size_t(index), on);
    emit changed();
}

void GroupSelectionViewModel::setBlind(int index, bool on)
{
    if (!valid(index))
        return;
    m_selection->setBlind(std::size_t(index), on);
    emit changed();
}

void GroupSelectionViewModel::setHubAdmin(int index, bool on)
{
    if (!valid(index))
        return;
    m_selection->setHubAdmin(std::size_t(index), on);
    emit changed();
}

QVariantMap GroupSelectionViewModel::result() const
{
    // No selection, or no result from GroupSelection, gives an empty map.
    const std::optional<GroupSelectionResult> chosen = m_selection ? m_selection->result() : std::nullopt;
    if (!chosen)
        return {};
    QVariantMap groupIDs, groupAdminIDs;
    // Both maps copy the result's pairs, converting the std::string IDs to QString keys.
    for (const auto &[id, member] : chosen->groupIDs)
        groupIDs.insert(QString::fromStdString(id), member);
    for (const auto &[id, admin] : chosen->groupAdminIDs)
        groupAdminIDs.insert(QString::fromStdString(id), admin);
    return {{QStringLiteral("groupIDs"), groupIDs},
            {QStringLiteral("groupAdminIDs"), groupAdminIDs},
            {QStringLiteral("isNetworkAdmin"), chosen->isNetworkAdmin}};
}

}  // namespace zarvo
