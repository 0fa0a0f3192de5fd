/*
 * Backs the device search screen. load() copies the current device list and builds one row per
 * device in the same order. It also builds a DeviceSearch over that list, so a match position
 * indexes both. search() shows the matches for the query when devices are included. Options,
 * copying and removal find devices in m_list by ID. Removal goes through m_services so tests can
 * replace the backend.
 */
#include "ui/search/searchdevicesviewmodel.h"

#include "app/api/apicaller.h"
#include "app/state/appstate.h"
#include "app/util/translations.h"
#include "core/crypto/envelope.h"
#include "ui/kit/elements.h"

#include <QPointer>

namespace zarvo {

namespace {

// An absent value gives an empty string.
QString text(const std::optional<std::string> &value) { return QString::fromStdString(value.value_or(std::string())); }

// "<saved name> (<address>)"
QString nameAndAddress(const Device &device)
{
    return QString::fromStdString(getUserSavedDeviceName(device)) + QStringLiteral(" (") + text(device.ipDevice)
           + QStringLiteral(")");
}

}  // namespace

// Both services delegate to ApiCaller's shared instance.
SearchDevicesServices SearchDevicesServices::app()
{
    SearchDevicesServices s;
    s.removeDevice = [](std::string deviceID, NetworkSetupResponse response) {
        return ApiCaller::shared().removeDevice(std::move(deviceID), std::move(response));
    };
    s.listGroups = []() -> QCoro::Task<void> { co_await ApiCaller::shared().listGroups(); };
    return s;
}

SearchDevicesViewModel::SearchDevicesViewModel(QObject *parent)
    : QObject(parent), m_services(SearchDevicesServices::app())
{
}

SearchDevicesViewModel::~SearchDevicesViewModel() = default;

void SearchDevicesViewModel::setQuery(const QString &text)
{
    // Same text skips the search and the signal.
    if (text == m_query)
        return;
    m_query = text;
    search();
}

void SearchDevicesViewModel::setIncludeUsers(bool on)
{
    // No equality check: every call searches again and emits changed.
    m_includeUsers = on;
    search();
}

void SearchDevicesViewModel::setIncludeDevices(bool on)
{
    m_includeDevices = on;
    search();
}

void SearchDevicesViewModel::setIncludeGroups(bool on)
{
    m_includeGroups = on;
    search();
}

void SearchDevicesViewModel::load()
{
    const auto &network = AppState::userCurrentNetwork;
    // Without a current network or with an empty deviceID, nothing changes, not even busy.
    if (!network || network->networkSetupResponse.deviceID.empty())
        return;
    // AppState::userRole is updated only when the certificate parses.
    if (const auto &cert = network->networkSetupResponse.cert)
        if (const auto certificate = getZarvoCertificateFromCert(*cert))
            AppState::userRole = certificate->role;
    m_busy = true;
    emit changed();
    // A missing device list gives an empty list and no rows.
    m_list = AppState::currentDeviceList ? AppState::currentDeviceList->devices : std::vector<Device>{};
    m_search = std::make_unique<DeviceSearch>(m_list);
    std::vector<DeviceRowsModel::Row> rows;
    rows.reserve(m_list.size());
    for (const Device &device : m_list) {
        DeviceRowContent row;
        row.title = QString::fromStdString(getUserSavedDeviceName(device));
        row.subtitle = text(device.ipDevice);
        row.arrow = true;
        rows.push_back({device.deviceID, row.toVariantMap()});
    }
    // setRows shows none; the search below picks the shown rows.
    m_devices.setRows(std::move(rows));
    search();
    m_busy = false;
    emit changed();
}

void SearchDevicesViewModel::search()
{
    std::vector<std::size_t> shown;
    // With devices off nothing is shown, whatever the query.
    if (m_includeDevices && m_search)
        shown = m_search->matches(m_query.toStdString());
    m_devices.show(std::move(shown));
    emit changed();
}

const Device *SearchDevicesViewModel::findDevice(const std::string &deviceID) const
{
    // Linear scan; the pointer is valid only until the next load() replaces m_list.
    for (const Device &device : m_list)
        if (device.deviceID == deviceID)
            return &device;
    return nullptr;
}

QVariantMap SearchDevicesViewModel::options(const QString &deviceID) const
{
    const Device *device = findDevice(deviceID.toStdString());
    // While busy, or for an unknown ID, the empty map makes nothing open.
    if (m_busy || !device)
        return {};
    return {{QStringLiteral("name"), QString::fromStdString(getUserSavedDeviceName(*device))},
            {QStringLiteral("address"), text(device->ipDevice)},
            {QStringLiteral("showRemove"), !isThisMyDevice(*device) && isNetworkAdmin()}};
}

void SearchDevicesViewModel::copyAddress(const QString &deviceID)
{
    const Device *device = findDevice(deviceID.toStdString());
    Elements::instance().copyToClipboard(device ? text(device->ipDevice) : QString());
    showMessage(QStringLiteral("Copied to clipboard"));
    showMessage(QStringLiteral("Device address copied to clipboard."));
}

QString SearchDevicesViewModel::removeTitle(const QString &deviceID) const
{
    const Device *device = findDevice(deviceID.toStdString());
    return QStringLiteral("Are you sure you want to remove '")
           + (device ? QString::fromStdString(getUserSavedDeviceName(*device)) : QString()) + QStringLiteral("'?");
}

void SearchDevicesViewModel::showMessage(const QString &text)
{
    Elements::instance().showSnackBar(text);
    emit messageShown(text);
}

QCoro::Task<void> SearchDevicesViewModel::removeDevice(std::string deviceID)
{
    QPointer<SearchDevicesViewModel> self(this);
    const Device *found = findDevice(deviceID);
    if (!found)
        co_return;
    // A copy, because load() below replaces m_list and would leave found dangling.
    const Device device = *found;
    // The role that offered "Remove" is checked again now.
    if (!isNetworkAdmin() || isThisMyDevice(device)) {
        showMessage(getString(QStringLiteral("no_permission_for_action")));
        co_return;
    }
    m_busy = true;
    emit changed();
    const auto &network = AppState::userCurrentNetwork;
    // busy is cleared again when there is no network to remove from.
    if (!network) {
        m_busy = false;
        emit changed();
        co_return;
    }
    const bool removed = co_await m_services.removeDevice(device.deviceID, network->networkSetupResponse);
    if (!self)
        co_return;
    // Groups are refreshed before the list is reloaded; the message uses the copy, since the
    // device is gone from the new list.
    if (removed) {
        co_await m_services.listGroups();
        if (!self)
            co_return;
        load();
        showMessage(nameAndAddress(device) + QStringLiteral(" removed successfully"));
    } else {
        showMessage(QStringLiteral("Failed to remove ") + QString::fromStdString(getUserSavedDeviceName(device))
                    + QStringLiteral(" (") + text(device.ipDevice) + QStringLiteral("), please try again."));
    }
    // busy is cleared and the list reloaded on both outcomes.
    m_busy = false;
    load();
}

}  // namespace zarvo
