#pragma once
// The service kept by the stand-in: accounts, device bindings, networks, hubs, members and
// everything the client's functions read and change, stored in SQLite. Every public member locks
// one mutex and runs in one transaction, so concurrent requests are safe and a crash loses no
// committed state.
#include "db.h"
#include "wire.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::devbackend {

struct BackendOptions {
    std::int64_t vpnDelayMs = 30000;  // how long a personal VPN server takes to come up
    Json faqConfiguration;            // served by "listFaqConversations"
};

// A device's keys as bound to a (userID, deviceID) by a handshake.
struct Binding {
    std::string userID;
    std::string deviceID;
    DeviceKeys keys;
};

// How a call's answer is to be spoiled (fault injection).
struct AnswerFault {
    SealFlaw flaw = SealFlaw::None;
    bool notFound = false;  // answer {"found": false, "deviceID": caller} instead of running it
};

// The outcome of one request: the HTTP body to send.
struct CallAnswer {
    Json body;
    bool ok = false;  // false when the body carries "error"
};

class Backend {
public:
    Backend(Database &db, const CurveKeyModel &keyMaterial, BackendOptions options);

    // POST /handShakeEnc. token is the "x-zarvo-userid" header.
    CallAnswer handshake(const std::string &token, const Json &envelope, const std::string &sourceIp);
    // POST /<function>.
    CallAnswer call(const std::string &function, const std::string &userID, const Json &envelope,
                    const std::string &sourceIp, const AnswerFault &fault);

    // ---- admin interface (tests and demos) ----
    Json state();
    Json addSimulatedDevice(const Json &request);
    // A simulated device registers a pending request for the pairing code request["code"].
    Json simulatePendingRequest(const Json &request);
    // The next request["count"] (default 1) calls of request["function"] get request["answer"]
    // (sealed as usual) or the error request["error"], instead of running.
    Json scriptAnswer(const Json &request);
    void clearScriptedAnswers();
    Json createQuellanPass(const Json &request);
    Json publishWarning(const Json &request);
    void clearWarnings();
    Json publishNotification(const Json &request);
    void clearNotifications();
    void setFaq(const Json &configuration);
    Json fastForwardVpn(const Json &request);
    Json demoJoin(const Json &request);
    // Creates the demo network once; later calls do nothing. Returns its network ID.
    std::string seedDemo();
    // Adds to request["networkID"]: a second hub, a member in both hubs, a broadcast exit node
    // and a member using it, and a ready VPN server in a known region.
    Json demoPopulate(const Json &request);
    // Scripted answers of the membership check: `pending` pending answers, then `outcome`
    // ("removed", "active" or "otherDevice"). An empty deviceID applies to every device.
    void scriptMembership(const std::string &deviceID, int pending, const std::string &outcome);
    void clearMembershipScripts();

private:
    struct Caller {
        Binding binding;
    };

    struct Network {
        std::string networkID;
        std::string name;
        std::string mask;
        std::string ownerUserID;
        std::string ownerDeviceID;
        std::optional<std::int64_t> vpnStartedAt;
        bool isDemo = false;
    };

    struct Member {
        std::string networkID;
        std::string deviceID;
        std::string userID;
        std::optional<std::string> nickname;
        Json deviceInfo;
        std::string wgPub;
        std::string edPub;
        std::string ip;
        std::int64_t listenPort = 0;
        bool admin = false;
        bool isVpn = false;
        std::optional<std::string> vmID;
        std::optional<std::string> vmRegion;
        bool simulated = false;
        std::optional<std::string> simIp;
        bool exitCapable = false;
        std::optional<std::string> exitPublicIp;
        bool broadcasted = false;
        std::optional<std::string> usesExit;
        Json cert;
    };

    // The client's functions by name.
    using Handler = Json (*)(Backend &, Caller &, const Json &, const std::string &);
    static const std::map<std::string, Handler> &functions();
    Json dispatch(const std::string &function, Caller &caller, const Json &request, const std::string &sourceIp);

    // A simulated member as the admin interface and the demo data describe it.
    struct SimulatedDevice {
        std::string deviceID;
        std::string userID;
        std::string nickname;
        Json deviceInfo;
        std::string hub;
        std::optional<std::string> wgPubKey;    // else a generated key
        std::optional<std::int64_t> host;       // a chosen, free address in the network
        std::optional<std::string> endpointIp;  // with endpointPort: where it listens
        std::int64_t endpointPort = 0;
        bool exitNode = false;
        bool broadcast = false;
        std::optional<std::string> publicIp;  // exit nodes
    };

