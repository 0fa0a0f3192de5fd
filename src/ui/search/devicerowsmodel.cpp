/*
 * Holds every row once plus a list of positions into them. show() chooses which rows appear and in
 * what order, and rowCount, data and deviceIdAt all read through m_shown. Both setters reset the
 * model, so views fetch everything again.
 */
#include "ui/search/devicerowsmodel.h"

namespace zarvo {

DeviceRowsModel::DeviceRowsModel(QObject *parent) : QAbstractListModel(parent) {}

void DeviceRowsModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_shown.clear();
    endResetModel();
}

void DeviceRowsModel::show(std::vector<std::size_t> positions)
{
    // Equal positions skip the reset entirely.
    if (positions == m_shown)
        return;
    beginResetModel();
    m_shown = std::move(positions);
    endResetModel();
}

int DeviceRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

QVariant DeviceRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_shown.size())
        return {};
    // m_shown holds positions into m_rows; show() must only pass positions below m_rows.size().
    const Row &row = m_rows[m_shown[std::size_t(index.row())]];
    switch (role) {
    case DeviceIdRole: return QString::fromStdString(row.deviceID);
    case ContentRole: return row.content;
    default: return {};
    }
}

QHash<int, QByteArray> DeviceRowsModel::roleNames() const { return {{DeviceIdRole, "deviceID"}, {ContentRole, "content"}}; }

std::string DeviceRowsModel::deviceIdAt(int row) const
{
    // Out-of-range rows give an empty ID.
    return row >= 0 && std::size_t(row) < m_shown.size() ? m_rows[m_shown[std::size_t(row)]].deviceID : std::string();
}

}  // namespace zarvo
