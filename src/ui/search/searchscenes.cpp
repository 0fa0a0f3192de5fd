// Scenes of the device search over an own network with the demo members, against the
// screenshots' devbackend: the whole list, a search that finds some, one that finds none, and
// the filter dialog.
#include "app/state/appstate.h"
#include "ui/networks/networksscenesupport.h"
#include "ui/scenes/scenes.h"
#include "ui/search/searchdevicesviewmodel.h"

#include <QMetaObject>

namespace zarvo {

// Without a current network it gives nullopt and makes no request; otherwise it posts that
// network's ID to the demo populate admin path and returns whatever the admin call answers.
QCoro::Task<std::optional<nlohmann::json>> scenes::populate()
{
    if (!AppState::userCurrentNetwork)
        co_return std::nullopt;
    // A network with no ID is sent as an empty string, not left out.
    nlohmann::json body{{"networkID", AppState::userCurrentNetwork->networkID.value_or(std::string())}};
    auto answer = co_await SceneBackend::admin(QByteArrayLiteral("POST"), QStringLiteral("/admin/demo/populate"), std::move(body));
    co_return answer;
}

namespace {

using namespace scenes;
const QString kScreen = QStringLiteral("search/SearchDevicesScreen.qml");

QCoro::Task<bool> home() { return ownNetwork(QStringLiteral("Home")); }
// Succeeds exactly when the populate call returned an answer.
QCoro::Task<bool> populated()
{
    const auto answer = co_await populate();
    co_return answer.has_value();
}
// The setup shared by every scene here: account, an own network named Home, the demo members, then
// listed, handed to inOrder in that order.
QCoro::Task<bool> network() { return inOrder({account, home, populated, listed}); }

// Once the list is loaded, `act` runs once with the screen; then `shown` decides.
std::function<bool(QObject *)> loadedThen(std::function<void(QObject *)> act, std::function<bool(QObject *, SearchDevicesViewModel *)> shown)
{
    // Kept behind a shared_ptr so the flag survives between calls of the returned check and is
    // shared by its copies.
    auto acted = std::make_shared<bool>(false);
    return [acted, act, shown](QObject *screen) {
        auto *vm = screen ? screen->findChild<SearchDevicesViewModel *>() : nullptr;
        // Not ready while the view model is missing or busy, or while the list is empty and
        // nothing was done yet; once the action ran, an empty list no longer blocks, which lets
        // search-empty reach its check.
        if (!vm || vm->busy() || (vm->devices()->rowCount() == 0 && !*acted))
            return false;
        if (!*acted) {
            *acted = true;
            act(screen);
            // False right after acting, so the effect of the action is judged on a later call, not
            // in the same one.
            return false;
        }
        return shown(screen, vm);
    };
}
std::function<void(QObject *)> typed(QString text)
{
    return [text](QObject *screen) {
        // A screen without a child named searchField gets no text and the action does nothing.
        if (QObject *field = screen->findChild<QObject *>(QStringLiteral("searchField")))
            field->setProperty("text", text);
    };
}

// Four scenes on one screen and one setup; for example search-filtered types PHONE and needs
// exactly 2 rows, while search-list does nothing and needs more than 3 rows.
const SceneRegistration registration{{
    {QStringLiteral("search-list"), kScreen, {}, network,
     loadedThen([](QObject *) {}, [](QObject *, SearchDevicesViewModel *vm) { return vm->devices()->rowCount() > 3; })},
    {QStringLiteral("search-filtered"), kScreen, {}, network,
     loadedThen(typed(QStringLiteral("PHONE")), [](QObject *, SearchDevicesViewModel *vm) { return vm->devices()->rowCount() == 2; })},
    {QStringLiteral("search-empty"), kScreen, {}, network,
     loadedThen(typed(QStringLiteral("zzz")), [](QObject *, SearchDevicesViewModel *vm) { return vm->empty(); })},
    {QStringLiteral("search-filter"), kScreen, {}, network,
     loadedThen([](QObject *screen) { QMetaObject::invokeMethod(screen, "openFilter"); },
                [](QObject *screen, SearchDevicesViewModel *) {
                    QObject *dialog = screen->findChild<QObject *>(QStringLiteral("filterDialog"));
                    // A missing dialog counts as not shown.
                    return dialog && dialog->property("opened").toBool();
                })},
}};

}  // namespace
}  // namespace zarvo
