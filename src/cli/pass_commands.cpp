/*
 * Validates a Quellan pass code or link with the backend and, with --redeem, redeems it for
 * devices of the current network. pass first parses its options and takes the code out of the text
 * using the configured web host. It then has the backend validate the code and loads this device
 * and the current device list, fetching groups when the list is empty. From these it works out
 * which devices may take part. Without --redeem it returns the pass summary. With it, the chosen
 * devices are checked against the selectable ones and the remaining count before the redemption
 * call, and backend errors become translated texts.
 */
#include "cli/pass_commands.h"

#include "app/api/apicaller.h"
#include "app/joining/quellan.h"
#include "app/networks/devicelookup.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/util/translations.h"

namespace zarvo::cli {

namespace {

// Appended to or returned for every argument failure, so the user sees the accepted form.
const QString kUsage = QStringLiteral("usage: zarvo pass <code|link> [--device <device>]... [--redeem]");

QString q(const std::string &text) { return QString::fromStdString(text); }

// The English text of a translation key.
CommandResult mapped(const QString &key) { return CommandResult::failure(getString(key)); }

QCoro::Task<CommandResult> pass(QStringList arguments)
{
    QStringList texts, deviceNames;
    bool redeem = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Options may come in any order. --device may repeat, and each one takes exactly the next
        // argument as a name.
        if (argument == QLatin1String("--redeem"))
            redeem = true;
        else if (argument == QLatin1String("--device") && i + 1 < arguments.size())
            deviceNames << arguments.at(++i);
        else if (argument == QLatin1String("--device"))
            co_return CommandResult::failure(QStringLiteral("--device needs a device; ") + kUsage);
        else if (argument.startsWith(QLatin1String("--")))
            co_return CommandResult::failure(QStringLiteral("unknown option \"%1\"; ").arg(argument) + kUsage);
        else
            texts << argument;
    }
    // Exactly one non-option argument is required; none or two both give the usage text.
    if (texts.size() != 1)
        co_return CommandResult::failure(kUsage);
    // Runs before any getString call, so every mapped key below resolves to its text.
    initTranslations();
    // The configured web host goes along with the text. nullopt means no code could be taken from
    // it.
    const std::optional<QString> code = quellan::codeFromText(texts.first(), Settings::current().webHost);
    if (!code)
        co_return mapped(QStringLiteral("quellan_invalid_qr"));

    const std::optional<ApiJson> answer = co_await ApiCaller::shared().validateQuellanPass(code->toStdString());
    // *answer is dereferenced only after validationError returned no key for it.
    if (const std::optional<QString> key = quellan::validationError(answer))
        co_return mapped(*key);
    const quellan::PassInfo info = quellan::PassInfo::read(*answer);

    // The devices of the current network (none without one) and which of them may take part.
    co_await loadThisDeviceAsync();
    // Fetches the groups when the cached list is missing or empty; held is read only after this.
    if (!AppState::currentDeviceList || AppState::currentDeviceList->devices.empty())
        co_await ApiCaller::shared().listGroups();
    // Without any device list, held is empty, so the summary shows "none" for the devices.
    const std::vector<Device> held = AppState::currentDeviceList ? AppState::currentDeviceList->devices : std::vector<Device>{};
    // The choice depends on admin status. The redeem step later rejects any chosen device that is
    // not in this list.
    const std::vector<Device> selectable = quellan::selectableDevices(held, AppState::thisDevice, isNetworkAdmin());
    // This is empty when this device is unknown. Then no device is marked "(this device)", and
    // redeem without --device chooses nothing.
    const std::string thisID = AppState::thisDevice ? AppState::thisDevice->deviceID : std::string();

