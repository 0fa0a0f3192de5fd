// The helper's configuration reader against the app's writer, its refusals, and the protocol's
// request reader.
#include "core/models/wg_config.h"
#include "core/wireguard/wg_text.h"
#include "tunneld/protocol.h"
#include "tunneld/wgconf.h"

#include <QtTest>

#include <set>

using namespace zarvo;
using namespace zarvo::tunneld;

Q_DECLARE_METATYPE(std::string)

namespace {

// Every interface built by config() takes kKeyA as its private key, so the parsed private key is
// always compared against this one value. kKeyB and kKeyC serve as peer public keys.
const std::string kKeyA = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const std::string kKeyB = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
const std::string kKeyC = "TrMvSoP4jYQlY6RIzBgbssQqY3vxI2Pi+y71lOWWXX0=";

// Builds a peer record with its fourth field left empty, so any keepalive the parser reports comes
// from the writer or the parser, not from the record.
WgPeerModel peer(const std::string &key, std::optional<std::string> endpoint, const std::string &allowed)
{
    return WgPeerModel{key, std::move(endpoint), allowed, std::nullopt};
}

// Wraps the interface fields and peers into one model. The interface's private key is fixed to
// kKeyA.
WgConfigModel config(const std::string &address, int port, std::optional<std::string> dns,
                     std::vector<WgPeerModel> peers)
{
    return WgConfigModel{WgInterfaceModel{kKeyA, address, port, std::move(dns)}, std::move(peers)};
}

// Collects a parsed peer's allowed prefixes as text in a set, so comparisons ignore order and a
// prefix given twice counts once.
std::set<std::string> prefixes(const PeerConfig &p)
{
    std::set<std::string> out;
    for (const IpNetwork &n : p.allowedIps)
        out.insert(n.toString());
    return out;
}

}  // namespace

