/*
 * Flattens groups into one list where each hub header row is followed by that group's device rows,
 * and serves that list to QML through roles. buildRows is a pure static step that produces the
 * rows. setRows then compares them with the current rows and either resets the whole model or
 * emits dataChanged only for rows whose title or content differ. data and roleNames expose each
 * row under the names kind, groupID, deviceID, title and content.
 */
#include "ui/networks/hublistmodel.h"

namespace zarvo {

namespace {

bool sameContent(const DeviceRowContent &a, const DeviceRowContent &b)
{
    return a.icon == b.icon && a.title == b.title && a.subtitle == b.subtitle && a.trailing == b.trailing
           && a.amber == b.amber && a.flagIsoCode == b.flagIsoCode && a.arrow == b.arrow;
}

// Identity leaves out title and content, so a renamed hub or a device with new text counts as the
// same row and is updated in place rather than causing a reset.
bool sameIdentity(const HubListModel::Row &a, const HubListModel::Row &b)
{
    return a.isHub == b.isHub && a.groupID == b.groupID && a.deviceID == b.deviceID;
}

}  // namespace

HubListModel::HubListModel(QObject *parent) : QAbstractListModel(parent) {}

std::vector<HubListModel::Row> HubListModel::buildRows(const std::vector<GroupModel> &groups,
                                                       const std::vector<CountryRegionModel> &regions,
                                                       const DeviceRowContext &context)
{
    std::vector<Row> rows;
    // One slot per group plus one per device: groups holding 3 and 0 devices reserve 2 + 3 = 5; a
    // group with null devices adds nothing.
    std::size_t count = groups.size();
    for (const GroupModel &group : groups)
        count += group.devices ? group.devices->size() : 0;
    rows.reserve(count);
    for (const GroupModel &group : groups) {
        // The hub row carries the group name as its title and leaves deviceID and content empty.
        rows.push_back(Row{true, group.groupID, {}, QString::fromStdString(group.groupName), {}});
        if (!group.devices)
            continue;
        // Device rows follow the iteration order of group.devices and keep the owning group's ID.
        for (const auto &[id, device] : *group.devices)
            rows.push_back(Row{false, group.groupID, device.deviceID, {}, computeDeviceRow(device, regions, context, true)});
    }
    return rows;
}

void HubListModel::setRows(std::vector<Row> rows)
{
    // Same shape means equal length and, position by position, the same hub flag, group ID and
    // device ID; inserting, removing or reordering any row fails this check and resets the model.
    const bool sameShape = rows.size() == m_rows.size()
                           && std::equal(rows.begin(), rows.end(), m_rows.begin(), sameIdentity);
    if (!sameShape) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        // Incremented only on this reset path and never cleared, so it counts resets across all
        // calls.
        ++m_resets;
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows whose title and content both match are skipped, so unchanged rows emit no signal.
        if (rows[i].title == m_rows[i].title && sameContent(rows[i].content, m_rows[i].content))
            continue;
        m_rows[i] = std::move(rows[i]);
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at);
    }
}

int HubListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant HubListModel::data(const QModelIndex &index, int role) const
{
    // An invalid or out-of-range index yields an empty QVariant for every role.
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case KindRole: return row.isHub ? QStringLiteral("hub") : QStringLiteral("device");
    case GroupIdRole: return QString::fromStdString(row.groupID);
    case DeviceIdRole: return QString::fromStdString(row.deviceID);
    case TitleRole: return row.title;
    // Hub rows report a null content, and only device rows convert their content to a map.
    case ContentRole: return row.isHub ? QVariant() : QVariant(row.content.toVariantMap());
    default: return {};
    }
}

QHash<int, QByteArray> HubListModel::roleNames() const
{
    return {{KindRole, "kind"}, {GroupIdRole, "groupID"}, {DeviceIdRole, "deviceID"}, {TitleRole, "title"}, {ContentRole, "content"}};
}

}  // namespace zarvo
