// Scenes of the exit-node picker, opened for this device in an own network against the
// screenshots' devbackend: a few candidates (no search field), more than five (with it), none.
#include "app/state/appstate.h"
#include "ui/exitnode/exitnodeviewmodel.h"
#include "ui/networks/networksscenesupport.h"
#include "ui/scenes/scenes.h"

namespace zarvo {
namespace {

using namespace scenes;
using Json = nlohmann::json;
const QString kScreen = QStringLiteral("exitnode/ExitNodeScreen.qml");

QCoro::Task<bool> home() { return ownNetwork(QStringLiteral("Home")); }

const std::vector<std::string> kExtraNames{"Lisbon Relay", "Oslo Gateway", "Tokyo Edge", "Quito Node", "Cairo Link", "Perth Hop"};

// The demo members ("Amsterdam Exit", broadcast, and a VPN server) and `extra` exit nodes that
// are not broadcast.
QCoro::Task<bool> exitNodes(int extra)
{
    const auto populated = co_await populate();
    if (!populated)
        co_return false;
    const std::string networkID = AppState::userCurrentNetwork->networkID.value_or(std::string());
    for (int i = 0; i < extra && i < int(kExtraNames.size()); ++i) {
        Json body{{"networkID", networkID}, {"nickname", kExtraNames[std::size_t(i)]}, {"model", "server"}, {"exitNode", true},
                  {"broadcast", i % 2 == 0}};
        const auto added = co_await SceneBackend::admin(QByteArrayLiteral("POST"), QStringLiteral("/admin/devices"), std::move(body));
        if (!added)
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> few() { return inOrder({account, home, [] { return exitNodes(1); }, listed}); }
QCoro::Task<bool> many() { return inOrder({account, home, [] { return exitNodes(5); }, listed}); }
QCoro::Task<bool> none() { return inOrder({account, home, listed}); }

// Opens the picker for this device at the first poll; then `shown` decides.
std::function<bool(QObject *)> forThisDevice(std::function<bool(ExitNodeViewModel *)> shown)
{
    auto opened = std::make_shared<bool>(false);
    return [opened, shown](QObject *screen) {
        auto *vm = screen ? screen->findChild<ExitNodeViewModel *>() : nullptr;
        if (!vm || !AppState::userCurrentNetwork)
            return false;
        if (!*opened) {
            *opened = true;
            screen->setProperty("deviceID", QString::fromStdString(AppState::userCurrentNetwork->deviceID.value_or(std::string())));
            vm->open(screen->property("deviceID").toString());
            return false;
        }
        return shown(vm);
    };
}

const SceneRegistration registration{{
    {QStringLiteral("picker-few"), kScreen, {}, few,
     forThisDevice([](ExitNodeViewModel *vm) { return !vm->empty() && !vm->searchVisible(); })},
    {QStringLiteral("picker-many"), kScreen, {}, many,
     forThisDevice([](ExitNodeViewModel *vm) { return vm->searchVisible(); })},
    {QStringLiteral("picker-none"), kScreen, {}, none, forThisDevice([](ExitNodeViewModel *vm) { return vm->empty(); })},
}};

}  // namespace
}  // namespace zarvo
