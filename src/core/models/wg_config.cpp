/*
 * Converts WireGuard interface, peer and whole-configuration records between JSON and structs. The
 * configuration reader delegates to the interface and peer readers through optRecord and
 * optRecordList. Its writer calls their toJson in turn, so a configuration is read and written by
 * the same rules as its parts.
 */
#include "core/models/wg_config.h"

#include "core/models/json_fields.h"

#include <limits>

namespace zarvo {

using jsonf::Json;

std::optional<WgInterfaceModel> WgInterfaceModel::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    WgInterfaceModel m;
    m.privateKey = r.optText("privateKey");
    m.address = r.text("address");
    // The port is read as a 64-bit integer first so a value outside int range can be refused
    // instead of silently truncated. fail() marks the reader; the cast below still runs, but its
    // result is discarded once ok() returns false.
    std::int64_t port = r.integer("listenPort");
    if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max())
        r.fail();
    m.listenPort = static_cast<int>(port);
    m.dns = r.optText("dns");
    if (!r.ok())
        return std::nullopt;
    return m;
}

std::optional<WgInterfaceModel> WgInterfaceModel::fromJsonText(std::string_view text) { return jsonf::fromText<WgInterfaceModel>(text); }

Json WgInterfaceModel::toJson() const
{
    Json j = Json::object();
    j["privateKey"] = jsonf::nullable(privateKey);
    j["address"] = address;
    j["listenPort"] = listenPort;
    j["dns"] = jsonf::nullable(dns);
    return j;
}

std::string WgInterfaceModel::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<WgPeerModel> WgPeerModel::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    WgPeerModel m;
    m.publicKey = r.text("publicKey");
    m.endpoint = r.optText("endpoint");
    m.allowedIPs = r.text("allowedIPs");
    m.preSharedKey = r.optText("preSharedKey");
    if (!r.ok())
        return std::nullopt;
    return m;
}

std::optional<WgPeerModel> WgPeerModel::fromJsonText(std::string_view text) { return jsonf::fromText<WgPeerModel>(text); }

Json WgPeerModel::toJson() const
{
    Json j = Json::object();
    j["publicKey"] = publicKey;
    j["endpoint"] = jsonf::nullable(endpoint);
    j["allowedIPs"] = allowedIPs;
    j["preSharedKey"] = jsonf::nullable(preSharedKey);
    return j;
}

std::string WgPeerModel::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<WgConfigModel> WgConfigModel::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    auto interface = r.optRecord<WgInterfaceModel>("interface");
    auto peers = r.optRecordList<WgPeerModel>("peers");
    // optRecord and optRecordList accept a missing key, so these explicit presence checks are what
    // make both "interface" and "peers" required.
    if (!r.ok() || !interface || !peers)
        return std::nullopt;
    return WgConfigModel{std::move(*interface), std::move(*peers)};
}

std::optional<WgConfigModel> WgConfigModel::fromJsonText(std::string_view text) { return jsonf::fromText<WgConfigModel>(text); }

Json WgConfigModel::toJson() const
{
    Json j = Json::object();
    j["interface"] = interface.toJson();
    // Peers are written as an array in vector order; a configuration with no peers still gives an
    // empty array rather than null.
    Json list = Json::array();
    for (const auto &peer : peers)
        list.push_back(peer.toJson());
    j["peers"] = std::move(list);
    return j;
}

std::string WgConfigModel::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
