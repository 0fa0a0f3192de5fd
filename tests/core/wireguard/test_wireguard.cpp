// The WireGuard configuration text, the peer helpers and the reconciliation decision.
#include "core/wireguard/wg_reconcile.h"
#include "core/wireguard/wg_text.h"

#include <QtTest>

#include <optional>
#include <string>
#include <vector>

using namespace zarvo;

namespace {

using Opt = std::optional<std::string>;
// Absent value for the optional fields (endpoint, DNS, pre-shared key, private key), so rows read
// as a plain argument list.
const Opt none = std::nullopt;

// Builds a peer in the order public key, endpoint, allowed IPs, pre-shared key. The pre-shared key
// defaults to absent, so only the rows that test it pass one.
WgPeerModel peer(std::string key, Opt endpoint, std::string allowed, Opt psk = std::nullopt)
{
    // Field order must match WgPeerModel's aggregate layout, since brace initialisation fills by
    // position.
    return WgPeerModel{std::move(key), std::move(endpoint), std::move(allowed), std::move(psk)};
}

// Builds an interface plus peers. The private key defaults to "PRIV=", so local models carry one.
// Server rows pass none or another key to show the server's key is never taken.
WgConfigModel config(std::string address, int port, Opt dns, std::vector<WgPeerModel> peers, Opt privateKey = "PRIV=")
{
    WgConfigModel c;
    // Interface fields go by position: private key, address, listen port, DNS.
    c.interface = WgInterfaceModel{std::move(privateKey), std::move(address), port, std::move(dns)};
    c.peers = std::move(peers);
    return c;
}

// The DNS text handed to decideWgConfigUpdate for exit-peer cases. Built once, so rows and calls
// compare against the same string.
const std::string exitDns(kDefaultExitNodeDnsServers);

// Reduces a peer list to its public keys in order, so one QCOMPARE checks which peers survived and
// in what order, with readable output on failure.
QStringList publicKeys(const std::vector<WgPeerModel> &peers)
{
    QStringList keys;
    for (const auto &p : peers)
        keys << QString::fromStdString(p.publicKey);
    return keys;
}

}  // namespace

// Registers the model types with Qt's meta-type system, which QTest::addColumn and QFETCH need to
// carry them through data-driven rows.
Q_DECLARE_METATYPE(zarvo::WgConfigModel)
Q_DECLARE_METATYPE(std::string)

class TestWireguard : public QObject
{
    Q_OBJECT
private slots:
    void configText_data();
    void configText();
    void normalizeCsv_data();
    void normalizeCsv();
    void peerHelpers();
    void decision_data();
    void decision();
    void applyKeepsPrivateKeyAndTakesServerTexts();
};

