// Scenes of the networks page, the switch dialog, the display-name sheet and the leave dialog,
// all inside the main container, against the screenshots' devbackend.
#include "app/api/apicaller.h"
#include "app/keys/keys.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "ui/container/leaveconfirmviewmodel.h"
#include "ui/container/networkswitchviewmodel.h"
#include "ui/networks/networksscenesupport.h"
#include "ui/scenes/scenes.h"

#include <QQuickItem>

namespace zarvo {
namespace {

using Json = nlohmann::json;
using namespace scenes;

// Own network named "Home": ownNetwork creates it, keeps it as this device's current network and
// adds two extra members.
QCoro::Task<bool> home() { return ownNetwork(QStringLiteral("Home")); }

QCoro::Task<bool> badge()
{
    // account runs before this step in ownerWithBadge, and it fails without a user ID, so inOrder
    // never reaches this dereference while the ID is unset.
    const Json note{{"title", "Welcome to Zarvo"}, {"userID", *AppState::userID}};
    // The two posts are not checked. The step's result only reports whether the later
    // notifications fetch answered, and the scene check separately requires a positive badge
    // count.
    co_await SceneBackend::admin("POST", QStringLiteral("/admin/notifications"), note);
    co_await SceneBackend::admin("POST", QStringLiteral("/admin/notifications"), note);
    const auto notifications = co_await ApiCaller::shared().getUserNotifications();
    co_return notifications.has_value();
}

// Each list runs left to right and stops at the first false. listed comes last where the page must
// open with its device list already fetched.
QCoro::Task<bool> ownerWithBadge() { return inOrder({account, home, badge, listed}); }
QCoro::Task<bool> device() { return inOrder({account, demoNetwork, listed}); }
QCoro::Task<bool> oneNetwork() { return inOrder({account, home, listed}); }
QCoro::Task<bool> twoNetworks() { return inOrder({account, home, demoNetwork, listed}); }
// No device list yet: the page starts with the loading bar.
QCoro::Task<bool> loading() { return inOrder({account, home}); }

QCoro::Task<bool> notConnected()
{
    const bool own = co_await loading();
    // The device list is emptied after the account steps, and the fault rule makes
    // listNetworkGroups answer with status 503 for the count given.
    AppState::currentDeviceList = DeviceList{};
    const Json rule{{"scope", "function"}, {"function", "listNetworkGroups"}, {"kind", "status"}, {"status", 503}, {"count", 1000}};
    const bool fault = co_await SceneBackend::fault(rule);
    // The fault is registered even when the setup failed; the scene passes only if both succeeded.
    co_return own && fault;
}

QCoro::Task<bool> denied()
{
    const bool ready = co_await oneNetwork();
    // The flag is set after the setup, so the page opens in its denied state. The result reflects
    // only the setup.
    AppState::vpnPermissionDenied = true;
    co_return ready;
}

QCoro::Task<bool> leaving()
{
    const bool ready = co_await twoNetworks();
    // The leave-leaving check expects the dialog to still report leaving after confirm; this hold
    // rule on deviceRemove is registered for that.
    const Json rule{{"scope", "function"}, {"function", "deviceRemove"}, {"kind", "hold"}, {"count", 10}};
    const bool fault = co_await SceneBackend::fault(rule);
    co_return ready && fault;
}

LeaveConfirmViewModel *leaveDialog(QObject *screen)
{
    // Null when there is no screen or the dialog has not been created yet, which is why every
    // check tests the pointer before calling through it.
    return screen ? screen->findChild<LeaveConfirmViewModel *>() : nullptr;
}
// The screen argument is ignored: the leave dialog is opened through the NetworkSwitchViewModel
// singleton.
void openLeave(QObject *) { NetworkSwitchViewModel::instance().leave(); }

// Each entry gives the scene name, the main container QML, an empty field, the setup coroutine,
// and the check called with the screen. The thenOpen entries first wait for hubs, run their action
// once, and decide on later calls.
const SceneRegistration registration{{
    {QStringLiteral("networks-owner"), kContainer, {}, ownerWithBadge,
     [](QObject *s) { return pageShows(s, QStringLiteral("hubs")) && AppState::userNotificationsBadgeCount() > 0; }},
    {QStringLiteral("networks-device"), kContainer, {}, device, [](QObject *s) { return pageShows(s, QStringLiteral("hubs")); }},
    {QStringLiteral("networks-loading"), kContainer, {}, loading, [](QObject *s) { return pageShows(s, QStringLiteral("loading")); }},
    {QStringLiteral("networks-notconnected"), kContainer, {}, notConnected,
     [](QObject *s) { return pageShows(s, QStringLiteral("notConnected")); }},
    {QStringLiteral("networks-denied"), kContainer, {}, denied, [](QObject *s) { return pageShows(s, QStringLiteral("denied")); }},
    {QStringLiteral("switch-one"), kContainer, {}, oneNetwork,
     thenOpen([](QObject *) { NetworkSwitchViewModel::instance().showSwitchNetwork(); },
              [](QObject *) { return NetworkSwitchViewModel::instance().showing(); })},
    {QStringLiteral("switch-two"), kContainer, {}, twoNetworks,
     thenOpen([](QObject *) { NetworkSwitchViewModel::instance().showSwitchNetwork(); },
              [](QObject *) { return NetworkSwitchViewModel::instance().others().size() == 1; })},
    {QStringLiteral("rename-sheet"), kContainer, {}, oneNetwork,
     thenOpen([](QObject *) { NetworkSwitchViewModel::instance().editDisplayName(); },
              [](QObject *) { return NetworkSwitchViewModel::instance().sheetShowing(); })},
    {QStringLiteral("leave-dimmed"), kContainer, {}, oneNetwork,
     thenOpen(openLeave, [](QObject *s) { return leaveDialog(s) && !leaveDialog(s)->armed(); })},
    {QStringLiteral("leave-armed"), kContainer, {}, oneNetwork,
     thenOpen([](QObject *s) {
                  openLeave(s);
                  // The dialog may not exist yet on this call. The text is then left unset, and
                  // the check keeps returning false.
                  if (auto *dialog = leaveDialog(s))
                      dialog->setText(QStringLiteral("Understood"));
              },
              [](QObject *s) { return leaveDialog(s) && leaveDialog(s)->armed(); })},
    {QStringLiteral("leave-leaving"), kContainer, {}, leaving,
     thenOpen([](QObject *s) {
                  openLeave(s);
                  // Opening, typing and confirming all happen in one call. The check passes only
                  // while the dialog reports leaving.
                  if (auto *dialog = leaveDialog(s)) {
                      dialog->setText(QStringLiteral("understood"));
                      dialog->confirm();
                  }
              },
              [](QObject *s) { return leaveDialog(s) && leaveDialog(s)->leaving(); })},
}};

}  // namespace
}  // namespace zarvo
