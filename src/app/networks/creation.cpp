/*
 * Creates the first network: stops the tunnels, logs in, asks the backend for a network, adds this
 * device's private key, stores the network and makes it current, then starts the tunnel with it.
 * Each early failure returns its own CreationOutcome, together with whatever the backend answered.
 */
#include "app/networks/creation.h"

#include "app/api/apicaller.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "app/tunnel/tunnelutils.h"

namespace zarvo::networks {

namespace {
CreationResult outcome(CreationOutcome what, std::optional<NetworkSetupResponse> response = std::nullopt)
{
    return CreationResult{what, std::move(response)};
}
}  // namespace

ZarvoNetworkModel networkFromSetupResponse(const NetworkSetupResponse &response)
{
    ZarvoNetworkModel network;
    network.networkID = response.networkID;
    network.deviceID = response.deviceID;
    network.friendlyName = response.networkName;
    network.networkSetupResponse = response;
    return network;
}

QCoro::Task<CreationResult> createFirstNetwork(std::function<void()> networkStored)
{
    AppState::vpnPermissionDenied = false;
    co_await Utils::stopAllTunnels();
    co_await AuthService::checkAuthentication();

    const std::string name = "myZarvoNetwork";
    std::optional<NetworkSetupResponse> response = co_await ApiCaller::shared().createNetwork(name);
    if (!response)
        co_return outcome(CreationOutcome::noAnswer);
    if (!response->networkID || response->networkID->empty())
        co_return outcome(CreationOutcome::noNetworkID, response);

    std::optional<CurveKeyModel> keys = co_await getUserCurveKeys();
    if (!keys) {
        // When there are no keys yet, they are generated and then read again through the same
        // path.
        co_await generateAndSaveUserKeys();
        keys = co_await getUserCurveKeys();
    }
    if (!keys)
        co_return outcome(CreationOutcome::error, response);
    if (!response->wgConfig)
        co_return outcome(CreationOutcome::noConfiguration, response);
    // Set before the network record is built, so the stored copy carries the private key too.
    response->wgConfig->interface.privateKey = keys->privateKey;

    const ZarvoNetworkModel network = networkFromSetupResponse(*response);
    const bool networkSaved = co_await saveNetworkForNetworkID(*response->networkID, network);
    // A network that is stored but cannot be made current ends in error, not notStored.
    if (!networkSaved)
        co_return outcome(CreationOutcome::notStored, response);
    const bool currentSaved = co_await saveCurrentNetworkWithNetworkSetupResponse(*response);
    if (!currentSaved)
        co_return outcome(CreationOutcome::error, response);

    // Runs only after both saves succeed, and before the tunnel is restarted.
    if (networkStored)
        networkStored();
    co_await Utils::stopTunnel();
    const bool started = co_await Utils::startTunnelWithConfig(*response->wgConfig);
    // The wait runs whether or not the tunnel started; the outcome tells which.
    co_await delayFor(kTunnelStartWaitMs);
    co_return outcome(started ? CreationOutcome::created : CreationOutcome::tunnelNotStarted, response);
}

}  // namespace zarvo::networks
