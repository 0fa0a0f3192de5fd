#pragma once
// The hub selection (GroupSelectionScreen): the Mirrel Hubs of the current network for a device,
// with its blind-node and hub-admin switches per hub and the network-admin switch. The result is
// handed to the caller, which sends it.
#include "app/networks/groupselection.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zarvo {

class GroupSelectionViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasDevice READ hasDevice NOTIFY changed)
    Q_PROPERTY(QVariantMap deviceRow READ deviceRow NOTIFY changed)
    Q_PROPERTY(bool showAdminSwitch READ showAdminSwitch NOTIFY changed)
    Q_PROPERTY(bool networkAdmin READ networkAdmin WRITE setNetworkAdmin NOTIFY changed)
    // One map per hub: groupID, groupName, subtitle, selected, blind, hubAdmin, showHubAdmin,
    // showBlind (the last two only for a ticked hub).
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
public:
    explicit GroupSelectionViewModel(QObject *parent = nullptr);

    // Opening: the hubs are AppState::allGroups; the device (optional) is found in the current
    // device list by its ID.
    Q_INVOKABLE void open(const QString &deviceID, bool showAdminSwitch, bool initialAdmin);

    bool hasDevice() const { return m_selection && m_selection->device().has_value(); }
    QVariantMap deviceRow() const;
    bool showAdminSwitch() const { return m_selection && m_selection->showAdminSwitch(); }
    bool networkAdmin() const { return m_selection && m_selection->networkAdmin(); }
    void setNetworkAdmin(bool on);
    QVariantList entries() const;
    bool canConfirm() const { return m_selection && m_selection->canConfirm(); }

    Q_INVOKABLE void setSelected(int index, bool on);
    Q_INVOKABLE void setBlind(int index, bool on);
    Q_INVOKABLE void setHubAdmin(int index, bool on);
    // {"groupIDs": {id: bool}, "groupAdminIDs": {id: true}, "isNetworkAdmin": bool}; an empty map
    // while no hub is ticked.
    Q_INVOKABLE QVariantMap result() const;

    const std::optional<GroupSelection> &selection() const { return m_selection; }

signals:
    void changed();

private:
    bool valid(int index) const { return m_selection && index >= 0 && std::size_t(index) < m_selection->groups().size(); }

    std::optional<GroupSelection> m_selection;
};

}  // namespace zarvo