// Feeds the app's config writer into the helper's parser and checks the values that come back. It
// also feeds hand-written or malformed text to the parser, request lines to the protocol reader,
// and names to the interface-name check. Each data function supplies rows that its paired slot
// fetches.
class TestTunneldConfig : public QObject
{
    Q_OBJECT
private slots:
    // Every configuration the writer produces from records the backend can send is accepted, and
    // read back with the values it carries.
    void acceptsWriterOutput_data()
    {
        // Rows carry only an index into the case table built in the test body, because
        // WgConfigModel has no declared metatype to travel as a column. The ten rows 0 to 9 match
        // the ten cases one for one.
        QTest::addColumn<int>("index");
        for (int i = 0; i < 10; ++i)
            QTest::newRow(QByteArray::number(i).constData()) << i;
    }
    void acceptsWriterOutput()
    {
        QFETCH(int, index);
        std::vector<WgPeerModel> many;
        for (int i = 0; i < 300; ++i)
            many.push_back(peer(i % 2 ? kKeyB : kKeyC, "10.1.0." + std::to_string(i % 250 + 1) + ":51820",
                                "10.2." + std::to_string(i % 250) + "." + std::to_string(i / 250) + "/32"));
        struct Case {
            WgConfigModel model;
            // Expected peer count after sections with the same public key are merged. It can be
            // lower than the number of records.
            std::size_t peers;
            // Expected DNS servers in order. An absent or empty DNS value yields none.
            std::vector<std::string> dns;
            std::size_t addresses;
        };
        const std::vector<Case> cases = {
            // one peer with an endpoint, no DNS
            {config("10.7.0.2/32", 51820, std::nullopt, {peer(kKeyB, "192.168.1.10:51820", "10.7.0.1/32")}), 1, {}, 1},
            // exit node: both default routes, the exit-node DNS text, listen port 0
            {config("10.7.0.2/24", 0, std::string(kDefaultExitNodeDnsServers),
                    {peer(kKeyB, "192.168.1.10:51820", "10.7.0.0/24"), peer(kKeyC, "192.168.1.11:51820", std::string(kExitNodeAllowedIPs))}),
             2, {"1.1.1.1", "8.8.8.8", "208.67.222.222", "223.5.5.5"}, 1},
            // a peer without endpoint; address without prefix
            {config("10.7.0.2", 51820, std::nullopt, {peer(kKeyB, std::nullopt, "10.7.0.1/32")}), 1, {}, 1},
            // two addresses, IPv6 DNS, host-name and bracketed IPv6 endpoints
            {config("10.7.0.2/24, fd00:7::2/64", 1, std::string("fd00::53, 10.7.0.1"),
                    {peer(kKeyB, "peer-1.example.net:51820", "10.7.0.1/32, fd00:7::1/128"),
                     peer(kKeyC, "[fd00::1]:65535", "fd00:8::/64")}),
             2, {"fd00::53", "10.7.0.1"}, 2},
            // no peers at all
            {config("10.7.0.2/32", 51820, std::nullopt, {}), 0, {}, 1},
            // DNS present but empty; a peer with no prefixes
            {config("10.7.0.2/32", 51820, std::string(""), {peer(kKeyB, "192.168.1.10:51820", "")}), 1, {}, 1},
            // one public key twice with prefixes in another order: two sections, one peer
            {config("10.7.0.2/32", 51820, std::nullopt,
                    {peer(kKeyB, "192.168.1.10:51820", "10.7.0.3/32, 10.7.0.4/32"),
                     peer(kKeyB, "192.168.1.10:51820", "10.7.0.4/32,10.7.0.3/32")}),
             1, {}, 1},
            // one public key as a plain peer and as an exit node (different endpoints)
            {config("10.7.0.2/32", 51820, std::string(kDefaultExitNodeDnsServers),
                    {peer(kKeyB, std::nullopt, "10.7.0.3/32"), peer(kKeyB, "192.168.1.10:51820", "0.0.0.0/0, ::/0")}),
             1, {"1.1.1.1", "8.8.8.8", "208.67.222.222", "223.5.5.5"}, 1},
            // host bits in a routed prefix, prefixes with blanks around the commas
            {config("10.7.0.2/32", 65535, std::nullopt, {peer(kKeyB, "192.168.1.10:1", " 10.7.0.9/24 ,  10.8.0.0/16 ")}), 1, {}, 1},
            // many peers (two keys, merged)
            {config("10.7.0.2/32", 51820, std::nullopt, many), 2, {}, 1},
        };
        const Case &c = cases[static_cast<std::size_t>(index)];
        // Round trip: the writer's text is the parser's only input, so a writer change that leaves
        // the parser's accepted form fails here.
        const std::string text = toWgConfig(c.model);
        const ParseResult parsed = parseTunnelConfig(text);
        // On refusal, the parser's error text becomes the failure message.
        QVERIFY2(parsed.config, parsed.error.c_str());
        const TunnelConfig &cfg = *parsed.config;
        QCOMPARE(toHex(cfg.privateKey), toHex(*decodeKey(kKeyA)));
        // Listen port 0 (exit-node case) and 65535 must survive unchanged.
        QCOMPARE(int(cfg.listenPort), c.model.interface.listenPort);
        // Every case expects MTU 1280 even though the model carries no MTU value.
        QCOMPARE(cfg.mtu, 1280);
        QCOMPARE(cfg.peers.size(), c.peers);
        QCOMPARE(cfg.dns, c.dns);
        QCOMPARE(cfg.addresses.size(), c.addresses);
        // Every prefix of every record peer is routed to the peer with that key.
        for (const WgPeerModel &p : c.model.peers) {
            const Key key = *decodeKey(p.publicKey);
            // Looks the peer up by decoded key, not by position, because merging can reorder or
            // combine records.
            auto it = std::find_if(cfg.peers.begin(), cfg.peers.end(), [&](const PeerConfig &pc) { return pc.publicKey == key; });
            QVERIFY(it != cfg.peers.end());
            const std::set<std::string> have = prefixes(*it);
            std::string all = p.allowedIPs;
            std::size_t start = 0;
            // The <= bound also processes the piece after the last comma. An empty allowedIPs
            // string yields one empty piece, which is skipped, so a peer with no prefixes checks
            // nothing here.
            while (start <= all.size()) {
                std::size_t comma = all.find(',', start);
                if (comma == std::string::npos)
                    comma = all.size();
                std::string piece = all.substr(start, comma - start);
                // Trims only spaces, matching the blanks around commas in case 9. If the piece
                // were all spaces, npos would erase everything and leave it empty.
                piece.erase(0, piece.find_first_not_of(' '));
                piece.erase(piece.find_last_not_of(' ') + 1);
                if (!piece.empty())
                    QVERIFY2(have.count(parseNetwork(piece)->masked().toString()), piece.c_str());
                start = comma + 1;
            }
            // Every record peer, with or without an endpoint, is expected to come back with
            // keepalive 25.
            QCOMPARE(it->persistentKeepalive, 25);
        }
    }

