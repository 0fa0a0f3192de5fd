// Quellan passes on the redeeming side: answers mapped to their texts, values of the wrong type
// read as absent, which devices may take part, the redemption list and the code a text carries.
#include "app/joining/quellan.h"

#include <QtTest>

using namespace zarvo;
using quellan::Json;

namespace {

// groupIDs stays unset when no hubs are given, rather than holding an empty map; the information
// carries only a name, with its other field empty.
Device device(const std::string &id, std::optional<std::string> name, std::optional<std::string> nickname,
              std::vector<std::string> hubs = {})
{
    Device d;
    d.deviceID = id;
    if (name)
        d.deviceInfo = DeviceInfo{std::move(name), std::nullopt};
    d.nickname = std::move(nickname);
    if (!hubs.empty()) {
        d.groupIDs = OrderedMap<bool>();
        for (const auto &hub : hubs)
            d.groupIDs->set(hub, true);
    }
    return d;
}

std::optional<Json> parsed(const char *text)
{
    if (!*text)
        return std::nullopt;  // no answer
    // Json::parse is not guarded here, so every non-empty row must hold valid JSON.
    return Json::parse(text);
}

QStringList ids(const std::vector<Device> &devices)
{
    QStringList out;
    for (const Device &d : devices)
        out << QString::fromStdString(d.deviceID);
    return out;
}

}  // namespace

class TestQuellan : public QObject {
    Q_OBJECT

private slots:
    void mappings_data()
    {
        QTest::addColumn<QString>("answer");      // empty: no answer
        QTest::addColumn<QString>("validation");  // expected key; empty: a pass
        QTest::addColumn<QString>("redemption");  // expected key; empty: redeemed
        // Without an answer, or with one that isn't an object, validation rejects the code as
        // invalid and redemption reports a general join failure.
        QTest::newRow("no answer") << "" << "quellan_invalid_qr" << "quellan_join_failed";
        QTest::newRow("not an object") << "[1]" << "quellan_invalid_qr" << "quellan_join_failed";
        QTest::newRow("no error") << R"({"remaining":1})" << "" << "";
        // A null error counts as no error.
        QTest::newRow("null error is none") << R"({"error":null})" << "" << "";
        QTest::newRow("expired") << R"({"error":"expired"})" << "quellan_expired" << "quellan_expired";
        // One error can map to different keys: fully_redeemed reads as expired when checking but
        // as a join failure when redeeming, and invalid_code the other way round.
        QTest::newRow("fully_redeemed") << R"({"error":"fully_redeemed"})" << "quellan_expired" << "quellan_join_failed";
        QTest::newRow("invalid_code") << R"({"error":"invalid_code"})" << "quellan_invalid_qr" << "quellan_expired";
        // The three setup errors share one redemption key.
        QTest::newRow("server_setup_failed") << R"({"error":"server_setup_failed"})" << "quellan_invalid_qr" << "quellan_setup_failed";
        QTest::newRow("device_setup_failed") << R"({"error":"device_setup_failed"})" << "quellan_invalid_qr" << "quellan_setup_failed";
        QTest::newRow("redeem_failed") << R"({"error":"redeem_failed"})" << "quellan_invalid_qr" << "quellan_setup_failed";
        // Error names match case-sensitively; unknown text falls to the general keys.
        QTest::newRow("other text") << R"({"error":"Expired"})" << "quellan_invalid_qr" << "quellan_join_failed";
        QTest::newRow("error of the wrong type is still an error") << R"({"error":5})" << "quellan_invalid_qr" << "quellan_join_failed";
    }
    void mappings()
    {
        QFETCH(QString, answer);
        QFETCH(QString, validation);
        QFETCH(QString, redemption);
        const auto json = parsed(answer.toUtf8().constData());
        QCOMPARE(quellan::validationError(json).value_or(QString()), validation);
        QCOMPARE(quellan::redemptionError(json).value_or(QString()), redemption);
    }

