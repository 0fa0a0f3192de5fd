/*
 * runStartup calls each set step in a fixed order and awaits only checkAuthentication, so the
 * tunnel channel and root view follow the end of the login; silentLoginHook is one process-wide
 * slot, empty until assigned.
 */
#include "ui/shell/startup.h"

namespace zarvo {

std::function<QCoro::Task<void>()> &silentLoginHook()
{
    static std::function<QCoro::Task<void>()> hook;
    return hook;
}

QCoro::Task<void> runStartup(StartupSteps steps)
{
    if (steps.initUiBindings)
        steps.initUiBindings();
    if (steps.loadTranslations)
        steps.loadTranslations();
    if (steps.restrictOrientation)
        steps.restrictOrientation();
    if (steps.resolveDocumentsPath)
        steps.resolveDocumentsPath();
    if (steps.openKeyValueBox)
        steps.openKeyValueBox();
    if (steps.checkAuthentication)
        co_await steps.checkAuthentication();
    if (steps.registerTunnelChannel)
        steps.registerTunnelChannel();
    if (steps.showRootView)
        steps.showRootView();
}

}  // namespace zarvo
