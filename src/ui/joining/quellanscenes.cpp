// Scenes of the Quellan pass screen against the screenshot script's devbackend: this device owns
// a network of three devices and redeems passes of the devbackend's demo network.
#include "app/api/apicaller.h"
#include "app/networks/creation.h"
#include "app/networks/identityreset.h"
#include "app/state/appstate.h"
#include "ui/joining/quellanscanviewmodel.h"
#include "ui/scenes/scenes.h"

namespace zarvo {
namespace {

using Json = nlohmann::json;
using State = QuellanScanViewModel::QuellanState;
const QString kScreen = QStringLiteral("joining/QuellanScanScreen.qml");

// Null until the screen has its view model, so each check returns false and is polled again.
QuellanScanViewModel *model(QObject *screen)
{
    return screen ? screen->findChild<QuellanScanViewModel *>() : nullptr;
}

QCoro::Task<bool> account()
{
    // Every scene starts from a reset identity, and setup fails unless the reset worked and left a
    // user ID.
    const IdentityReset reset = co_await resetIdentity();
    co_return reset.ok() && AppState::userID.has_value();
}

// This device's own network, current, with two more members.
QCoro::Task<bool> ownNetwork()
{
    const bool ready = co_await account();
    if (!ready)
        co_return false;
    // The created network is both stored under its ID and made current, so the Quellan screen's
    // device list and current network both refer to it.
    const auto created = co_await ApiCaller::shared().createNetwork("myZarvoNetwork");
    if (!created || !created->networkID)
        co_return false;
    const bool stored = co_await saveNetworkForNetworkID(*created->networkID, networks::networkFromSetupResponse(*created));
    const bool current = co_await saveCurrentNetworkWithNetworkSetupResponse(*created);
    if (!stored || !current)
        co_return false;
    // The two members added through the devbackend's admin API, together with this device, make
    // the three devices the selection view offers.
    for (const char *member : {"Work laptop", "Pixel phone"}) {
        Json body{{"networkID", *created->networkID}, {"nickname", member}, {"model", "android 14"}};
        const auto added = co_await SceneBackend::admin("POST", QStringLiteral("/admin/devices"), std::move(body));
        if (!added)
            co_return false;
    }
    co_return true;
}

// A pass of the demo network under `code` for `maxDevices` devices; then, when `held` is named,
// the devbackend holds the answers of that function. (Coroutines take parameters, never
// captures: the lambdas below only call them.)
QCoro::Task<bool> makePass(std::string code, int maxDevices, std::string held)
{
    const bool own = co_await ownNetwork();
    // The demo network is seeded whatever ownNetwork returned; both results are checked together
    // on the next line.
    const auto seeded = co_await SceneBackend::admin("POST", QStringLiteral("/admin/demo/seed"), Json::object());
    if (!own || !seeded || !seeded->contains("networkID"))
        co_return false;
    Json body{{"networkID", (*seeded)["networkID"]}, {"code", code}, {"maxDevices", maxDevices}};
    const auto made = co_await SceneBackend::admin("POST", QStringLiteral("/admin/quellan"), std::move(body));
    // Without a held function, the result is whether the pass was made; otherwise the hold fault
    // decides.
    if (!made || held.empty())
        co_return made.has_value();
    // The 120000 ms hold keeps the named call pending, so the screen stays in validating or
    // joining long enough to be captured.
    Json rule{{"scope", "function"}, {"function", held}, {"kind", "hold"}, {"holdMs", 120000}};
    co_return co_await SceneBackend::fault(std::move(rule));
}
std::function<QCoro::Task<bool>()> pass(std::string code, int maxDevices, std::string held = {})
{
    return [code, maxDevices, held] { return makePass(code, maxDevices, held); };
}

// The validation answers a pass with no place left.
QCoro::Task<bool> emptyPass()
{
    const bool own = co_await ownNetwork();
    // The scripted validation answer has remaining 0 of maxDevices 3, so the valid view shows a
    // pass for which canJoin is false.
    Json script{{"function", "v1/quellan/validate"},
                {"answer", {{"remaining", 0}, {"maxDevices", 3}, {"hubDevices", Json::object()}, {"adminNetworkName", "Demo Network"}}}};
    const auto scripted = co_await SceneBackend::admin("POST", QStringLiteral("/admin/answers"), std::move(script));
    co_return own && scripted.has_value();
}

// Walks the screen on: in each state of `steps` its action runs once; reached in `goal`.
using Step = std::pair<State, std::function<void(QuellanScanViewModel *)>>;
std::function<bool(QObject *)> walk(std::vector<Step> steps, State goal, std::function<bool(QuellanScanViewModel *)> also = {})
{
    // The set of run steps is shared by every copy of the returned check, so each step runs once
    // even though the check is polled repeatedly.
    auto done = std::make_shared<std::set<int>>();
    return [steps, goal, also, done](QObject *screen) {
        QuellanScanViewModel *vm = model(screen);
        if (!vm)
            return false;
        // At most one step runs per poll, and that poll returns false so that the state the step
        // leads to is seen on a later poll. For quellan-success, valid runs goToSelection,
        // selectDevices runs confirmJoin, and success then meets the goal.
        for (int i = 0; i < int(steps.size()); ++i)
            if (vm->state() == steps[i].first && !done->contains(i)) {
                done->insert(i);
                steps[i].second(vm);
                return false;
            }
        return vm->state() == goal && (!also || also(vm));
    };
}
// A walk with no steps only waits for the state and the extra condition.
std::function<bool(QObject *)> in(State state, std::function<bool(QuellanScanViewModel *)> also = {})
{
    return walk({}, state, std::move(also));
}
const Step toSelection{State::valid, [](QuellanScanViewModel *vm) { vm->goToSelection(); }};
const Step confirm{State::selectDevices, [](QuellanScanViewModel *vm) { vm->confirmJoin(); }};

// Screen properties for a scene, giving the pass code the screen is opened with.
QVariantMap code(const char *text) { return {{QStringLiteral("passCode"), QString::fromLatin1(text)}}; }

// Each scene names the screen, its properties, a setup coroutine and a readiness check.
// quellan-error opens a code for which no pass was made, with only an account as setup.
const SceneRegistration registration{{
    {QStringLiteral("quellan-scanning"), kScreen, {}, {}, in(State::scanning)},
    {QStringLiteral("quellan-manual"), kScreen, {}, {},
     [opened = std::make_shared<bool>(false)](QObject *screen) {
         QObject *sheet = screen ? screen->findChild<QObject *>(QStringLiteral("quellanSheet")) : nullptr;
         if (!sheet)
             return false;
         // The first poll that finds the sheet asks the screen to open it and reports false; later
         // polls wait for the sheet's opened property.
         if (!*opened) {
             *opened = true;
             QMetaObject::invokeMethod(screen, "openSheet");
             return false;
         }
         return sheet->property("opened").toBool();
     }},
    {QStringLiteral("quellan-validating"), kScreen, code("bp_scenevalidating"), pass("bp_scenevalidating", 3, "v1/quellan/validate"),
     in(State::validating)},
    {QStringLiteral("quellan-valid"), kScreen, code("bp_scenevalid"), pass("bp_scenevalid", 3), in(State::valid)},
    {QStringLiteral("quellan-validempty"), kScreen, code("bp_sceneempty"), emptyPass,
     in(State::valid, [](QuellanScanViewModel *vm) { return !vm->canJoin(); })},
    {QStringLiteral("quellan-select"), kScreen, code("bp_sceneselect"), pass("bp_sceneselect", 3),
     walk({toSelection}, State::selectDevices)},
    {QStringLiteral("quellan-selectcap"), kScreen, code("bp_scenecap"), pass("bp_scenecap", 1),
     walk({toSelection}, State::selectDevices, [](QuellanScanViewModel *vm) { return !vm->maxSelectionText().isEmpty(); })},
    {QStringLiteral("quellan-joining"), kScreen, code("bp_scenejoining"), pass("bp_scenejoining", 3, "v1/quellan/redeem"),
     walk({toSelection, confirm}, State::joining)},
    {QStringLiteral("quellan-success"), kScreen, code("bp_scenesuccess"), pass("bp_scenesuccess", 3),
     walk({toSelection, confirm}, State::success)},
    {QStringLiteral("quellan-error"), kScreen, code("bp_nosuchpass"), account, in(State::error)},
}};

}  // namespace
}  // namespace zarvo
