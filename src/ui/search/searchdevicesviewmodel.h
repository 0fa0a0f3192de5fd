#pragma once
// The device search (SearchDevicesScreen): the current network's devices with a live text
// filter, copying a device's address and, for a network admin, removing another device. The list
// is a copy of AppState::currentDeviceList taken on opening and after a removal; it does not
// follow the networks page's refresh.
#include "app/networks/devicesearch.h"
#include "core/models/network.h"
#include "ui/search/devicerowsmodel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarvo {

// What the screen needs from the backend; the default is ApiCaller's (tests install fakes).
struct SearchDevicesServices {
    std::function<QCoro::Task<bool>(std::string deviceID, NetworkSetupResponse setupResponse)> removeDevice;
    // "listGroups" into AppState.
    std::function<QCoro::Task<void>()> listGroups;

    static SearchDevicesServices app();
};

class SearchDevicesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool includeUsers READ includeUsers WRITE setIncludeUsers NOTIFY changed)
    Q_PROPERTY(bool includeDevices READ includeDevices WRITE setIncludeDevices NOTIFY changed)
    Q_PROPERTY(bool includeGroups READ includeGroups WRITE setIncludeGroups NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(zarvo::DeviceRowsModel *devices READ devices CONSTANT)
public:
    explicit SearchDevicesViewModel(QObject *parent = nullptr);
    ~SearchDevicesViewModel() override;

    void setServices(SearchDevicesServices services) { m_services = std::move(services); }

    bool busy() const { return m_busy; }
    QString query() const { return m_query; }
    void setQuery(const QString &text);
    bool includeUsers() const { return m_includeUsers; }
    bool includeDevices() const { return m_includeDevices; }
    bool includeGroups() const { return m_includeGroups; }
    // "Users" and "Groups" have nothing to list; only "Devices" changes the list.
    void setIncludeUsers(bool on);
    void setIncludeDevices(bool on);
    void setIncludeGroups(bool on);
    bool empty() const { return m_devices.rowCount() == 0; }
    DeviceRowsModel *devices() { return &m_devices; }

    // Opening (and after a removal): with a current network that has a setup response and a
    // device ID, the role from its certificate, then the list copied and searched again.
    Q_INVOKABLE void load();
    // The search with the field's text.
    void search();

    // A row was tapped: false while busy (nothing opens). Otherwise the options sheet's content:
    // "name" (the saved name), "address", "showRemove" (a network admin, another device).
    Q_INVOKABLE QVariantMap options(const QString &deviceID) const;
    // "Copy address": the address to the clipboard and the two snack bars.
    Q_INVOKABLE void copyAddress(const QString &deviceID);
    // The title of the removal's confirmation.
    Q_INVOKABLE QString removeTitle(const QString &deviceID) const;
    // The confirmed removal.
    Q_INVOKABLE void remove(const QString &deviceID) { removeDevice(deviceID.toStdString()); }
    QCoro::Task<void> removeDevice(std::string deviceID);

signals:
    void changed();
    // A snack bar the screen showed (also given to the kit's snack bar).
    void messageShown(const QString &text);

private:
    const Device *findDevice(const std::string &deviceID) const;
    void showMessage(const QString &text);

    SearchDevicesServices m_services;
    DeviceRowsModel m_devices;
    std::vector<Device> m_list;
    std::unique_ptr<DeviceSearch> m_search;
    QString m_query;
    bool m_busy = false;
    bool m_includeUsers = true;
    bool m_includeDevices = true;
    bool m_includeGroups = true;
};

}  // namespace zarvo
