#include "core/models/certificate.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<ZarvoCertificate> ZarvoCertificate::fromJson(const Json &j)
{
    auto certificateID = jsonf::text(j, "certificateID");
    auto networkID = jsonf::text(j, "networkID");
    auto ownerID = jsonf::text(j, "ownerID");
    auto role = jsonf::text(j, "role");
    auto expireAt = jsonf::text(j, "expireAt");
    if (!certificateID || !networkID || !ownerID || !role || !expireAt)
        return std::nullopt;

    ZarvoCertificate c;
    c.certificateID = *certificateID;
    c.deviceID = jsonf::text(j, "deviceID");
    c.networkID = *networkID;
    c.ownerID = *ownerID;
    c.role = parseRole(*role);
    c.notBeforeAt = jsonf::anyAsText(j, "notBeforeAt").value_or(std::string());
    c.expireAt = *expireAt;
    c.friendlyName = jsonf::text(j, "friendlyName").value_or(std::string());
    c.groupIDs = jsonf::boolMap(j, "groupIDs");
    c.numberOfDevices = jsonf::integer(j, "numberOfDevices").value_or(1);
    c.devicesInUse = jsonf::integer(j, "devicesInUse").value_or(0);
    return c;
}

std::optional<ZarvoCertificate> ZarvoCertificate::fromJsonText(std::string_view text)
{
    auto j = jsonf::parse(text);
    return j ? fromJson(*j) : std::nullopt;
}

Json ZarvoCertificate::toJson() const
{
    Json j = Json::object();
    j["certificateID"] = certificateID;
    j["deviceID"] = jsonf::nullable(deviceID);
    j["networkID"] = networkID;
    j["ownerID"] = ownerID;
    j["role"] = std::string(roleDisplayText(role));
    if (auto n = jsonf::canonicalInteger(notBeforeAt))
        j["notBeforeAt"] = *n;
    else
        j["notBeforeAt"] = notBeforeAt;
    j["expireAt"] = expireAt;
    j["groupIDs"] = jsonf::boolMapToJson(groupIDs);
    j["numberOfDevices"] = numberOfDevices;
    j["friendlyName"] = friendlyName;
    j["devicesInUse"] = devicesInUse;
    return j;
}

std::string ZarvoCertificate::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<std::int64_t> ZarvoCertificate::notBeforeAtMs() const { return jsonf::canonicalInteger(notBeforeAt); }
std::optional<std::int64_t> ZarvoCertificate::expireAtMs() const { return jsonf::canonicalInteger(expireAt); }

}  // namespace zarvo