    void mergesRepeatedPeers()
    {
        const std::string text = "[Interface]\nPrivateKey = " + kKeyA +
                                 "\nAddress = 10.7.0.2/32\nListenPort = 0\nMTU = 1280\n\n"
                                 "[Peer]\nPublicKey = " + kKeyB + "\nAllowedIPs = 10.7.0.3/32\nPersistentKeepalive = 25\n\n"
                                 "[Peer]\nPublicKey = " + kKeyC + "\nEndpoint = 192.168.1.11:51820\nAllowedIPs = 10.7.0.5/32\n\n"
                                 "[Peer]\nPublicKey = " + kKeyB + "\nEndpoint = 192.168.1.10:51820\nAllowedIPs = 0.0.0.0/0, ::/0, 10.7.0.3/32\nPersistentKeepalive = 25\n\n";
        const ParseResult parsed = parseTunnelConfig(text);
        QVERIFY2(parsed.config, parsed.error.c_str());
        QCOMPARE(parsed.config->peers.size(), std::size_t(2));
        // The merged kKeyB peer stays first, at its first section's position, ahead of kKeyC.
        const PeerConfig &b = parsed.config->peers[0];
        // The union of both kKeyB sections' prefixes. The repeated /32 cannot show as a duplicate
        // because prefixes() returns a set.
        QCOMPARE(prefixes(b), (std::set<std::string>{"10.7.0.3/32", "0.0.0.0/0", "::/0"}));
        // The endpoint comes from the later section, since the first had none.
        QVERIFY(b.endpoint);
        QCOMPARE(b.endpoint->host, std::string("192.168.1.10"));
        QCOMPARE(int(b.endpoint->port), 51820);
    }

