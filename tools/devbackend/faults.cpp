/*
 * Parses fault rules from the admin interface's JSON, keeps them in a list guarded by `mutex_`,
 * and gives each incoming call the first matching rule while counting that rule down. `add`,
 * `clear`, `take` and `describe` share `rules_` under the one mutex. `hold` and `release` share
 * `generation_` and `holding_` under the same mutex, so a single `release` ends every wait that is
 * running at that moment. `take` returns a copy, so the caller acts on a rule that may already be
 * erased from the list.
 */
#include "faults.h"

#include <chrono>
#include <stdexcept>

namespace zarvo::devbackend {

namespace {

struct KindName {
    FaultKind kind;
    const char *name;
};

// Both `faultKindName` and `faultRuleFromJson` scan this table, so a new kind needs only one entry
// here to become parseable and printable.
const KindName kKinds[] = {
    {FaultKind::Status, "status"},           {FaultKind::Refuse, "refuse"},
    {FaultKind::Hold, "hold"},               {FaultKind::NotJson, "notJson"},
    {FaultKind::BadHash, "badHash"},         {FaultKind::BadSignature, "badSignature"},
    {FaultKind::UserNotFound, "userNotFound"}, {FaultKind::DecryptError, "decryptError"},
    {FaultKind::NotFound, "notFound"},
};

}  // namespace

const char *faultKindName(FaultKind kind) {
    for (const auto &k : kKinds)
        if (k.kind == kind) return k.name;
    // A kind missing from the table prints as "status".
    return "status";
}

FaultRule faultRuleFromJson(const nlohmann::json &j) {
    if (!j.is_object()) throw std::invalid_argument("a fault is a JSON object");
    FaultRule rule;
    // A rule with no "scope" key applies to every call and needs no target.
    rule.scope = j.value("scope", std::string("all"));
    if (rule.scope != "function" && rule.scope != "endpoint" && rule.scope != "all")
        throw std::invalid_argument("\"scope\" must be function, endpoint or all");
    // Only the key named by the scope is read; for example, scope "function" ignores any
    // "endpoint" key.
    if (rule.scope == "function") rule.target = j.value("function", std::string());
    if (rule.scope == "endpoint") rule.target = j.value("endpoint", std::string());
    if (rule.scope != "all" && rule.target.empty()) throw std::invalid_argument("the fault names no function or endpoint");
    if (rule.scope == "endpoint" && rule.target != "primary" && rule.target != "p1" && rule.target != "p2" &&
        rule.target != "p3" && rule.target != "p4")
        throw std::invalid_argument("\"endpoint\" must be primary, p1, p2, p3 or p4");
    // With no "count" key, the rule spoils exactly one call.
    rule.remaining = j.value("count", 1);
    if (rule.remaining < 1) throw std::invalid_argument("\"count\" must be at least 1");
    const std::string kind = j.value("kind", std::string());
    bool known = false;
    // Names are compared exactly, so "notjson" is rejected. The names are unique, so the loop
    // finds at most one match.
    for (const auto &k : kKinds)
        if (kind == k.name) {
            rule.kind = k.kind;
            known = true;
        }
    if (!known) throw std::invalid_argument("unknown fault kind \"" + kind + "\"");
    // The status is range-checked whatever the kind, so a Refuse rule with "status": 42 is
    // rejected too.
    rule.status = j.value("status", 503);
    if (rule.status < 100 || rule.status > 599) throw std::invalid_argument("\"status\" must be an HTTP status");
    rule.holdMs = j.value("holdMs", std::int64_t(0));
    if (rule.holdMs < 0) throw std::invalid_argument("\"holdMs\" must not be negative");
    return rule;
}

void Faults::add(const FaultRule &rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back(rule);
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::optional<FaultRule> Faults::take(const std::string &endpoint, const std::string &function) {
    std::lock_guard lock(mutex_);
    // Rules are tried in the order they were added. An "all" rule added before a "function" rule
    // takes every call until its count runs out.
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        const bool match = it->scope == "all" || (it->scope == "function" && it->target == function) ||
                           (it->scope == "endpoint" && it->target == endpoint);
        if (!match) continue;
        // The copy is made before `erase` invalidates the iterator. The returned rule shows the
        // count from before this call: with count 2, the first take returns remaining 2 and keeps
        // 1, and the second returns 1 and erases the rule.
        FaultRule rule = *it;
        if (--it->remaining <= 0) rules_.erase(it);
        return rule;
    }
    return std::nullopt;
}

void Faults::hold(std::int64_t holdMs) {
    std::unique_lock lock(mutex_);
    // The wait ends only when `release()` has bumped the generation after this point. A spurious
    // wakeup or an earlier release therefore does not end the hold.
    const std::uint64_t generation = generation_;
    // A holdMs of 0 or less is capped at 600000 ms, which is ten minutes.
    const auto limit = std::chrono::milliseconds(holdMs > 0 ? holdMs : 10 * 60 * 1000);
    // `holding_` counts the threads waiting right now, for `release` and `describe`. `wait_for`
    // takes the mutex back before returning, so the decrement is also guarded.
    ++holding_;
    released_.wait_for(lock, limit, [&] { return generation_ != generation; });
    --holding_;
}

int Faults::release() {
    std::lock_guard lock(mutex_);
    // The count is read while the mutex is held. Woken waiters cannot decrement it until this
    // function returns and unlocks.
    const int held = holding_;
    ++generation_;
    released_.notify_all();
    return held;
}

nlohmann::json Faults::describe() {
    std::lock_guard lock(mutex_);
    nlohmann::json out = nlohmann::json::array();
    for (const auto &r : rules_)
        out.push_back({{"scope", r.scope}, {"target", r.target}, {"count", r.remaining}, {"kind", faultKindName(r.kind)},
                       {"status", r.status}, {"holdMs", r.holdMs}});
    // "count" reports the calls each rule still has left, not the number it was created with.
    return nlohmann::json{{"faults", out}, {"holding", holding_}};
}

}  // namespace zarvo::devbackend
