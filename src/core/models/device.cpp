/*
 * Converts DeviceInfo, Device and DeviceList to and from ordered JSON with the jsonf field reader.
 * Reading a Device is lenient: every key may be missing and then takes a default or stays empty,
 * and the result depends on a single r.ok() check after all reads. Writing emits every field in
 * one fixed key order. A list passes its exit-node flag down to each device.
 */
#include "core/models/device.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<DeviceInfo> DeviceInfo::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    // Both fields may be absent; the reader is checked after both are read.
    DeviceInfo m{r.optText("name"), r.optText("model")};
    return r.ok() ? std::optional(std::move(m)) : std::nullopt;
}

std::optional<DeviceInfo> DeviceInfo::fromJsonText(std::string_view text) { return jsonf::fromText<DeviceInfo>(text); }

Json DeviceInfo::toJson() const
{
    Json j = Json::object();
    j["name"] = jsonf::nullable(name);
    j["model"] = jsonf::nullable(model);
    return j;
}

std::string DeviceInfo::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<Device> Device::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    Device d;
    // A missing deviceID becomes an empty string rather than a failure.
    d.deviceID = r.textOr("deviceID", "");
    d.deviceInfo = r.optRecord<DeviceInfo>("deviceInfo");
    d.nickname = r.optText("nickname");
    d.isUser = r.boolOr("isUser", false);
    d.edPubKey = r.optText("edPubKey");
    d.wgPubKey = r.optText("wgPubKey");
    d.ipDevice = r.optText("ipDevice");
    d.cert = r.optRecord<SignedZarvoObject>("cert");
    d.exitNode = r.optRecord<ExitNode>("exitNode");
    d.broadcastedAsExitNode = r.boolOr("broadcastedAsExitNode", false);
    d.isVPN = r.boolOr("isVPN", false);
    d.vmID = r.optText("vmID");
    d.vmRegion = r.optText("vmRegion");
    d.wgConfig = r.optRecord<WgConfigModel>("wgConfig");
    d.groupIDs = r.optBoolMap("groupIDs");
    // Group admin values are kept as raw JSON, whatever their type.
    d.groupAdminIDs = r.optAnyMap("groupAdminIDs");
    d.isNetworkAdmin = r.boolOr("isNetworkAdmin", false);
    if (!r.ok())
        return std::nullopt;
    return d;
}

std::optional<Device> Device::fromJsonText(std::string_view text) { return jsonf::fromText<Device>(text); }

Json Device::toJson(bool withExitNodePeers) const
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of keys
    // in the output.
    Json j = Json::object();
    j["deviceID"] = deviceID;
    j["deviceInfo"] = jsonf::nullableRecord(deviceInfo);
    j["nickname"] = jsonf::nullable(nickname);
    // Always written as null; fromJson never reads this key.
    j["decryptedNickname"] = nullptr;
    j["isUser"] = isUser;
    j["edPubKey"] = jsonf::nullable(edPubKey);
    j["wgPubKey"] = jsonf::nullable(wgPubKey);
    j["ipDevice"] = jsonf::nullable(ipDevice);
    j["cert"] = jsonf::nullableRecord(cert);
    // An absent exit node is written as null; its peers appear only when withExitNodePeers is set.
    j["exitNode"] = exitNode ? exitNode->toJson(withExitNodePeers) : Json(nullptr);
    j["broadcastedAsExitNode"] = broadcastedAsExitNode;
    j["isVPN"] = isVPN;
    j["vmID"] = jsonf::nullable(vmID);
    j["vmRegion"] = jsonf::nullable(vmRegion);
    j["wgConfig"] = jsonf::nullableRecord(wgConfig);
    j["groupIDs"] = groupIDs ? jsonf::boolMapToJson(*groupIDs) : Json(nullptr);
    j["groupAdminIDs"] = groupAdminIDs ? jsonf::anyMapToJson(*groupAdminIDs) : Json(nullptr);
    j["isNetworkAdmin"] = isNetworkAdmin;
    return j;
}

// Uses the default flag, so exit-node peers never appear in this text.
std::string Device::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<DeviceList> DeviceList::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    auto devices = r.optRecordList<Device>("devices");
    // A missing "devices" key fails the list even when the reader reports no error.
    if (!r.ok() || !devices)
        return std::nullopt;
    return DeviceList{std::move(*devices)};
}

std::optional<DeviceList> DeviceList::fromJsonText(std::string_view text) { return jsonf::fromText<DeviceList>(text); }

Json DeviceList::toJson(bool withExitNodePeers) const
{
    Json list = Json::array();
    // Each device gets the same withExitNodePeers flag.
    for (const auto &d : devices)
        list.push_back(d.toJson(withExitNodePeers));
    Json j = Json::object();
    j["devices"] = std::move(list);
    return j;
}

// Like Device::toJsonText, this leaves out exit-node peers.
std::string DeviceList::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
