// Scenes of the hub selection for "Shared Desktop" (a member of both hubs of an own network with
// the demo members), against the screenshots' devbackend: the network-admin switch off, with the
// hub-admin and blind-node switches under the ticked hubs, and on, without them.
#include "app/state/appstate.h"
#include "ui/groups/groupselectionviewmodel.h"
#include "ui/networks/networksscenesupport.h"
#include "ui/scenes/scenes.h"

namespace zarvo {
namespace {

using namespace scenes;
const QString kScreen = QStringLiteral("groups/GroupSelectionScreen.qml");

std::string &sharedDesktop()
{
    static std::string deviceID;
    return deviceID;
}

QCoro::Task<bool> home() { return ownNetwork(QStringLiteral("Home")); }
QCoro::Task<bool> populated()
{
    const auto answer = co_await populate();
    if (!answer || !answer->contains("bothHubsDeviceID"))
        co_return false;
    sharedDesktop() = (*answer)["bothHubsDeviceID"].get<std::string>();
    co_return true;
}
QCoro::Task<bool> network() { return inOrder({account, home, populated, listed}); }

// Opens the selection for the device at the first poll (then `arrange` sets switches); then `shown`.
std::function<bool(QObject *)> opened(bool initialAdmin, std::function<void(GroupSelectionViewModel *)> arrange,
                                      std::function<bool(GroupSelectionViewModel *)> shown)
{
    auto done = std::make_shared<bool>(false);
    return [done, initialAdmin, arrange, shown](QObject *screen) {
        auto *vm = screen ? screen->findChild<GroupSelectionViewModel *>() : nullptr;
        if (!vm)
            return false;
        if (!*done) {
            *done = true;
            vm->open(QString::fromStdString(sharedDesktop()), true, initialAdmin);
            arrange(vm);
            return false;
        }
        return shown(vm);
    };
}

const SceneRegistration registration{{
    {QStringLiteral("groups-adminoff"), kScreen, {}, network,
     opened(false, [](GroupSelectionViewModel *vm) { vm->setHubAdmin(0, true); vm->setBlind(1, true); },
            [](GroupSelectionViewModel *vm) { return vm->hasDevice() && vm->canConfirm() && !vm->networkAdmin(); })},
    {QStringLiteral("groups-adminon"), kScreen, {}, network,
     opened(true, [](GroupSelectionViewModel *) {},
            [](GroupSelectionViewModel *vm) { return vm->hasDevice() && vm->canConfirm() && vm->networkAdmin(); })},
}};

}  // namespace
}  // namespace zarvo
