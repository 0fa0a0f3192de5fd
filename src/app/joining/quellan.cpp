/*
 * Reads the backend's pass answers and maps their errors to translation keys, picks which devices
 * may take part in a redemption and builds the list that is sent, and pulls a pass code out of
 * typed text or a link. The textAt and integerAt helpers treat a missing key and a value of the
 * wrong type alike, so every reader falls back to a default instead of throwing.
 */
#include "app/joining/quellan.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace zarvo::quellan {

namespace {

// The text under `key` when it is one; else nullopt.
std::optional<std::string> textAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> integerAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // An unsigned value above INT64_MAX is clamped, so 2^64-1 reads as INT64_MAX instead of
    // wrapping to a negative count.
    if (it->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX));
    return it->get<std::int64_t>();
}

// Whether the answer reports an error: an "error" that is not null. One that is no text still
// counts (as an error matching none of the known texts): a garbled failure is no success.
bool hasError(const Json &answer)
{
    const auto it = answer.find("error");
    return it != answer.end() && !it->is_null();
}

}  // namespace

PassInfo PassInfo::read(const Json &answer)
{
    PassInfo info;
    // A non-object answer gives the defaults: no remaining, 0 devices, no hubs and no admin
    // network name.
    if (!answer.is_object())
        return info;
    info.remaining = integerAt(answer, "remaining");
    info.maxDevices = integerAt(answer, "maxDevices").value_or(0);
    info.adminNetworkName = textAt(answer, "adminNetworkName").value_or("");
    const auto hubs = answer.find("hubDevices");
    if (hubs != answer.end() && hubs->is_object())
        for (const auto &[serverID, server] : hubs->items()) {
            const std::optional<std::string> name = server.is_object() ? textAt(server, "deviceName") : std::nullopt;
            info.hubDevices.push_back({serverID, name.value_or(serverID)});
        }
    return info;
}

std::optional<QString> validationError(const std::optional<Json> &answer)
{
    if (!answer || !answer->is_object())
        return QStringLiteral("quellan_invalid_qr");
    if (!hasError(*answer))
        return std::nullopt;
    // A non-text error gives nullopt here, which equals neither text, so it maps to
    // quellan_invalid_qr.
    const std::optional<std::string> error = textAt(*answer, "error");
    if (error == "expired" || error == "fully_redeemed")
        return QStringLiteral("quellan_expired");
    return QStringLiteral("quellan_invalid_qr");
}

std::optional<QString> redemptionError(const std::optional<Json> &answer)
{
    if (!answer || !answer->is_object())
        return QStringLiteral("quellan_join_failed");
    if (!hasError(*answer))
        return std::nullopt;
    // A non-text error matches none of the texts below and ends in quellan_join_failed.
    const std::string error = textAt(*answer, "error").value_or("");
    if (error == "expired" || error == "invalid_code")
        return QStringLiteral("quellan_expired");
    if (error == "server_setup_failed" || error == "device_setup_failed" || error == "redeem_failed")
        return QStringLiteral("quellan_setup_failed");
    return QStringLiteral("quellan_join_failed");
}

std::string deviceName(const Device &device)
{
    if (device.deviceInfo && device.deviceInfo->name)
        return *device.deviceInfo->name;
    return device.nickname.value_or(device.deviceID);
}

std::vector<Device> selectableDevices(const std::vector<Device> &devices, const std::optional<Device> &thisDevice,
                                      bool isNetworkAdmin)
{
    if (!thisDevice || isNetworkAdmin)
        return devices;
    std::vector<Device> out;
    const auto &adminHubs = thisDevice->groupAdminIDs;
    for (const Device &device : devices) {
        bool shares = false;
        if (adminHubs && !adminHubs->empty() && device.groupIDs)
            for (const auto &[hub, member] : *device.groupIDs)
                shares = shares || adminHubs->contains(hub);
        // Example: thisDevice administers hubs {A}. A device in groups {A, B} shares A and is
        // kept; one in {B} is not. When thisDevice administers no hubs, only the entry whose ID
        // equals thisDevice's stays.
        const bool onlyThisDevice = !adminHubs || adminHubs->empty();
        if (onlyThisDevice ? device.deviceID == thisDevice->deviceID : shares)
            out.push_back(device);
    }
    return out;
}

std::optional<std::string> preselectedDeviceID(const std::vector<Device> &devices, const std::optional<Device> &thisDevice)
{
    // This device's ID is returned even when it is not among devices.
    if (thisDevice)
        return thisDevice->deviceID;
    if (!devices.empty())
        return devices.front().deviceID;
    return std::nullopt;
}

Json redemptionList(const std::vector<Device> &devices, const std::set<std::string> &selected)
{
    Json list = Json::array();
    for (const Device &device : devices)
        if (selected.contains(device.deviceID))
            list.push_back({{"deviceID", device.deviceID}, {"deviceName", deviceName(device)}});
    return list;
}

std::optional<QString> codeFromText(const QString &text, const QString &webHost)
{
    // The length bound is checked on the raw text, before trimming.
    if (text.size() > kMaxInputLength)
        return std::nullopt;
    QString code = text.trimmed();
    if (!webHost.isEmpty() && code.contains(webHost + QStringLiteral("/bp/"))) {
        const QUrl url(code, QUrl::StrictMode);
        const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (url.isValid() && segments.size() > 1)
            code = segments.last().trimmed();
    }
    if (code.isEmpty() || code.size() > kMaxCodeLength)
        return std::nullopt;
    return code;
}

}  // namespace zarvo::quellan
