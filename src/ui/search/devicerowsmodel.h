#pragma once
// A filtered list of device rows (the device search and the exit-node picker). The rows are built
// once, when the list is loaded; a search only chooses which of them are shown, so a keystroke
// costs the filter and a model reset, never a rebuild of the rows.
#include <QAbstractListModel>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zarvo {

class DeviceRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by a screen's view model")
public:
    enum Role { DeviceIdRole = Qt::UserRole + 1, ContentRole };

    struct Row {
        std::string deviceID;
        QVariantMap content;  // DeviceRowContent::toVariantMap()
    };

    explicit DeviceRowsModel(QObject *parent = nullptr);

    // Replaces every row and shows none.
    void setRows(std::vector<Row> rows);
    // Shows the rows at these positions of setRows' list, in this order; no change, no signal.
    void show(std::vector<std::size_t> positions);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The device ID of a shown row (tests).
    std::string deviceIdAt(int row) const;

private:
    std::vector<Row> m_rows;
    std::vector<std::size_t> m_shown;
};

}  // namespace zarvo
