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

namespace zarvo {

DeviceRowContext deviceRowContextFromAppState()
{
    DeviceRowContext context;
    context.isNetworkAdmin = isNetworkAdmin();
    if (AppState::userCurrentNetwork)
        context.currentDeviceID = AppState::userCurrentNetwork->deviceID.value_or(std::string());
    context.isDeviceUsingExitNode = [](const std::string &deviceID) { return Utils::isDeviceUsingExitNode(deviceID); };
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
        Elements::instance().showError(getString(titleKey), getString(messageKey), std::function<void()>());
    });

    Elements::instance().setDeviceRowContextProvider(deviceRowContextFromAppState);
    return true;
}

}  // namespace zarvo
