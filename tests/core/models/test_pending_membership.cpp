// A processed answer to a pending join request becoming this device's membership: complete answers,
// incomplete ones (refused with a reason) and answers that carry a certificate.
#include "core/crypto/envelope.h"
#include "core/crypto/keys.h"
#include "core/models/certificate.h"
#include "core/models/pending_membership.h"

#include <QtTest>

using namespace zarvo;

namespace {

// The private key handed to membershipFromPendingAnswer; the expected configuration in answers()
// carries exactly this text in interface.privateKey, so a key that is dropped, altered or taken
// from elsewhere fails the comparison.
const std::string kPrivateKey = "b3duLWtleQ==";

// Builds the configuration every answer starts with; answers() rebuilds it and adds only the
// private key, so any other change the conversion makes to the configuration shows as a mismatch.
WgConfigModel serverConfig()
{
    WgConfigModel config;
    // The accepted membership reports this interface address unchanged as ipDevice.
    config.interface.address = "10.44.0.7/32";
    config.interface.listenPort = 51820;
    WgPeerModel peer;
    peer.publicKey = "cGVlcg==";
    peer.allowedIPs = "10.44.0.0/16";
    config.peers.push_back(peer);
    return config;
}

// A device certificate naming `deviceID` (none when nullopt), signed with fresh key material.
SignedZarvoObject certificateFor(std::optional<std::string> deviceID)
{
    ZarvoCertificate certificate;
    certificate.certificateID = "cert-9";
    certificate.deviceID = std::move(deviceID);
    certificate.networkID = "net-7";
    certificate.ownerID = "owner-1";
    certificate.expireAt = "1900000000000";
    // Fresh curve keys on each call, so no two certificates share signing material; the
    // expectations depend only on the device ID the certificate names.
    return generateAndSignZarvoObject(certificate.toJson(), generateUserCurveKeys());
}

// An answer that passes every check: status "processed", network ID, device ID, mask and
// configuration all set. Each data row's Change alters or removes one part of it, so that a
// refusal can be traced to that single change.
PendingResponse processedAnswer()
{
    PendingResponse answer;
    answer.pendingID = "p-1";
    answer.status = "processed";
    answer.networkID = "net-7";
    answer.deviceID = "dev-answer";
    answer.networkMask = "10.44";
    answer.wgConfig = serverConfig();
    return answer;
}

using Change = std::function<void(PendingResponse &)>;

}  // namespace

// Registers the std::function alias so QTest columns can store and fetch the per-row lambda.
Q_DECLARE_METATYPE(Change)