// Expected layout, by the rows below. The interface block has PrivateKey, Address, ListenPort, MTU
// 1280, then DNS only when set, then a blank line. Each peer has PublicKey, Endpoint only when
// present, AllowedIPs and PersistentKeepalive 25, then a blank line.
void TestWireguard::configText_data()
{
    QTest::addColumn<WgConfigModel>("config");
    QTest::addColumn<QString>("expected");

    QTest::newRow("full") << config("10.0.0.2/32, fd00::2/128", 51820, "1.1.1.1",
                                    {peer("A=", "1.2.3.4:51820", "10.0.0.1/32", "PSK="), peer("B=", none, "10.0.0.3/32")})
                          << QStringLiteral("[Interface]\nPrivateKey = PRIV=\nAddress = 10.0.0.2/32, fd00::2/128\n"
                                            "ListenPort = 51820\nMTU = 1280\nDNS = 1.1.1.1\n\n"
                                            "[Peer]\nPublicKey = A=\nEndpoint = 1.2.3.4:51820\nAllowedIPs = 10.0.0.1/32\n"
                                            "PersistentKeepalive = 25\n\n"
                                            "[Peer]\nPublicKey = B=\nAllowedIPs = 10.0.0.3/32\nPersistentKeepalive = 25\n\n");
    // Port 0 is still written as "ListenPort = 0". An absent DNS drops its line, and no peers
    // leaves only the interface block.
    QTest::newRow("no dns, no peers") << config("10.0.0.2/32", 0, none, {})
                                      << QStringLiteral("[Interface]\nPrivateKey = PRIV=\nAddress = 10.0.0.2/32\n"
                                                        "ListenPort = 0\nMTU = 1280\n\n");
    // Listed twice in the next row. Two peers with equal write keys produce a single [Peer]
    // section.
    const WgPeerModel same = peer("A=", "h:1", "10.0.0.1/32,10.0.0.9/32", "K");
    QTest::newRow("equal write keys written once")
        << config("a", 1, none, {same, same})
        << QStringLiteral("[Interface]\nPrivateKey = PRIV=\nAddress = a\nListenPort = 1\nMTU = 1280\n\n"
                          "[Peer]\nPublicKey = A=\nEndpoint = h:1\nAllowedIPs = 10.0.0.1/32,10.0.0.9/32\n"
                          "PersistentKeepalive = 25\n\n");
    // The same prefixes in another order make a second section. The write key compares AllowedIPs
    // as written, unlike peerSignature, which sorts them.
    QTest::newRow("prefix order makes another write key")
        << config("a", 1, none, {same, peer("A=", "h:1", "10.0.0.9/32,10.0.0.1/32", "K")})
        << QStringLiteral("[Interface]\nPrivateKey = PRIV=\nAddress = a\nListenPort = 1\nMTU = 1280\n\n"
                          "[Peer]\nPublicKey = A=\nEndpoint = h:1\nAllowedIPs = 10.0.0.1/32,10.0.0.9/32\n"
                          "PersistentKeepalive = 25\n\n"
                          "[Peer]\nPublicKey = A=\nEndpoint = h:1\nAllowedIPs = 10.0.0.9/32,10.0.0.1/32\n"
                          "PersistentKeepalive = 25\n\n");
    // Differing pre-shared keys keep both sections. No PresharedKey line is expected in either.
    QTest::newRow("pre-shared key tells peers apart but is never written")
        << config("a", 1, none, {peer("A=", none, "x", "K1"), peer("A=", none, "x", "K2")})
        << QStringLiteral("[Interface]\nPrivateKey = PRIV=\nAddress = a\nListenPort = 1\nMTU = 1280\n\n"
                          "[Peer]\nPublicKey = A=\nAllowedIPs = x\nPersistentKeepalive = 25\n\n"
                          "[Peer]\nPublicKey = A=\nAllowedIPs = x\nPersistentKeepalive = 25\n\n");
}

void TestWireguard::configText()
{
    QFETCH(WgConfigModel, config);
    QFETCH(QString, expected);
    // Compares the whole text exactly. Any change in line order, spacing or trailing blank lines
    // fails every row.
    QCOMPARE(QString::fromStdString(toWgConfig(config)), expected);
}

// Rule under test: split on commas, trim each item, drop empty items, sort, and join with "," and
// no spaces. Duplicates survive.
void TestWireguard::normalizeCsv_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sorted, trimmed, duplicates kept") << "b, a,, a " << "a,a,b";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only separators") << " , ,," << "";
    QTest::newRow("single") << "10.0.0.2/32" << "10.0.0.2/32";
    // Sorting is by code unit, so every uppercase letter precedes every lowercase one: "b,B,a,A"
    // becomes "A,B,a,b".
    QTest::newRow("code-unit order") << "b,B,a,A" << "A,B,a,b";
    QTest::newRow("dns spacing") << "8.8.8.8 ,1.1.1.1" << "1.1.1.1,8.8.8.8";
}

void TestWireguard::normalizeCsv()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // Converts both ways, since normalizeCsv takes and returns std::string.
    QCOMPARE(QString::fromStdString(zarvo::normalizeCsv(input.toStdString())), expected);
}

