/*
 * Reads and writes ZarvoCertificate as ordered JSON through the shared jsonf helpers. Both
 * fromJson overloads go through readCertificate. It reads every field and then checks the reader
 * once, so a missing required field gives std::nullopt. toJson writes the fields back in a fixed
 * order.
 */
#include "core/models/certificate.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

static std::optional<ZarvoCertificate> readCertificate(const Json &j, std::optional<std::string_view> idFromKey)
{
    jsonf::FieldReader r(j);
    ZarvoCertificate c;
    // When an ID comes from the key, the object's own "certificateID" is never read, so its
    // absence does not fail the reader.
    c.certificateID = idFromKey ? std::string(*idFromKey) : r.text("certificateID");
    c.deviceID = r.optText("deviceID");
    c.networkID = r.text("networkID");
    c.ownerID = r.text("ownerID");
    c.role = parseRole(r.text("role"));
    c.notBeforeAt = r.anyText("notBeforeAt");
    c.expireAt = r.text("expireAt");
    c.friendlyName = r.textOr("friendlyName", "");
    // A missing group map becomes an empty map rather than a failure.
    c.groupIDs = r.optBoolMap("groupIDs").value_or(OrderedMap<bool>{});
    // Counts are parsed from their text form; anything that is not a whole number keeps the default.
    c.numberOfDevices = r.anyInteger("numberOfDevices").value_or(1);
    c.devicesInUse = r.anyInteger("devicesInUse").value_or(0);
    // There is one check after all reads, so the reader must keep a failure from any earlier
    // field.
    if (!r.ok())
        return std::nullopt;
    return c;
}

std::optional<ZarvoCertificate> ZarvoCertificate::fromJson(const Json &j) { return readCertificate(j, std::nullopt); }

std::optional<ZarvoCertificate> ZarvoCertificate::fromJson(const Json &j, std::string_view idFromKey)
{
    return readCertificate(j, idFromKey);
}

std::optional<ZarvoCertificate> ZarvoCertificate::fromJsonText(std::string_view text) { return jsonf::fromText<ZarvoCertificate>(text); }

Json ZarvoCertificate::toJson() const
{
    Json j = Json::object();
    j["certificateID"] = certificateID;
    j["deviceID"] = jsonf::nullable(deviceID);
    j["networkID"] = networkID;
    j["ownerID"] = ownerID;
    j["role"] = std::string(roleDisplayText(role));
    j["notBeforeAt"] = jsonf::timeTextToJson(notBeforeAt);
    j["expireAt"] = expireAt;
    j["groupIDs"] = jsonf::boolMapToJson(groupIDs);
    j["numberOfDevices"] = numberOfDevices;
    j["friendlyName"] = friendlyName;
    j["devicesInUse"] = devicesInUse;
    return j;
}

std::string ZarvoCertificate::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<std::int64_t> ZarvoCertificate::notBeforeAtMs() const
{
    // An absent notBeforeAt gives std::nullopt without any parsing.
    return notBeforeAt ? jsonf::canonicalInteger(*notBeforeAt) : std::nullopt;
}

std::optional<std::int64_t> ZarvoCertificate::expireAtMs() const { return jsonf::canonicalInteger(expireAt); }

}  // namespace zarvo