class TestPendingMembership : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("privateKey");
        QTest::addColumn<QString>("deviceID");  // empty: refused
        QTest::addColumn<QString>("refusal");

        // Every row except the last passes this key; an empty key isolates the refusal that only
        // membershipFromPendingAnswer can give.
        const QString key = QString::fromStdString(kPrivateKey);
        QTest::newRow("complete") << Change([](PendingResponse &) {}) << key << "dev-answer" << "";
        // When both are present, the device ID named by the certificate replaces the answer's own
        // "dev-answer".
        QTest::newRow("certificate's device ID wins")
            << Change([](PendingResponse &a) { a.cert = certificateFor("dev-cert"); }) << key << "dev-cert" << "";
        // A certificate's device ID is enough by itself, so "no device ID" is refused only when no
        // certificate supplies one.
        QTest::newRow("certificate without answer device ID")
            << Change([](PendingResponse &a) {
                   a.cert = certificateFor("dev-cert");
                   a.deviceID.reset();
               })
            << key << "dev-cert" << "";
        // A certificate that names no device is refused even though the answer still has
        // "dev-answer": the answer's device ID does not stand in for it.
        QTest::newRow("certificate naming no device")
            << Change([](PendingResponse &a) { a.cert = certificateFor(std::nullopt); }) << key << ""
            << "the answer's certificate names no device";
        // A certificate whose data cannot be read as a certificate gets the same refusal as one
        // that names no device.
        QTest::newRow("unreadable certificate")
            << Change([](PendingResponse &a) { a.cert = SignedZarvoObject{"bm90IGpzb24=", "00", "c2ln"}; }) << key << ""
            << "the answer's certificate names no device";
        // Any status other than "processed" is refused, and so is a missing status (next row).
        QTest::newRow("not processed") << Change([](PendingResponse &a) { a.status = "pending"; }) << key << ""
                                       << "the request is not processed yet";
        QTest::newRow("no status") << Change([](PendingResponse &a) { a.status.reset(); }) << key << ""
                                   << "the request is not processed yet";
        QTest::newRow("no configuration") << Change([](PendingResponse &a) { a.wgConfig.reset(); }) << key << ""
                                          << "the answer carries no configuration";
        QTest::newRow("no network ID") << Change([](PendingResponse &a) { a.networkID.reset(); }) << key << ""
                                       << "the answer carries no network ID";
        // Empty texts count as absent for the network ID and, in the rows below, for the device
        // ID.
        QTest::newRow("empty network ID") << Change([](PendingResponse &a) { a.networkID = ""; }) << key << ""
                                          << "the answer carries no network ID";
        QTest::newRow("no device ID") << Change([](PendingResponse &a) { a.deviceID.reset(); }) << key << ""
                                      << "the answer carries no device ID";
        QTest::newRow("empty device ID") << Change([](PendingResponse &a) { a.deviceID = ""; }) << key << ""
                                         << "the answer carries no device ID";
        // A complete answer with an empty key: pendingAnswerRefusal does not take the key, so for
        // this row it returns an empty refusal while membershipFromPendingAnswer refuses.
        QTest::newRow("no private key") << Change([](PendingResponse &) {}) << "" << ""
                                        << "this device has no private key";
    }

    void answers()
    {
        QFETCH(Change, change);
        QFETCH(QString, privateKey);
        QFETCH(QString, deviceID);
        QFETCH(QString, refusal);
        PendingResponse answer = processedAnswer();
        change(answer);

        // A membership is present exactly when the refusal text is empty; the next assertion
        // checks that pairing for every row.
        const PendingMembershipResult result = membershipFromPendingAnswer(answer, privateKey.toStdString());
        QCOMPARE(QString::fromStdString(result.refusal), refusal);
        QCOMPARE(result.membership.has_value(), refusal.isEmpty());
        // Whether an answer counts is decided without the key.
        QCOMPARE(QString::fromStdString(pendingAnswerRefusal(answer)), privateKey.isEmpty() ? QString() : refusal);
        // Refused rows end here, which is why their deviceID column is left empty.
        if (!result.membership)
            return;

        const NetworkSetupResponse &response = result.membership->response;
        QCOMPARE(QString::fromStdString(response.deviceID), deviceID);
        QCOMPARE(response.networkID, std::optional<std::string>("net-7"));
        QCOMPARE(response.ipDevice, std::optional<std::string>("10.44.0.7/32"));
        QCOMPARE(response.ipNetwork, std::optional<std::string>("10.44.0.1"));
        QCOMPARE(response.networkMask, std::optional<std::string>("10.44"));
        // error, msg and ownerID are set to empty texts rather than left absent.
        QCOMPARE(response.error, std::optional<std::string>(""));
        QCOMPARE(response.msg, std::optional<std::string>(""));
        QCOMPARE(response.ownerID, std::optional<std::string>(""));
        // The certificate is carried over as the answer holds it, nullopt when the answer has
        // none.
        QCOMPARE(response.cert, answer.cert);
        // The server's configuration with this device's own private key, nothing else changed.
        WgConfigModel expected = serverConfig();
        expected.interface.privateKey = kPrivateKey;
        QVERIFY(response.wgConfig == expected);

        const ZarvoNetworkModel &network = result.membership->network;
        QCOMPARE(network.networkID, std::optional<std::string>("net-7"));
        QCOMPARE(network.deviceID, std::optional<std::string>(deviceID.toStdString()));
        // The answer has no name for the network, so friendlyName stays unset.
        QCOMPARE(network.friendlyName, std::nullopt);
        // The network record embeds the very same setup response checked above.
        QVERIFY(network.networkSetupResponse == response);
    }

    // A missing mask still yields a membership, but with neither ipNetwork nor networkMask.
    void answerWithoutMaskHasNoNetworkAddress()
    {
        PendingResponse answer = processedAnswer();
        answer.networkMask.reset();
        const auto result = membershipFromPendingAnswer(answer, kPrivateKey);
        QVERIFY(result.membership);
        QCOMPARE(result.membership->response.ipNetwork, std::nullopt);
        QCOMPARE(result.membership->response.networkMask, std::nullopt);
    }
};

// Runs the tests with a QCoreApplication; no GUI objects are needed.
QTEST_GUILESS_MAIN(TestPendingMembership)
#include "test_pending_membership.moc"