    void passInfo_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("forSelection");
        QTest::addColumn<qint64>("forValid");
        QTest::addColumn<qint64>("maxDevices");
        QTest::addColumn<QString>("servers");  // "id=name" joined by ","
        QTest::addColumn<QString>("adminNetworkName");
        // hubDevices keep the answer's order (s1 before s0) and are not sorted by ID.
        QTest::newRow("complete") << R"({"remaining":2,"maxDevices":3,"adminNetworkName":"Lab",
            "hubDevices":{"s1":{"deviceName":"Alpha"},"s0":{"deviceName":"Beta"}}})" << 2LL << 2LL << 3LL << "s1=Alpha,s0=Beta" << "Lab";
        // A missing remaining count gives 1 for selection but 0 for validity.
        QTest::newRow("absent") << "{}" << 1LL << 0LL << 0LL << "" << "";
        // An explicit 0 gives 0 for both.
        QTest::newRow("remaining 0") << R"({"remaining":0})" << 0LL << 0LL << 0LL << "" << "";
        // Values of the wrong type read as absent: a quoted number, a fractional maxDevices, a
        // name that isn't text and an array of hubs.
        QTest::newRow("wrong types") << R"({"remaining":"2","maxDevices":3.5,"adminNetworkName":7,"hubDevices":["s1"]})"
                                     << 1LL << 0LL << 0LL << "" << "";
        // 1.0 reads as absent even though it equals 1: only an integer counts.
        QTest::newRow("remaining as a fraction") << R"({"remaining":1.0})" << 1LL << 0LL << 0LL << "" << "";
        // A server whose name is null or missing, or whose entry isn't an object, is listed under
        // its own ID.
        QTest::newRow("server without a usable name") << R"({"hubDevices":{"s1":{"deviceName":null},"s2":"x","s3":{}}})"
                                                      << 1LL << 0LL << 0LL << "s1=s1,s2=s2,s3=s3" << "";
        // An unsigned value above INT64_MAX is clamped to INT64_MAX for both counts.
        QTest::newRow("huge unsigned") << R"({"remaining":18446744073709551615})" << qint64(INT64_MAX) << qint64(INT64_MAX) << 0LL << "" << "";
        QTest::newRow("not an object") << "\"text\"" << 1LL << 0LL << 0LL << "" << "";
    }
    void passInfo()
    {
        QFETCH(QString, answer);
        QFETCH(qint64, forSelection);
        QFETCH(qint64, forValid);
        QFETCH(qint64, maxDevices);
        QFETCH(QString, servers);
        QFETCH(QString, adminNetworkName);
        const quellan::PassInfo info = quellan::PassInfo::read(Json::parse(answer.toStdString()));
        QCOMPARE(info.remainingForSelection(), forSelection);
        QCOMPARE(info.remainingForValid(), forValid);
        QCOMPARE(info.maxDevices, maxDevices);
        QStringList shown;
        for (const auto &server : info.hubDevices)
            shown << QString::fromStdString(server.deviceID + "=" + server.deviceName);
        QCOMPARE(shown.join(QLatin1Char(',')), servers);
        QCOMPARE(QString::fromStdString(info.adminNetworkName), adminNetworkName);
    }

    void selectable_data()
    {
        QTest::addColumn<bool>("hasThisDevice");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QStringList>("adminHubs");  // hubs thisDevice administers
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("preselected");
        const QStringList all{"me", "laptop", "phone", "server"};
        QTest::newRow("admin: every device") << true << true << QStringList() << all << "me";
        QTest::newRow("not admin: only this device") << true << false << QStringList() << QStringList{"me"} << "me";
        // Administering hub B without being admin offers only the devices in B, which leaves out
        // me, since it is only in A.
        QTest::newRow("not admin, administers hub B") << true << false << QStringList{"B"} << QStringList{"phone", "server"} << "me";
        // When this device is unknown, the full list is offered.
        QTest::newRow("this device unknown: every device") << false << false << QStringList() << all << "me";
    }
    void selectable()
    {
        QFETCH(bool, hasThisDevice);
        QFETCH(bool, admin);
        QFETCH(QStringList, adminHubs);
        QFETCH(QStringList, expected);
        QFETCH(QString, preselected);
        // me and laptop are in hub A, phone is in A and B, and server is in B.
        const std::vector<Device> devices{device("me", "Linux", std::nullopt, {"A"}), device("laptop", std::nullopt, "Laptop", {"A"}),
                                          device("phone", std::nullopt, std::nullopt, {"A", "B"}),
                                          device("server", std::nullopt, std::nullopt, {"B"})};
        std::optional<Device> me;
        if (hasThisDevice) {
            // This device's own copy has no hubs; its admin rights come only from groupAdminIDs.
            me = device("me", "Linux", std::nullopt);
            if (!adminHubs.isEmpty()) {
                me->groupAdminIDs = OrderedMap<nlohmann::ordered_json>();
                for (const QString &hub : adminHubs)
                    me->groupAdminIDs->set(hub.toStdString(), true);
            }
        }
        QCOMPARE(ids(quellan::selectableDevices(devices, me, admin)), expected);
        // The preselection is me in every row, even where me is not selectable, and also when this
        // device is unknown and only the list holds a device with that ID.
        QCOMPARE(QString::fromStdString(quellan::preselectedDeviceID(devices, me).value_or("")), preselected);
    }

    void preselectionWithoutDevices()
    {
        // With no devices, the preselection is this device's own ID when it is known, otherwise
        // none.
        QVERIFY(!quellan::preselectedDeviceID({}, std::nullopt));
        QCOMPARE(quellan::preselectedDeviceID({}, device("me", std::nullopt, std::nullopt)), std::optional<std::string>("me"));
    }

    void redemptionList()
    {
        const std::vector<Device> devices{device("a", "Name", "Nick"), device("b", std::nullopt, "Nick"), device("c", std::nullopt, std::nullopt)};
        // In the list's order; each named by its information's name, else nickname, else ID.
        QCOMPARE(quellan::redemptionList(devices, {"c", "a", "b"}),
                 Json::parse(R"([{"deviceID":"a","deviceName":"Name"},{"deviceID":"b","deviceName":"Nick"},
                                 {"deviceID":"c","deviceName":"c"}])"));
        // Selected devices that left the list are not sent; none left: an empty list.
        QCOMPARE(quellan::redemptionList(devices, {"gone", "b"}), Json::parse(R"([{"deviceID":"b","deviceName":"Nick"}])"));
        // An empty JSON array, not null.
        QCOMPARE(quellan::redemptionList(devices, {"gone"}), Json::array());
    }

    void codeFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");  // empty: garbage
        // A bare code is returned as typed, case kept.
        QTest::newRow("code as typed") << "bp_AbCdEf12" << "bp_AbCdEf12";
        QTest::newRow("trimmed") << "  \tbp_abc \n" << "bp_abc";
        QTest::newRow("link") << "https://zarvonetworks.net/bp/bp_abc" << "bp_abc";
        // From a link only the last path segment is taken; the query and fragment are dropped.
        QTest::newRow("link, last segment") << "https://zarvonetworks.net/bp/x/bp_last?q=1#f" << "bp_last";
        QTest::newRow("link with trailing slash") << "https://zarvonetworks.net/bp/bp_abc/" << "bp_abc";
        // Percent-escapes in the code are decoded.
        QTest::newRow("link, encoded") << "https://zarvonetworks.net/bp/bp%5Fabc" << "bp_abc";
        QTest::newRow("link without scheme") << "zarvonetworks.net/bp/bp_abc" << "bp_abc";
        // Only links to the host passed in are unpacked; other text comes back trimmed but
        // otherwise unchanged.
        QTest::newRow("another host: as typed") << "https://example.org/bp/bp_abc" << "https://example.org/bp/bp_abc";
        QTest::newRow("no code after /bp/: as typed") << "https://zarvonetworks.net/bp/" << "https://zarvonetworks.net/bp/";
        // The space and the bad escape keep this from reading as a link, so it is returned as
        // typed rather than rejected.
        QTest::newRow("not a link: as typed") << "zarvonetworks.net/bp/a b%zz" << "zarvonetworks.net/bp/a b%zz";
        QTest::newRow("empty") << "   " << "";
        // Codes over kMaxCodeLength are rejected; exactly kMaxCodeLength passes.
        QTest::newRow("code too long") << QString(quellan::kMaxCodeLength + 1, QLatin1Char('x')) << "";
        QTest::newRow("longest code") << QString(quellan::kMaxCodeLength, QLatin1Char('x')) << QString(quellan::kMaxCodeLength, QLatin1Char('x'));
        // Input over kMaxInputLength is rejected even though it holds a short valid code.
        QTest::newRow("text too long") << QStringLiteral("https://zarvonetworks.net/bp/bp_abc?") + QString(quellan::kMaxInputLength, QLatin1Char('q'))
                                       << "";
        // Control characters are neither stripped nor rejected.
        QTest::newRow("control characters pass through") << QStringLiteral("bp_\x01\x7f") << QStringLiteral("bp_\x01\x7f");
    }
    void codeFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(quellan::codeFromText(text, QStringLiteral("zarvonetworks.net")).value_or(QString()), code);
    }
};

QTEST_GUILESS_MAIN(TestQuellan)
#include "test_quellan.moc"
