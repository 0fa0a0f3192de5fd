#pragma once
// The helper's line protocol: one JSON object per line in each direction (see PROTOCOL.md).
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>

namespace zarvo::tunneld {

inline constexpr std::size_t kMaxRequestBytes = 512 * 1024;

struct Request {
    enum class Op { initialize, start, stop, stage, subscribe } op = Op::stage;
    std::string id;              // echoed in the reply when given
    std::string name;            // initialize: the service name
    std::string description;     // initialize: the localized description
    std::string serverAddress;   // start
    std::string config;          // start: the configuration text
    std::string provider;        // start: the provider identifier
};

// The request, or a readable error for anything malformed (never echoing its content).
std::variant<Request, std::string> parseRequest(std::string_view line);

// Reply lines (each ends with "\n").
std::string okReply(const std::string &id, const std::string &stage);
std::string errorReply(const std::string &id, const std::string &error, const std::string &stage = {});
std::string stageEvent(const std::string &stage);

struct AuthDecision {
    bool allowed = false;
    std::string reason;
};
// Root, or a member of `group` (its membership looked up afresh for `uid`).
AuthDecision authorize(uid_t uid, const std::string &group);

}  // namespace zarvo::tunneld