    // Anything outside the writer's form is refused, and the error never quotes key material.
    void refusesOtherText_data()
    {
        QTest::addColumn<std::string>("text");
        // A valid interface head reused by most rows, so each row differs from accepted text in
        // one respect.
        const std::string head = "[Interface]\nPrivateKey = " + kKeyA + "\nAddress = 10.7.0.2/32\nListenPort = 51820\n";
        const std::string peerHead = "\n[Peer]\nPublicKey = " + kKeyB + "\n";
        QTest::newRow("empty") << std::string();
        QTest::newRow("garbage") << std::string("hello\nworld\n");
        QTest::newRow("unknown interface key") << head + "PostUp = /bin/sh -c id\n";
        // The peer section is otherwise valid, so only the unlisted key causes refusal.
        QTest::newRow("unknown peer key") << head + peerHead + "AllowedIPs = 10.7.0.1/32\nPresharedKey = " + kKeyC + "\n";
        QTest::newRow("unknown section") << head + "[Other]\n";
        QTest::newRow("peer first") << "[Peer]\nPublicKey = " + kKeyB + "\nAllowedIPs = 10.7.0.1/32\n" + head;
        QTest::newRow("two interfaces") << head + head;
        // ListenPort already appears in head, so this row repeats a key within one section.
        QTest::newRow("repeated key") << head + "ListenPort = 1\n";
        QTest::newRow("no private key") << std::string("[Interface]\nAddress = 10.7.0.2/32\nListenPort = 1\n");
        QTest::newRow("empty private key") << std::string("[Interface]\nPrivateKey = \nAddress = 10.7.0.2/32\nListenPort = 1\n");
        QTest::newRow("short key") << "[Interface]\nPrivateKey = " + kKeyA.substr(1) + "\nAddress = 10.7.0.2/32\nListenPort = 1\n";
        // Keeps the first 42 characters and replaces the last character before the padding.
        QTest::newRow("non-canonical key") << "[Interface]\nPrivateKey = " + kKeyA.substr(0, 42) + "n=\nAddress = 10.7.0.2/32\nListenPort = 1\n";
        QTest::newRow("key with bad char") << "[Interface]\nPrivateKey = " + kKeyA.substr(0, 10) + "*" + kKeyA.substr(11) + "\nAddress = 10.7.0.2/32\nListenPort = 1\n";
        QTest::newRow("bad address") << "[Interface]\nPrivateKey = " + kKeyA + "\nAddress = 10.7.0.300/24\nListenPort = 1\n";
        QTest::newRow("prefix too long") << "[Interface]\nPrivateKey = " + kKeyA + "\nAddress = 10.7.0.2/33\nListenPort = 1\n";
        QTest::newRow("address is a name") << "[Interface]\nPrivateKey = " + kKeyA + "\nAddress = host/24\nListenPort = 1\n";
        QTest::newRow("port too large") << "[Interface]\nPrivateKey = " + kKeyA + "\nAddress = 10.7.0.2/32\nListenPort = 65536\n";
        QTest::newRow("negative port") << "[Interface]\nPrivateKey = " + kKeyA + "\nAddress = 10.7.0.2/32\nListenPort = -1\n";
        QTest::newRow("mtu too small") << head + "MTU = 100\n";
        QTest::newRow("dns name") << head + "DNS = dns.example.net\n";
        QTest::newRow("dns with prefix") << head + "DNS = 1.1.1.1/32\n";
        // A peer section whose only line is PublicKey, with no AllowedIPs line at all.
        QTest::newRow("peer without prefixes key") << head + peerHead;
        QTest::newRow("peer bad key") << head + "\n[Peer]\nPublicKey = abc\nAllowedIPs = 10.7.0.1/32\n";
        QTest::newRow("endpoint without port") << head + peerHead + "Endpoint = 192.168.1.1\nAllowedIPs = 10.7.0.1/32\n";
        QTest::newRow("endpoint port 0") << head + peerHead + "Endpoint = 192.168.1.1:0\nAllowedIPs = 10.7.0.1/32\n";
        QTest::newRow("bare ipv6 endpoint") << head + peerHead + "Endpoint = fd00::1:51820\nAllowedIPs = 10.7.0.1/32\n";
        QTest::newRow("endpoint option-like") << head + peerHead + "Endpoint = -x:51820\nAllowedIPs = 10.7.0.1/32\n";
        QTest::newRow("keepalive too large") << head + peerHead + "AllowedIPs = 10.7.0.1/32\nPersistentKeepalive = 70000\n";
        // Built with std::string(1, '\0') because a "\0" literal converts to an empty string.
        QTest::newRow("nul byte") << head + std::string(1, '\0');
        // kMaxConfigBytes newlines plus the head, so the text exceeds the limit by the head's
        // length.
        QTest::newRow("too large") << head + std::string(kMaxConfigBytes, '\n');
        std::string manyPeers = head;
        // The <= bound makes kMaxPeers + 1 peers, one over the limit. Each key carries i in its
        // first two bytes, so keys stay distinct while i fits in 16 bits. Distinct keys matter
        // because repeated keys merge instead of counting.
        for (std::size_t i = 0; i <= kMaxPeers; ++i) {
            Key k{};
            k[0] = static_cast<std::uint8_t>(i & 0xff);
            k[1] = static_cast<std::uint8_t>(i >> 8);
            static const char *alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string b64;
            // Standard base64 over the key bytes. acc keeps shifting, but only the low bits named
            // by bits are read, so its lost upper bits never matter.
            std::uint32_t acc = 0;
            int bits = 0;
            for (std::uint8_t byte : k) {
                acc = (acc << 8) | byte;
                bits += 8;
                while (bits >= 6) {
                    bits -= 6;
                    b64 += alpha[(acc >> bits) & 0x3f];
                }
            }
            // Emits the leftover bits padded with zeros, then a single '='. This matches standard
            // padding when 4 bits are left over, e.g. a 32-byte key: 256 bits give 42 characters
            // with 4 bits left, 44 characters in all.
            b64 += alpha[(acc << (6 - bits)) & 0x3f];
            b64 += '=';
            manyPeers += "[Peer]\nPublicKey = " + b64 + "\nAllowedIPs = 10.9.0.1/32\n";
        }
        QTest::newRow("too many peers") << manyPeers;
    }
    void refusesOtherText()
    {
        QFETCH(std::string, text);
        const ParseResult parsed = parseTunnelConfig(text);
        QVERIFY(!parsed.config);
        QVERIFY(!parsed.error.empty());
        // Besides the whole keys, the error must not contain the truncated key used by the
        // short-key row or the first 20 characters of kKeyA, so partly quoted key text also fails.
        for (const std::string &key : {kKeyA, kKeyB, kKeyC, kKeyA.substr(1), kKeyA.substr(0, 20)})
            QVERIFY2(parsed.error.find(key) == std::string::npos, parsed.error.c_str());
    }

