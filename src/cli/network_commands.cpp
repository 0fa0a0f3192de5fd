/*
 * Lists this device's stored networks and changes which one is current, renames the current one,
 * or leaves it. Each command reads AppState's network map and current network. switch and leave
 * call prepareTunnelControl first, because they may start or stop the tunnel. findNetwork turns a
 * typed ID or display name into one network ID, or into a failure that lists the candidates. leave
 * asks for a typed confirmation on the terminal unless --yes is given. Every command fills text
 * lines and a JSON object with the same facts.
 */
#include "cli/network_commands.h"

#include "app/networks/switching.h"
#include "app/state/appstate.h"
#include "cli/tunnel_commands.h"

#include <QTextStream>

#include <cstdio>
#include <variant>

#include <unistd.h>

namespace zarvo::cli {

namespace {

// Converts a std::string to a QString for the text lines.
QString q(const std::string &text) { return QString::fromStdString(text); }
// An absent value becomes JSON null rather than an empty string, so scripts can tell "none" from
// "".
Json nullable(const std::optional<std::string> &text) { return text ? Json(*text) : Json(nullptr); }
std::optional<std::string> currentNetworkID()
{
    // Gives nullopt both when there is no current network and when the current network has no ID.
    return AppState::userCurrentNetwork ? AppState::userCurrentNetwork->networkID : std::nullopt;
}

QCoro::Task<CommandResult> networks(QStringList)
{
    CommandResult r;
    Json list = Json::array();
    const auto current = currentNetworkID();
    // Writes one line per network, with "*" marking the current one, e.g. "* n1  Home" or "  n2
    // Work  (no configuration)".
    for (const auto &[id, network] : AppState::userNetworkMap) {
        // Tells whether a WireGuard configuration is stored for the network; switch reports a
        // network without one as leaving the tunnel untouched.
        const bool hasConfiguration = network.networkSetupResponse.wgConfig.has_value();
        list.push_back({{"networkID", id},
                        {"displayName", networkDisplayName(network)},
                        {"deviceID", nullable(network.deviceID)},
                        {"hasConfiguration", hasConfiguration}});
        r.lines << QStringLiteral("%1 %2  %3%4")
                       .arg(current == id ? QStringLiteral("*") : QStringLiteral(" "), q(id), q(networkDisplayName(network)),
                            hasConfiguration ? QString() : QStringLiteral("  (no configuration)"));
    }
    // An empty map still prints one line, so the text output is never blank.
    if (AppState::userNetworkMap.empty())
        r.lines << QStringLiteral("no networks");
    r.json = {{"current", nullable(current)}, {"networks", list}};
    co_return r;
}

// The network a text names: a networkID, else a display name (without regard to case). Fails
// naming the candidates when none or several match.
std::variant<std::string, CommandResult> findNetwork(const QString &text)
{
    const std::string wanted = text.toStdString();
    // An exact ID is accepted before any name is compared, so a full ID is never reported as
    // ambiguous.
    if (AppState::userNetworkMap.contains(wanted))
        return wanted;
    QStringList matches, all;
    std::string found;
    for (const auto &[id, network] : AppState::userNetworkMap) {
        const QString label = QStringLiteral("%1 (%2)").arg(q(networkDisplayName(network)), q(id));
        all << label;
        // Display names are compared without regard to case: "home" matches "Home", and networks
        // named "Home" and "HOME" both match, so the command then asks for the ID.
        if (q(networkDisplayName(network)).compare(text, Qt::CaseInsensitive) == 0) {
            matches << label;
            found = id;
        }
    }
    // found holds the last matching ID, and it is used only when exactly one network matched.
    if (matches.size() == 1)
        return found;
    if (matches.isEmpty())
        return CommandResult::failure(QStringLiteral("no network is named \"%1\"; the networks are: %2")
                                          .arg(text, all.isEmpty() ? QStringLiteral("none") : all.join(QStringLiteral(", "))));
    return CommandResult::failure(
        QStringLiteral("\"%1\" names several networks: %2; give the network ID").arg(text, matches.join(QStringLiteral(", "))));
}

QCoro::Task<CommandResult> switchNetwork(QStringList arguments)
{
    if (arguments.size() != 1)
        co_return CommandResult::failure(QStringLiteral("usage: zarvo switch <networkID|name>"));
    auto target = findNetwork(arguments.first());
    // Returns the lookup failure unchanged, with its list of candidates.
    if (auto *failure = std::get_if<CommandResult>(&target))
        co_return *failure;
    const std::string networkID = std::get<std::string>(target);
    prepareTunnelControl();
    const SwitchResult switched = co_await switchToNetwork(networkID);
    // Only a storage failure makes switch fail. A tunnel that does not come up is reported in
    // tunnelStarted and in the text, and the exit code stays 0.
    if (!switched.switched)
        co_return CommandResult::failure(QStringLiteral("cannot store the current network"));
    // Reads the current network that a successful switchToNetwork has just set.
    const std::string name = networkDisplayName(*AppState::userCurrentNetwork);
    CommandResult r;
    r.json = {{"networkID", networkID}, {"displayName", name}, {"tunnelStarted", switched.tunnelStarted}};
    r.lines << QStringLiteral("current network: %1 (%2)").arg(q(name), q(networkID))
            << (!switched.hadConfiguration ? QStringLiteral("no configuration: the tunnel was not touched")
                : switched.tunnelStarted   ? QStringLiteral("tunnel up")
                                           : QStringLiteral("the tunnel did not come up"));
    co_return r;
}

QCoro::Task<CommandResult> rename(QStringList arguments)
{
    // Joins the arguments with spaces, so "zarvo rename My Home" sets "My Home" without quoting.
    const QString name = arguments.join(QLatin1Char(' ')).trimmed();
    if (name.isEmpty())
        co_return CommandResult::failure(QStringLiteral("usage: zarvo rename <name> (a display name is required)"));
    if (!currentNetworkID())
        co_return CommandResult::failure(QStringLiteral("no current network"));
    const bool renamed = co_await renameCurrentNetwork(name.toStdString());
    if (!renamed)
        co_return CommandResult::failure(QStringLiteral("cannot store the new name"));
    CommandResult r;
    // Reads the current ID again after the awaited rename, rather than keeping a copy from before
    // it.
    r.json = {{"networkID", *currentNetworkID()}, {"friendlyName", name.toStdString()}};
    r.lines << QStringLiteral("network %1 is now called %2").arg(q(*currentNetworkID()), name);
    co_return r;
}

bool confirmedOnTerminal()
{
    // Writes the prompt to standard error, so standard output carries only the command's result.
    std::fputs("Leaving removes this device from the network. Type \"understood\" to leave: ", stderr);
    std::fflush(stderr);
    QTextStream in(stdin);
    const QString answer = in.readLine();
    // Input from a pipe or file is not echoed, so a newline ends the prompt line before any later
    // output.
    if (!isatty(STDIN_FILENO))
        std::fputc('\n', stderr);  // the answer was not echoed
    // isLeaveConfirmation decides what counts as confirmation; an empty answer at end of input
    // goes there too.
    return isLeaveConfirmation(answer);
}

QCoro::Task<CommandResult> leave(QStringList arguments)
{
    if (!AppState::userCurrentNetwork)
        co_return CommandResult::failure(QStringLiteral("no current network"));
    // --yes anywhere among the arguments skips the prompt; other arguments are ignored.
    if (!arguments.contains(QStringLiteral("--yes")) && !confirmedOnTerminal())
        co_return CommandResult::failure(QStringLiteral("not confirmed; nothing was changed"));
    prepareTunnelControl();
    const LeaveResult left = co_await leaveCurrentNetwork();
    // Local removal must succeed. If backend removal was tried and failed, the command also fails,
    // but the network is already gone from this device, hence the suffix.
    if (!left.localDone)
        co_return CommandResult::failure(QStringLiteral("the network could not be removed from this device's storage"));
    if (left.removalTried && !left.backendRemoved)
        co_return CommandResult::failure(left.message() + QStringLiteral(" (left on this device)"));
    CommandResult r;
    r.json = {{"networkID", nullable(left.networkID)},
              {"backendRemoved", left.backendRemoved},
              {"currentNetwork", nullable(currentNetworkID())},
              {"wiped", left.wiped}};
    // When no backend removal was tried, the device only reports that the network was left
    // locally.
    r.lines << (left.removalTried ? left.message() : QStringLiteral("left on this device"));
    // wiped means no network remains; otherwise this shows the network that is now current, or
    // "-".
    r.lines << (left.wiped ? QStringLiteral("no network left: local data deleted")
                           : QStringLiteral("current network: %1").arg(q(currentNetworkID().value_or("-"))));
    co_return r;
}

}  // namespace

const std::vector<Command> &networkCommands()
{
    // Built once on first call. The order here is the order of the entries.
    static const std::vector<Command> table = {
        {QStringLiteral("networks"), QStringLiteral("this device's networks and the current one"), false, networks},
        {QStringLiteral("switch"), QStringLiteral("make a network current: <networkID|name>"), false, switchNetwork},
        {QStringLiteral("rename"), QStringLiteral("set the current network's display name: <name>"), false, rename},
        {QStringLiteral("leave"), QStringLiteral("leave the current network [--yes]"), true, leave},
    };
    return table;
}

}  // namespace zarvo::cli
