/*
 * installServiceWiring loads the settings first and, only when they load, sets the process-wide
 * hooks: the silent-login hook, system network watching, the VPN manager's approval dialog and
 * error report, and the device row context provider. After one success, later calls return true at
 * once; a failed load installs nothing, so a later call tries again. deviceRowContextFromAppState
 * reads AppState each time it is called, so each context reflects the session at that moment.
 */
#include "ui/wiring/servicewiring.h"

#include "app/api/apicaller.h"
#include "app/api/authservice.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/tunnel/tunnelutils.h"
#include "app/tunnel/vpnmanager.h"
#include "app/util/translations.h"
#include "ui/kit/elements.h"
#include "ui/shell/startup.h"

#include <memory>
#include <unordered_set>

namespace zarvo {

DeviceRowContext deviceRowContextFromAppState()
{
    DeviceRowContext context;
    context.isNetworkAdmin = isNetworkAdmin();
    if (AppState::userCurrentNetwork)
        context.currentDeviceID = AppState::userCurrentNetwork->deviceID.value_or(std::string());
    // The devices that route through an exit node, gathered once (as isDeviceUsingExitNode would
    // find them one by one), so a whole list is built in time proportional to its length.
    auto users = std::make_shared<std::unordered_set<std::string>>();
    // A device ID counts as using an exit node when it is a peer of any listed device's exit node;
    // with no device list the set stays empty and every lookup answers false.
    if (AppState::currentDeviceList)
        for (const Device &device : AppState::currentDeviceList->devices)
            if (device.exitNode && device.exitNode->peers)
                for (const auto &[deviceID, peer] : *device.exitNode->peers)
                    users->insert(deviceID);
    context.isDeviceUsingExitNode = [users](const std::string &deviceID) { return users->contains(deviceID); };
    context.savedDeviceName = [](const Device &device) { return QString::fromStdString(getUserSavedDeviceName(device)); };
    return context;
}

bool installServiceWiring(QString *error)
{
    static bool installed = false;
    if (installed)
        return true;
    if (!Settings::load(error))
        return false;
    installed = true;

    silentLoginHook() = []() -> QCoro::Task<void> { co_await AuthService::checkAuthentication(); };
    ApiCaller::shared().watchSystemNetwork();

    VpnManager &vpn = VpnManager::instance();
    vpn.setApprover([](VpnManager::StatusCheck check, VpnManager::SettingsOpener openSettings) -> QCoro::Task<bool> {
        co_return co_await Elements::instance().showMacSystemExtensionApproval(std::move(check), std::move(openSettings));
    });
    vpn.setErrorReporter([](const QString &titleKey, const QString &messageKey) {
        // The keys are turned into text by getString when the error is reported; the dialog gets
        // no action of its own.
        Elements::instance().showError(getString(titleKey), getString(messageKey), std::function<void()>());
    });

    Elements::instance().setDeviceRowContextProvider(deviceRowContextFromAppState);
    return true;
}

}  // namespace zarvo