    void interfaceNames_data()
    {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("default") << std::string("zv0") << true;
        // 15 accepted and 16 refused matches the Linux interface-name limit of 16 bytes including
        // the terminating NUL.
        QTest::newRow("15 bytes") << std::string("abcdefghijklmno") << true;
        QTest::newRow("16 bytes") << std::string("abcdefghijklmnop") << false;
        QTest::newRow("leading dash") << std::string("-zv0") << false;
        QTest::newRow("slash") << std::string("zv/0") << false;
        QTest::newRow("blank") << std::string("zv 0") << false;
        QTest::newRow("empty") << std::string() << false;
        QTest::newRow("dot") << std::string(".") << false;
    }
    void interfaceNames()
    {
        QFETCH(std::string, name);
        QFETCH(bool, valid);
        QCOMPARE(isValidInterfaceName(name), valid);
    }

    void requests_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<bool>("valid");
        QTest::newRow("stage") << std::string("{\"op\":\"stage\"}") << true;
        QTest::newRow("subscribe with id") << std::string("{\"op\":\"subscribe\",\"id\":\"7\"}") << true;
        // start is accepted with config, serverAddress and provider. The rows below show it
        // refused without config or with a non-text config.
        QTest::newRow("start") << std::string("{\"op\":\"start\",\"config\":\"x\",\"serverAddress\":\"a:1\",\"provider\":\"p\"}") << true;
        QTest::newRow("initialize") << std::string("{\"op\":\"initialize\",\"name\":\"zv0\",\"description\":\"zv0\"}") << true;
        QTest::newRow("not json") << std::string("op=stage") << false;
        QTest::newRow("array") << std::string("[\"stage\"]") << false;
        QTest::newRow("no op") << std::string("{\"id\":\"1\"}") << false;
        QTest::newRow("op not text") << std::string("{\"op\":1}") << false;
        QTest::newRow("unknown op") << std::string("{\"op\":\"exec\"}") << false;
        QTest::newRow("start without config") << std::string("{\"op\":\"start\"}") << false;
        QTest::newRow("config not text") << std::string("{\"op\":\"start\",\"config\":{}}") << false;
        // stop is refused when it carries config, so fields valid for one op are rejected for
        // another.
        QTest::newRow("unexpected field") << std::string("{\"op\":\"stop\",\"config\":\"x\"}") << false;
        // A 100-character id is refused while "7" is accepted, so id length is bounded.
        QTest::newRow("long id") << "{\"op\":\"stage\",\"id\":\"" + std::string(100, 'x') + "\"}" << false;
        QTest::newRow("truncated") << std::string("{\"op\":\"sta") << false;
    }
    void requests()
    {
        QFETCH(std::string, line);
        QFETCH(bool, valid);
        // Only checks whether the result holds a Request. The refusal alternative's contents are
        // not examined.
        QCOMPARE(std::holds_alternative<Request>(parseRequest(line)), valid);
    }

    void rootIsAlwaysAuthorized()
    {
        // Uid 0 is allowed even with a group name that is expected not to exist.
        QVERIFY(authorize(0, "no-such-group-zarvo").allowed);
        // Any other uid, here 65534, depends on the group, and the refusal reason must name the
        // group it checked.
        const AuthDecision outsider = authorize(65534, "no-such-group-zarvo");
        QVERIFY(!outsider.allowed);
        QVERIFY(outsider.reason.find("no-such-group-zarvo") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestTunneldConfig)
#include "test_tunneld_config.moc"
