// Starts the real zarvo-devbackend and talks HTTPS to it as devices do: handshake, every
// function, rights refusals, each fault kind, robustness and restart persistence.
#include "core/crypto/envelope.h"
#include "core/crypto/keys.h"
#include "core/models/certificate.h"
#include "core/models/network.h"
#include "core/models/security.h"
#include "core/text/encoding.h"
#include "core/text/hash.h"
#include "core/text/random_codes.h"

#include <httplib.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <fstream>
#include <thread>

using Json = nlohmann::ordered_json;
using namespace zarvo;

namespace {

// Result of one client request. status 0 means no HTTP answer came, as with a refused or dropped
// connection.
struct Reply {
    int status = 0;  // 0: no HTTP answer
    // Parsed without exceptions, so a non-JSON body becomes a discarded value instead of throwing.
    Json body;       // the HTTP body (discarded when not JSON)
    // Filled only when post() had an opener and the body's "data" looked like an envelope and
    // opened.
    std::optional<Json> data;  // the opened answer envelope
    // Why the envelope failed to open. Kept instead of failing the test, so fault rows can check
    // the exact kind.
    std::optional<EnvelopeError> openError;
    // Gives an empty string unless the body is an object with a string "error". Tests expecting
    // success therefore see "".
    std::string error() const { return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>() : std::string(); }
};

// One running backend. The ports come from its first stdout line; the token and backend keys are
// read from its data folder by start().
struct Server {
    QProcess process;
    int port = 0;
    int adminPort = 0;
    std::string dir;
    std::string token;
    BackendPublicKeys backendKeys;
};

// A device as the app is: key material, a device ID and an account userID.
struct TestDevice {
    // Device key pair. Its wgPubKey and edPubKey go into tokens and device records.
    CurveKeyModel keys;
    std::string deviceID;
    std::string userID;
    // Derived from the device keys and the server's backend keys. Used both to seal requests and
    // to open answers.
    std::optional<EnvelopeKeys> envelopeKeys;  // set by newDevice()
};

// Whole-file read. A missing file yields an empty string, since the stream just fails.
std::string readAll(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Drives one shared backend (server_) across most tests. publicListenAddress starts its own in a
// separate folder, and restartKeepsEverything restarts the shared one in place.
class TestDevbackend : public QObject {
    Q_OBJECT

private:
    // Parent of every data folder a test starts. QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir tmp_;
    Server server_;
    // Every client connects from loopback, so tests expect endpoints and the reported public IP to
    // carry this address.
    std::string sourceIp_ = "127.0.0.1";

    // Needs ZARVO_DEVBACKEND to name the program. Listening on port 0 lets the system pick free
    // ports, which the server reports on its first stdout line. The long VPN delay keeps new VPN
    // servers pending until /admin/vpn/fast-forward, which exitNodesAndVpnServer relies on.
    void start(Server &s, const QStringList &extra = {}, const std::string &folder = "data") {
        const QString program = qEnvironmentVariable("ZARVO_DEVBACKEND");
        QVERIFY2(!program.isEmpty(), "ZARVO_DEVBACKEND is not set");
        s.dir = tmp_.path().toStdString() + "/" + folder;
        QStringList args = {"--listen", "127.0.0.1:0", "--admin-listen", "127.0.0.1:0", "--data",
                            QString::fromStdString(s.dir), "--seed-demo", "--vpn-delay-ms", "600000"};
        // Extra arguments follow the defaults, so a caller can repeat an option such as --listen
        // after the default one.
        args << extra;
        s.process.setProcessChannelMode(QProcess::SeparateChannels);
        s.process.start(program, args);
        QVERIFY(s.process.waitForStarted(10000));
        QByteArray line;
        // Waits up to 150 × 200 ms, about 30 s, for a complete first line.
        for (int i = 0; i < 150 && !line.contains('\n'); ++i) {  // bounded polling for the start line
            s.process.waitForReadyRead(200);
            line += s.process.readAllStandardOutput();
        }
        // On timeout, stderr becomes the failure message.
        QVERIFY2(line.contains('\n'), s.process.readAllStandardError().constData());
        // Only the first line is parsed, so later output on the same read cannot break the JSON.
        const Json startLine = Json::parse(line.left(line.indexOf('\n')).toStdString());
        s.port = startLine["port"].get<int>();
        s.adminPort = startLine["adminPort"].get<int>();
        QCOMPARE(startLine["settings"].get<std::string>(), s.dir + "/client-settings.json");
        const Json settings = Json::parse(readAll(s.dir + "/client-settings.json"));
        // The backend public keys must be read before newDevice, because device envelope keys are
        // derived from them.
        s.backendKeys = {settings["backendX25519PublicKey"].get<std::string>(), settings["backendEd25519PublicKey"].get<std::string>()};
        // The token goes into a Bearer header, so trailing newlines from the file are stripped.
        s.token = readAll(s.dir + "/admin-token");
        while (!s.token.empty() && s.token.back() == '\n') s.token.pop_back();
    }

    // Asks the process to end and waits up to 10 s.
    static void stop(Server &s) {
        s.process.terminate();
        s.process.waitForFinished(10000);
    }

    // A client that verifies the server fully: its certificate must come from the data folder's
    // CA and name the host.
    static std::unique_ptr<httplib::SSLClient> client(const Server &s, const std::string &host = "127.0.0.1") {
        // A fresh client per request, so nothing is reused between calls. The 20 s read timeout
        // also bounds a call held by a "hold" fault.
        auto c = std::make_unique<httplib::SSLClient>(host, s.port);
        c->set_ca_cert_path((s.dir + "/ca.pem").c_str());
        c->enable_server_certificate_verification(true);
        c->set_connection_timeout(5, 0);
        c->set_read_timeout(20, 0);
        return c;
    }

    // Client for the shared server_.
    std::unique_ptr<httplib::SSLClient> client() { return client(server_); }

    // Sends body as is, with header as x-zarvo-userid. Only when opener is given and "data" is an
    // object with a "password" key is it treated as an envelope and opened with that device's
    // keys.
    Reply post(const std::string &path, const std::string &header, const std::string &body, const TestDevice *opener) {
        auto c = client();
        Reply reply;
        auto res = c->Post(path.c_str(), httplib::Headers{{"x-zarvo-userid", header}}, body, "application/json");
        if (!res) return reply;
        reply.status = res->status;
        reply.body = Json::parse(res->body, nullptr, false);
        if (opener && reply.body.is_object() && reply.body.contains("data") && reply.body["data"].is_object() &&
            reply.body["data"].contains("password")) {
            // Dereferences opener's envelopeKeys, so the opener must come from newDevice or be a
            // copy of one.
            auto opened = decryptEncryptedObjectToMap(reply.body["data"], *opener->envelopeKeys);
            if (opened.ok()) reply.data = *opened.map();
            else reply.openError = opened.error();
        }
        return reply;
    }

    // Needs server_.backendKeys, so it is valid only after initTestCase. A given userID models
    // another device of the same account; otherwise a random one is hashed.
    TestDevice newDevice(const std::string &userID = {}) {
        TestDevice d;
        d.keys = *generateUserCurveKeys();
        d.deviceID = "dev-" + generateRandomCode(10);
        d.userID = userID.empty() ? hashText(generateRandomCode(48) + "@example.test|||" + generateRandomCodeWithSymbols()) : userID;
        d.envelopeKeys = *prepareDeviceKeys(d.keys, server_.backendKeys);
        return d;
    }

    // Handshake token: base64 of four "|||"-joined parts, namely a hashed random nonce, the
    // userID, the WireGuard key and the signing key. handshakeTokens variant 1 drops the last
    // part.
    static std::string token(const TestDevice &d) {
        return base64EncodeString(hashText(generateRandomCode(4)) + "|||" + d.userID + "|||" + d.keys.wgPubKey + "|||" + d.keys.edPubKey);
    }

    // Device record sent in the handshake envelope. nickname is JSON null.
    static Json deviceRecord(const TestDevice &d) {
        return Json{{"deviceID", d.deviceID}, {"deviceInfo", {{"name", "MacOS"}, {"model", "mac - test"}}}, {"nickname", nullptr},
                    {"edPubKey", d.keys.edPubKey}, {"wgPubKey", d.keys.wgPubKey}};
    }

    // The header carries the token, not the userID. The answer is not opened (nullptr), so callers
    // read body["data"] directly.
    Reply handshake(const TestDevice &d, const std::string &endpoint = "") {
        const auto env = createEncryptedObjectFromMap(Json{{"device", deviceRecord(d)}}, *d.envelopeKeys);
        return post(endpoint + "/handShakeEnc", token(d), env->toJson().dump(), nullptr);
    }

    // The header is the bare userID. The request is sealed and the answer opened with the same
    // device's keys, so a device bound by another key set fails to decrypt.
    Reply call(const TestDevice &d, const std::string &function, const Json &request, const std::string &endpoint = "") {
        const auto env = createEncryptedObjectFromMap(request, *d.envelopeKeys);
        return post(endpoint + "/" + function, d.userID, env->toJson().dump(), &d);
    }

    // Prints the raw body when the answer did not open and returns null JSON, so the failure shows
    // up in the caller's next comparison.
    Json okCall(const TestDevice &d, const std::string &function, const Json &request) {
        Reply r = call(d, function, request);
        if (!r.data) qWarning("%s failed: %s", function.c_str(), r.body.dump().c_str());
        return r.data.value_or(Json());
    }

    // Convenience over adminText for JSON bodies.
    Json admin(const std::string &method, const std::string &path, const Json &body = Json::object(), int *status = nullptr) {
        return adminText(method, path, body.dump(), status);
    }

    // Plain HTTP on the admin port with the bearer token. Any method other than GET, DELETE or PUT
    // is sent as POST. status becomes 0 with no answer, and a non-JSON body comes back discarded.
    Json adminText(const std::string &method, const std::string &path, const std::string &body, int *status = nullptr) {
        httplib::Client c("127.0.0.1", server_.adminPort);
        httplib::Headers h{{"Authorization", "Bearer " + server_.token}};
        httplib::Result res = method == "GET"      ? c.Get(path.c_str(), h)
                              : method == "DELETE" ? c.Delete(path.c_str(), h)
                              : method == "PUT"    ? c.Put(path.c_str(), h, body, "application/json")
                                                   : c.Post(path.c_str(), h, body, "application/json");
        if (status) *status = res ? res->status : 0;
        return res ? Json::parse(res->body, nullptr, false) : Json();
    }

    // A device with an account, a handshake and its own network (owner).
    std::pair<TestDevice, Json> owner() {
        // Order matters: the handshake binds the device before setupNetwork can find it.
        TestDevice d = newDevice();
        handshake(d);
        Json setup = okCall(d, "setupNetwork", {{"deviceID", d.deviceID}, {"edPubKey", d.keys.edPubKey}, {"wgPubKey", d.keys.wgPubKey},
                                                {"networkName", "myZarvoNetwork"}});
        // The setup answer is returned as opened; tests read networkID, networkMask, ipDevice and
        // port from it.
        return {d, setup};
    }

    // A second device joining the owner's network through the pending-request protocol.
    TestDevice joinByCode(const TestDevice &adder, const std::string &networkID) {
        // Order of the join protocol: the device registers the hash of a code, the adder submits
        // the plain code, then the device's check picks up the result. The server has to match the
        // code to the stored hash.
        TestDevice d = newDevice();
        handshake(d);
        const std::string code = generateSecureRandomString();
        Json pending = okCall(d, "devicePending", {{"codeHash", hashText(code)}, {"deviceID", d.deviceID}});
        okCall(adder, "addDevice", {{"deviceID", adder.deviceID}, {"ownerID", adder.userID}, {"networkID", networkID},
                                    {"codeToAdd", code}, {"nickname", "Joined"}});
        // The answer is discarded. Callers only need the device to be in the network afterwards.
        okCall(d, "devicePendingCheck", {{"pendingID", pending["pendingID"]}});
        return d;
    }

    // Returns the device's entry in the first group that lists it. The pointer refers into groups,
    // which must outlive it.
    static const Json *findDevice(const Json &groups, const std::string &deviceID) {
        for (const auto &[gid, g] : groups.items())
            if (g["devices"].contains(deviceID)) return &g["devices"][deviceID];
        return nullptr;
    }

    // Finds a peer by public key in a wgConfig's "peers" array, or null.
    static const Json *findPeer(const Json &wgConfig, const std::string &publicKey) {
        for (const auto &p : wgConfig["peers"])
            if (p["publicKey"] == publicKey) return &p;
        return nullptr;
    }

    // What /admin/demo/populate adds, as a member's listing shows it: a device in two hubs, a
    // broadcast exit node in use by a device whose configuration routes everything through it,
    // and a VPN server in a region of "getAllVMRegions".
    static void checkPopulated(const Json &groups, const Json &regions) {
        // A populated network must have at least two groups.
        QVERIFY(groups.size() >= 2);
        std::map<std::string, int> hubsOf;
        std::map<std::string, Json> devices;
        for (const auto &[gid, g] : groups.items())
            for (const auto &[did, dev] : g["devices"].items()) {
                // Counts groups per device. devices keeps the last record seen for each ID.
                ++hubsOf[did];
                devices[did] = dev;
            }
        // At least one device must sit in two or more hubs.
        QVERIFY(std::any_of(hubsOf.begin(), hubsOf.end(), [](const auto &h) { return h.second >= 2; }));
        int exitUsers = 0, flaggedServers = 0;
        for (const auto &[did, exit] : devices) {
            // Skips devices that are not broadcast exit nodes currently in use.
            if (!exit["broadcastedAsExitNode"].get<bool>() || !exit["exitNode"].is_object() || !exit["exitNode"]["isInUse"].get<bool>())
                continue;
            for (const auto &[userID, user] : devices) {
                const Json &peers = user["wgConfig"]["peers"];
                if (!peers.empty() && peers.back()["publicKey"] == exit["wgPubKey"] &&
                    peers.back()["allowedIPs"] == "0.0.0.0/0, ::/0" && exit["exitNode"]["peers"].contains(userID))
                    ++exitUsers;
            }
        }
        // Counts VPN devices whose vmRegion is one of the keys getAllVMRegions returned.
        for (const auto &[did, dev] : devices)
            if (dev["isVPN"].get<bool>() && dev["vmRegion"].is_string() && regions.contains(dev["vmRegion"].get<std::string>()))
                ++flaggedServers;
        QVERIFY(exitUsers >= 1);
        QVERIFY(flaggedServers >= 1);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // Starts the shared server once. Every other slot uses it.
        start(server_);
    }

    void cleanupTestCase() { stop(server_); }

    // Clears fault rules and scripted answers before each test slot, so one slot's leftovers
    // cannot change another's results.
    void init() {
        admin("DELETE", "/admin/faults");
        admin("DELETE", "/admin/answers");
    }

    void filesAndSettings() {
        const Json settings = Json::parse(readAll(server_.dir + "/client-settings.json"));
        const std::string base = "https://127.0.0.1:" + std::to_string(server_.port);
        // The primary endpoint must point at the reported client port.
        QCOMPARE(settings["primaryEndpoint"].get<std::string>(), base);
        QCOMPARE(settings["proxyEndpoints"].size(), std::size_t(4));
        // Four proxy endpoints, /p1/app to /p4/app, on the same host and port.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(settings["proxyEndpoints"][i].get<std::string>(), base + "/p" + std::to_string(i + 1) + "/app");
        QCOMPARE(settings["extraCaCertificateFile"].get<std::string>(), server_.dir + "/ca.pem");
        QCOMPARE(settings["probeHostGlobal"].get<std::string>(), std::string("127.0.0.1"));
        // Each secret file must exist with no read or write bits for group or others.
        for (const char *secret : {"/backend-keys.json", "/ca-key.pem", "/server-key.pem", "/admin-token"}) {
            QFileInfo info(QString::fromStdString(server_.dir + secret));
            QVERIFY2(info.exists(), secret);
            QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        }
        // TLS is verified against the local CA; without it the connection fails.
        httplib::SSLClient strict("127.0.0.1", server_.port);
        // With verification on and a CA file that does not exist, the request must fail.
        strict.enable_server_certificate_verification(true);
        strict.set_ca_cert_path("/nonexistent.pem");
        QVERIFY(!strict.Post("/getWarnings", "{}", "application/json"));
        // The admin interface needs its token.
        httplib::Client noToken("127.0.0.1", server_.adminPort);
        // Without the bearer token the admin port answers 401.
        auto res = noToken.Get("/admin/state");
        QVERIFY(res);
        QCOMPARE(res->status, 401);
        // The client port exposes none of it.
        QCOMPARE(post("/admin/state", "x", "{}", nullptr).error(), std::string("user not found"));
    }

    // Each variant spoils one part of an otherwise valid handshake. Variant 5 only changes the
    // path, to a proxy endpoint.
    void handshakeTokens_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << 0 << true;
        QTest::newRow("three parts") << 1 << false;
        QTest::newRow("not base64") << 2 << false;
        QTest::newRow("device keys differ from token") << 3 << false;
        QTest::newRow("envelope sealed with other keys") << 4 << false;
        QTest::newRow("proxy endpoint p3") << 5 << true;
    }

    // A refused handshake still answers HTTP 200, with the reason in "error". Acceptance is then
    // confirmed by whether a normal call works.
    void handshakeTokens() {
        QFETCH(int, variant);
        QFETCH(bool, accepted);
        TestDevice d = newDevice();
        TestDevice other = newDevice();
        std::string tok = token(d);
        Json device = deviceRecord(d);
        const TestDevice *sealer = &d;
        std::string endpoint;
        // Three parts only: the signing key is missing.
        if (variant == 1) tok = base64EncodeString("nonce|||" + d.userID + "|||" + d.keys.wgPubKey);
        if (variant == 2) tok = "%%%not-base64%%%";
        // The record's signing key no longer matches the token.
        if (variant == 3) device["edPubKey"] = other.keys.edPubKey;
        // Sealed by another device's keys while the token names d.
        if (variant == 4) sealer = &other;
        if (variant == 5) endpoint = "/p3/app";
        const auto env = createEncryptedObjectFromMap(Json{{"device", device}}, *sealer->envelopeKeys);
        Reply r = post(endpoint + "/handShakeEnc", tok, env->toJson().dump(), nullptr);
        QCOMPARE(r.status, 200);
        if (accepted) {
            QCOMPARE(r.body["data"]["status"].get<std::string>(), std::string("success"));
            QVERIFY(call(d, "getWarnings", Json::object()).data.has_value());
        } else {
            QVERIFY(!r.error().empty());
            // A refused handshake leaves no binding, so the device is still unknown.
            QCOMPARE(call(d, "getWarnings", Json::object()).error(), std::string("user not found"));
        }
    }

    void bindingsAndReloginErrors() {
        TestDevice first = newDevice();
        // Before any handshake the device is unknown.
        QCOMPARE(call(first, "setupNetwork", Json::object()).error(), std::string("user not found"));
        QVERIFY(handshake(first).body["data"]["status"] == "success");
        const Json setup = okCall(first, "setupNetwork", {{"deviceID", first.deviceID}, {"edPubKey", first.keys.edPubKey},
                                                          {"wgPubKey", first.keys.wgPubKey}, {"networkName", "myZarvoNetwork"}});
        const Json listRequest = {{"networkID", setup["networkID"]}, {"deviceID", first.deviceID}};
        // The owner is found in its new network.
        QCOMPARE(okCall(first, "listNetworkGroups", listRequest)["found"].get<bool>(), true);
        // A second device of the same account keeps its own binding.
        TestDevice second = newDevice(first.userID);
        // A second device of the same account handshakes with its own keys, and both bindings keep
        // working.
        QVERIFY(handshake(second).body["data"]["status"] == "success");
        QVERIFY(call(first, "getWarnings", Json::object()).data);
        QVERIFY(call(second, "getWarnings", Json::object()).data);
        // After a local reset the first device comes back with new keys: the old ones stop working.
        TestDevice reset = first;
        // Copies the first device's IDs with new keys and derived envelope keys, as a local reset
        // would.
        reset.keys = *generateUserCurveKeys();
        reset.envelopeKeys = *prepareDeviceKeys(reset.keys, server_.backendKeys);
        QVERIFY(handshake(reset).body["data"]["status"] == "success");
        // Once rebound, requests sealed with the first device's old keys fail to decrypt.
        QCOMPARE(call(first, "getWarnings", Json::object()).error(), std::string("error while decrypting data for userID"));
        QVERIFY(call(reset, "getWarnings", Json::object()).data);
        QVERIFY(call(second, "getWarnings", Json::object()).data);
        // New keys for the same device ID carry none of the old binding's memberships.
        QCOMPARE(okCall(reset, "listNetworkGroups", listRequest)["found"].get<bool>(), false);
        // The rebound device is no longer a member, so admin actions are refused as well.
        QCOMPARE(call(reset, "createGroupForNetwork", {{"networkID", setup["networkID"]}, {"groupName", "x"}}).error(),
                 std::string("this device is not a member of the network"));
        // A request signed by a key other than the bound one is refused.
        TestDevice forged = second;
        // Only the signing key is swapped. The encryption keys stay second's, so any refusal comes
        // from the signature check.
        forged.envelopeKeys->signingKey = prepareDeviceKeys(*generateUserCurveKeys(), server_.backendKeys)->signingKey;
        Reply r = call(forged, "getWarnings", Json::object());
        QVERIFY(!r.data);
        QVERIFY(!r.error().empty());
    }

    void networkLifecycle() {
        auto [own, setup] = owner();
        QVERIFY(setup.is_object());
        // Parses the setup answer with the app's model type; the next lines rely on its fields
        // being present.
        const auto response = NetworkSetupResponse::fromJson(setup);
        QVERIFY(response);
        const std::string networkID = *response->networkID;
        const std::string mask = *response->networkMask;
        // The hub takes mask.0.1 and the owner mask.0.2. The next device is expected at mask.0.3.
        QCOMPARE(*response->ipNetwork, mask + ".0.1");
        QCOMPARE(*response->ipDevice, mask + ".0.2");
        // The server never returns a private key.
        QVERIFY(setup["wgConfig"]["interface"]["privateKey"].is_null());
        QVERIFY(setup["wgConfig"]["peers"].is_array());
        QVERIFY(setup["wgConfig"]["interface"]["listenPort"].is_number_integer());
        // The certificate is signed by the backend and names the owner.
        const auto signedCert = SignedZarvoObject::fromJson(setup["cert"]);
        QVERIFY(signedCert);
        // The certificate must verify against the backend's signing key from client-settings.json.
        QCOMPARE(verifySignedZarvoObject(*signedCert, server_.backendKeys.ed25519PublicKey), SignatureCheck::valid);
        const auto cert = getZarvoCertificateFromCert(*signedCert);
        QVERIFY(cert);
        QCOMPARE(cert->ownerID, own.userID);
        QCOMPARE(cert->role, ZarvoNetworksRole::owner);

        // Joining by code.
        TestDevice member = newDevice();
        handshake(member);
        const std::string code = generateSecureRandomString();
        Json pending = okCall(member, "devicePending", {{"codeHash", hashText(code)}, {"deviceID", member.deviceID}});
        QCOMPARE(pending["status"].get<std::string>(), std::string("pending"));
        // Before an admin adds the code, the check reports "pending".
        QCOMPARE(okCall(member, "devicePendingCheck", {{"pendingID", pending["pendingID"]}})["status"].get<std::string>(), std::string("pending"));
        // A stranger cannot add it; the owner can.
        TestDevice stranger = newDevice();
        handshake(stranger);
        // The stranger has a binding but no membership in this network.
        QCOMPARE(call(stranger, "addDevice", {{"networkID", networkID}, {"codeToAdd", code}}).error(),
                 std::string("this device is not a member of the network"));
        Json added = okCall(own, "addDevice", {{"deviceID", own.deviceID}, {"ownerID", own.userID}, {"networkID", networkID},
                                               {"codeToAdd", code}, {"nickname", "Laptop"}});
        QCOMPARE(added["deviceID"].get<std::string>(), member.deviceID);
        QCOMPARE(added["ipDevice"].get<std::string>(), mask + ".0.3");
        // Each device gets its own listen port.
        QVERIFY(added["wgConfig"]["interface"]["listenPort"] != setup["wgConfig"]["interface"]["listenPort"]);
        // After addDevice, the joining device's check reports "processed" with the network
        // details.
        Json processed = okCall(member, "devicePendingCheck", {{"pendingID", pending["pendingID"]}});
        QCOMPARE(processed["status"].get<std::string>(), std::string("processed"));
        QCOMPARE(processed["networkID"].get<std::string>(), networkID);
        QCOMPARE(processed["networkMask"].get<std::string>(), mask);
        QCOMPARE(processed["deviceID"].get<std::string>(), member.deviceID);
        QVERIFY(processed["cert"].is_object());
        QVERIFY(processed["wgConfig"]["interface"]["privateKey"].is_null());
        // Another device's pending request is not readable.
        QVERIFY(!call(stranger, "devicePendingCheck", {{"pendingID", pending["pendingID"]}}).error().empty());

        // Listing: peers with endpoints as the server saw them.
        Json list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        // The owner is found and is an admin; networkData carries vpnStartedAt.
        QCOMPARE(list["found"].get<bool>(), true);
        QCOMPARE(list["isNetworkAdmin"].get<bool>(), true);
        QVERIFY(list["networkData"].contains("vpnStartedAt"));
        const Json *ownView = findDevice(list["groups"], own.deviceID);
        QVERIFY(ownView);
        QCOMPARE((*ownView)["wgConfig"]["peers"].size(), std::size_t(1));
        const Json &peer = (*ownView)["wgConfig"]["peers"][0];
        QCOMPARE(peer["publicKey"].get<std::string>(), member.keys.wgPubKey);
        // The peer endpoint is the address the server saw, plus the member's listen port.
        QCOMPARE(peer["endpoint"].get<std::string>(), sourceIp_ + ":" + std::to_string(added["wgConfig"]["interface"]["listenPort"].get<int>()));
        // The member is routed only by its own /32.
        QCOMPARE(peer["allowedIPs"].get<std::string>(), mask + ".0.3/32");
        QCOMPARE(okCall(member, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", member.deviceID}})["isNetworkAdmin"].get<bool>(), false);
        // Membership check path for the member; it reports active and found.
        Json membership = okCall(member, "v1/network/device-membership/check", {{"networkID", networkID}, {"deviceID", member.deviceID}});
        QCOMPARE(membership["membershipState"].get<std::string>(), std::string("active"));
        QCOMPARE(membership["deviceFoundInNetwork"].get<bool>(), true);

        // Rights: a plain member changes nothing.
        const Json refusals[] = {
            Json{{"f", "editDevice"}, {"r", {{"networkID", networkID}, {"deviceID", own.deviceID}, {"deviceName", "x"}}}},
            Json{{"f", "createGroupForNetwork"}, {"r", {{"networkID", networkID}, {"groupName", "x"}}}},
            Json{{"f", "deviceRemove"}, {"r", {{"networkID", networkID}, {"deviceID", own.deviceID}}}},
            Json{{"f", "broadcastAsExitNode"}, {"r", {{"networkID", networkID}, {"deviceID", member.deviceID}, {"exitNodeDeviceID", own.deviceID}}}},
            Json{{"f", "useExitNode"}, {"r", {{"networkID", networkID}, {"deviceID", own.deviceID}, {"exitNodeDeviceID", member.deviceID}}}},
            Json{{"f", "startZarvoVPNServer"}, {"r", {{"networkID", networkID}, {"region", "do-nyc1"}, {"cert", Json::object()}}}},
        };
        // Each refusal must carry no opened data and a non-empty error.
        for (const auto &refusal : refusals) {
            Reply r = call(member, refusal["f"].get<std::string>(), refusal["r"]);
            QVERIFY2(!r.data && !r.error().empty(), refusal.dump().c_str());
        }
        // The userID header alone gives no rights: the owner's userID with the member's keys is refused.
        TestDevice impostor = member;
        // Swaps only the header's userID. The server then decrypts with the owner's binding, which
        // fails with the decrypt error.
        impostor.userID = own.userID;
        QCOMPARE(call(impostor, "editDevice", {{"networkID", networkID}, {"deviceID", member.deviceID}}).error(),
                 std::string("error while decrypting data for userID"));

        // Hubs: a new hub, the member moved into it as a blind node has no peers.
        Json hub = okCall(own, "createGroupForNetwork", {{"networkID", networkID}, {"groupName", "Office"}, {"admins", Json::object()},
                                                         {"devices", Json::object()}});
        // ID of the new hub, used in editDevice and later removal.
        const std::string hubID = hub["groupID"].get<std::string>();
        // Puts the member in the new hub with false, which the next checks expect to mean no peers
        // at all.
        okCall(own, "editDevice", {{"deviceID", member.deviceID}, {"networkID", networkID}, {"deviceName", "Renamed"},
                                   {"groupIDs", {{hubID, false}}}, {"shouldBeAdmin", false}, {"groupAdminIDs", Json::object()}});
        list = okCall(member, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", member.deviceID}});
        const Json *memberView = findDevice(list["groups"], member.deviceID);
        QVERIFY(memberView);
        QCOMPARE((*memberView)["nickname"].get<std::string>(), std::string("Renamed"));
        // The hub flag is stored as given.
        QCOMPARE((*memberView)["groupIDs"][hubID].get<bool>(), false);
        QCOMPARE((*memberView)["wgConfig"]["peers"].size(), std::size_t(0));
        // Removing a hub that still holds a device is refused. The same call succeeds after the
        // member is removed.
        QVERIFY(!call(own, "removeGroupFromNetwork", {{"networkID", networkID}, {"groupID", hubID}}).error().empty());

        // Removal: the removed device is told so, and the membership check confirms it.
        QCOMPARE(okCall(own, "deviceRemove", {{"networkID", networkID}, {"deviceID", member.deviceID}})["removed"].get<bool>(), true);
        // The removed member's listing reports not found but echoes its device ID.
        list = okCall(member, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", member.deviceID}});
        QCOMPARE(list["found"].get<bool>(), false);
        QCOMPARE(list["deviceID"].get<std::string>(), member.deviceID);
        membership = okCall(member, "v1/network/device-membership/check", {{"networkID", networkID}, {"deviceID", member.deviceID}});
        QCOMPARE(membership["confirmedRemoved"].get<bool>(), true);
        // Empty now, so the hub can be removed.
        QCOMPARE(okCall(own, "removeGroupFromNetwork", {{"networkID", networkID}, {"groupID", hubID}})["removed"].get<bool>(), true);
    }

    void exitNodesAndVpnServer() {
        auto [own, setup] = owner();
        const std::string networkID = setup["networkID"].get<std::string>();
        TestDevice member = joinByCode(own, networkID);
        // Without an exit node, the public IP is the loopback source address.
        QCOMPARE(okCall(own, "getDevicePublicIP", {{"nothing", "nothing"}})["publicIp"].get<std::string>(), sourceIp_);
        // The member offers itself; the owner routes through it.
        okCall(member, "broadcastAsExitNode", {{"deviceID", member.deviceID}, {"networkID", networkID}, {"exitNodeDeviceID", member.deviceID}});
        okCall(own, "useExitNode", {{"deviceID", own.deviceID}, {"networkID", networkID}, {"exitNodeDeviceID", member.deviceID}});
        Json list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        const Json *exitView = findDevice(list["groups"], member.deviceID);
        QVERIFY(exitView);
        QCOMPARE((*exitView)["exitNode"]["isInUse"].get<bool>(), true);
        QVERIFY((*exitView)["exitNode"]["peers"].contains(own.deviceID));
        const Json &ownPeers = (*findDevice(list["groups"], own.deviceID))["wgConfig"]["peers"];
        // The exit peer is appended last in the user's peer list.
        const Json &exitPeer = ownPeers.back();
        QCOMPARE(exitPeer["allowedIPs"].get<std::string>(), std::string("0.0.0.0/0, ::/0"));
        QCOMPARE(exitPeer["publicKey"].get<std::string>(), member.keys.wgPubKey);
        QCOMPARE(exitPeer["endpoint"].get<std::string>(),
                 (*exitView)["exitNode"]["publicIp"].get<std::string>() + ":" + (*exitView)["exitNode"]["listenPort"].get<std::string>());
        // The exit peer has no pre-shared key.
        QVERIFY(exitPeer["preSharedKey"].is_null());
        // Removing the exit makes it not in use. The member then stops broadcasting.
        okCall(own, "removeExitNode", {{"deviceID", own.deviceID}, {"networkID", networkID}, {"exitNodeDeviceID", member.deviceID}});
        list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        QCOMPARE((*findDevice(list["groups"], member.deviceID))["exitNode"]["isInUse"].get<bool>(), false);
        okCall(member, "stopBroadcastAsExitNode", {{"deviceID", member.deviceID}, {"networkID", networkID}, {"exitNodeDeviceID", member.deviceID}});

        // Regions: several cities in a country, a city twice, fast "do-" regions.
        Json regions = okCall(own, "getAllVMRegions", {{"nothing", "nothing"}});
        // fast counts regions whose name starts with "do-" (rfind at position 0 is a prefix test).
        // frankfurt counts entries for that city.
        int fast = 0, frankfurt = 0;
        for (const auto &[key, region] : regions.items()) {
            if (region["regionName"].get<std::string>().rfind("do-", 0) == 0) ++fast;
            if (region["city"] == "Frankfurt") ++frankfurt;
        }
        QVERIFY(fast >= 2);
        // Exactly two regions name Frankfurt.
        QCOMPARE(frankfurt, 2);

        // A personal VPN server: the certificate envelope is checked.
        auto certFor = [&](const std::string &ownerID, std::int64_t expireAt) {
            // Builds a certificate envelope sealed with the owner's keys. Each start call below
            // varies only ownerID or expireAt.
            return createEncryptedObjectFromMap(Json{{"networkID", networkID}, {"ownerID", ownerID}, {"expireAt", expireAt}},
                                                *own.envelopeKeys)->toJson();
        };
        // One hour from now, in milliseconds since the epoch.
        const std::int64_t later = QDateTime::currentMSecsSinceEpoch() + 3600000;
        // A certificate naming another owner is refused.
        QVERIFY(!call(own, "startZarvoVPNServer", {{"cert", certFor("someone-else", later)}, {"deviceID", own.deviceID},
                                                   {"region", "do-ams3"}, {"networkID", networkID}}).error().empty());
        // An expireAt of 1000 ms after the epoch is long past, so it is refused.
        QVERIFY(!call(own, "startZarvoVPNServer", {{"cert", certFor(own.userID, 1000)}, {"deviceID", own.deviceID},
                                                   {"region", "do-ams3"}, {"networkID", networkID}}).error().empty());
        Json vm = okCall(own, "startZarvoVPNServer", {{"cert", certFor(own.userID, later)}, {"deviceID", own.deviceID},
                                                      {"region", "do-ams3"}, {"networkID", networkID}});
        QCOMPARE(vm["region"].get<std::string>(), std::string("do-ams3"));
        QVERIFY(vm["vmID"].is_string());
        list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        QVERIFY(list["networkData"]["vpnStartedAt"].is_number_integer());
        // The VPN device is not listed while still being created. The long delay from start()
        // keeps it there.
        QVERIFY(!findDevice(list["groups"], vm["deviceID"].get<std::string>()));  // still being created
        // Forces the pending server ready; one server becomes ready.
        QCOMPARE(admin("POST", "/admin/vpn/fast-forward", {{"networkID", networkID}})["ready"].get<int>(), 1);
        list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        const Json *server = findDevice(list["groups"], vm["deviceID"].get<std::string>());
        QVERIFY(server);
        QCOMPARE((*server)["isVPN"].get<bool>(), true);
        QCOMPARE((*server)["vmRegion"].get<std::string>(), std::string("do-ams3"));
        const std::string serverIp = (*server)["exitNode"]["publicIp"].get<std::string>();
        okCall(own, "useExitNode", {{"deviceID", own.deviceID}, {"networkID", networkID}, {"exitNodeDeviceID", vm["deviceID"]}});
        // Using the VPN server as exit makes the reported public IP the server's.
        QCOMPARE(okCall(own, "getDevicePublicIP", {{"nothing", "nothing"}})["publicIp"].get<std::string>(), serverIp);
        QCOMPARE(okCall(own, "deviceRemove", {{"networkID", networkID}, {"deviceID", vm["deviceID"]}})["removed"].get<bool>(), true);
        // Removing that server brings the public IP back to the loopback source.
        QCOMPARE(okCall(own, "getDevicePublicIP", {{"nothing", "nothing"}})["publicIp"].get<std::string>(), sourceIp_);
    }

    void certificatesNotificationsWarningsFaq() {
        auto [own, setup] = owner();
        const std::string networkID = setup["networkID"].get<std::string>();
        // ID of the first group in the owner's listing, used as the certificate's hub.
        const std::string hubID = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}})["groups"].begin().key();
        ZarvoCertificate key;
        key.certificateID = "cert_" + generateSecureRandomString();
        key.deviceID = own.deviceID;
        key.networkID = networkID;
        key.ownerID = own.userID;
        key.role = ZarvoNetworksRole::owner;
        // Validity runs from now to 24 h later, in milliseconds, stored as strings.
        key.notBeforeAt = std::to_string(QDateTime::currentMSecsSinceEpoch());
        key.expireAt = std::to_string(QDateTime::currentMSecsSinceEpoch() + 86400000);
        key.friendlyName = "Build farm";
        key.groupIDs.set(hubID, true);
        key.numberOfDevices = 5;
        // saving echoes the certificate ID, and the listing returns the stored friendly name.
        QCOMPARE(okCall(own, "saveCertificate", key.toJson())["certificateID"].get<std::string>(), key.certificateID);
        Json certs = okCall(own, "listCertificates", {{"networkID", networkID}})["certificates"];
        QCOMPARE(ZarvoCertificate::fromJson(certs[key.certificateID], key.certificateID)->friendlyName, std::string("Build farm"));
        TestDevice member = joinByCode(own, networkID);
        // A plain member cannot delete the certificate; the owner can, and the list is then empty.
        QVERIFY(!call(member, "deleteCertificate", {{"certificateID", key.certificateID}, {"deviceID", member.deviceID}, {"networkID", networkID}}).error().empty());
        QCOMPARE(okCall(own, "deleteCertificate", {{"certificateID", key.certificateID}, {"deviceID", own.deviceID}, {"networkID", networkID}})["certificateID"].get<std::string>(), key.certificateID);
        QCOMPARE(okCall(own, "listCertificates", {{"networkID", networkID}})["certificates"].size(), std::size_t(0));

        // Clears notifications left by earlier tests first, since broadcast ones reach every user.
        admin("DELETE", "/admin/notifications");
        admin("POST", "/admin/notifications", {{"title", "Hello"}, {"body", "For everyone"}});
        admin("POST", "/admin/notifications", {{"title", "Just you"}, {"userID", own.userID}});
        Json notes = okCall(own, "getUserNotifications", Json::object())["notifications"];
        // The owner sees the broadcast and its own; the member sees only the broadcast.
        QCOMPARE(notes.size(), std::size_t(2));
        for (const auto &[id, n] : notes.items()) QCOMPARE(n["status"].get<std::string>(), std::string("unread"));
        QCOMPARE(okCall(member, "getUserNotifications", Json::object())["notifications"].size(), std::size_t(1));
        // Both unread notifications are marked, and the listing then shows them read.
        QCOMPARE(okCall(own, "markNotificationsAsRead", Json::object())["markedAsRead"].get<int>(), 2);
        notes = okCall(own, "getUserNotifications", Json::object())["notifications"];
        for (const auto &[id, n] : notes.items())
            QCOMPARE(n["status"].get<std::string>(), std::string("read"));

        admin("DELETE", "/admin/warnings");
        // The message text comes back unchanged, with an integer expiry.
        admin("POST", "/admin/warnings", {{"warningID", "w1"}, {"message", "**Maintenance** tonight"}, {"block", false}});
        Json warnings = okCall(own, "getWarnings", Json::object())["warnings"];
        QCOMPARE(warnings["w1"]["message"].get<std::string>(), std::string("**Maintenance** tonight"));
        QVERIFY(warnings["w1"]["expiresAt"].is_number_integer());

        // FAQ content set through the admin port comes back unchanged.
        const Json faq = {{"faqConversations", {{"version", "7"}, {"ttlSeconds", 600}, {"items", Json::object()}}}};
        admin("PUT", "/admin/faq", faq);
        QCOMPARE(okCall(own, "listFaqConversations", Json::object()), faq);
        // The comparison shows "since" is read in seconds: 600 s after the epoch is long past, so
        // the full content returns.
        QCOMPARE(okCall(own, "listFaqConversations", {{"since", 600}}), faq);  // a tiny "since" is long ago
        // A "since" in the future gets an empty object.
        QCOMPARE(okCall(own, "listFaqConversations", {{"since", QDateTime::currentSecsSinceEpoch() + 60}}), Json::object());
    }

    void quellanPasses() {
        auto [adminDevice, adminSetup] = owner();
        auto [user, userSetup] = owner();
        const std::string adminNet = adminSetup["networkID"].get<std::string>();
        const std::string userNet = userSetup["networkID"].get<std::string>();
        // Admin creates a code for the admin's network, usable by one device.
        const std::string code = admin("POST", "/admin/quellan", {{"networkID", adminNet}, {"maxDevices", 1}})["code"].get<std::string>();
        // Validation reports the remaining count, the limit, the admin network's name and its hub
        // devices.
        Json info = okCall(user, "v1/quellan/validate", {{"code", code}});
        QCOMPARE(info["remaining"].get<int>(), 1);
        QCOMPARE(info["maxDevices"].get<int>(), 1);
        QVERIFY(info["hubDevices"].contains(adminDevice.deviceID));
        QCOMPARE(info["adminNetworkName"].get<std::string>(), std::string("myZarvoNetwork"));
        // Redeems into the user's own network for the user's device; any "error" key fails the
        // test.
        Json redeemed = okCall(user, "v1/quellan/redeem", {{"code", code}, {"networkID", userNet},
                                                           {"devices", {{{"deviceID", user.deviceID}, {"deviceName", "Mac"}}}}});
        QVERIFY2(!redeemed.contains("error"), redeemed.dump().c_str());
        // The redeeming device now sees the pass hub's device as a peer.
        Json list = okCall(user, "listNetworkGroups", {{"networkID", userNet}, {"deviceID", user.deviceID}});
        // The redeeming device's first peer is now the admin's device.
        QCOMPARE((*findDevice(list["groups"], user.deviceID))["wgConfig"]["peers"][0]["publicKey"].get<std::string>(), adminDevice.keys.wgPubKey);
        // The single use is spent, so the code reports fully_redeemed.
        QCOMPARE(okCall(user, "v1/quellan/validate", {{"code", code}})["error"].get<std::string>(), std::string("fully_redeemed"));
        // expiresAt 1000 is long past; both validate and redeem report expired.
        const std::string old = admin("POST", "/admin/quellan", {{"networkID", adminNet}, {"expiresAt", 1000}})["code"].get<std::string>();
        QCOMPARE(okCall(user, "v1/quellan/validate", {{"code", old}})["error"].get<std::string>(), std::string("expired"));
        QCOMPARE(okCall(user, "v1/quellan/redeem", {{"code", old}, {"networkID", userNet}, {"devices", Json::array()}})["error"].get<std::string>(), std::string("expired"));
        // An unknown code reports invalid_code.
        QCOMPARE(okCall(user, "v1/quellan/validate", {{"code", "bp_nothing"}})["error"].get<std::string>(), std::string("invalid_code"));
        // Redeeming for a device that is not in the network reports device_setup_failed.
        const std::string two = admin("POST", "/admin/quellan", {{"networkID", adminNet}, {"maxDevices", 2}})["code"].get<std::string>();
        QCOMPARE(okCall(user, "v1/quellan/redeem", {{"code", two}, {"networkID", userNet},
                                                    {"devices", {{{"deviceID", "not-a-member"}, {"deviceName", "x"}}}}})["error"].get<std::string>(),
                 std::string("device_setup_failed"));
    }

    void membershipScriptAndDemoJoin() {
        TestDevice d = newDevice();
        handshake(d);
        // Scripts membership answers for this device: two pending answers, then removed.
        admin("POST", "/admin/membership", {{"deviceID", d.deviceID}, {"pending", 2}, {"then", "removed"}});
        const Json ask = {{"networkID", "net_any"}, {"deviceID", d.deviceID}};
        // The first two checks report pending, the third confirmed removal.
        QCOMPARE(okCall(d, "v1/network/device-membership/check", ask)["pendingConfirmation"].get<bool>(), true);
        QCOMPARE(okCall(d, "v1/network/device-membership/check", ask)["pendingConfirmation"].get<bool>(), true);
        QCOMPARE(okCall(d, "v1/network/device-membership/check", ask)["confirmedRemoved"].get<bool>(), true);
        // With no pending answers, the next check names a different device ID.
        admin("POST", "/admin/membership", {{"deviceID", d.deviceID}, {"pending", 0}, {"then", "otherDevice"}});
        QVERIFY(okCall(d, "v1/network/device-membership/check", ask)["deviceID"] != d.deviceID);
        // Clears the script so later slots get real membership answers.
        admin("DELETE", "/admin/membership");

        // A device waiting on the pairing screen is approved into the demo network.
        Json pending = okCall(d, "devicePending", {{"codeHash", hashText(generateSecureRandomString())}, {"deviceID", d.deviceID}});
        // With a device waiting on its pending request, demo join answers in "pending" mode and
        // the request is processed into the demo network.
        QCOMPARE(admin("POST", "/admin/demo/join", {{"userID", d.userID}})["mode"].get<std::string>(), std::string("pending"));
        Json processed = okCall(d, "devicePendingCheck", {{"pendingID", pending["pendingID"]}});
        QCOMPARE(processed["status"].get<std::string>(), std::string("processed"));
        Json list = okCall(d, "listNetworkGroups", {{"networkID", processed["networkID"]}, {"deviceID", d.deviceID}});
        // The demo network has two groups, at least seven devices, and at least one broadcast exit
        // node.
        QCOMPARE(list["groups"].size(), std::size_t(2));
        int exitNodes = 0, devices = 0;
        for (const auto &[gid, g] : list["groups"].items())
            for (const auto &[did, dev] : g["devices"].items()) {
                ++devices;
                if (dev["exitNode"].is_object() && dev["broadcastedAsExitNode"].get<bool>()) ++exitNodes;
            }
        QVERIFY(devices >= 7);
        QVERIFY(exitNodes >= 1);
        // The demo network must also pass the populate checks.
        checkPopulated(list["groups"], okCall(d, "getAllVMRegions", Json::object()));
    }

    void demoPopulate() {
        auto [own, setup] = owner();
        const std::string networkID = setup["networkID"].get<std::string>();
        int status = 0;
        // Populates the owner's fresh network and returns the IDs of the devices it added.
        const Json added = admin("POST", "/admin/demo/populate", {{"networkID", networkID}}, &status);
        QCOMPARE(status, 200);
        const Json list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        QCOMPARE(list["groups"].size(), std::size_t(2));
        // The added group is named "Office"; with the setup hub that makes two.
        QCOMPARE(list["groups"][added["groupID"].get<std::string>()]["groupName"].get<std::string>(), std::string("Office"));
        checkPopulated(list["groups"], okCall(own, "getAllVMRegions", Json::object()));
        // Each device ID the populate call reports must appear in the listing.
        for (const char *key : {"bothHubsDeviceID", "exitNodeDeviceID", "exitUserDeviceID", "vpnDeviceID"})
            QVERIFY2(findDevice(list["groups"], added[key].get<std::string>()), key);
        const Json *user = findDevice(list["groups"], added["exitUserDeviceID"].get<std::string>());
        const Json *exit = findDevice(list["groups"], added["exitNodeDeviceID"].get<std::string>());
        // The exit user's last peer is the exit node's key.
        QCOMPARE((*user)["wgConfig"]["peers"].back()["publicKey"], (*exit)["wgPubKey"]);
        // The owner sees the populated members as peers, and its own VPN server is the one there.
        const Json *mine = findDevice(list["groups"], own.deviceID);
        // The owner's own configuration lists the populated exit as a peer.
        QVERIFY(findPeer((*mine)["wgConfig"], (*exit)["wgPubKey"].get<std::string>()));
        // An empty certificate object is refused with the certificate-open error.
        QCOMPARE(call(own, "startZarvoVPNServer", {{"networkID", networkID}, {"region", "do-ams3"}, {"cert", Json::object()}}).error(),
                 std::string("the server certificate cannot be opened"));
        // A second run keeps the one VPN server.
        QCOMPARE(admin("POST", "/admin/demo/populate", {{"networkID", networkID}})["vpnDeviceID"], added["vpnDeviceID"]);
    }

    void scriptedAnswers() {
        auto [own, setup] = owner();
        const Json listRequest = {{"networkID", setup["networkID"]}, {"deviceID", own.deviceID}};
        const Json canned = {{"found", false}, {"deviceID", "someone-else"}};
        int status = 0;
        // Two copies of one canned answer are queued.
        QCOMPARE(admin("POST", "/admin/answers", {{"function", "listNetworkGroups"}, {"count", 2}, {"answer", canned}}, &status)["queued"]
                     .get<int>(),
                 2);
        QCOMPARE(status, 200);
        // Queue lengths add up per function: two answers plus one error makes three.
        QCOMPARE(admin("POST", "/admin/answers", {{"function", "listNetworkGroups"}, {"error", "scripted outage"}})["queued"].get<int>(), 3);
        // In order, sealed as usual (the device opens them with its keys), then the function runs again.
        QCOMPARE(okCall(own, "listNetworkGroups", listRequest), canned);
        QCOMPARE(okCall(own, "listNetworkGroups", listRequest), canned);
        QCOMPARE(call(own, "listNetworkGroups", listRequest).error(), std::string("scripted outage"));
        QCOMPARE(okCall(own, "listNetworkGroups", listRequest)["found"].get<bool>(), true);

        // A caller that cannot be opened uses up no answer; other functions are untouched.
        const Json warnings = {{"warnings", {{"scripted", {{"message", "held"}}}}}};
        admin("POST", "/admin/answers", {{"function", "getWarnings"}, {"count", 3}, {"answer", warnings}});
        // A device with no handshake is refused before a scripted answer is used.
        QCOMPARE(call(newDevice(), "getWarnings", Json::object()).error(), std::string("user not found"));
        QCOMPARE(okCall(own, "getWarnings", Json::object()), warnings);
        // Scripting getWarnings leaves listNetworkGroups running normally.
        QCOMPARE(okCall(own, "listNetworkGroups", listRequest)["found"].get<bool>(), true);
        // Of three scripted getWarnings answers only the owner's call used one, so two remain.
        QCOMPARE(admin("GET", "/admin/state")["answers"][0]["remaining"].get<int>(), 2);
        admin("DELETE", "/admin/answers");
        // After clearing, the scripted warning is gone.
        QVERIFY(!okCall(own, "getWarnings", Json::object())["warnings"].contains("scripted"));
    }

    void simulatedPeers() {
        auto [own, setup] = owner();
        const std::string networkID = setup["networkID"].get<std::string>();
        const std::string mask = setup["networkMask"].get<std::string>();
        const CurveKeyModel peerKeys = *generateUserCurveKeys();
        const CurveKeyModel exitKeys = *generateUserCurveKeys();
        // The next automatic address is chosen for the peer; later members skip it.
        int status = 0;
        // Adds a simulated device with a chosen address, endpoint and key; its answer includes the
        // server-side configuration.
        const Json peer = admin("POST", "/admin/devices", {{"networkID", networkID}, {"nickname", "Peer"}, {"wgPubKey", peerKeys.wgPubKey},
                                                           {"endpoint", "127.0.0.9:51999"}, {"ipDevice", mask + ".0.3"}}, &status);
        QCOMPARE(status, 200);
        QCOMPARE(peer["wgPubKey"].get<std::string>(), peerKeys.wgPubKey);
        QCOMPARE(peer["ipDevice"].get<std::string>(), mask + ".0.3");
        // Its server-side configuration: its address and listen port, no private key, the owner as
        // a peer at the address the owner's requests come from.
        const Json &config = peer["wgConfig"];
        QCOMPARE(config["interface"]["address"].get<std::string>(), mask + ".0.3/32");
        // The listen port is taken from the endpoint's port.
        QCOMPARE(config["interface"]["listenPort"].get<int>(), 51999);
        QVERIFY(config["interface"]["privateKey"].is_null());
        const Json *ownerPeer = findPeer(config, own.keys.wgPubKey);
        QVERIFY(ownerPeer);
        // The owner's endpoint is the loopback source plus the setup port, which this JSON gives
        // as a string.
        QCOMPARE((*ownerPeer)["endpoint"].get<std::string>(), sourceIp_ + ":" + setup["port"].get<std::string>());
        QCOMPARE((*ownerPeer)["allowedIPs"].get<std::string>(), setup["ipDevice"].get<std::string>() + "/32");

        // With no ipDevice given, the next free address is used. mask.0.3 is taken, so mask.0.4.
        const Json exit = admin("POST", "/admin/devices", {{"networkID", networkID}, {"nickname", "Exit"}, {"wgPubKey", exitKeys.wgPubKey},
                                                           {"endpoint", "127.0.0.10:52000"}, {"exitNode", true}, {"publicIp", "127.0.0.11"}});
        QCOMPARE(exit["ipDevice"].get<std::string>(), mask + ".0.4");
        QCOMPARE(exit["exitNode"]["publicIp"].get<std::string>(), std::string("127.0.0.11"));
        // The owner uses the simulated exit.
        okCall(own, "useExitNode", {{"deviceID", own.deviceID}, {"networkID", networkID}, {"exitNodeDeviceID", exit["deviceID"]}});
        const Json list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        const Json &mine = (*findDevice(list["groups"], own.deviceID))["wgConfig"];
        const Json *peerEntry = findPeer(mine, peerKeys.wgPubKey);
        QVERIFY(peerEntry);
        // The owner sees the simulated peer at its given endpoint and /32.
        QCOMPARE((*peerEntry)["endpoint"].get<std::string>(), std::string("127.0.0.9:51999"));
        QCOMPARE((*peerEntry)["allowedIPs"].get<std::string>(), mask + ".0.3/32");
        QCOMPARE(mine["peers"].back(), Json({{"publicKey", exitKeys.wgPubKey}, {"endpoint", "127.0.0.11:52000"},
                                             {"allowedIPs", "0.0.0.0/0, ::/0"}, {"preSharedKey", nullptr}}));
        // A chosen address far into the range keeps a valid listen port.
        const Json far = admin("POST", "/admin/devices", {{"networkID", networkID}, {"ipDevice", mask + ".250.7"}});
        // An address far into the range is accepted as given, and its listen port must still fit
        // in 16 bits.
        QCOMPARE(far["ipDevice"].get<std::string>(), mask + ".250.7");
        QVERIFY(far["wgConfig"]["interface"]["listenPort"].get<int>() <= 65535);
    }

    void pendingForCode() {
        auto [own, setup] = owner();
        const std::string networkID = setup["networkID"].get<std::string>();
        const std::string code = generateSecureRandomString();
        int status = 0;
        // Creates a pending device for a code. The answer must carry the code's hash.
        const Json pending = admin("POST", "/admin/pending", {{"code", code}, {"name", "Kitchen Tablet"}}, &status);
        QCOMPARE(status, 200);
        QCOMPARE(pending["codeHash"].get<std::string>(), hashText(code));
        // Kept as "devicePending" keeps it: under the hash, never the code.
        Json state = admin("GET", "/admin/state");
        // The plain code must not appear anywhere in the admin state.
        QVERIFY(state.dump().find(code) == std::string::npos);
        const auto listed = std::find_if(state["pending"].begin(), state["pending"].end(),
                                         [&](const Json &p) { return p["pendingID"] == pending["pendingID"]; });
        QVERIFY(listed != state["pending"].end());
        QCOMPARE((*listed)["codeHash"], pending["codeHash"]);
        // Registering the same code again is refused with 400.
        admin("POST", "/admin/pending", {{"code", code}}, &status);
        QCOMPARE(status, 400);
        // A network admin adds it by typing the code, as for any device.
        const Json added = okCall(own, "addDevice", {{"deviceID", own.deviceID}, {"ownerID", own.userID}, {"networkID", networkID},
                                                     {"codeToAdd", code}});
        // Adding by code returns the pending device's ID.
        QCOMPARE(added["deviceID"], pending["deviceID"]);
        const Json list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        const Json *joined = findDevice(list["groups"], pending["deviceID"].get<std::string>());
        QVERIFY(joined);
        // The name given at creation becomes the nickname, and the device appears as an owner peer
        // with an endpoint.
        QCOMPARE((*joined)["nickname"].get<std::string>(), std::string("Kitchen Tablet"));
        const Json *asPeer = findPeer((*findDevice(list["groups"], own.deviceID))["wgConfig"], (*joined)["wgPubKey"].get<std::string>());
        QVERIFY(asPeer && (*asPeer)["endpoint"].is_string());
        state = admin("GET", "/admin/state");
        // The pending entry is now marked processed.
        for (const auto &p : state["pending"])
            if (p["pendingID"] == pending["pendingID"]) QCOMPARE(p["status"].get<std::string>(), std::string("processed"));
    }

    // Bad admin input is refused with 400 and a reason, and changes no network. In the bodies,
    // NET, MASK, OWNERIP and OWNERKEY stand for a fresh network's values.
    void adminInputRefused_data() {
        // Each row posts body to path. reason is a substring the error message must contain.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("answers: not JSON") << "/admin/answers" << R"({"function":)" << "JSON object";
        QTest::newRow("answers: not an object") << "/admin/answers" << R"(["getWarnings"])" << "JSON object";
        QTest::newRow("answers: unknown function") << "/admin/answers" << R"({"function":"noSuch","answer":{}})" << "unknown function";
        // The handshake function cannot be scripted.
        QTest::newRow("answers: the handshake") << "/admin/answers" << R"({"function":"handShakeEnc","answer":{}})" << "unknown function";
        QTest::newRow("answers: function not text") << "/admin/answers" << R"({"function":5,"answer":{}})" << "\"function\"";
        QTest::newRow("answers: count as text") << "/admin/answers" << R"({"function":"getWarnings","count":"2","answer":{}})" << "\"count\"";
        QTest::newRow("answers: count zero") << "/admin/answers" << R"({"function":"getWarnings","count":0,"answer":{}})" << "\"count\"";
        QTest::newRow("answers: answer and error") << "/admin/answers" << R"({"function":"getWarnings","answer":{},"error":"x"})" << "either";
        QTest::newRow("answers: neither") << "/admin/answers" << R"({"function":"getWarnings"})" << "either";
        QTest::newRow("answers: answer not object") << "/admin/answers" << R"({"function":"getWarnings","answer":[1]})" << "\"answer\"";
        QTest::newRow("answers: empty error") << "/admin/answers" << R"({"function":"getWarnings","error":""})" << "\"error\"";
        QTest::newRow("pending: no code") << "/admin/pending" << R"({})" << "\"code\"";
        QTest::newRow("pending: code not text") << "/admin/pending" << R"({"code":1234})" << "\"code\"";
        QTest::newRow("devices: no network") << "/admin/devices" << R"({"networkID":"net_none"})" << "network not found";
        QTest::newRow("devices: exitNode as text") << "/admin/devices" << R"({"networkID":"NET","exitNode":"yes"})" << "\"exitNode\"";
        QTest::newRow("devices: key not base64") << "/admin/devices" << R"({"networkID":"NET","wgPubKey":"abc"})" << "\"wgPubKey\"";
        QTest::newRow("devices: key taken") << "/admin/devices" << R"({"networkID":"NET","wgPubKey":"OWNERKEY"})" << "\"wgPubKey\"";
        QTest::newRow("devices: endpoint without port") << "/admin/devices" << R"({"networkID":"NET","endpoint":"127.0.0.9"})" << "\"endpoint\"";
        QTest::newRow("devices: endpoint port 0") << "/admin/devices" << R"({"networkID":"NET","endpoint":"127.0.0.9:0"})" << "\"endpoint\"";
        QTest::newRow("devices: endpoint port too big") << "/admin/devices" << R"({"networkID":"NET","endpoint":"127.0.0.9:70000"})" << "\"endpoint\"";
        QTest::newRow("devices: endpoint host name") << "/admin/devices" << R"({"networkID":"NET","endpoint":"peer.example:5"})" << "\"endpoint\"";
        QTest::newRow("devices: publicIp without exitNode") << "/admin/devices" << R"({"networkID":"NET","publicIp":"127.0.0.11"})" << "\"publicIp\"";
        QTest::newRow("devices: publicIp not an address") << "/admin/devices" << R"({"networkID":"NET","exitNode":true,"publicIp":"x"})" << "\"publicIp\"";
        QTest::newRow("devices: ipDevice of another network") << "/admin/devices" << R"({"networkID":"NET","ipDevice":"192.168.0.5"})" << "\"ipDevice\"";
        QTest::newRow("devices: ipDevice not an address") << "/admin/devices" << R"({"networkID":"NET","ipDevice":"MASK.300.1"})" << "\"ipDevice\"";
        // The network address (.0.0), the hub address (.0.1) and a last byte of 255 are all
        // refused.
        QTest::newRow("devices: ipDevice network address") << "/admin/devices" << R"({"networkID":"NET","ipDevice":"MASK.0.0"})" << "\"ipDevice\"";
        QTest::newRow("devices: ipDevice hub address") << "/admin/devices" << R"({"networkID":"NET","ipDevice":"MASK.0.1"})" << "\"ipDevice\"";
        QTest::newRow("devices: ipDevice broadcast byte") << "/admin/devices" << R"({"networkID":"NET","ipDevice":"MASK.3.255"})" << "\"ipDevice\"";
        QTest::newRow("devices: ipDevice taken") << "/admin/devices" << R"({"networkID":"NET","ipDevice":"OWNERIP"})" << "\"ipDevice\"";
        QTest::newRow("devices: ipDevice as number") << "/admin/devices" << R"({"networkID":"NET","ipDevice":7})" << "\"ipDevice\"";
        QTest::newRow("populate: no network") << "/admin/demo/populate" << R"({})" << "\"networkID\"";
        QTest::newRow("populate: network not text") << "/admin/demo/populate" << R"({"networkID":7})" << "\"networkID\"";
        QTest::newRow("populate: unknown network") << "/admin/demo/populate" << R"({"networkID":"net_none"})" << "network not found";
        QTest::newRow("membership: pending as text") << "/admin/membership" << R"({"pending":"2","then":"removed"})" << "\"pending\"";
        QTest::newRow("quellan: maxDevices as text") << "/admin/quellan" << R"({"networkID":"NET","maxDevices":"3"})" << "\"maxDevices\"";
        QTest::newRow("faults: count as text") << "/admin/faults" << R"({"kind":"status","count":"2"})" << "wrong type";
    }

    void adminInputRefused() {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, reason);
        auto [own, setup] = owner();
        // Placeholders become the fresh network's values. The match is case-sensitive, so
        // lowercase JSON keys such as "networkID" are untouched.
        body.replace("NET", QString::fromStdString(setup["networkID"].get<std::string>()))
            .replace("OWNERIP", QString::fromStdString(setup["ipDevice"].get<std::string>()))
            .replace("OWNERKEY", QString::fromStdString(own.keys.wgPubKey))
            .replace("MASK", QString::fromStdString(setup["networkMask"].get<std::string>()));
        const Json listRequest = {{"networkID", setup["networkID"]}, {"deviceID", own.deviceID}};
        // Listing taken before the bad request. An identical listing afterwards shows nothing
        // changed.
        const Json before = okCall(own, "listNetworkGroups", listRequest);
        int status = 0;
        // adminText sends the body as raw text, so malformed JSON reaches the server as is.
        const Json answer = adminText("POST", path.toStdString(), body.toStdString(), &status);
        QCOMPARE(status, 400);
        QVERIFY2(answer["error"].get<std::string>().find(reason.toStdString()) != std::string::npos, answer.dump().c_str());
        QCOMPARE(okCall(own, "listNetworkGroups", listRequest), before);
        QVERIFY(okCall(own, "getWarnings", Json::object()).contains("warnings"));  // no answer was scripted
    }

    void publicListenAddress() {
        // A data folder first used on loopback keeps its CA; a start on another address reissues
        // the server certificate from that CA, naming the address, and the settings point there.
        Server s;
        // Uses its own "public" folder so the shared server's files stay as they are.
        start(s, {}, "public");
        stop(s);
        const std::string caBefore = readAll(s.dir + "/ca.pem");
        const std::string certBefore = readAll(s.dir + "/server.pem");
        start(s, {"--listen", "127.0.0.2:0", "--public"}, "public");
        QCOMPARE(readAll(s.dir + "/ca.pem"), caBefore);
        auto namesAddress = [](const std::string &pem) {
            BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
            X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            const bool named = cert && X509_check_ip_asc(cert, "127.0.0.2", 0) == 1;
            X509_free(cert);
            BIO_free(bio);
            return named;
        };
        QVERIFY(!namesAddress(certBefore));
        QVERIFY(namesAddress(readAll(s.dir + "/server.pem")));
        const Json settings = Json::parse(readAll(s.dir + "/client-settings.json"));
        QCOMPARE(settings["primaryEndpoint"].get<std::string>(), "https://127.0.0.2:" + std::to_string(s.port));
        QCOMPARE(settings["probeHostGlobal"].get<std::string>(), std::string("127.0.0.2"));
        // Full verification by the listen address against the kept CA.
        auto res = client(s, "127.0.0.2")->Post("/getWarnings", "{}", "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        // Stops this extra server; the shared one keeps running.
        stop(s);
    }

    void faults_data() {
        // Each row is one fault rule and a tag, either naming the check or giving the exact
        // expected error text.
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("expect");
        QTest::newRow("status") << R"({"scope":"function","function":"getWarnings","kind":"status","status":503})" << "status503";
        // Refusing on the primary endpoint leaves no HTTP answer, so status 0.
        QTest::newRow("refuse") << R"({"scope":"endpoint","endpoint":"primary","kind":"refuse"})" << "noAnswer";
        QTest::newRow("not json") << R"({"scope":"all","kind":"notJson"})" << "notJson";
        QTest::newRow("bad hash") << R"({"scope":"function","function":"getWarnings","kind":"badHash"})" << "hashMismatch";
        QTest::newRow("bad signature") << R"({"scope":"all","kind":"badSignature"})" << "badSignature";
        QTest::newRow("user not found") << R"({"scope":"all","kind":"userNotFound"})" << "user not found";
        QTest::newRow("decrypt error") << R"({"scope":"all","kind":"decryptError"})" << "error while decrypting data for userID";
        QTest::newRow("found false") << R"({"scope":"function","function":"getWarnings","kind":"notFound"})" << "foundFalse";
    }

    void faults() {
        QFETCH(QString, rule);
        QFETCH(QString, expect);
        TestDevice d = newDevice();
        // The handshake runs before the rule is posted, so the fault can only hit the call below.
        handshake(d);
        int status = 0;
        admin("POST", "/admin/faults", Json::parse(rule.toStdString()), &status);
        QCOMPARE(status, 200);
        Reply r = call(d, "getWarnings", Json::object());
        const std::string e = expect.toStdString();
        // Tags without a dedicated branch are compared as the exact error text.
        if (e == "status503") QCOMPARE(r.status, 503);
        else if (e == "noAnswer") QCOMPARE(r.status, 0);
        else if (e == "notJson") QVERIFY(r.status == 200 && r.body.is_discarded());
        else if (e == "hashMismatch") QCOMPARE(r.openError, std::optional<EnvelopeError>(EnvelopeError::hashMismatch));
        else if (e == "badSignature") QCOMPARE(r.openError, std::optional<EnvelopeError>(EnvelopeError::badSignature));
        else if (e == "foundFalse") QVERIFY(r.data && (*r.data)["found"] == false && (*r.data)["deviceID"] == d.deviceID);
        else QCOMPARE(r.error(), e);
        // One call only: the next one is answered normally.
        QVERIFY(call(d, "getWarnings", Json::object()).data);
    }

    void faultScopesCountsAndHold() {
        TestDevice d = newDevice();
        handshake(d);
        admin("POST", "/admin/faults", {{"scope", "endpoint"}, {"endpoint", "p2"}, {"kind", "status"}, {"status", 502}, {"count", 2}});
        // The fault with count 2 hits p2 only. The p1 and primary calls in between are served and
        // do not use it up.
        QCOMPARE(call(d, "getWarnings", Json::object(), "/p2/app").status, 502);
        QVERIFY(call(d, "getWarnings", Json::object(), "/p1/app").data);  // other endpoints are untouched
        QVERIFY(call(d, "getWarnings", Json::object()).data);
        QCOMPARE(call(d, "getWarnings", Json::object(), "/p2/app").status, 502);
        // The third p2 call is served normally.
        QVERIFY(call(d, "getWarnings", Json::object(), "/p2/app").data);

        int status = 0;
        // An unknown scope is refused with 400.
        admin("POST", "/admin/faults", {{"scope", "bogus"}, {"kind", "status"}}, &status);
        QCOMPARE(status, 400);

        // A hold rule keeps a getWarnings call waiting until released.
        admin("POST", "/admin/faults", {{"scope", "function"}, {"function", "getWarnings"}, {"kind", "hold"}});
        std::atomic<bool> answered{false};
        Reply held;
        // Runs the held call on another thread, since it blocks until release.
        std::thread t([&] {
            held = call(d, "getWarnings", Json::object());
            answered = true;
        });
        int holding = 0;
        // Polls admin state up to 5000 times until it reports one held call.
        for (int i = 0; i < 5000 && holding == 0; ++i)  // bounded polling until the call is held
            holding = admin("GET", "/admin/state")["faults"]["holding"].get<int>();
        QCOMPARE(holding, 1);
        QVERIFY(!answered);
        // Other functions are still served while one call is held.
        QVERIFY(call(d, "listCertificates", {{"networkID", "x"}}).status == 200);  // others still served
        QCOMPARE(admin("POST", "/admin/faults/release")["released"].get<int>(), 1);
        // Join before reading held, so the thread's write is complete.
        t.join();
        QVERIFY(held.data);
    }

    void robustness() {
        TestDevice d = newDevice();
        handshake(d);
        auto c = client();
        // A body of 1 MiB plus 10 bytes must either drop the connection or get 413.
        auto big = c->Post("/getWarnings", httplib::Headers{{"x-zarvo-userid", d.userID}}, std::string(1024 * 1024 + 10, 'x'), "application/json");
        QVERIFY(!big || big->status == 413);
        // An object with "password" that is no real envelope gives the decrypt error.
        QCOMPARE(post("/getWarnings", d.userID, "{\"password\": 1}", nullptr).error(), std::string("error while decrypting data for userID"));
        // A body that is not JSON still gets a non-empty error.
        QVERIFY(!post("/getWarnings", d.userID, "][", nullptr).error().empty());
        QCOMPARE(call(d, "noSuchFunction", Json::object()).error(), std::string("unknown function"));
        // GET on a function path answers 405.
        auto get = c->Get("/getWarnings");
        QVERIFY(get);
        QCOMPARE(get->status, 405);
        // Concurrent calls from several devices.
        std::vector<TestDevice> devices;
        for (int i = 0; i < 6; ++i) {
            devices.push_back(owner().first);
        }
        std::atomic<int> ok{0};
        std::vector<std::thread> threads;
        for (const auto &dev : devices)
            threads.emplace_back([&, dev] {
                for (int i = 0; i < 4; ++i)
                    if (call(dev, "getUserNotifications", Json::object()).data) ++ok;
            });
        for (auto &t : threads) t.join();
        QCOMPARE(ok.load(), 24);
        // The server still serves the first device after the load.
        QVERIFY(call(d, "getWarnings", Json::object()).data);
    }

    void restartKeepsEverything() {
        auto [own, setup] = owner();
        const std::string networkID = setup["networkID"].get<std::string>();
        const std::string keysBefore = readAll(server_.dir + "/backend-keys.json");
        const std::string caBefore = readAll(server_.dir + "/ca.pem");
        // Kills without warning, so only state already on disk survives.
        server_.process.kill();  // SIGKILL: committed state must survive
        server_.process.waitForFinished(10000);
        // Restarts on the same folder with the same arguments, --seed-demo included.
        start(server_);
        // Backend keys and CA must be unchanged, or clients' stored settings and bindings would
        // stop working.
        QCOMPARE(readAll(server_.dir + "/backend-keys.json"), keysBefore);
        QCOMPARE(readAll(server_.dir + "/ca.pem"), caBefore);
        Json list = okCall(own, "listNetworkGroups", {{"networkID", networkID}, {"deviceID", own.deviceID}});
        QCOMPARE(list["found"].get<bool>(), true);
        QVERIFY(findDevice(list["groups"], own.deviceID));
        // The demo network is seeded once.
        int demos = 0;
        const Json state = admin("GET", "/admin/state");
        QVERIFY2(state.contains("networks"), state.dump().c_str());
        // Counts networks flagged as demo. Seeding on a restart must not add a second.
        for (const auto &n : state["networks"]) demos += n["isDemo"].get<bool>() ? 1 : 0;
        QCOMPARE(demos, 1);
    }
};

QTEST_GUILESS_MAIN(TestDevbackend)
#include "test_devbackend.moc"
