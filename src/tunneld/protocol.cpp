/*
 * Validates request lines, builds reply lines and decides which local users may use the helper.
 * parseRequest requires a JSON object, reads "op", then reads only the fields that op allows, each
 * a string with a length cap, and finally rejects any key outside that set. Error texts name a key
 * or a problem, never the submitted values. Each reply is one JSON object serialized on a single
 * line with "\n" appended. authorize admits root at once, then checks the caller's primary group
 * and finally its full group list, as resolved through the system's user and group lookups.
 */
#include "tunneld/protocol.h"

#include <grp.h>
#include <pwd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace zarvo::tunneld {

namespace {

// A missing optional key returns true and leaves out untouched. A missing required key returns
// false with "missing \"key\"". A present value must be a string of at most max bytes; for
// example, a 65-byte "id" fails with "\"id\" is too long".
bool readText(const nlohmann::json &j, const char *key, std::string &out, std::size_t max, bool required,
              std::string &error)
{
    auto it = j.find(key);
    if (it == j.end()) {
        if (required)
            error = std::string("missing \"") + key + "\"";
        return !required;
    }
    if (!it->is_string()) {
        error = std::string("\"") + key + "\" must be a string";
        return false;
    }
    const std::string &s = it->get_ref<const std::string &>();
    if (s.size() > max) {
        error = std::string("\"") + key + "\" is too long";
        return false;
    }
    out = s;
    return true;
}

}  // namespace

std::variant<Request, std::string> parseRequest(std::string_view line)
{
    if (line.size() > kMaxRequestBytes)
        return std::string("message too large");
    // With exceptions disabled, invalid JSON yields a discarded value instead of throwing, and it
    // is reported the same way as a non-object.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::string("not a JSON object");
    Request r;
    std::string error;
    std::string op;
    // op is required and capped at 32 bytes; id is optional and capped at 64.
    if (!readText(j, "op", op, 32, true, error) || !readText(j, "id", r.id, 64, false, error))
        return error;
    // Every op accepts "op" and "id". Only initialize and start add more, so stop, stage and
    // subscribe reject any other key.
    std::vector<std::string> allowed = {"op", "id"};
    if (op == "initialize") {
        r.op = Request::Op::initialize;
        if (!readText(j, "name", r.name, 64, false, error) ||
            !readText(j, "description", r.description, 256, false, error))
            return error;
        allowed.insert(allowed.end(), {"name", "description"});
    } else if (op == "start") {
        r.op = Request::Op::start;
        // config may use the whole line limit, since the entire request must already fit in
        // kMaxRequestBytes.
        if (!readText(j, "config", r.config, kMaxRequestBytes, true, error) ||
            !readText(j, "serverAddress", r.serverAddress, 512, false, error) ||
            !readText(j, "provider", r.provider, 256, false, error))
            return error;
        allowed.insert(allowed.end(), {"config", "serverAddress", "provider"});
    } else if (op == "stop") {
        r.op = Request::Op::stop;
    } else if (op == "stage") {
        r.op = Request::Op::stage;
    } else if (op == "subscribe") {
        r.op = Request::Op::subscribe;
    } else {
        return std::string("unknown op");
    }
    // The key check runs after the field reads, so a bad value in an allowed field is reported
    // before an extra key. For example, {"op":"stop","config":"x"} gives "unexpected field".
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end())
            return std::string("unexpected field");
    }
    return r;
}

std::string okReply(const std::string &id, const std::string &stage)
{
    nlohmann::json j = {{"ok", true}, {"stage", stage}};
    // An empty id is indistinguishable from no id, and then no "id" key is sent.
    if (!id.empty())
        j["id"] = id;
    return j.dump() + "\n";
}

std::string errorReply(const std::string &id, const std::string &error, const std::string &stage)
{
    nlohmann::json j = {{"ok", false}, {"error", error}};
    if (!stage.empty())
        j["stage"] = stage;
    if (!id.empty())
        j["id"] = id;
    // Error texts may quote tool output; replace anything that is not valid UTF-8.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string stageEvent(const std::string &stage)
{
    return nlohmann::json{{"event", "stage"}, {"stage", stage}}.dump() + "\n";
}

AuthDecision authorize(uid_t uid, const std::string &groupName)
{
    // Root is admitted without any lookup, even when the group does not exist.
    if (uid == 0)
        return {true, {}};
    std::vector<char> buf(16384);
    struct group *gr = nullptr;
    struct group grEntry {};
    // Any failure of this lookup, including an entry larger than the 16 KiB buffer, is reported as
    // the group not existing.
    if (getgrnam_r(groupName.c_str(), &grEntry, buf.data(), buf.size(), &gr) != 0 || !gr)
        return {false, "the group \"" + groupName + "\" does not exist"};
    const gid_t allowedGid = gr->gr_gid;

    passwd *pw = nullptr;
    struct passwd pwEntry {};
    std::vector<char> pwBuf(16384);
    if (getpwuid_r(uid, &pwEntry, pwBuf.data(), pwBuf.size(), &pw) != 0 || !pw)
        return {false, "uid " + std::to_string(uid) + " has no user entry"};
    // The primary group is checked first and needs no group list.
    if (pw->pw_gid == allowedGid)
        return {true, {}};
    // When the list is too small, getgrouplist returns -1 and sets count to the size it needs. For
    // example, a user in 80 groups fails the first call with count set to 80, and the call is
    // retried with 80 entries.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0)
            return {false, "cannot read the groups of uid " + std::to_string(uid)};
    }
    // After a successful call, count holds the number of entries actually written.
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<std::size_t>(i)] == allowedGid)
            return {true, {}};
    }
    return {false, "user " + std::string(pw->pw_name) + " is not a member of the group \"" + groupName + "\""};
}

}  // namespace zarvo::tunneld
