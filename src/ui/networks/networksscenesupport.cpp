/*
 * Setup steps and checks for the screenshot scenes: they create an account, make or join networks,
 * store them as this device's current network, fetch the group list, and then wait for the
 * networks page. Every step is a coroutine that returns a bool, and inOrder chains them, stopping
 * at the first one that returns false. Account must come first, because later steps dereference
 * AppState::userID. thenOpen builds a check that waits for the page's hubs body, runs an action
 * once, and leaves the verdict to a second predicate on later calls.
 */
#include "ui/networks/networksscenesupport.h"

#include "app/api/apicaller.h"
#include "app/keys/keys.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "ui/scenes/scenes.h"

namespace zarvo::scenes {

using Json = nlohmann::json;

QCoro::Task<bool> keepNetwork(NetworkSetupResponse response)
{
    const auto keys = co_await getUserCurveKeys();
    // Without the user's curve keys, a WireGuard configuration or a network ID, nothing is stored
    // and the step fails.
    if (!keys || !response.wgConfig || !response.networkID)
        co_return false;
    // The setup response's interface private key is replaced by the user's own private key before
    // anything is stored.
    response.wgConfig->interface.privateKey = keys->privateKey;
    ZarvoNetworkModel network;
    network.networkID = response.networkID;
    network.deviceID = response.deviceID;
    network.friendlyName = response.networkName;
    network.networkSetupResponse = response;
    // The network is stored under its ID and also saved as current. The second save runs even if
    // the first fails, and the step succeeds only if both succeed.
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
    // AppState::userID is tested for truth, so an unset user ID fails the step even when the other
    // three results are true.
    co_return keys && handshake && tab && AppState::userID;
}

QCoro::Task<bool> ownNetwork(QString name)
{
    // The server gets a fixed name; `name` only replaces the network name in the locally kept
    // response.
    const auto created = co_await ApiCaller::shared().createNetwork("myZarvoNetwork");
    if (!created)
        co_return false;
    NetworkSetupResponse response = *created;
    response.networkName = name.toStdString();
    const bool kept = co_await keepNetwork(response);
    if (!kept)
        co_return false;
    // The two extra members are posted through the admin endpoint, and their results are not
    // checked.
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
    // The step fails when the admin call has no answer or the answer has no "setupResponse"
    // member.
    if (!joined || !joined->contains("setupResponse"))
        co_return false;
    // The member is dumped and parsed again to turn the nlohmann::json value into the ordered_json
    // that fromJson reads.
    const auto response = NetworkSetupResponse::fromJson(nlohmann::ordered_json::parse((*joined)["setupResponse"].dump()));
    if (!response)
        co_return false;
    const bool kept = co_await keepNetwork(*response);
    co_return kept;
}

QCoro::Task<bool> listed()
{
    const auto groups = co_await ApiCaller::shared().listGroups();
    co_return groups.has_value();
}

QCoro::Task<bool> inOrder(std::vector<Step> steps)
{
    // Each step is awaited before the next one starts. An empty list gives true.
    for (const Step &step : steps) {
        const bool done = co_await step();
        if (!done)
            co_return false;
    }
    co_return true;
}

NetworksPageViewModel *page(QObject *screen)
{
    return screen ? screen->findChild<NetworksPageViewModel *>() : nullptr;
}

bool pageShows(QObject *screen, const QString &body)
{
    NetworksPageViewModel *vm = page(screen);
    // False when the screen is null, the page view model is not found, or the body differs.
    return vm && vm->body() == body;
}
std::function<bool(QObject *)> thenOpen(std::function<void(QObject *)> open, std::function<bool(QObject *)> shown)
{
    // The flag is shared, so every copy of the returned check sees the same opened state, and the
    // action runs once per thenOpen call.
    auto opened = std::make_shared<bool>(false);
    return [opened, open, shown](QObject *screen) {
        // Nothing opens until the hubs body shows. If the page leaves hubs, the check returns
        // false, and shown is only consulted while hubs shows.
        if (!pageShows(screen, QStringLiteral("hubs")))
            return false;
        if (!*opened) {
            *opened = true;
            open(screen);
            // The call that opens returns false, so the verdict comes from a later call, after the
            // action has had a chance to take effect.
            return false;
        }
        return shown(screen);
    };
}

}  // namespace zarvo::scenes
