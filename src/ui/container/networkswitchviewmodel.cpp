/*
 * Backs the network switch dialog and its display-name sheet as one process-wide object. QML reads
 * the flags m_showing, m_switching and m_sheetShowing through a single changed signal. Network
 * names and lists are read from AppState on each property read, not cached. editDisplayName hides
 * the dialog as it opens the sheet, and showSwitchNetwork refuses while either one is up.
 */
#include "ui/container/networkswitchviewmodel.h"

#include "app/bus/notificationcenter.h"
#include "app/networks/switching.h"
#include "app/state/appstate.h"
#include "app/util/translations.h"
#include "core/text/names.h"
#include "ui/shell/notify.h"

#include <QJSEngine>
#include <QVariantMap>

namespace zarvo {

namespace {
// Builds a one-letter initial from the network's display name. The current network's device ID is
// passed for every network, not the listed network's own.
QString initialOf(const ZarvoNetworkModel &network)
{
    const auto &current = AppState::userCurrentNetwork;
    return QString::fromStdString(getInitials(networkDisplayName(network), 1, current ? current->deviceID : std::nullopt));
}
}  // namespace

NetworkSwitchViewModel::NetworkSwitchViewModel(QObject *parent) : QObject(parent) {}

NetworkSwitchViewModel &NetworkSwitchViewModel::instance()
{
    // Allocated once and never deleted, so QML and C++ share the same object.
    static NetworkSwitchViewModel *dialog = new NetworkSwitchViewModel;  // lives until the process ends
    return *dialog;
}

NetworkSwitchViewModel *NetworkSwitchViewModel::create(QQmlEngine *, QJSEngine *)
{
    // CppOwnership keeps the QML engine from deleting the shared instance when its JS wrapper is
    // collected.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QString NetworkSwitchViewModel::currentName() const
{
    const auto &current = AppState::userCurrentNetwork;
    // With no current network the name falls back to "Zarvo", and currentInitial falls back to
    // "Z".
    return QString::fromStdString(current ? networkDisplayName(*current) : std::string("Zarvo"));
}

QString NetworkSwitchViewModel::currentInitial() const
{
    return AppState::userCurrentNetwork ? initialOf(*AppState::userCurrentNetwork) : QStringLiteral("Z");
}

QVariantList NetworkSwitchViewModel::others() const
{
    QVariantList rows;
    // With fewer than two networks there is nothing to switch to, so the list is empty.
    if (AppState::userNetworkMap.size() < 2)
        return rows;
    const auto &current = AppState::userCurrentNetwork;
    for (const auto &[id, network] : AppState::userNetworkMap) {
        // Skips only the current network. With no current network, or one without an ID, every
        // network is listed.
        if (current && current->networkID == id)
            continue;
        rows.append(QVariantMap{{QStringLiteral("networkID"), QString::fromStdString(id)},
                                {QStringLiteral("name"), QString::fromStdString(networkDisplayName(network))},
                                {QStringLiteral("initial"), initialOf(network)}});
    }
    return rows;
}

void NetworkSwitchViewModel::setShowing(bool showing)
{
    m_showing = showing;
    emit changed();
}

bool NetworkSwitchViewModel::showSwitchNetwork()
{
    // Returns false while the dialog or the sheet is open, so the caller can tell that nothing was
    // opened.
    if (m_showing || m_sheetShowing)
        return false;
    setShowing(true);
    return true;
}

void NetworkSwitchViewModel::close()
{
    if (m_showing)
        setShowing(false);
}

void NetworkSwitchViewModel::selectNetwork(const QString &networkID) { selectNetworkAsync(networkID); }

QCoro::Task<void> NetworkSwitchViewModel::selectNetworkAsync(QString networkID)
{
    // A second tap while a switch is awaited is dropped. m_switching is exposed through the
    // switching property during the await.
    if (m_switching)
        co_return;
    m_switching = true;
    emit changed();
    const SwitchResult result = co_await switchToNetwork(networkID.toStdString());
    m_switching = false;
    // The dialog closes whether or not the switch succeeded. Only result.switched posts the
    // network-changed notification.
    close();
    emit changed();
    if (result.switched)
        postNotification(Notifications::currentNetworkWasChangedNotification);
}

void NetworkSwitchViewModel::editDisplayName()
{
    const auto &current = AppState::userCurrentNetwork;
    m_sheetText = QString::fromStdString(current ? current->friendlyName.value_or(std::string()) : std::string());
    m_sheetError.clear();
    // Sets m_showing directly, so the dialog closing and the sheet opening reach QML in one
    // changed emission.
    m_showing = false;
    m_sheetShowing = true;
    emit changed();
}

void NetworkSwitchViewModel::saveDisplayName(const QString &text) { saveDisplayNameAsync(text); }

QCoro::Task<bool> NetworkSwitchViewModel::saveDisplayNameAsync(QString text)
{
    // The typed text is stored first, so the sheet shows it again together with an error.
    m_sheetText = text;
    if (text.trimmed().isEmpty()) {
        m_sheetError = getString(QStringLiteral("display_name_is_required"));
        emit changed();
        co_return false;
    }
    // With no current network, or one without an ID, nothing is renamed. The sheet still closes
    // and true is returned.
    if (AppState::userCurrentNetwork && AppState::userCurrentNetwork->networkID) {
        const bool renamed = co_await renameCurrentNetwork(text.toStdString());
        if (renamed)
            postNotification(Notifications::zarvoFriendlyNameWasChangedNotification);
    }
    closeSheet();
    co_return true;
}

void NetworkSwitchViewModel::closeSheet()
{
    m_sheetShowing = false;
    m_sheetError.clear();
    emit changed();
}

void NetworkSwitchViewModel::leave()
{
    close();
    emit leaveRequested();
}

void NetworkSwitchViewModel::joinAnother()
{
    close();
    emit joinAnotherRequested();
}

void NetworkSwitchViewModel::resetForTests()
{
    // Clears all three flags and both texts without emitting changed.
    m_showing = m_switching = m_sheetShowing = false;
    m_sheetText.clear();
    m_sheetError.clear();
}

}  // namespace zarvo
