// Scenes of onboarding and the first network (see ui/scenes/scenes.h). Each runs on a clean
// machine against the screenshot script's devbackend.
#include "app/networks/creation.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "ui/kit/elements.h"
#include "ui/onboarding/onboardingviewmodel.h"
#include "ui/scenes/scenes.h"

namespace zarvo {
namespace {

// A property of the screen's view model (exposed by the screen as "model").
QVariant vm(QObject *screen, const char *name)
{
    QObject *model = screen->property("model").value<QObject *>();
    return model ? model->property(name) : QVariant();
}

// The devbackend holds the answers of that function.
std::function<QCoro::Task<bool>()> holding(std::string function)
{
    return [function]() -> QCoro::Task<bool> {
        nlohmann::json rule{{"scope", "function"}, {"kind", "hold"}, {"holdMs", 120000}};
        rule["function"] = function;
        co_return co_await SceneBackend::fault(std::move(rule));
    };
}

// The page once the check has decided to stay.
bool pageShown(QObject *screen)
{
    return vm(screen, "doneLoading").toBool() && vm(screen, "storeProblem").toString().isEmpty();
}

// This device in the devbackend's demo network (7 members), current, without a tunnel.
QCoro::Task<bool> joinDemoNetwork()
{
    const bool reset = co_await resetDeviceIdentity();
    if (!reset || !AppState::userID)
        co_return false;
    // (initializer lists are built outside the awaited call: GCC 12 miscompiles them inside)
    nlohmann::json body{{"userID", *AppState::userID}};
    const auto answer = co_await SceneBackend::admin(QByteArrayLiteral("POST"), QStringLiteral("/admin/demo/join"), std::move(body));
    if (!answer || !answer->contains("setupResponse"))
        co_return false;
    const auto response = NetworkSetupResponse::fromJson(nlohmann::ordered_json::parse((*answer)["setupResponse"].dump()));
    if (!response || !response->networkID)
        co_return false;
    const ZarvoNetworkModel network = networks::networkFromSetupResponse(*response);
    const bool saved = co_await saveNetworkForNetworkID(*response->networkID, network);
    const bool current = co_await saveCurrentNetworkWithNetworkSetupResponse(*response);
    co_return saved && current;
}

// An installation past its one-time wipe with its handshake made: the check ends at once.
QCoro::Task<bool> madeHandshake()
{
    const bool reset = co_await resetDeviceIdentity();
    const bool marked = co_await saveToUserDefaults(prefs::isEncryptedApp3Key, true);
    co_return reset && marked;
}

const QString welcome = QStringLiteral("onboarding/CreateNetworkWelcomeScreen.qml");
const QString fromVPN = QStringLiteral("fromVPN");

const SceneRegistration registration{{
    {QStringLiteral("onboarding-loading"), QStringLiteral("onboarding/OnboardingScreen.qml"), {}, holding("handShakeEnc"),
     [](QObject *screen) { return !vm(screen, "doneLoading").toBool(); }},
    {QStringLiteral("onboarding-page"), QStringLiteral("onboarding/OnboardingScreen.qml"), {}, {}, pageShown},
    {QStringLiteral("onboarding-removed"), QStringLiteral("onboarding/OnboardingScreen.qml"),
     {{QStringLiteral("showRemovedNotice"), true}}, madeHandshake,
     [](QObject *screen) {
         return pageShown(screen) && !vm(screen, "showRemovedNotice").toBool()
                && Elements::instance().snackBar()->visible();
     }},
    {QStringLiteral("welcome-create"), welcome, {{fromVPN, false}}, {},
     [](QObject *screen) { return vm(screen, "showCreateButton").toBool() && !vm(screen, "creating").toBool(); }},
    {QStringLiteral("welcome-creating"), welcome, {{fromVPN, true}}, holding("setupNetwork"),
     [](QObject *screen) { return vm(screen, "showSpinner").toBool(); }},
    {QStringLiteral("welcome-failed"), welcome, {{fromVPN, true}},
     []() -> QCoro::Task<bool> {
         nlohmann::json rule{{"scope", "function"}, {"function", "setupNetwork"}, {"kind", "status"}, {"status", 500}, {"count", 50}};
         co_return co_await SceneBackend::fault(std::move(rule));
     },
     [](QObject *screen) { return vm(screen, "showTryAgain").toBool() && !Elements::instance().errorVisible(); }},
    {QStringLiteral("welcome-denied"), welcome, {{fromVPN, false}},
     []() -> QCoro::Task<bool> {
         AppState::vpnPermissionDenied = true;
         co_return true;
     },
     [](QObject *screen) { return vm(screen, "showCreateButton").toBool(); }},
    {QStringLiteral("networkcreated-page"), QStringLiteral("onboarding/NetworkCreatedScreen.qml"), {{fromVPN, false}}, {}, {}},
    {QStringLiteral("devconnectedit-form"), QStringLiteral("onboarding/DevConnectEdit.qml"), {}, joinDemoNetwork,
     [](QObject *screen) {
         return !vm(screen, "peers").toList().isEmpty() && vm(screen, "logText").toString() != QLatin1String("Loading logs...");
     }},
}};

}  // namespace
}  // namespace zarvo