void TestWireguard::peerHelpers()
{
    // Order and spacing of the prefixes do not change a signature; endpoint and key do.
    QCOMPARE(peerSignature(peer("A", "e:1", "B, A")), peerSignature(peer("A", "e:1", "A,B")));
    // Signature layout is key|endpoint|normalized allowed IPs|pre-shared key. For example, "B, A"
    // is sorted and respaced to "A,B".
    QCOMPARE(QString::fromStdString(peerSignature(peer("A", "e:1", "B, A", "K"))), QStringLiteral("A|e:1|A,B|K"));
    // An absent endpoint and an absent pre-shared key become empty fields, giving "A||x|".
    QCOMPARE(QString::fromStdString(peerSignature(peer("A", none, "x"))), QStringLiteral("A||x|"));
    QVERIFY(peerSignature(peer("A", "e:1", "x")) != peerSignature(peer("A", "e:2", "x")));
    QVERIFY(peerSignature(peer("A", none, "x", "K")) != peerSignature(peer("A", none, "x")));

    // The first and third peers share a signature after normalisation, so the third is dropped.
    // Survivors keep the order of their first occurrence.
    const auto kept = dedupePeers({peer("A", none, "B, A"), peer("C", none, "x"), peer("A", none, "A,B"), peer("D", none, "y")});
    QCOMPARE(publicKeys(kept), QStringList({"A", "C", "D"}));
    QCOMPARE(QString::fromStdString(kept[0].allowedIPs), QStringLiteral("B, A"));  // first occurrence wins

    QVERIFY(isExitNodePeer(peer("E", none, "0.0.0.0/0, ::/0")));
    QVERIFY(isExitNodePeer(peer("E", none, "10.0.0.0/8,0.0.0.0/0")));
    QVERIFY(!isExitNodePeer(peer("E", none, "::/0")));
    QVERIFY(!isExitNodePeer(peer("E", none, "10.0.0.0/8, 0.0.0.0/1")));
}

