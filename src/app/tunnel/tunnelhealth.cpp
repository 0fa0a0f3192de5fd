// Reachability probes, the reconnect cool-down and the recovery of a stuck tunnel.
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "app/tunnel/tunnelutils.h"

#include <array>

namespace zarvo::Utils {

namespace {
// Gives the current network's ipNetwork as text. It gives nothing when no network is selected or
// the field is absent or empty, so callers never probe an empty host.
std::optional<QString> networkAddress()
{
    if (!AppState::userCurrentNetwork)
        return std::nullopt;
    const auto &ipNetwork = AppState::userCurrentNetwork->networkSetupResponse.ipNetwork;
    if (!ipNetwork || ipNetwork->empty())
        return std::nullopt;
    return QString::fromStdString(*ipNetwork);
}
}  // namespace

QCoro::Task<std::optional<ProbeResult>> callPing(QString host)
{
    // An invalid host gives nothing without running a probe, and pingApple and pingProxy read that
    // as no answer.
    if (!isValidPingHost(host))
        co_return std::nullopt;
    co_return co_await Pinger::current().ping(host);
}

QCoro::Task<bool> pingApple()
{
    const std::optional<ProbeResult> result = co_await callPing(Settings::current().publicProbeHost);
    co_return result && result->succeeded();
}

QCoro::Task<bool> pingProxy()
{
    const std::optional<QString> address = networkAddress();
    if (!address)
        co_return false;
    const std::optional<ProbeResult> result = co_await callPing(*address);
    co_return result && result->succeeded();
}

// Connectivity of the tunnel is judged by pingProxy alone.
QCoro::Task<bool> getTunnelConnected() { co_return co_await pingProxy(); }

bool isInTunnelReconnectCooldown()
{
    // An unset cool-down counts as not in cool-down. The comparison is strict, so at exactly the
    // stored time the cool-down has ended.
    return AppState::tunnelReconnectCooldownUntil && Time::nowMs() < *AppState::tunnelReconnectCooldownUntil;
}

QCoro::Task<bool> recoverStuckTunnelIfNeeded()
{
    // Without a network address there is nothing to probe, and a tunnel that does not report
    // connected is not treated as stuck; both cases end without any action.
    if (!networkAddress())
        co_return false;
    const bool connected = co_await isVPNConnected();
    if (!connected)
        co_return false;

    // Runs up to kHealthChecks rounds, kHealthCheckPauseMs apart. One answer from either the
    // network's own address or the public probe host ends the check as healthy.
    for (int check = 0; check < kHealthChecks; ++check) {
        if (check > 0)
            co_await delayFor(kHealthCheckPauseMs);
        const bool networkAnswers = co_await pingProxy();
        const bool internetAnswers = co_await pingApple();
        if (networkAnswers || internetAnswers)
            co_return false;  // traffic flows
    }

    // Backs off the restarts: each round stops the tunnel, waits 2, 4, 8, 16, then 32 s, and
    // starts it again. Only the network's own address counts as success here. After the fifth
    // failed round (62 s of waiting in all) the tunnel is left stopped.
    static constexpr std::array<qint64, 5> waitsSeconds = {2, 4, 8, 16, 32};
    for (const qint64 seconds : waitsSeconds) {
        co_await stopAllTunnels();
        co_await delayFor(seconds * 1000);
        // The configuration is taken anew: the current network may have changed meanwhile.
        const WgConfigModel *local = currentLocalConfig();
        if (!local)
            co_return true;  // nothing to start; the tunnel stays stopped
        co_await startTunnelWithConfig(*local);
        const bool networkAnswers = co_await pingProxy();
        if (networkAnswers)
            co_return true;
    }
    co_await stopAllTunnels();
    co_return true;
}

}  // namespace zarvo::Utils
