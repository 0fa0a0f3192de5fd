#pragma once
// Fault injection for the client-facing endpoints: rules that spoil the next N calls of one
// function, of one endpoint, or of all.
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::devbackend {

enum class FaultKind {
    Status,        // answer with an HTTP status (and a JSON error body)
    Refuse,        // close the connection without answering
    Hold,          // hold the answer until released or for holdMs
    NotJson,       // a body that is not JSON
    BadHash,       // an answer envelope whose hash does not match
    BadSignature,  // an answer envelope signed with a key other than the backend's
    UserNotFound,  // {"error": "user not found"}
    DecryptError,  // {"error": "error while decrypting data for userID"}
    NotFound,      // {"found": false, "deviceID": caller}
};

struct FaultRule {
    std::string scope;   // "function", "endpoint" or "all"
    std::string target;  // the function name or the endpoint name ("primary", "p1" .. "p4")
    int remaining = 1;
    FaultKind kind = FaultKind::Status;
    int status = 503;
    std::int64_t holdMs = 0;  // 0: until released
};

// Reads a rule from the admin interface's JSON; throws std::invalid_argument on bad input.
FaultRule faultRuleFromJson(const nlohmann::json &j);
const char *faultKindName(FaultKind kind);

class Faults {
public:
    void add(const FaultRule &rule);
    void clear();
    // The first rule matching this call, with its count decremented (removed at zero).
    std::optional<FaultRule> take(const std::string &endpoint, const std::string &function);
    // Blocks until release() or until holdMs passed (holdMs 0: until release, at most 10 minutes).
    void hold(std::int64_t holdMs);
    // Lets every held answer go; returns how many were held.
    int release();
    nlohmann::json describe();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::vector<FaultRule> rules_;
    std::uint64_t generation_ = 0;
    int holding_ = 0;
};

}  // namespace zarvo::devbackend