    // functions
    Json setupNetwork(Caller &c, const Json &r);
    Json listNetworkGroups(Caller &c, const Json &r);
    Json membershipCheck(Caller &c, const Json &r);
    Json devicePending(Caller &c, const Json &r);
    Json devicePendingCheck(Caller &c, const Json &r);
    Json addDevice(Caller &c, const Json &r);
    Json deviceRemove(Caller &c, const Json &r);
    Json editDevice(Caller &c, const Json &r);
    Json createGroup(Caller &c, const Json &r);
    Json removeGroup(Caller &c, const Json &r);
    Json useExitNode(Caller &c, const Json &r);
    Json removeExitNode(Caller &c, const Json &r);
    Json broadcastExitNode(Caller &c, const Json &r, bool on);
    Json devicePublicIp(Caller &c, const std::string &sourceIp);
    Json allRegions();
    Json startVpnServer(Caller &c, const Json &r);
    Json listCertificates(Caller &c, const Json &r);
    Json saveCertificate(Caller &c, const Json &r);
    Json deleteCertificate(Caller &c, const Json &r);
    Json userNotifications(Caller &c);
    Json markNotificationsRead(Caller &c);
    Json warnings();
    Json faqConversations(const Json &r);
    Json quellanValidate(Caller &c, const Json &r);
    Json quellanRedeem(Caller &c, const Json &r);

    // helpers
    std::optional<Network> network(const std::string &networkID);
    std::optional<Member> member(const std::string &networkID, const std::string &deviceID);
    std::vector<Member> members(const std::string &networkID);
    Member requireCallerMember(const Caller &c, const std::string &networkID);
    static bool isCallerRecord(const Caller &c, const Member &m);
    bool isAdmin(const Member &m);
    bool isOwner(const Member &m);
    std::vector<std::string> administeredHubs(const Member &m);
    std::string defaultHub(const std::string &networkID);
    std::string requestedHub(const Network &net, const Json &request);
    Member addMember(const Network &net, const std::string &deviceID, const std::string &userID, const DeviceKeys &keys,
                     const std::optional<std::string> &nickname, const Json &deviceInfo, const std::string &groupID,
                     std::optional<std::int64_t> chosenHost = std::nullopt);
    Member addSimulatedMember(const Network &net, const SimulatedDevice &device);
    Member addNamedSimulated(const Network &net, const std::string &deviceID, const std::string &userID,
                             const std::string &nickname, const Json &deviceInfo, const std::string &hub, bool exitNode);
    void markSimulated(const Member &m);
    // The host number of an address of the network ("10.x.a.b" -> a * 256 + b), when the address
    // is one a device may hold and no member holds it; else std::invalid_argument.
    std::int64_t freeHostOf(const Network &net, const std::string &address);
    std::string hostAddress(const Network &net, std::int64_t host) const;
    bool addressHeld(const Network &net, std::int64_t host);
    void joinHub(const Network &net, const std::string &groupID, const std::string &deviceID, bool admin);
    std::string addHub(const Network &net, const std::string &name, bool isDefault);
    Json populate(const Network &net);
    Json issueCertificate(const Network &net, const Member &m);
    std::string roleOf(const Member &m);
    std::string endpointHost(const Member &m);
    Json deviceJson(const Network &net, const Member &m);
    Json serverWgConfig(const Network &net, const Member &m);
    Json exitNodeRecord(const Network &net, const Member &m);
    Json setupResponse(const Network &net, const Member &m, const std::string &msg);
    Json groupsJson(const Network &net);
    void materializeDueServers(std::int64_t now);
    struct QueuedServer {
        std::string vmID;
        std::string deviceID;
        std::string publicIp;
    };
    // A VPN server of the network in that region, appearing at readyAt (materializeDueServers).
    QueuedServer queueVpnServer(const std::string &networkID, const std::string &region, std::int64_t readyAt);
    std::string nextSimulatedIp(const std::string &counterKey, const std::string &prefix);
    std::string allocateMask();
    void detachExitUsers(const std::string &networkID, const std::string &exitDeviceID);

    Database &db_;
    CurveKeyModel keyMaterial_;
    BackendKeys keys_;
    BackendOptions options_;
    std::mutex mutex_;

    struct MembershipScript {
        int pending = 0;
        std::string outcome;
    };
    std::map<std::string, MembershipScript> membershipScripts_;

    struct ScriptedAnswer {
        std::string function;
        int remaining = 1;
        Json answer;        // sealed and sent when error is empty
        std::string error;  // {"error": error}
    };
    std::vector<ScriptedAnswer> scriptedAnswers_;
    std::optional<ScriptedAnswer> takeScriptedAnswer(const std::string &function);
};

std::int64_t nowMs();

}  // namespace zarvo::devbackend
