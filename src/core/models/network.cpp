/*
 * Converts the network membership records to and from JSON. Each fromJson reads every field
 * through one FieldReader and returns nullopt when any accessor failed. Nested records are read
 * with their own fromJson through optRecord, so an unreadable nested value fails the outer record.
 * Each toJson writes every field, with absent optionals written as null, and each toJsonText is
 * the compact dump of toJson.
 */
#include "core/models/network.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<NetworkSetupResponse> NetworkSetupResponse::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    NetworkSetupResponse m;
    m.deviceID = r.text("deviceID");
    // The error accepts any kind, so a number or an object survives as its JSON text, and it never
    // fails the read.
    m.error = r.anyText("error");
    m.networkID = r.optText("networkID");
    m.ipDevice = r.optText("ipDevice");
    m.ipNetwork = r.optText("ipNetwork");
    m.msg = r.optText("msg");
    m.ownerID = r.optText("ownerID");
    m.networkMask = r.optText("networkMask");
    m.networkName = r.optText("networkName");
    m.edPubKey = r.optText("edPubKey");
    m.wgPubKey = r.optText("wgPubKey");
    m.dnsName = r.optText("dnsName");
    m.port = r.optText("port");
    // A present wgConfig or cert that its own reader refuses fails the whole response; a missing
    // or null one stays absent.
    m.wgConfig = r.optRecord<WgConfigModel>("wgConfig");
    m.cert = r.optRecord<SignedZarvoObject>("cert");
    m.admins = r.optBoolMap("admins");
    if (!r.ok())
        return std::nullopt;
    return m;
}

std::optional<NetworkSetupResponse> NetworkSetupResponse::fromJsonText(std::string_view text)
{
    return jsonf::fromText<NetworkSetupResponse>(text);
}

Json NetworkSetupResponse::toJson() const
{
    Json j = Json::object();
    j["deviceID"] = deviceID;
    j["error"] = error.value_or("null");
    j["networkID"] = jsonf::nullable(networkID);
    j["ipDevice"] = jsonf::nullable(ipDevice);
    j["ipNetwork"] = jsonf::nullable(ipNetwork);
    j["msg"] = jsonf::nullable(msg);
    j["ownerID"] = jsonf::nullable(ownerID);
    j["networkMask"] = jsonf::nullable(networkMask);
    j["networkName"] = jsonf::nullable(networkName);
    j["edPubKey"] = jsonf::nullable(edPubKey);
    j["wgPubKey"] = jsonf::nullable(wgPubKey);
    j["dnsName"] = jsonf::nullable(dnsName);
    j["port"] = jsonf::nullable(port);
    j["wgConfig"] = jsonf::nullableRecord(wgConfig);
    j["cert"] = jsonf::nullableRecord(cert);
    // Absent admins are written as null and empty ones as {}, so both read back as they were.
    j["admins"] = admins ? jsonf::boolMapToJson(*admins) : Json(nullptr);
    return j;
}

std::string NetworkSetupResponse::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<NetworkSetupRequest> NetworkSetupRequest::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    // A braced list evaluates its reads left to right, so all four run before ok() is checked, and
    // any missing one fails.
    NetworkSetupRequest m{r.text("deviceID"), r.text("edPubKey"), r.text("wgPubKey"), r.text("networkName")};
    return r.ok() ? std::optional(std::move(m)) : std::nullopt;
}

std::optional<NetworkSetupRequest> NetworkSetupRequest::fromJsonText(std::string_view text)
{
    return jsonf::fromText<NetworkSetupRequest>(text);
}

Json NetworkSetupRequest::toJson() const
{
    Json j = Json::object();
    j["deviceID"] = deviceID;
    j["edPubKey"] = edPubKey;
    j["wgPubKey"] = wgPubKey;
    j["networkName"] = networkName;
    return j;
}

std::string NetworkSetupRequest::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<ZarvoNetworkModel> ZarvoNetworkModel::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    ZarvoNetworkModel m;
    m.networkID = r.optText("networkID");
    m.deviceID = r.optText("deviceID");
    m.friendlyName = r.optText("friendlyName");
    // Read into a local because the member is not optional; optRecord leaves ok() set when the key
    // is missing or null.
    auto response = r.optRecord<NetworkSetupResponse>("networkSetupResponse");
    m.deviceIDExitNode = r.optText("deviceIDExitNode");
    // Both checks are needed: ok() catches an unreadable response, !response catches a missing or
    // null one.
    if (!r.ok() || !response)
        return std::nullopt;
    m.networkSetupResponse = std::move(*response);
    return m;
}

std::optional<ZarvoNetworkModel> ZarvoNetworkModel::fromJsonText(std::string_view text) { return jsonf::fromText<ZarvoNetworkModel>(text); }

Json ZarvoNetworkModel::toJson() const
{
    Json j = Json::object();
    j["networkID"] = jsonf::nullable(networkID);
    j["deviceID"] = jsonf::nullable(deviceID);
    j["friendlyName"] = jsonf::nullable(friendlyName);
    j["networkSetupResponse"] = networkSetupResponse.toJson();
    j["deviceIDExitNode"] = jsonf::nullable(deviceIDExitNode);
    return j;
}

std::string ZarvoNetworkModel::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<NetworkDataModel> NetworkDataModel::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    // anyInteger never fails the read, so only a non-object or a non-text networkID rejects the
    // record; "12.5" gives an absent vpnStartedAt.
    NetworkDataModel m{r.optText("networkID"), r.anyInteger("vpnStartedAt")};
    return r.ok() ? std::optional(std::move(m)) : std::nullopt;
}

std::optional<NetworkDataModel> NetworkDataModel::fromJsonText(std::string_view text) { return jsonf::fromText<NetworkDataModel>(text); }

Json NetworkDataModel::toJson() const
{
    Json j = Json::object();
    j["networkID"] = jsonf::nullable(networkID);
    // Written as a JSON integer even when it arrived as text such as "+42".
    j["vpnStartedAt"] = vpnStartedAt ? Json(*vpnStartedAt) : Json(nullptr);
    return j;
}

std::string NetworkDataModel::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
