// JSON readers and writers of the data records: exact written forms, required keys, defaults,
// kind mismatches and the special reading rules.
#include "core/models/certificate.h"
#include "core/models/device.h"
#include "core/models/exit_node.h"
#include "core/models/group.h"
#include "core/models/json_fields.h"
#include "core/models/network.h"
#include "core/models/notification.h"
#include "core/models/pending.h"
#include "core/models/role.h"
#include "core/models/security.h"
#include "core/models/vpn_server.h"
#include "core/models/wg_config.h"

#include <QtTest>

#include <functional>
#include <map>

using namespace zarvo;
using Json = nlohmann::ordered_json;

namespace {

// Complete records in their written form (writer order, every field set). Map keys are
// deliberately not sorted, so a lost insertion order shows.
const std::string kCurveKeys = R"({"privateKey":"cHJpdg==","wgPubKey":"d2c=","edPubKey":"ZWQ="})";
// The fixture's hash, data and signature are only text to the reader; the round trip requires them
// to come back byte for byte.
const std::string kSigned =
    R"({"data":"e30=","dataHash":"44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a","signature":"c2ln"})";
const std::string kEnvelope = R"({"password":"cHc=","payload":"cGw="})";
// listenPort is a JSON number here, and dns is a single text holding a comma-separated list rather
// than an array.
const std::string kInterface = R"({"privateKey":"a2V5","address":"10.8.0.2/32","listenPort":51820,"dns":"1.1.1.1, 8.8.8.8"})";
const std::string kPeer = R"({"publicKey":"cHVi","endpoint":"203.0.113.5:51820","allowedIPs":"10.8.0.0/24","preSharedKey":"cHNr"})";
// Absent optional values are written as explicit nulls rather than omitted, which the round trip
// needs in order to reproduce this text exactly.
const std::string kBarePeer = R"({"publicKey":"cHViMg==","endpoint":null,"allowedIPs":"0.0.0.0/0, ::/0","preSharedKey":null})";
// Nested fixtures are spliced in by concatenation, so the parent's written form must embed each
// child exactly as that child's own writer produces it.
const std::string kWgConfig = R"({"interface":)" + kInterface + R"(,"peers":[)" + kPeer + "," + kBarePeer + "]}";
// The exit node keeps listenPort as text, unlike the interface; rejected() shows a numeric
// exit-node port fails the read.
const std::string kExitNode = R"({"listenPort":"51820","publicIp":"203.0.113.5","isInUse":true})";
const std::string kDeviceInfo = R"({"name":"MacOS","model":"mac - Mac14,2 - 23.1.0"})";
// groupIDs lists g2 before g1, and groupAdminIDs mixes an object with a boolean, so the round trip
// proves both insertion order and free-form admin values survive. decryptedNickname is null even
// here because the reader never takes it in.
const std::string kDevice = R"({"deviceID":"dZ","deviceInfo":)" + kDeviceInfo +
                            R"(,"nickname":"laptop","decryptedNickname":null,"isUser":true,"edPubKey":"ZWQ=","wgPubKey":"d2c=","ipDevice":"10.8.0.2","cert":)" +
                            kSigned + R"(,"exitNode":)" + kExitNode +
                            R"(,"broadcastedAsExitNode":true,"isVPN":true,"vmID":"vm-1","vmRegion":"do-fra1","wgConfig":)" + kWgConfig +
                            R"(,"groupIDs":{"g2":true,"g1":false},"groupAdminIDs":{"g2":{"since":5},"g1":true},"isNetworkAdmin":true})";
// What a Device reads as when every optional key is missing: empty deviceID, false flags and nulls
// elsewhere (readThenWrite's first row reaches this same text).
const std::string kBareDevice =
    R"({"deviceID":"","deviceInfo":null,"nickname":null,"decryptedNickname":null,"isUser":false,"edPubKey":null,"wgPubKey":null,"ipDevice":null,"cert":null,"exitNode":null,"broadcastedAsExitNode":false,"isVPN":false,"vmID":null,"vmRegion":null,"wgConfig":null,"groupIDs":null,"groupAdminIDs":null,"isNetworkAdmin":false})";
// The devices map holds a complete and a bare device under "dZ" then "dA", so nested device
// writing and key order are checked inside a group.
const std::string kGroup = R"({"groupID":"g1","networkID":"n1","groupName":"Home","createdAt":1700000000000,"updatedAt":1700000000001,"admins":{"dZ":true,"dA":false},"devices":{"dZ":)" +
                           kDevice + R"(,"dA":)" + kBareDevice + "}}";
// port is a text and error a free text; admins lists u1 before dZ to expose any reordering.
const std::string kSetupResponse =
    R"({"deviceID":"dZ","error":"none","networkID":"n1","ipDevice":"10.8.0.2","ipNetwork":"10.8.0.1","msg":"ok","ownerID":"u1","networkMask":"10.8","networkName":"myZarvoNetwork","edPubKey":"ZWQ=","wgPubKey":"d2c=","dnsName":"dz.zarvo","port":"51820","wgConfig":)" +
    kWgConfig + R"(,"cert":)" + kSigned + R"(,"admins":{"u1":true,"dZ":false}})";
const std::string kSetupRequest = R"({"deviceID":"dZ","edPubKey":"ZWQ=","wgPubKey":"d2c=","networkName":"myZarvoNetwork"})";
const std::string kNetwork = R"({"networkID":"n1","deviceID":"dZ","friendlyName":"Home net","networkSetupResponse":)" + kSetupResponse +
                             R"(,"deviceIDExitNode":"dA"})";
const std::string kNetworkData = R"({"networkID":"n1","vpnStartedAt":1700000000000})";
// notificationID is written but not read: it is empty here so the round trip holds, and keyedLists
// shows it comes from the map key instead. data keeps z before a and a mixed array.
const std::string kNotification =
    R"({"notificationID":"","title":"Hello","body":"Body","data":{"z":1,"a":[1,"x"]},"createdAt":1700000000000,"status":"unread"})";
// warningID is empty for the same reason; the key of a keyed list supplies it.
const std::string kWarning =
    R"({"warningID":"","message":"**Maintenance**","block":true,"expiresAt":3000,"startsAt":1000,"createdAt":500,"updatedAt":2000})";
const std::string kPending = R"({"pendingID":"p1","networkID":"n1","deviceID":"dZ","networkMask":"10.8","status":"processed","wgConfig":)" +
                             kWgConfig + R"(,"cert":)" + kSigned + "}";
// notBeforeAt is a number while expireAt is a text, and role uses the display text "Hub Admin";
// both forms must survive the round trip.
const std::string kCertificate =
    R"({"certificateID":"cert_abcd-efgh-ijkl","deviceID":"dZ","networkID":"n1","ownerID":"u1","role":"Hub Admin","notBeforeAt":1700000000000,"expireAt":"1800000000000","groupIDs":{"g2":true,"g1":true},"numberOfDevices":5,"friendlyName":"lab","devicesInUse":2})";
const std::string kRegion = R"({"country":"Germany","city":"Frankfurt","isoCode":"DE","regionName":"do-fra1"})";
// Both times are texts holding digits; readThenWrite shows they are kept as text whatever kind
// arrives.
const std::string kVm =
    R"({"command":"start","country":"Germany","createdAt":"1700000000000","deviceID":"dV","networkID":"n1","publicIP":"203.0.113.9","region":"do-fra1","status":"starting","updatedAt":"1700000000001","vmID":"vm-1","zone":"fra1-a"})";

// Per record: read a text and write it again (nullopt when the read fails), and whether a
// successful read survives write + read unchanged.
struct RecordOps {
    // Reads then writes; nullopt signals a failed read.
    std::function<std::optional<std::string>(std::string_view)> readWrite;
    // True only when the read succeeds and the re-read of the written text compares equal.
    std::function<bool(std::string_view)> rereadEqual;
};

// Wraps a record type's static reader and member writer behind two functions, so data rows can
// name the type as text. T needs fromJsonText returning an optional-like result, toJsonText and
// operator==.
template <typename T>
RecordOps opsFor()
{
    return {[](std::string_view text) -> std::optional<std::string> {
                auto r = T::fromJsonText(text);
                return r ? std::optional(r->toJsonText()) : std::nullopt;
            },
            [](std::string_view text) {
                auto r1 = T::fromJsonText(text);
                if (!r1)
                    return false;
                auto r2 = T::fromJsonText(r1->toJsonText());
                // A failed second read counts as inequality, not as a pass.
                return r2 && *r2 == *r1;
            }};
}

// Built once on first use (function-local static) and shared by every test slot.
const std::map<QByteArray, RecordOps> &records()
{
    static const std::map<QByteArray, RecordOps> all = {
        {"CurveKeyModel", opsFor<CurveKeyModel>()},
        {"SignedZarvoObject", opsFor<SignedZarvoObject>()},
        {"EncryptedObject", opsFor<EncryptedObject>()},
        {"WgInterfaceModel", opsFor<WgInterfaceModel>()},
        {"WgPeerModel", opsFor<WgPeerModel>()},
        {"WgConfigModel", opsFor<WgConfigModel>()},
        {"ExitNode", opsFor<ExitNode>()},
        {"DeviceInfo", opsFor<DeviceInfo>()},
        {"Device", opsFor<Device>()},
        {"DeviceList", opsFor<DeviceList>()},
        {"GroupModel", opsFor<GroupModel>()},
        {"NetworkSetupResponse", opsFor<NetworkSetupResponse>()},
        {"NetworkSetupRequest", opsFor<NetworkSetupRequest>()},
        {"ZarvoNetworkModel", opsFor<ZarvoNetworkModel>()},
        {"NetworkDataModel", opsFor<NetworkDataModel>()},
        {"NotificationModel", opsFor<NotificationModel>()},
        {"WarningModel", opsFor<WarningModel>()},
        {"PendingResponse", opsFor<PendingResponse>()},
        {"ZarvoCertificate", opsFor<ZarvoCertificate>()},
        {"CountryRegionModel", opsFor<CountryRegionModel>()},
        {"VirtualMachine", opsFor<VirtualMachine>()},
    };
    return all;
}

// An unknown record name aborts the whole run instead of failing one row, because it means a typo
// in a data table rather than a reader fault.
const RecordOps &ops(const QByteArray &name)
{
    auto it = records().find(name);
    if (it == records().end())
        qFatal("unknown record %s", name.constData());
    return it->second;
}

// Short converter so std::string fixtures can feed QByteArray columns and comparisons.
QByteArray qb(const std::string &s) { return QByteArray::fromStdString(s); }

// The text with one key of its top-level object replaced (or removed when value is empty).
std::string withKey(const std::string &text, const std::string &key, const std::string &value)
{
    // ordered_json keeps key order, so replacing an existing key leaves it in place, while a newly
    // added key goes to the end.
    Json j = Json::parse(text);
    // An empty value means "remove"; to set a JSON null the caller passes the text "null".
    if (value.empty())
        j.erase(key);
    else
        j[key] = Json::parse(value);
    // Compact dump with no spaces, matching the style of the fixture texts.
    return j.dump();
}

}  // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // A complete record read and written again gives exactly the same text (writer order, map
    // order, every value), and reading the written text gives an equal record.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("curve keys") << QByteArray("CurveKeyModel") << qb(kCurveKeys);
        QTest::newRow("signed object") << QByteArray("SignedZarvoObject") << qb(kSigned);
        QTest::newRow("envelope") << QByteArray("EncryptedObject") << qb(kEnvelope);
        QTest::newRow("wg interface") << QByteArray("WgInterfaceModel") << qb(kInterface);
        QTest::newRow("wg peer") << QByteArray("WgPeerModel") << qb(kPeer);
        QTest::newRow("wg peer, optional values absent") << QByteArray("WgPeerModel") << qb(kBarePeer);
        QTest::newRow("wg config") << QByteArray("WgConfigModel") << qb(kWgConfig);
        QTest::newRow("exit node") << QByteArray("ExitNode") << qb(kExitNode);
        QTest::newRow("device info") << QByteArray("DeviceInfo") << qb(kDeviceInfo);
        QTest::newRow("device") << QByteArray("Device") << qb(kDevice);
        QTest::newRow("device, all defaults") << QByteArray("Device") << qb(kBareDevice);
        // No fixture exists for a device list, so one is built around the complete and the bare
        // device.
        QTest::newRow("device list") << QByteArray("DeviceList") << qb(R"({"devices":[)" + kDevice + "," + kBareDevice + "]}");
        QTest::newRow("group") << QByteArray("GroupModel") << qb(kGroup);
        QTest::newRow("setup response") << QByteArray("NetworkSetupResponse") << qb(kSetupResponse);
        QTest::newRow("setup request") << QByteArray("NetworkSetupRequest") << qb(kSetupRequest);
        QTest::newRow("network") << QByteArray("ZarvoNetworkModel") << qb(kNetwork);
        QTest::newRow("network data") << QByteArray("NetworkDataModel") << qb(kNetworkData);
        QTest::newRow("notification") << QByteArray("NotificationModel") << qb(kNotification);
        QTest::newRow("warning") << QByteArray("WarningModel") << qb(kWarning);
        QTest::newRow("pending response") << QByteArray("PendingResponse") << qb(kPending);
        QTest::newRow("certificate") << QByteArray("ZarvoCertificate") << qb(kCertificate);
        QTest::newRow("region") << QByteArray("CountryRegionModel") << qb(kRegion);
        QTest::newRow("virtual machine") << QByteArray("VirtualMachine") << qb(kVm);
    }
    void roundTrip()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, text);
        // Comparing the written bytes with the input checks writer key order, map order and number
        // forms, all at once.
        const auto written = ops(record).readWrite(text.toStdString());
        QVERIFY2(written.has_value(), "the complete record must be readable");
        QCOMPARE(qb(*written), text);
        // Equality after a second read catches fields the writer emits but the reader ignores or
        // changes.
        QVERIFY(ops(record).rereadEqual(text.toStdString()));
    }

    // A required key that is missing, null or of another kind makes the read fail.
    void requiredKeys_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("wrongValue");
        // Rows point at the fixture strings rather than copying them; the fixtures are
        // namespace-level constants that outlive the loop.
        struct Row {
            const char *record;
            const std::string *base;
            const char *key;
            const char *wrong;
        };
        // One row per required key; the wrong value is of another JSON kind, chosen per key to
        // cover numbers, arrays, objects, booleans and strings.
        const Row rows[] = {
            {"CurveKeyModel", &kCurveKeys, "privateKey", "1"},
            {"CurveKeyModel", &kCurveKeys, "wgPubKey", "[]"},
            {"CurveKeyModel", &kCurveKeys, "edPubKey", "true"},
            {"SignedZarvoObject", &kSigned, "data", "{}"},
            {"SignedZarvoObject", &kSigned, "dataHash", "5"},
            {"SignedZarvoObject", &kSigned, "signature", "false"},
            {"EncryptedObject", &kEnvelope, "password", "1"},
            {"EncryptedObject", &kEnvelope, "payload", "{}"},
            {"WgInterfaceModel", &kInterface, "address", "1"},
            {"WgInterfaceModel", &kInterface, "listenPort", "\"51820\""},
            {"WgPeerModel", &kPeer, "publicKey", "1"},
            {"WgPeerModel", &kPeer, "allowedIPs", "[]"},
            {"WgConfigModel", &kWgConfig, "interface", "[]"},
            {"WgConfigModel", &kWgConfig, "peers", "{}"},
            {"DeviceList", &kBareDevice, "devices", "{}"},
            {"GroupModel", &kGroup, "groupID", "1"},
            {"GroupModel", &kGroup, "networkID", "1"},
            {"GroupModel", &kGroup, "groupName", "{}"},
            {"NetworkSetupResponse", &kSetupResponse, "deviceID", "7"},
            {"NetworkSetupRequest", &kSetupRequest, "deviceID", "1"},
            {"NetworkSetupRequest", &kSetupRequest, "edPubKey", "1"},
            {"NetworkSetupRequest", &kSetupRequest, "wgPubKey", "1"},
            {"NetworkSetupRequest", &kSetupRequest, "networkName", "1"},
            {"ZarvoNetworkModel", &kNetwork, "networkSetupResponse", "\"x\""},
            {"NotificationModel", &kNotification, "title", "1"},
            {"NotificationModel", &kNotification, "createdAt", "\"1700000000000\""},
            {"WarningModel", &kWarning, "message", "1"},
            {"WarningModel", &kWarning, "block", "\"true\""},
            {"WarningModel", &kWarning, "expiresAt", "1.5"},
            {"WarningModel", &kWarning, "startsAt", "\"1\""},
            {"WarningModel", &kWarning, "createdAt", "true"},
            {"WarningModel", &kWarning, "updatedAt", "[]"},
            {"PendingResponse", &kPending, "pendingID", "1"},
            {"ZarvoCertificate", &kCertificate, "certificateID", "1"},
            {"ZarvoCertificate", &kCertificate, "networkID", "1"},
            {"ZarvoCertificate", &kCertificate, "ownerID", "1"},
            {"ZarvoCertificate", &kCertificate, "role", "1"},
            {"ZarvoCertificate", &kCertificate, "expireAt", "1800000000000"},
            {"CountryRegionModel", &kRegion, "city", "[\"Frankfurt\"]"},
            {"CountryRegionModel", &kRegion, "isoCode", "1"},
            {"CountryRegionModel", &kRegion, "regionName", "1"},
        };
        // Row names read like "WarningModel.block", so a failure names both the record and the
        // key.
        for (const Row &row : rows) {
            // DeviceList has no complete fixture of its own: build it around a device.
            const std::string base =
                std::string(row.record) == "DeviceList" ? R"({"devices":[)" + *row.base + "]}" : *row.base;
            QTest::addRow("%s.%s", row.record, row.key) << QByteArray(row.record) << qb(base) << QByteArray(row.key)
                                                        << QByteArray(row.wrong);
        }
    }
    void requiredKeys()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, wrongValue);
        const RecordOps &o = ops(record);
        // The untouched base must read first, so a failure below can only come from the single
        // changed key.
        QVERIFY(o.readWrite(base.toStdString()).has_value());
        // Each key is tested three ways: removed, set to null and set to the wrong kind.
        QVERIFY2(!o.readWrite(withKey(base.toStdString(), key.toStdString(), "")), "missing");
        QVERIFY2(!o.readWrite(withKey(base.toStdString(), key.toStdString(), "null")), "null");
        QVERIFY2(!o.readWrite(withKey(base.toStdString(), key.toStdString(), wrongValue.toStdString())), "wrong kind");
    }

    // What the minimal or unusual input reads as, seen through the writer: defaults, values read
    // from any kind, and the fixed writing rules.
    void readThenWrite_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("written");

        // Input that sets only decryptedNickname and a null nickname reads as all defaults and
        // writes as kBareDevice, so every other Device key is optional.
        QTest::newRow("device defaults; decryptedNickname is never read")
            << QByteArray("Device") << QByteArray(R"({"decryptedNickname":"x","nickname":null})") << qb(kBareDevice);
        QTest::newRow("device info, both optional")
            << QByteArray("DeviceInfo") << QByteArray("{}") << QByteArray(R"({"name":null,"model":null})");
        QTest::newRow("interface optional values absent")
            << QByteArray("WgInterfaceModel") << QByteArray(R"({"address":"10.8.0.2/32","listenPort":0})")
            << QByteArray(R"({"privateKey":null,"address":"10.8.0.2/32","listenPort":0,"dns":null})");
        QTest::newRow("exit node defaults")
            << QByteArray("ExitNode") << QByteArray("{}") << QByteArray(R"({"listenPort":null,"publicIp":null,"isInUse":false})");
        // Peers are read but left out by the default writer; exitNodePeers shows toJson(true)
        // writes them.
        QTest::newRow("exit node peers are read but not written")
            << QByteArray("ExitNode") << qb(R"({"isInUse":true,"peers":{"dB":)" + kPeer + "}}")
            << QByteArray(R"({"listenPort":null,"publicIp":null,"isInUse":true})");

        // Defaults differ by field: missing admins become an empty object while missing devices
        // stay null.
        QTest::newRow("group defaults: empty admins, absent devices and times")
            << QByteArray("GroupModel") << QByteArray(R"({"groupID":"g","networkID":"n","groupName":"G"})")
            << QByteArray(R"({"groupID":"g","networkID":"n","groupName":"G","createdAt":null,"updatedAt":null,"admins":{},"devices":null})");
        // A time given as a digit text is written back as an integer; a negative number such as -5
        // is kept.
        QTest::newRow("group times from numeric texts are written as integers")
            << QByteArray("GroupModel")
            << QByteArray(R"({"groupID":"g","networkID":"n","groupName":"G","createdAt":"1700000000000","updatedAt":-5,"admins":null})")
            << QByteArray(R"({"groupID":"g","networkID":"n","groupName":"G","createdAt":1700000000000,"updatedAt":-5,"admins":{},"devices":null})");
        // A time that is no whole number is kept as text, so the number 1.5 is written back as
        // "1.5".
        QTest::newRow("group times that are not whole numbers keep their text")
            << QByteArray("GroupModel")
            << QByteArray(R"({"groupID":"g","networkID":"n","groupName":"G","createdAt":"soon","updatedAt":1.5})")
            << QByteArray(R"({"groupID":"g","networkID":"n","groupName":"G","createdAt":"soon","updatedAt":"1.5","admins":{},"devices":null})");

        // The writer puts the text "null" for a missing error; every other absent value is a real
        // JSON null.
        const std::string bareResponse =
            R"({"deviceID":"d","error":"null","networkID":null,"ipDevice":null,"ipNetwork":null,"msg":null,"ownerID":null,"networkMask":null,"networkName":null,"edPubKey":null,"wgPubKey":null,"dnsName":null,"port":null,"wgConfig":null,"cert":null,"admins":null})";
        QTest::newRow("setup response: absent error is written as the text null")
            << QByteArray("NetworkSetupResponse") << QByteArray(R"({"deviceID":"d"})") << qb(bareResponse);
        // Any JSON kind is accepted for error and stored as its compact dump, here {"code":7};
        // withKey builds the expected form with the quotes escaped inside the text.
        QTest::newRow("setup response: error of any kind is read as its text")
            << QByteArray("NetworkSetupResponse") << QByteArray(R"({"deviceID":"d","error":{"code":7}})")
            << qb(withKey(bareResponse, "error", "\"{\\\"code\\\":7}\""));

        // The text "1700000000000" is read as a number and written back as one.
        QTest::newRow("network data: time from text")
            << QByteArray("NetworkDataModel") << QByteArray(R"({"vpnStartedAt":"1700000000000"})")
            << QByteArray(R"({"networkID":null,"vpnStartedAt":1700000000000})");
        QTest::newRow("network data: missing time")
            << QByteArray("NetworkDataModel") << QByteArray("{}") << QByteArray(R"({"networkID":null,"vpnStartedAt":null})");
        // A time text that is not numeric becomes absent rather than failing the whole read.
        QTest::newRow("network data: time that is not a number")
            << QByteArray("NetworkDataModel") << QByteArray(R"({"networkID":"n","vpnStartedAt":"yesterday"})")
            << QByteArray(R"({"networkID":"n","vpnStartedAt":null})");

        QTest::newRow("notification status exactly unread")
            << QByteArray("NotificationModel") << QByteArray(R"({"title":"t","createdAt":1,"status":"unread"})")
            << QByteArray(R"({"notificationID":"","title":"t","body":null,"data":null,"createdAt":1,"status":"unread"})");
        // Only the exact text "unread" means unread; other capitalisations, other kinds and a
        // missing status all read as read.
        QTest::newRow("notification status Unread reads as read")
            << QByteArray("NotificationModel") << QByteArray(R"({"title":"t","createdAt":1,"status":"Unread"})")
            << QByteArray(R"({"notificationID":"","title":"t","body":null,"data":null,"createdAt":1,"status":"read"})");
        QTest::newRow("notification status of another kind reads as read")
            << QByteArray("NotificationModel") << QByteArray(R"({"title":"t","createdAt":1,"status":0})")
            << QByteArray(R"({"notificationID":"","title":"t","body":null,"data":null,"createdAt":1,"status":"read"})");
        QTest::newRow("notification without status reads as read; notificationID is not read")
            << QByteArray("NotificationModel") << QByteArray(R"({"notificationID":"x","title":"t","createdAt":1})")
            << QByteArray(R"({"notificationID":"","title":"t","body":null,"data":null,"createdAt":1,"status":"read"})");

        // The head has no closing brace so each row can append more keys; expireAt "9" keeps the
        // rows short.
        const std::string certHead = R"({"certificateID":"c","networkID":"n","ownerID":"u","role":"Owner","expireAt":"9")";
        const std::string certWrittenHead = R"({"certificateID":"c","deviceID":null,"networkID":"n","ownerID":"u","role":"Owner",)";
        // Defaults: empty groupIDs object, one device allowed, none in use, empty friendlyName,
        // and notBeforeAt null.
        QTest::newRow("certificate defaults")
            << QByteArray("ZarvoCertificate") << qb(certHead + "}")
            << qb(certWrittenHead + R"("notBeforeAt":null,"expireAt":"9","groupIDs":{},"numberOfDevices":1,"friendlyName":"","devicesInUse":0})");
        QTest::newRow("certificate notBeforeAt as number stays a number, expireAt stays a text")
            << QByteArray("ZarvoCertificate") << qb(certHead + R"(,"notBeforeAt":1700000000000})")
            << qb(certWrittenHead + R"("notBeforeAt":1700000000000,"expireAt":"9","groupIDs":{},"numberOfDevices":1,"friendlyName":"","devicesInUse":0})");
        QTest::newRow("certificate notBeforeAt as numeric text is written as a number")
            << QByteArray("ZarvoCertificate") << qb(certHead + R"(,"notBeforeAt":"1700000000000"})")
            << qb(certWrittenHead + R"("notBeforeAt":1700000000000,"expireAt":"9","groupIDs":{},"numberOfDevices":1,"friendlyName":"","devicesInUse":0})");
        // "0123" is not accepted as a whole-number text because of its leading zero, so it is kept
        // as text.
        QTest::newRow("certificate notBeforeAt that is no whole number keeps its text")
            << QByteArray("ZarvoCertificate") << qb(certHead + R"(,"notBeforeAt":"0123"})")
            << qb(certWrittenHead + R"("notBeforeAt":"0123","expireAt":"9","groupIDs":{},"numberOfDevices":1,"friendlyName":"","devicesInUse":0})");
        QTest::newRow("certificate counts parsed from their text form")
            << QByteArray("ZarvoCertificate") << qb(certHead + R"(,"numberOfDevices":"12","devicesInUse":"3"})")
            << qb(certWrittenHead + R"("notBeforeAt":null,"expireAt":"9","groupIDs":{},"numberOfDevices":12,"friendlyName":"","devicesInUse":3})");
        // Counts that cannot be read as whole numbers fall back to the defaults 1 and 0 instead of
        // failing the read.
        QTest::newRow("certificate counts that are not whole numbers take the defaults")
            << QByteArray("ZarvoCertificate") << qb(certHead + R"(,"numberOfDevices":"many","devicesInUse":2.5})")
            << qb(certWrittenHead + R"("notBeforeAt":null,"expireAt":"9","groupIDs":{},"numberOfDevices":1,"friendlyName":"","devicesInUse":0})");

        // A number and a boolean are both kept as their texts, "1700000000000" and "true".
        QTest::newRow("virtual machine times of any kind are kept as text")
            << QByteArray("VirtualMachine") << QByteArray(R"({"createdAt":1700000000000,"updatedAt":true})")
            << QByteArray(R"({"command":null,"country":null,"createdAt":"1700000000000","deviceID":null,"networkID":null,"publicIP":null,"region":null,"status":null,"updatedAt":"true","vmID":null,"zone":null})");
        QTest::newRow("region without country")
            << QByteArray("CountryRegionModel") << QByteArray(R"({"city":"Oslo","isoCode":"NO","regionName":"osl"})")
            << QByteArray(R"({"country":null,"city":"Oslo","isoCode":"NO","regionName":"osl"})");
    }
    void readThenWrite()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, written);
        // Expected output is the full written form, so defaults and normalisation are checked
        // together.
        const auto out = ops(record).readWrite(input.toStdString());
        QVERIFY2(out.has_value(), "input must be readable");
        QCOMPARE(qb(*out), written);
        // Whatever the first read normalised, the written form is stable from then on.
        QVERIFY(ops(record).rereadEqual(*out));
    }

    // Values of the wrong kind (optional keys included), nested records that cannot be read,
    // and texts that are not usable JSON objects all fail without a partial record.
    void rejected_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("input");
        // A peer missing its required publicKey, used to show that one bad nested peer fails the
        // outer record.
        const std::string peerNoKey = R"({"allowedIPs":"10.8.0.0/24"})";
        QTest::newRow("not JSON") << QByteArray("Device") << QByteArray("{\"deviceID\":");
        QTest::newRow("array instead of object") << QByteArray("Device") << QByteArray("[]");
        QTest::newRow("number instead of object") << QByteArray("CurveKeyModel") << QByteArray("42");
        QTest::newRow("null document") << QByteArray("VirtualMachine") << QByteArray("null");
        QTest::newRow("empty text") << QByteArray("DeviceInfo") << QByteArray("");
        // 300 nested arrays under groupAdminIDs, a key whose values are otherwise kept as free
        // JSON; the test requires the read to fail.
        QTest::newRow("nesting too deep") << QByteArray("Device")
                                          << qb(R"({"groupAdminIDs":{"g":)" + std::string(300, '[') + std::string(300, ']') + "}}");
        QTest::newRow("device nickname not a text") << QByteArray("Device") << QByteArray(R"({"nickname":5})");
        QTest::newRow("device flag not a boolean") << QByteArray("Device") << QByteArray(R"({"isVPN":"true"})");
        QTest::newRow("device groupIDs value not a boolean") << QByteArray("Device") << QByteArray(R"({"groupIDs":{"g":1}})");
        QTest::newRow("device groupAdminIDs not an object") << QByteArray("Device") << QByteArray(R"({"groupAdminIDs":["g"]})");
        // A nested record missing a required key fails the enclosing Device rather than being
        // dropped.
        QTest::newRow("device cert without signature")
            << QByteArray("Device") << QByteArray(R"({"cert":{"data":"e30=","dataHash":"h"}})");
        QTest::newRow("device wgConfig without interface")
            << QByteArray("Device") << QByteArray(R"({"wgConfig":{"peers":[]}})");
        QTest::newRow("device deviceInfo name not a text") << QByteArray("Device") << QByteArray(R"({"deviceInfo":{"name":1}})");
        QTest::newRow("device exitNode listenPort not a text") << QByteArray("Device") << QByteArray(R"({"exitNode":{"listenPort":51820}})");
        QTest::newRow("exit node with unreadable peer") << QByteArray("ExitNode") << qb(R"({"peers":{"d":)" + peerNoKey + "}}");
        QTest::newRow("config with one unreadable peer")
            << QByteArray("WgConfigModel") << qb(R"({"interface":)" + kInterface + R"(,"peers":[)" + kPeer + "," + peerNoKey + "]}");
        // 51820.0 is refused even though its value is whole: the port must be a JSON integer.
        QTest::newRow("listen port as float") << QByteArray("WgInterfaceModel") << QByteArray(R"({"address":"a","listenPort":51820.0})");
        // 4294967296 is one past the largest 32-bit unsigned value; the read fails instead of
        // wrapping around.
        QTest::newRow("listen port out of range")
            << QByteArray("WgInterfaceModel") << QByteArray(R"({"address":"a","listenPort":4294967296})");
        QTest::newRow("interface dns not a text") << QByteArray("WgInterfaceModel") << QByteArray(R"({"address":"a","listenPort":1,"dns":[]})");
        QTest::newRow("group with unreadable device")
            << QByteArray("GroupModel") << QByteArray(R"({"groupID":"g","networkID":"n","groupName":"G","devices":{"d":{"isUser":1}}})");
        QTest::newRow("group admins value not a boolean")
            << QByteArray("GroupModel") << QByteArray(R"({"groupID":"g","networkID":"n","groupName":"G","admins":{"d":"yes"}})");
        // The setup response lacks its required deviceID, so the network read fails as a whole.
        QTest::newRow("network with unreadable setup response")
            << QByteArray("ZarvoNetworkModel") << QByteArray(R"({"networkSetupResponse":{"error":"x"}})");
        // port must be a text in a setup response, the opposite of the interface's listenPort.
        QTest::newRow("setup response port as number")
            << QByteArray("NetworkSetupResponse") << QByteArray(R"({"deviceID":"d","port":51820})");
        QTest::newRow("notification data not an object")
            << QByteArray("NotificationModel") << QByteArray(R"({"title":"t","createdAt":1,"data":"x"})");
        QTest::newRow("pending status not a text") << QByteArray("PendingResponse") << QByteArray(R"({"pendingID":"p","status":1})");
        QTest::newRow("certificate groupIDs not an object") << QByteArray("ZarvoCertificate")
                                                            << qb(withKey(kCertificate, "groupIDs", "[\"g1\"]"));
        QTest::newRow("certificate friendlyName not a text") << QByteArray("ZarvoCertificate")
                                                             << qb(withKey(kCertificate, "friendlyName", "3"));
        QTest::newRow("virtual machine vmID not a text") << QByteArray("VirtualMachine") << QByteArray(R"({"vmID":1})");
    }
    void rejected()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, input);
        // No partial record is returned for any of these inputs: the read gives nullopt.
        QVERIFY(!ops(record).readWrite(input.toStdString()).has_value());
    }

    // Role names: every text the writers use reads back as the same role, including the display
    // text "Hub Admin" that certificates carry.
    void roleParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("role");
        // Roles are kept as ints in the data columns.
        const int owner = int(ZarvoNetworksRole::owner), hub = int(ZarvoNetworksRole::hubAdmin),
                  device = int(ZarvoNetworksRole::device), admin = int(ZarvoNetworksRole::admin);
        QTest::newRow("Owner") << "Owner" << owner;
        QTest::newRow("owner") << "owner" << owner;
        QTest::newRow("Admin") << "Admin" << admin;
        QTest::newRow("admin") << "admin" << admin;
        QTest::newRow("HubAdmin") << "HubAdmin" << hub;
        QTest::newRow("hubadmin") << "hubadmin" << hub;
        QTest::newRow("hubAdmin (value name)") << "hubAdmin" << hub;
        QTest::newRow("Hub Admin (display text)") << "Hub Admin" << hub;
        QTest::newRow("Device") << "Device" << device;
        // Matching is not case-insensitive: only the listed spellings count, and any other text,
        // the empty one included, falls back to device.
        QTest::newRow("OWNER is not a role name") << "OWNER" << device;
        QTest::newRow("empty") << "" << device;
    }
    void roleParsing()
    {
        QFETCH(QString, text);
        QFETCH(int, role);
        QCOMPARE(int(parseRole(text.toStdString())), role);
    }

    void roleTextsRoundTrip_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("display");
        QTest::newRow("owner") << int(ZarvoNetworksRole::owner) << "Owner";
        QTest::newRow("hubAdmin") << int(ZarvoNetworksRole::hubAdmin) << "Hub Admin";
        QTest::newRow("device") << int(ZarvoNetworksRole::device) << "Device";
        QTest::newRow("admin") << int(ZarvoNetworksRole::admin) << "Admin";
    }
    void roleTextsRoundTrip()
    {
        QFETCH(int, role);
        QFETCH(QString, display);
        const auto r = ZarvoNetworksRole(role);
        // Each role's display text reads back as that role, and so does its value name.
        QCOMPARE(QString::fromStdString(std::string(roleDisplayText(r))), display);
        QCOMPARE(parseRole(roleDisplayText(r)), r);
        QCOMPARE(parseRole(roleName(r)), r);

        // A certificate of that role is written with the display text and reads back with the role.
        auto cert = ZarvoCertificate::fromJsonText(kCertificate);
        QVERIFY(cert);
        cert->role = r;
        const Json written = cert->toJson();
        QCOMPARE(QString::fromStdString(written.at("role").get<std::string>()), display);
        auto back = ZarvoCertificate::fromJson(written);
        QVERIFY(back);
        QCOMPARE(back->role, r);
        // Apart from the role, the certificate must come back equal field by field.
        QVERIFY(*back == *cert);
    }

    // The setup response's error: absent -> written as "null" -> read back as that text; all other
    // fields survive.
    void setupResponseErrorComesBackAsNullText()
    {
        // Removing the error key leaves it unset on the first read.
        auto r = NetworkSetupResponse::fromJsonText(withKey(kSetupResponse, "error", ""));
        QVERIFY(r);
        QVERIFY(!r->error);
        // The writer turns the absent error into the text "null", and the second read keeps that
        // text, so the error does not return to absent.
        auto back = NetworkSetupResponse::fromJsonText(r->toJsonText());
        QVERIFY(back);
        QCOMPARE(back->error, std::optional<std::string>("null"));
        // Clearing the error again shows that this is the only field the round trip changes.
        back->error.reset();
        QVERIFY(*back == *r);
    }

    // Records that arrive keyed by their IDs take the ID from the key and keep the object's order.
    void keyedLists()
    {
        // n2 comes before n1 to prove the object's order is kept; n1's own notificationID
        // "ignored" is replaced by its key.
        const Json notifications = Json::parse(
            R"({"n2":{"title":"b","createdAt":2,"status":"unread"},"n1":{"notificationID":"ignored","title":"a","createdAt":1}})");
        auto list = jsonf::readKeyedList<NotificationModel>(notifications);
        QVERIFY(list);
        QCOMPARE(list->size(), std::size_t(2));
        QCOMPARE((*list)[0].notificationID, std::string("n2"));
        // The status rules of the single reader still apply: n1 has no status and reads as read.
        QCOMPARE((*list)[0].status, NotificationStatus::unread);
        QCOMPARE((*list)[1].notificationID, std::string("n1"));
        QCOMPARE((*list)[1].status, NotificationStatus::read);

        // A groupID stored inside the object ("stale") is replaced by the map key, and a missing
        // groupID is supplied by it.
        const Json groups = Json::parse(R"({"gB":{"groupID":"stale","networkID":"n","groupName":"B"},"gA":{"networkID":"n","groupName":"A"}})");
        auto g = jsonf::readKeyedList<GroupModel>(groups);
        QVERIFY(g);
        QCOMPARE(g->size(), std::size_t(2));
        QCOMPARE((*g)[0].groupID, std::string("gB"));
        QCOMPARE((*g)[1].groupID, std::string("gA"));

        Json certs = Json::object();
        // The certificate object lacks certificateID, otherwise a required key; the map key "cX"
        // supplies it.
        certs["cX"] = Json::parse(withKey(kCertificate, "certificateID", ""));
        auto c = jsonf::readKeyedList<ZarvoCertificate>(certs);
        QVERIFY(c);
        QCOMPARE(c->front().certificateID, std::string("cX"));

        auto w = jsonf::readKeyedList<WarningModel>(Json::parse(R"({"w1":)" + kWarning + "}"));
        QVERIFY(w);
        QCOMPARE(w->front().warningID, std::string("w1"));
        QCOMPARE(w->front().updatedAt, std::int64_t(2000));

        // One unreadable entry fails the list; so does a value that is not an object.
        QVERIFY(!jsonf::readKeyedList<WarningModel>(Json::parse(R"({"w1":)" + kWarning + R"(,"w2":{"message":"m"}})")));
        // An array is not a keyed list and fails; an empty object gives an empty list, not a
        // failure.
        QVERIFY(!jsonf::readKeyedList<WarningModel>(Json::array()));
        QVERIFY(jsonf::readKeyedList<WarningModel>(Json::object())->empty());
    }

    // Exit-node peers are read (keyed by device ID, in order); only a server's writer sends them.
    void exitNodePeers()
    {
        // Peers are keyed by device ID, with dZ before dA to check that order is kept.
        const std::string text = R"({"listenPort":"1","publicIp":"p","isInUse":true,"peers":{"dZ":)" + kPeer + R"(,"dA":)" + kBarePeer + "}}";
        auto node = ExitNode::fromJsonText(text);
        QVERIFY(node && node->peers);
        QCOMPARE(node->peers->keys(), (std::vector<std::string>{"dZ", "dA"}));
        // The bare peer's null endpoint is read as absent.
        QVERIFY(node->peers->find("dA")->endpoint == std::nullopt);
        // The default writer omits peers; toJson(true) writes them and reproduces the input text
        // exactly.
        QVERIFY(!node->toJson().contains("peers"));
        QCOMPARE(qb(jsonf::dump(node->toJson(true))), qb(text));

        // The flag passes down from Device to its exit node: only toJson(true) writes the nested
        // peers.
        Device d;
        d.exitNode = node;
        QVERIFY(d.toJson(true)["exitNode"].contains("peers"));
        QVERIFY(!d.toJson()["exitNode"].contains("peers"));
    }

    // Times and counts exposed as numbers.
    void numericAccessors()
    {
        // The millisecond accessors parse the stored values: the numeric notBeforeAt and the text
        // expireAt both give integers.
        auto cert = ZarvoCertificate::fromJsonText(kCertificate);
        QVERIFY(cert);
        QCOMPARE(cert->notBeforeAtMs(), std::optional<std::int64_t>(1700000000000));
        QCOMPARE(cert->expireAtMs(), std::optional<std::int64_t>(1800000000000));
        cert->notBeforeAt.reset();
        QCOMPARE(cert->notBeforeAtMs(), std::nullopt);
        auto g = GroupModel::fromJsonText(kGroup);
        QVERIFY(g);
        QCOMPARE(g->createdAtMs(), std::optional<std::int64_t>(1700000000000));
        // A time text that is not a number gives nullopt from the accessor rather than a number.
        g->updatedAt = "later";
        QCOMPARE(g->updatedAtMs(), std::nullopt);
    }
};

// These tests use no Qt event loop or application object, so the plain main suffices.
QTEST_APPLESS_MAIN(TestRecords)
#include "test_records.moc"