// Each row gives a local model, a server model, the expected change flags, the merged peer keys
// and the expected wantedDns.
void TestWireguard::decision_data()
{
    QTest::addColumn<WgConfigModel>("local");
    QTest::addColumn<WgConfigModel>("server");
    QTest::addColumn<QString>("changes");  // letters p(eers) a(ddress) o (port) d(ns)
    QTest::addColumn<QStringList>("merged");
    QTest::addColumn<QString>("wantedDns");  // "<none>" when absent

    // a and aSwapped differ only in prefix order and spacing, so they share a signature and never
    // count as a peer change.
    const WgPeerModel a = peer("A", "1.1.1.1:1", "10.0.0.1/32, 10.1.0.0/16");
    const WgPeerModel aSwapped = peer("A", "1.1.1.1:1", "10.1.0.0/16,10.0.0.1/32");
    const WgPeerModel b = peer("B", "2.2.2.2:1", "10.0.0.3/32");
    const WgPeerModel exit = peer("X", "9.9.9.9:51820", "0.0.0.0/0, ::/0");
    const WgPeerModel exit2 = peer("Y", "8.8.4.4:51820", "0.0.0.0/0, ::/0");
    const QString noneText = QStringLiteral("<none>");
    const QString exitText = QString::fromStdString(exitDns);

    // The server side has no private key, as in the other server models. It is never compared.
    QTest::newRow("identical") << config("10.0.0.2/32", 5, "9.9.9.9", {a, b}) << config("10.0.0.2/32", 5, "9.9.9.9", {a, b}, none)
                               << "" << QStringList{"A", "B"} << "9.9.9.9";
    QTest::newRow("prefix order and spacing") << config("10.0.0.2/32", 5, none, {a, b}) << config("10.0.0.2/32", 5, none, {aSwapped, b})
                                              << "" << QStringList{"A", "B"} << noneText;
    // The server repeats a and b, once with swapped prefixes. Deduplication removes the copies
    // before comparing, so nothing changes.
    QTest::newRow("server repeats a peer") << config("10.0.0.2/32", 5, none, {a, b}) << config("10.0.0.2/32", 5, none, {a, b, aSwapped, b})
                                           << "" << QStringList{"A", "B"} << noneText;
    // Order alone is no change. The merged list follows the server's order, not the local one.
    QTest::newRow("peer order alone") << config("10.0.0.2/32", 5, none, {b, a}) << config("10.0.0.2/32", 5, none, {a, b})
                                      << "" << QStringList{"A", "B"} << noneText;
    QTest::newRow("server adds a peer") << config("10.0.0.2/32", 5, none, {a}) << config("10.0.0.2/32", 5, none, {a, b})
                                        << "p" << QStringList{"A", "B"} << noneText;
    QTest::newRow("server drops a peer") << config("10.0.0.2/32", 5, none, {a, b}) << config("10.0.0.2/32", 5, none, {b})
                                         << "p" << QStringList{"B"} << noneText;
    // A changed endpoint alters the signature, so the peer set counts as changed.
    QTest::newRow("endpoint moved") << config("10.0.0.2/32", 5, none, {a}) << config("10.0.0.2/32", 5, none, {peer("A", "1.1.1.1:2", a.allowedIPs)})
                                    << "p" << QStringList{"A"} << noneText;
    // X is missing on the server but kept, and appended after the server's peers. While an exit
    // peer is kept, wantedDns is exitDns, overriding the server's 9.9.9.9. The local DNS already
    // matches, so no 'd'.
    QTest::newRow("kept local exit peer, dns already set")
        << config("10.0.0.2/32", 5, exitDns, {a, exit}) << config("10.0.0.2/32", 5, "9.9.9.9", {a})
        << "" << QStringList{"A", "X"} << exitText;
    // Local DNS is absent, so keeping the exit peer sets it and raises 'd'. The merged list is the
    // server's A and B, then X.
    QTest::newRow("kept local exit peer sets the dns")
        << config("10.0.0.2/32", 5, none, {exit, a}) << config("10.0.0.2/32", 5, none, {a, b})
        << "pd" << QStringList{"A", "B", "X"} << exitText;
    // Kept exit peers follow local order with duplicates dropped: exit2 appears twice locally but
    // Y comes once, before X.
    QTest::newRow("two local exit peers keep local order")
        << config("10.0.0.2/32", 5, exitDns, {exit2, a, exit, exit2}) << config("10.0.0.2/32", 5, none, {a})
        << "" << QStringList{"A", "Y", "X"} << exitText;
    // When the server lists the exit peer, it sits at the server's position once and is not
    // appended again.
    QTest::newRow("server lists the exit peer: taken once from the server")
        << config("10.0.0.2/32", 5, exitDns, {a, exit}) << config("10.0.0.2/32", 5, none, {exit, a})
        << "" << QStringList{"X", "A"} << exitText;
    // The row expects this local text to normalise to the same list as exitDns, so there is no DNS
    // change.
    QTest::newRow("exit-node dns spelled differently is no change")
        << config("10.0.0.2/32", 5, "223.5.5.5,208.67.222.222 , 8.8.8.8,1.1.1.1", {a, exit}) << config("10.0.0.2/32", 5, none, {a})
        << "" << QStringList{"A", "X"} << exitText;
    // DNS is compared after normalising, but wantedDns is the server's text as sent.
    QTest::newRow("dns in another order and spacing") << config("10.0.0.2/32", 5, "8.8.8.8, 1.1.1.1", {a})
                                                      << config("10.0.0.2/32", 5, "1.1.1.1,8.8.8.8", {a}) << "" << QStringList{"A"}
                                                      << "1.1.1.1,8.8.8.8";
    QTest::newRow("server drops the dns") << config("10.0.0.2/32", 5, "1.1.1.1", {a}) << config("10.0.0.2/32", 5, none, {a})
                                          << "d" << QStringList{"A"} << noneText;
    // " , " normalises to empty, which equals absent. wantedDns still carries the raw server text.
    QTest::newRow("empty server dns equals absent") << config("10.0.0.2/32", 5, none, {a}) << config("10.0.0.2/32", 5, " , ", {a})
                                                    << "" << QStringList{"A"} << " , ";
    QTest::newRow("address changed") << config("10.0.0.2/32", 5, none, {a}) << config("10.0.0.7/32", 5, none, {a})
                                     << "a" << QStringList{"A"} << noneText;
    // Addresses compare after normalising, so reordered and respaced lists are equal.
    QTest::newRow("address spacing is no change") << config("10.0.0.2/32,fd00::2/128", 5, none, {a})
                                                  << config(" fd00::2/128, 10.0.0.2/32", 5, none, {a}) << "" << QStringList{"A"} << noneText;
    // A server address that normalises to empty is never taken as a change.
    QTest::newRow("empty server address never counts") << config("10.0.0.2/32", 5, none, {a}) << config(" , ", 5, none, {a})
                                                       << "" << QStringList{"A"} << noneText;
    QTest::newRow("port changed") << config("10.0.0.2/32", 5, none, {a}) << config("10.0.0.2/32", 6, none, {a})
                                  << "o" << QStringList{"A"} << noneText;
    // A server port of zero or below is ignored, as this row and the next show.
    QTest::newRow("server port 0 never counts") << config("10.0.0.2/32", 5, none, {a}) << config("10.0.0.2/32", 0, none, {a})
                                                << "" << QStringList{"A"} << noneText;
    QTest::newRow("negative server port never counts") << config("10.0.0.2/32", 5, none, {a}) << config("10.0.0.2/32", -3, none, {a})
                                                       << "" << QStringList{"A"} << noneText;
    QTest::newRow("private key of the server is ignored") << config("10.0.0.2/32", 5, none, {a})
                                                          << config("10.0.0.2/32", 5, none, {a}, "OTHER=") << "" << QStringList{"A"}
                                                          << noneText;
}

