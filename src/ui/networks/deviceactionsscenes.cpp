// Scenes of the networks page's device and hub actions: the options sheets per role and device,
// the removal's confirmation and loading dialog, the add-device and create-hub sheets, and the
// exit-node tile while this device uses an exit node.
#include "app/api/apicaller.h"
#include "app/state/appstate.h"
#include "ui/kit/elements.h"
#include "ui/networks/networksscenesupport.h"
#include "ui/scenes/scenes.h"

namespace zarvo {
namespace {

using Json = nlohmann::json;
using namespace scenes;

// owner combines account, a network named Home and listed; member takes the demo network instead
// of Home.
QCoro::Task<bool> home() { return ownNetwork(QStringLiteral("Home")); }
QCoro::Task<bool> owner() { return inOrder({account, home, listed}); }
QCoro::Task<bool> member() { return inOrder({account, demoNetwork, listed}); }

// The demo additions (a hub "Office", an exit node and its user, a VPN server in Frankfurt).
QCoro::Task<bool> populate()
{
    // Needs a current network with an ID already set, which populated arranges by running home
    // before this step.
    const Json body{{"networkID", *AppState::userCurrentNetwork->networkID}};
    const auto populated = co_await SceneBackend::admin("POST", QStringLiteral("/admin/demo/populate"), body);
    // Success here means only that the admin call returned a value.
    co_return populated.has_value();
}
QCoro::Task<bool> populated() { return inOrder({account, home, populate, listed}); }

// This device routes through the demo's exit node.
QCoro::Task<bool> usesExitNode()
{
    const bool ready = co_await populated();
    if (!ready || !AppState::currentDeviceList)
        co_return false;
    std::string exitID;
    // Picks a device that is an exit node, is broadcast as one and is not a VPN server. When
    // several match, the last one wins; when none match, exitID stays empty.
    for (const Device &device : AppState::currentDeviceList->devices)
        if (device.exitNode && device.broadcastedAsExitNode && !device.isVPN)
            exitID = device.deviceID;
    const bool used = co_await ApiCaller::shared().useExitNode(exitID);
    // The device list is fetched again after switching, and the scene is ready only if both steps
    // succeeded.
    const bool relisted = co_await listed();
    co_return used && relisted;
}

QCoro::Task<bool> removalHeld()
{
    const bool ready = co_await owner();
    // A fault rule of kind hold, count 10, on the deviceRemove function; the loading-removing
    // scene then waits for the loading dialog.
    const Json rule{{"scope", "function"}, {"function", "deviceRemove"}, {"kind", "hold"}, {"count", 10}};
    const bool fault = co_await SceneBackend::fault(rule);
    // owner is awaited and the fault installed even if owner failed; only both results together
    // make the scene ready.
    co_return ready && fault;
}

// The first device of the page's hubs that `matches`; empty when none.
QString deviceWhere(QObject *screen, const std::function<bool(const Device &)> &matches)
{
    // Walks the hubs in the page's order and each hub's devices in map order, stopping at the
    // first match. Without a page view model the result is empty.
    if (NetworksPageViewModel *vm = page(screen))
        for (const GroupModel &group : vm->groups())
            if (group.devices)
                for (const auto &[id, device] : *group.devices)
                    if (matches(device))
                        return QString::fromStdString(id);
    return {};
}
QString named(QObject *screen, const char *name)
{
    // Matches on the saved display name, not on the device ID.
    return deviceWhere(screen, [name](const Device &d) { return getUserSavedDeviceName(d) == name; });
}
std::function<void(QObject *)> tapDevice(std::function<QString(QObject *)> which, QString option = {})
{
    // which and option are captured by value, so the returned function can run later, when the
    // scene opens.
    return [which, option](QObject *screen) {
        NetworksPageViewModel *vm = page(screen);
        const QString id = which(screen);
        // Nothing happens without a page or without a matching device.
        if (!vm || id.isEmpty())
            return;
        vm->deviceTapped(id);
        // Choosing right after opening closes the device sheet and runs the option, as
        // chooseOption does.
        if (!option.isEmpty())
            vm->chooseOption(option);
    };
}
QString laptop(QObject *screen) { return named(screen, "Work laptop"); }
QString ownDevice(QObject *screen) { return deviceWhere(screen, [](const Device &d) { return isThisMyDevice(d); }); }
QString vpnServer(QObject *screen) { return deviceWhere(screen, [](const Device &d) { return d.isVPN; }); }
QString otherDevice(QObject *screen) { return deviceWhere(screen, [](const Device &d) { return !isThisMyDevice(d); }); }
bool sheetIs(QObject *screen, const QString &kind) { return page(screen) && page(screen)->sheet() == kind; }
std::function<bool(QObject *)> sheetShown(QString kind)
{
    return [kind](QObject *screen) { return sheetIs(screen, kind); };
}

// Each entry pairs a scene name with a preparation step and, through thenOpen, an action on the
// screen and a predicate that is true once the expected sheet or dialog shows. The last entry
// gives only a predicate.
const SceneRegistration registration{{
    {QStringLiteral("devicesheet-own"), kContainer, {}, owner, thenOpen(tapDevice(ownDevice), sheetShown(QStringLiteral("device")))},
    {QStringLiteral("devicesheet-other"), kContainer, {}, owner, thenOpen(tapDevice(laptop), sheetShown(QStringLiteral("device")))},
    {QStringLiteral("devicesheet-vpnserver"), kContainer, {}, populated,
     thenOpen(tapDevice(vpnServer), sheetShown(QStringLiteral("device")))},
    {QStringLiteral("devicesheet-nonadmin"), kContainer, {}, member,
     thenOpen(tapDevice(otherDevice), sheetShown(QStringLiteral("device")))},
    {QStringLiteral("hubsheet-admin"), kContainer, {}, owner,
     thenOpen([](QObject *s) { page(s)->hubTapped(QString::fromStdString(page(s)->groups().front().groupID)); },
              sheetShown(QStringLiteral("hub")))},
    {QStringLiteral("confirm-remove"), kContainer, {}, owner,
     thenOpen(tapDevice(laptop, QStringLiteral("remove")), [](QObject *s) { return page(s)->confirmShowing(); })},
    {QStringLiteral("loading-removing"), kContainer, {}, removalHeld,
     thenOpen(
         [](QObject *s) {
             // Opens the laptop's removal confirmation and accepts it at once, so the removal
             // starts while deviceRemove is held.
             tapDevice(laptop, QStringLiteral("remove"))(s);
             page(s)->confirmAccepted();
         },
         [](QObject *) { return Elements::instance().loadingShowing(); })},
    {QStringLiteral("adddevice-partial"), kContainer, {}, owner,
     thenOpen(
         [](QObject *s) {
             page(s)->addDeviceTapped();
             // A partial code typed into the sheet; setCodeText masks it before storing.
             page(s)->setCodeText(QStringLiteral("K7Q2M9X"));
         },
         sheetShown(QStringLiteral("addDevice")))},
    {QStringLiteral("createhub-error"), kContainer, {}, owner,
     thenOpen(
         [](QObject *s) {
             page(s)->newHubTapped();
             // An empty name raises the error dialog while the create-hub sheet stays open, which
             // the predicate checks for.
             page(s)->submitHubName(QString());
         },
         [](QObject *s) { return sheetIs(s, QStringLiteral("createHub")) && Elements::instance().errorVisible(); })},
    {QStringLiteral("networks-exitnodeon"), kContainer, {}, usesExitNode,
     [](QObject *s) { return pageShows(s, QStringLiteral("hubs")) && page(s)->exitNodeOn(); }},
}};

}  // namespace
}  // namespace zarvo
