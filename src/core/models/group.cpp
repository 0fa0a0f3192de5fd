/*
 * Reads and writes GroupModel records as JSON. Both fromJson overloads go through readGroup, which
 * reads every field with one FieldReader and gives nullopt once any accessor has failed. toJson
 * writes each field back, with times turned into integers where their text allows it and an absent
 * device map written as null.
 */
#include "core/models/group.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

static std::optional<GroupModel> readGroup(const Json &j, std::optional<std::string_view> idFromKey)
{
    jsonf::FieldReader r(j);
    GroupModel g;
    // A group keyed by its ID takes the key and never reads "groupID", so a missing "groupID" does
    // not fail the read.
    g.groupID = idFromKey ? std::string(*idFromKey) : r.text("groupID");
    g.networkID = r.text("networkID");
    g.groupName = r.text("groupName");
    g.createdAt = r.anyText("createdAt");
    g.updatedAt = r.anyText("updatedAt");
    // A missing or null "admins" becomes an empty map, but a non-object or a non-boolean entry
    // still fails the read.
    g.admins = r.optBoolMap("admins").value_or(OrderedMap<bool>{});
    // Each device is read with Device::fromJson; one unreadable device fails the whole group.
    g.devices = r.optRecordMap<Device>("devices");
    // One check after all the fields lets the accessors run unguarded; any single failure discards
    // the record.
    if (!r.ok())
        return std::nullopt;
    return g;
}

std::optional<GroupModel> GroupModel::fromJson(const Json &j) { return readGroup(j, std::nullopt); }

std::optional<GroupModel> GroupModel::fromJson(const Json &j, std::string_view idFromKey) { return readGroup(j, idFromKey); }

std::optional<GroupModel> GroupModel::fromJsonText(std::string_view text) { return jsonf::fromText<GroupModel>(text); }

Json GroupModel::toJson(bool withExitNodePeers) const
{
    Json j = Json::object();
    j["groupID"] = groupID;
    j["networkID"] = networkID;
    j["groupName"] = groupName;
    j["createdAt"] = jsonf::timeTextToJson(createdAt);
    j["updatedAt"] = jsonf::timeTextToJson(updatedAt);
    j["admins"] = jsonf::boolMapToJson(admins);
    // An absent map is written as null, so a later read gives nullopt again instead of an empty
    // map.
    if (devices) {
        Json map = Json::object();
        for (const auto &[id, device] : *devices)
            map[id] = device.toJson(withExitNodePeers);
        j["devices"] = std::move(map);
    } else {
        j["devices"] = nullptr;
    }
    return j;
}

std::string GroupModel::toJsonText() const { return jsonf::dump(toJson()); }

// Gives nullopt both for an absent time and for text that is not a canonical integer, e.g. "017"
// or "12.5".
std::optional<std::int64_t> GroupModel::createdAtMs() const { return createdAt ? jsonf::canonicalInteger(*createdAt) : std::nullopt; }
std::optional<std::int64_t> GroupModel::updatedAtMs() const { return updatedAt ? jsonf::canonicalInteger(*updatedAt) : std::nullopt; }

}  // namespace zarvo
