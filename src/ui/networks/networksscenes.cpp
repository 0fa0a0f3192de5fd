// Scenes of the networks page, the switch dialog, the display-name sheet and the leave dialog,
// all inside the main container, against the screenshots' devbackend.
#include "app/api/apicaller.h"
#include "app/keys/keys.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "ui/container/leaveconfirmviewmodel.h"
#include "ui/container/networkswitchviewmodel.h"
#include "ui/networks/networkscenesteps.h"
#include "ui/networks/networkspageviewmodel.h"
#include "ui/scenes/scenes.h"

#include <QQuickItem>

namespace zarvo {
namespace scenesteps {

using Json = nlohmann::json;

// Keys, handshake, and the setup response kept as a network of this device (made current).
QCoro::Task<bool> keepNetwork(NetworkSetupResponse response)
{
    const auto keys = co_await getUserCurveKeys();
    if (!keys || !response.wgConfig || !response.networkID)
        co_return false;
    response.wgConfig->interface.privateKey = keys->privateKey;
    ZarvoNetworkModel network;
    network.networkID = response.networkID;
    network.deviceID = response.deviceID;
    network.friendlyName = response.networkName;
    network.networkSetupResponse = response;
    const bool stored = co_await saveNetworkForNetworkID(*response.networkID, network);
    const bool current = co_await saveCurrentNetwork(network);
    co_return stored && current;
}

QCoro::Task<bool> account()
{
    const bool keys = co_await generateAndSaveUserKeys();
    const bool handshake = co_await ApiCaller::shared().processHandShake();
    AppState::currentTab = TabsEnum::home;
    const bool tab = co_await saveTab(TabsEnum::home);
    co_return keys && handshake && tab && AppState::userID;
}

QCoro::Task<bool> ownNetwork(QString name)
{
    const auto created = co_await ApiCaller::shared().createNetwork("myZarvoNetwork");
    if (!created)
        co_return false;
    NetworkSetupResponse response = *created;
    response.networkName = name.toStdString();
    const bool kept = co_await keepNetwork(response);
    if (!kept)
        co_return false;
    for (const char *member : {"Work laptop", "Pixel phone"}) {
        const Json body{{"networkID", *response.networkID}, {"nickname", member}, {"model", "android 14"}};
        co_await SceneBackend::admin("POST", QStringLiteral("/admin/devices"), body);
    }
    co_return true;
}

QCoro::Task<bool> demoNetwork()
{
    const Json body{{"userID", *AppState::userID}};
    const auto joined = co_await SceneBackend::admin("POST", QStringLiteral("/admin/demo/join"), body);
    if (!joined || !joined->contains("setupResponse"))
        co_return false;
    const auto response = NetworkSetupResponse::fromJson(nlohmann::ordered_json::parse((*joined)["setupResponse"].dump()));
    if (!response)
        co_return false;
    const bool kept = co_await keepNetwork(*response);
    co_return kept;
}

// The groups and devices listed before the page opens: it starts without the loading bar.
QCoro::Task<bool> listed()
{
    const auto groups = co_await ApiCaller::shared().listGroups();
    co_return groups.has_value();
}

// Runs the steps one after another; false at the first that fails.
using Step = std::function<QCoro::Task<bool>()>;
QCoro::Task<bool> inOrder(std::vector<Step> steps)
{
    for (const Step &step : steps) {
        const bool done = co_await step();
        if (!done)
            co_return false;
    }
    co_return true;
}

}  // namespace scenesteps

namespace {

using namespace scenesteps;
const QString kContainer = QStringLiteral("container/MainContainer.qml");

QCoro::Task<bool> home() { return ownNetwork(QStringLiteral("Home")); }

QCoro::Task<bool> badge()
{
    const Json note{{"title", "Welcome to Zarvo"}, {"userID", *AppState::userID}};
    co_await SceneBackend::admin("POST", QStringLiteral("/admin/notifications"), note);
    co_await SceneBackend::admin("POST", QStringLiteral("/admin/notifications"), note);
    const auto notifications = co_await ApiCaller::shared().getUserNotifications();
    co_return notifications.has_value();
}

QCoro::Task<bool> ownerWithBadge() { return inOrder({account, home, badge, listed}); }
QCoro::Task<bool> device() { return inOrder({account, demoNetwork, listed}); }
QCoro::Task<bool> oneNetwork() { return inOrder({account, home, listed}); }
QCoro::Task<bool> twoNetworks() { return inOrder({account, home, demoNetwork, listed}); }
// No device list yet: the page starts with the loading bar.
QCoro::Task<bool> loading() { return inOrder({account, home}); }

QCoro::Task<bool> notConnected()
{
    const bool own = co_await loading();
    AppState::currentDeviceList = DeviceList{};
    const Json rule{{"scope", "function"}, {"function", "listNetworkGroups"}, {"kind", "status"}, {"status", 503}, {"count", 1000}};
    const bool fault = co_await SceneBackend::fault(rule);
    co_return own && fault;
}

QCoro::Task<bool> denied()
{
    const bool ready = co_await oneNetwork();
    AppState::vpnPermissionDenied = true;
    co_return ready;
}

QCoro::Task<bool> leaving()
{
    const bool ready = co_await twoNetworks();
    const Json rule{{"scope", "function"}, {"function", "deviceRemove"}, {"kind", "hold"}, {"count", 10}};
    const bool fault = co_await SceneBackend::fault(rule);
    co_return ready && fault;
}

NetworksPageViewModel *page(QObject *screen)
{
    return screen ? screen->findChild<NetworksPageViewModel *>() : nullptr;
}
LeaveConfirmViewModel *leaveDialog(QObject *screen)
{
    return screen ? screen->findChild<LeaveConfirmViewModel *>() : nullptr;
}
bool pageShows(QObject *screen, const QString &body)
{
    NetworksPageViewModel *vm = page(screen);
    return vm && vm->body() == body;
}
// The page shows its hubs; then `open` runs once and `shown` decides.
std::function<bool(QObject *)> thenOpen(std::function<void(QObject *)> open, std::function<bool(QObject *)> shown)
{
    auto opened = std::make_shared<bool>(false);
    return [opened, open, shown](QObject *screen) {
        if (!pageShows(screen, QStringLiteral("hubs")))
            return false;
        if (!*opened) {
            *opened = true;
            open(screen);
            return false;
        }
        return shown(screen);
    };
}
void openLeave(QObject *) { NetworkSwitchViewModel::instance().leave(); }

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
                  if (auto *dialog = leaveDialog(s))
                      dialog->setText(QStringLiteral("Understood"));
              },
              [](QObject *s) { return leaveDialog(s) && leaveDialog(s)->armed(); })},
    {QStringLiteral("leave-leaving"), kContainer, {}, leaving,
     thenOpen([](QObject *s) {
                  openLeave(s);
                  if (auto *dialog = leaveDialog(s)) {
                      dialog->setText(QStringLiteral("understood"));
                      dialog->confirm();
                  }
              },
              [](QObject *s) { return leaveDialog(s) && leaveDialog(s)->leaving(); })},
}};

}  // namespace
}  // namespace zarvo