// Runs one decision per row and checks each flag against its letter in the changes column.
void TestWireguard::decision()
{
    QFETCH(WgConfigModel, local);
    QFETCH(WgConfigModel, server);
    QFETCH(QString, changes);
    QFETCH(QStringList, merged);
    QFETCH(QString, wantedDns);

    const WgConfigUpdate update = decideWgConfigUpdate(local, server, exitDns);
    QCOMPARE(update.peersChanged, changes.contains('p'));
    QCOMPARE(update.addressChanged, changes.contains('a'));
    QCOMPARE(update.portChanged, changes.contains('o'));
    QCOMPARE(update.dnsChanged, changes.contains('d'));
    // anyChange must be true exactly when at least one letter is expected.
    QCOMPARE(update.anyChange(), !changes.isEmpty());
    QCOMPARE(publicKeys(update.mergedPeers), merged);
    QCOMPARE(update.wantedDns ? QString::fromStdString(*update.wantedDns) : QStringLiteral("<none>"), wantedDns);
}

void TestWireguard::applyKeepsPrivateKeyAndTakesServerTexts()
{
    WgConfigModel local = config("10.0.0.2/32", 5, "1.1.1.1", {peer("A", none, "x")}, "MINE=");
    const WgConfigModel server =
        config(" 10.0.0.7/32", 7, none, {peer("B", "h:1", "y"), peer("B", "h:1", "y")}, "SERVER=");
    // Applies the update decided for this same local and server pair, changing local in place.
    applyWgConfigUpdate(local, server, decideWgConfigUpdate(local, server, exitDns));
    // The local private key stays, even though the server sent another.
    QCOMPARE(local.interface.privateKey, Opt("MINE="));
    // The address is taken raw, leading space included, not in normalised form.
    QCOMPARE(local.interface.address, std::string(" 10.0.0.7/32"));  // as the server sent it
    QCOMPARE(local.interface.listenPort, 7);
    QVERIFY(!local.interface.dns.has_value());
    // The server's duplicate B peers collapse to one.
    QCOMPARE(publicKeys(local.peers), QStringList{"B"});

    // Only what changed is taken: a server port of 0 leaves the local one.
    WgConfigModel second = config("10.0.0.2/32", 5, none, {peer("A", none, "x")});
    // An empty address and port 0 count as no change, so only the peers are taken. The server
    // model is built twice because the decision and the apply each need one.
    applyWgConfigUpdate(second, config("", 0, none, {peer("C", none, "z")}),
                        decideWgConfigUpdate(second, config("", 0, none, {peer("C", none, "z")}), exitDns));
    QCOMPARE(second.interface.address, std::string("10.0.0.2/32"));
    QCOMPARE(second.interface.listenPort, 5);
    QCOMPARE(publicKeys(second.peers), QStringList{"C"});
}

QTEST_APPLESS_MAIN(TestWireguard)
#include "test_wireguard.moc"
