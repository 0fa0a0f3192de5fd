/*
 * Decides whether an answer to a pending join request can be taken and, when it can, builds this
 * device's setup response and network record from it. readAnswer holds the shared rules and hands
 * back the device ID through its out parameter. pendingAnswerRefusal runs only those rules and
 * discards the ID. membershipFromPendingAnswer also requires a non-empty private key and then
 * fills both records.
 */
#include "core/models/pending_membership.h"

#include "core/crypto/envelope.h"

namespace zarvo {

namespace {
bool hasText(const std::optional<std::string> &value) { return value && !value->empty(); }

PendingMembershipResult refused(std::string reason) { return PendingMembershipResult{std::nullopt, std::move(reason)}; }

// The device ID of an answer that counts; else the refusal.
PendingMembershipResult readAnswer(const PendingResponse &answer, std::string &deviceID)
{
    // An absent status also compares unequal to "processed", so an answer with no status is
    // refused here; the checks run in order and the first failing one names the refusal.
    if (answer.status != "processed")
        return refused("the request is not processed yet");
    if (!answer.wgConfig)
        return refused("the answer carries no configuration");
    if (!hasText(answer.networkID))
        return refused("the answer carries no network ID");
    // A carried certificate wins over the answer's own deviceID field, even when that field is
    // set.
    if (answer.cert) {
        const auto certificate = getZarvoCertificateFromCert(*answer.cert);
        if (!certificate || !hasText(certificate->deviceID))
            return refused("the answer's certificate names no device");
        deviceID = *certificate->deviceID;
    } else if (hasText(answer.deviceID)) {
        deviceID = *answer.deviceID;
    } else {
        return refused("the answer carries no device ID");
    }
    return {};
}
}  // namespace

std::string pendingAnswerRefusal(const PendingResponse &answer)
{
    std::string deviceID;
    return readAnswer(answer, deviceID).refusal;
}

PendingMembershipResult membershipFromPendingAnswer(const PendingResponse &answer, const std::string &privateKey)
{
    std::string deviceID;
    if (PendingMembershipResult read = readAnswer(answer, deviceID); !read.refusal.empty())
        return read;
    // This is checked only after the answer's rules, so an answer that fails them reports that
    // reason rather than the missing key.
    if (privateKey.empty())
        return refused("this device has no private key");

    WgConfigModel config = *answer.wgConfig;
    config.interface.privateKey = privateKey;

    NetworkSetupResponse response;
    response.deviceID = deviceID;
    response.error = std::string();
    response.networkID = answer.networkID;
    response.ipDevice = config.interface.address;
    if (hasText(answer.networkMask)) {
        response.ipNetwork = *answer.networkMask + ".0.1";
        response.networkMask = answer.networkMask;
    }
    response.msg = std::string();
    response.ownerID = std::string();
    response.wgConfig = std::move(config);
    response.cert = answer.cert;

    ZarvoNetworkModel network;
    network.networkID = answer.networkID;
    network.deviceID = deviceID;
    // The response is copied here, before it is moved into the result below; swapping these two
    // steps would store an emptied response in the network record.
    network.networkSetupResponse = response;
    return PendingMembershipResult{PendingMembership{std::move(response), std::move(network)}, {}};
}

}  // namespace zarvo
