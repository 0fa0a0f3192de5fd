/*
 * Reads and writes the state record of a join request as JSON. Only "pendingID" must be present;
 * every other key may be missing, and toJson writes each absent value as null.
 */
#include "core/models/pending.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<PendingResponse> PendingResponse::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    PendingResponse m;
    m.pendingID = r.text("pendingID");
    m.networkID = r.optText("networkID");
    m.deviceID = r.optText("deviceID");
    m.networkMask = r.optText("networkMask");
    m.status = r.optText("status");
    m.wgConfig = r.optRecord<WgConfigModel>("wgConfig");
    m.cert = r.optRecord<SignedZarvoObject>("cert");
    // Every read goes through the same reader, so this single check after all seven reads decides
    // for the whole record.
    if (!r.ok())
        return std::nullopt;
    return m;
}

std::optional<PendingResponse> PendingResponse::fromJsonText(std::string_view text) { return jsonf::fromText<PendingResponse>(text); }

Json PendingResponse::toJson() const
{
    Json j = Json::object();
    j["pendingID"] = pendingID;
    j["networkID"] = jsonf::nullable(networkID);
    j["deviceID"] = jsonf::nullable(deviceID);
    j["networkMask"] = jsonf::nullable(networkMask);
    j["status"] = jsonf::nullable(status);
    j["wgConfig"] = jsonf::nullableRecord(wgConfig);
    j["cert"] = jsonf::nullableRecord(cert);
    return j;
}

std::string PendingResponse::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
