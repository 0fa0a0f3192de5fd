/*
 * Reads and writes the ExitNode record as ordered JSON. Peers are read when present but written
 * only on request.
 */
#include "core/models/exit_node.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<ExitNode> ExitNode::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    ExitNode m;
    m.listenPort = r.optText("listenPort");
    m.publicIp = r.optText("publicIp");
    m.isInUse = r.boolOr("isInUse", false);
    m.peers = r.optRecordMap<WgPeerModel>("peers");
    if (!r.ok())
        return std::nullopt;
    return m;
}

std::optional<ExitNode> ExitNode::fromJsonText(std::string_view text) { return jsonf::fromText<ExitNode>(text); }

Json ExitNode::toJson(bool withPeers) const
{
    Json j = Json::object();
    j["listenPort"] = jsonf::nullable(listenPort);
    j["publicIp"] = jsonf::nullable(publicIp);
    j["isInUse"] = isInUse;
    // Without withPeers the "peers" key is absent altogether; with it, missing peers are written
    // as null.
    if (withPeers)
        j["peers"] = peers ? jsonf::recordMapToJson(*peers) : Json(nullptr);
    return j;
}

// Uses the default toJson, so this text never holds peers.
std::string ExitNode::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
