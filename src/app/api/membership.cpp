// Confirmation of this device's membership before a removal is believed.
#include "app/api/apicaller.h"
#include "app/api/resultreaders.h"
#include "app/time/time.h"

namespace zarvo {

namespace {
// A status counts only when its "deviceID" equals the asked device, so an answer about another
// device confirms neither removal nor membership.
bool isAbout(const std::optional<ApiJson> &status, const std::string &deviceID)
{
    return status && api::textValue(*status, "deviceID") == deviceID;
}
}  // namespace

bool ApiCaller::_isDeviceRemovalConfirmed(const std::optional<ApiJson> &status, const std::string &deviceID)
{
    return isAbout(status, deviceID) && api::isTrue(*status, "confirmedRemoved");
}

bool ApiCaller::_isDeviceMembershipActive(const std::optional<ApiJson> &status, const std::string &deviceID)
{
    return isAbout(status, deviceID) && api::textValue(*status, "membershipState") == "active" &&
           api::isTrue(*status, "deviceFoundInNetwork");
}

bool ApiCaller::_isDeviceMembershipPending(const std::optional<ApiJson> &status)
{
    return status && api::isTrue(*status, "pendingConfirmation");
}

QCoro::Task<std::optional<ApiJson>> ApiCaller::_confirmDeviceMembershipWithRetry(std::string deviceID,
                                                                                 std::string networkID)
{
    std::optional<ApiJson> status;
    for (int attempt = 1; attempt <= kMembershipAttempts; ++attempt) {
        status = co_await _getDeviceMembershipStatus(deviceID, networkID);
        if (_isDeviceRemovalConfirmed(status, deviceID))
            co_return status;
        // Stops on an active membership and on anything not pending, a failed call (nullopt)
        // included; only a pending answer is asked again.
        if (_isDeviceMembershipActive(status, deviceID) || !_isDeviceMembershipPending(status))
            co_return status;
        // With three attempts there are at most two pauses of 700 ms; no pause follows the last
        // check.
        if (attempt < kMembershipAttempts)
            co_await delayFor(kMembershipRetryDelayMs);
    }
    // After three pending answers the last pending status is handed back, which neither the
    // removal nor the active check accepts.
    co_return status;
}

}  // namespace zarvo
