#pragma once
// The networks page's list: one header row per Mirrel Hub followed by one row per device of that
// hub (a device in two hubs is listed under both).
#include "core/models/group.h"
#include "core/models/vpn_server.h"
#include "ui/kit/devicerow.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace zarvo {

class HubListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the networks page")
public:
    enum Role { KindRole = Qt::UserRole + 1, GroupIdRole, DeviceIdRole, TitleRole, ContentRole };

    struct Row {
        bool isHub = false;
        std::string groupID;
        std::string deviceID;      // device rows
        QString title;             // hub rows: the group name
        DeviceRowContent content;  // device rows
    };

    explicit HubListModel(QObject *parent = nullptr);

    // The rows for the groups, each device row built with the context.
    static std::vector<Row> buildRows(const std::vector<GroupModel> &groups, const std::vector<CountryRegionModel> &regions,
                                      const DeviceRowContext &context);
    // Replaces the rows. The same hubs and devices in the same order update the rows in place
    // (dataChanged for the rows that changed), so views keep their scroll position and whatever
    // a row opened; anything else resets the model.
    void setRows(std::vector<Row> rows);
    // Counts of the last setRows: in-place updates and resets (tests).
    int resets() const { return m_resets; }

    const std::vector<Row> &rows() const { return m_rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> m_rows;
    int m_resets = 0;
};

}  // namespace zarvo