    CommandResult r;
    Json servers = Json::array(), devices = Json::array();
    QStringList serverNames, deviceLabels;
    for (const auto &server : info.hubDevices) {
        servers.push_back({{"deviceID", server.deviceID}, {"deviceName", server.deviceName}});
        serverNames << q(server.deviceName);
    }
    for (const Device &device : selectable) {
        devices.push_back({{"deviceID", device.deviceID}, {"deviceName", quellan::deviceName(device)}, {"thisDevice", device.deviceID == thisID}});
        deviceLabels << q(quellan::deviceName(device)) + (device.deviceID == thisID ? QStringLiteral(" (this device)") : QString());
    }
    r.json = {{"code", code->toStdString()},
              {"remaining", info.remainingForValid()},
              {"maxDevices", info.maxDevices},
              {"adminNetworkName", info.adminNetworkName},
              {"hubDevices", servers},
              {"selectable", devices}};
    // For example, with remainingForValid 3 and maxDevices 5 this prints "pass X7: 3 / 5 devices
    // may still join".
    r.lines << QStringLiteral("pass %1: %2 / %3 devices may still join").arg(*code).arg(info.remainingForValid()).arg(info.maxDevices)
            << QStringLiteral("network: %1").arg(q(info.adminNetworkName))
            << QStringLiteral("servers: %1").arg(serverNames.isEmpty() ? QStringLiteral("none") : serverNames.join(QStringLiteral(", ")))
            << QStringLiteral("devices that may take part: %1")
                   .arg(deviceLabels.isEmpty() ? QStringLiteral("none") : deviceLabels.join(QStringLiteral(", ")));
    // Validation alone ends here. Redeem keeps extending the same r, so the summary stays in its
    // output.
    if (!redeem)
        co_return r;

    const auto &network = AppState::userCurrentNetwork;
    // Redemption needs the current network's ID, which is sent with the request.
    if (!network || !network->networkID)
        co_return CommandResult::failure(QStringLiteral("No active network"));
    // A set, so naming the same device twice counts once toward the limit.
    std::set<std::string> chosen;
    for (const QString &name : deviceNames) {
        // Names are resolved against all held devices, not only the selectable ones. A real but
        // ineligible device therefore gets the "may not take part" failure below instead of a
        // lookup error.
        const DeviceLookup found = findDeviceByName(held, name);
        if (!found.device)
            co_return CommandResult::failure(found.error);
        chosen.insert(found.device->deviceID);
    }
    // Without --device, only this device is chosen; if its ID is unknown, chosen stays empty.
    if (deviceNames.isEmpty() && !thisID.empty())
        chosen.insert(thisID);
    for (const std::string &id : chosen)
        if (std::none_of(selectable.begin(), selectable.end(), [&id](const Device &d) { return d.deviceID == id; }))
            co_return CommandResult::failure(
                QStringLiteral("device %1 may not take part: only a network admin redeems for other devices").arg(q(id)));
    // The check uses remainingForSelection, not the remainingForValid shown above. With 2
    // remaining and 3 chosen, it fails and {n} in the text becomes 2.
    const std::int64_t remaining = info.remainingForSelection();
    if (static_cast<std::int64_t>(chosen.size()) > remaining)
        co_return CommandResult::failure(
            getString(QStringLiteral("quellan_max_selection")).replace(QStringLiteral("{n}"), QString::number(remaining)));
    quellan::Json list = quellan::redemptionList(held, chosen);
    // An empty redemption list fails before any backend call.
    if (list.empty())
        co_return mapped(QStringLiteral("quellan_join_failed"));
    const std::string networkID = *network->networkID;
    const std::optional<ApiJson> redeemed = co_await ApiCaller::shared().redeemQuellanPass(code->toStdString(), list, networkID);
    if (const std::optional<QString> key = quellan::redemptionError(redeemed))
        co_return mapped(*key);
    QStringList names;
    // The names are taken from the entries that were sent, in the list's order.
    for (const auto &entry : list)
        names << q(entry["deviceName"].get<std::string>());
    // Added beside the summary fields, so the JSON has both the pass and what was redeemed.
    r.json["redeemed"] = list;
    r.lines << QStringLiteral("redeemed for: %1").arg(names.join(QStringLiteral(", ")));
    co_return r;
}

}  // namespace

const std::vector<Command> &passCommands()
{
    static const std::vector<Command> table = {
        {QStringLiteral("pass"), QStringLiteral("validate a Quellan pass: <code|link> [--device <device>]... [--redeem]"), true, pass},
    };
    return table;
}

}  // namespace zarvo::cli
