// Scenes of the pairing screen (see ui/scenes/scenes.h), on a clean machine against the
// screenshot script's devbackend.
#include "app/joining/pairingflow.h"
#include "ui/onboarding/onboardingviewmodel.h"
#include "ui/scenes/scenes.h"

namespace zarvo {
namespace {

QObject *model(QObject *screen) { return screen->property("model").value<QObject *>(); }
QVariant vm(QObject *screen, const char *name)
{
    QObject *m = model(screen);
    return m ? m->property(name) : QVariant();
}
bool codeShown(QObject *screen)
{
    return !vm(screen, "preparing").toBool() && !vm(screen, "failed").toBool() && !vm(screen, "qrSource").toString().isEmpty();
}

// A device with its handshake made, then the devbackend's rule for the pending requests.
std::function<QCoro::Task<bool>()> registered(std::optional<nlohmann::json> rule, QString path = QStringLiteral("/admin/faults"))
{
    return [rule, path]() -> QCoro::Task<bool> {
        const bool reset = co_await resetDeviceIdentity();
        if (!reset || !rule)
            co_return reset;
        nlohmann::json body = *rule;
        const auto answer = co_await SceneBackend::admin(QByteArrayLiteral("POST"), path, std::move(body));
        co_return answer.has_value();
    };
}

const QString screen = QStringLiteral("joining/AddNetworkQrCodeScreen.qml");

const SceneRegistration registration{{
    {QStringLiteral("pairing-preparing"), screen, {},
     registered(nlohmann::json{{"scope", "function"}, {"function", "devicePending"}, {"kind", "hold"}, {"holdMs", 120000}}),
     [](QObject *s) { return vm(s, "preparing").toBool(); }},
    {QStringLiteral("pairing-code"), screen, {}, registered(std::nullopt), codeShown},
    {QStringLiteral("pairing-failed"), screen, {},
     // Exactly the three tries: scripted answers outlive the scene, unlike faults.
     registered(nlohmann::json{{"function", "devicePending"}, {"count", joining::kPreparationTries}, {"error", "unavailable"}},
                QStringLiteral("/admin/answers")),
     [](QObject *s) { return vm(s, "failed").toBool(); }},
    {QStringLiteral("pairing-exit"), screen, {}, registered(std::nullopt),
     [](QObject *s) {
         if (!codeShown(s))
             return false;
         if (!vm(s, "exitDialogVisible").toBool())
             QMetaObject::invokeMethod(model(s), "askExit");
         return vm(s, "exitDialogVisible").toBool();
     }},
}};

}  // namespace
}  // namespace zarvo
