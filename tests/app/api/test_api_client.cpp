// The backend client without the server: endpoint choice, silent login, readers of garbage,
// membership tests, and the transport's limits against a local plain-HTTP responder.
#include "apitestsupport.h"

#include "app/api/authservice.h"
#include "app/api/resultreaders.h"
#include "app/keys/keys.h"
#include "core/text/hash.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace zarvo;
using namespace zarvo::testing;

namespace {

Settings testSettings(const QString &primary)
{
    Settings s = Settings::compiledIn();
    s.primaryEndpoint = primary;
    s.proxyEndpoints = {primary + "/p1/app", primary + "/p2/app", primary + "/p3/app", primary + "/p4/app"};
    s.probeHostGlobal = QStringLiteral("global.probe.test");
    s.probeHostChina = QStringLiteral("china.probe.test");
    // Cleared so that no extra certificate file from the compiled-in settings is used for these
    // connections.
    s.extraCaCertificateFile.clear();
    return s;
}

// Answers every HTTP request with a fixed head and a body of `bodySize` bytes (sent in chunks),
// or never answers when `silent` is set.
class LocalResponder : public QObject
{
public:
    // Number of space bytes sent after the response head. Zero sends the head and no body.
    qint64 bodySize = 0;
    // When set, readyRead returns before anything is written, so the connection stays open with no
    // reply. requestsTimeOutOnTheClock uses this to test the timeout.
    bool silent = false;
    // Counts every accepted connection for the responder's whole life.
    // noTrafficWithoutUserIDOrKeys checks that it stays zero.
    int connections = 0;
    QTcpServer server;

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    LocalResponder()
    {
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            // Drains all pending sockets, since one newConnection signal can stand for more than
            // one connection.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                // The socket is the receiver context, so these lambdas are dropped when the socket
                // is deleted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    // The "answered" property makes only the first readyRead on a socket reply.
                    // Later request bytes are ignored.
                    if (socket->property("answered").toBool() || silent)
                        return;
                    socket->setProperty("answered", true);
                    // The request is discarded unparsed: every path and method gets the same
                    // answer.
                    socket->readAll();
                    // There is no Content-Length and the head says "Connection: close", so the
                    // client can only find the end of the body when pump closes the socket.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                    // The remaining body size is kept per socket, because one responder serves
                    // many sockets at once.
                    socket->setProperty("left", bodySize);
                    pump(socket);
                });
                // Each drained write calls pump again, so the body streams out as the peer reads
                // it instead of being queued all at once.
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket]() { pump(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Writes at most one 1 MiB chunk per call, and only while no more than 1 MiB is already
    // queued. For bodySize 10: left is 10, the chunk is 10, left becomes 0, and the socket is
    // closed. For 3 MiB it takes three chunks, spread over the bytesWritten callbacks.
    void pump(QTcpSocket *socket)
    {
        qint64 left = socket->property("left").toLongLong();
        // The bytesToWrite bound keeps the outgoing buffer near 1 MiB, whatever bodySize is.
        if (left <= 0 || socket->bytesToWrite() > 1 << 20)
            return;
        const qint64 chunk = std::min<qint64>(left, 1 << 20);
        socket->write(QByteArray(int(chunk), ' '));
        socket->setProperty("left", left - chunk);
        // disconnectFromHost lets queued data be written before closing, so the last chunk still
        // arrives and the close marks the end of the body.
        if (left - chunk == 0)
            socket->disconnectFromHost();
    }
};

}  // namespace

class TestApiClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeStores> m_stores;
    // Its `reachable` set and `calls` counter are reset in init and installed as the current
    // pinger for each test.
    ScriptedPinger m_pinger;

private slots:
    // Runs before every test function. It gives fresh fake stores and a reset session. Settings
    // point at an unreachable primary, and only the global probe host answers the pinger.
    void init()
    {
        m_stores = std::make_unique<FakeStores>();
        resetSession();
        Settings::setCurrent(testSettings(QStringLiteral("https://primary.invalid")));
        m_pinger.reachable = {QStringLiteral("global.probe.test")};
        m_pinger.calls = 0;
        Pinger::setCurrent(&m_pinger);
    }
    // Uninstalls the member pinger after each test so no later code reaches it through Pinger.
    void cleanup() { Pinger::setCurrent(nullptr); }

    // ---- endpoint choice ---------------------------------------------------------------------

    void selectNextProxy_data()
    {
        QTest::addColumn<bool>("china");
        QTest::addColumn<QString>("lastWorking");  // empty: none
        QTest::addColumn<int>("lastFailed");
        QTest::addColumn<int>("expectedIndex");
        // lastWorking "pN" stands for index N of the full list and "primary" for 0. It is selected
        // first to prime the last-working proxy. Then lastFailedProxyIndex is set to lastFailed.
        // expectedIndex is read against candidateList(china).
        QTest::newRow("fresh start") << false << "" << -1 << 0;
        QTest::newRow("stays on a working proxy") << false << "p2" << -1 << 2;
        QTest::newRow("moves past the failed primary") << false << "primary" << 0 << 1;
        QTest::newRow("working entry after the failed one is kept") << false << "p3" << 1 << 3;
        // Trace: "p4" gives index 4. The priming call runs with lastFailedProxyIndex 3 and must
        // return full[4]. Then lastFailed 4, the last entry, wraps the choice to index 0.
        QTest::newRow("wraps after the last") << false << "p4" << 4 << 0;
        // China rows index the four-entry list that has no primary, so index 3 is its last entry.
        // "china ignores the primary" still starts at 0 after the primary was selected.
        QTest::newRow("china fresh start") << true << "" << -1 << 0;
        QTest::newRow("china ignores the primary") << true << "primary" << -1 << 0;
        QTest::newRow("china wraps after the last") << true << "p4" << 3 << 0;
    }

    void selectNextProxy()
    {
        QFETCH(bool, china);
        QFETCH(QString, lastWorking);
        QFETCH(int, lastFailed);
        QFETCH(int, expectedIndex);
        ApiCaller &api = ApiCaller::shared();
        const QStringList full = api.candidateList(false);
        QCOMPARE(full.size(), 5);
        // The China list is the full list without its first entry, the primary.
        QCOMPARE(api.candidateList(true), full.mid(1));
        // Play the state: choose the named entry as the last one.
        if (!lastWorking.isEmpty()) {
            // "p2".mid(1) gives "2", so index 2; "primary" gives 0.
            const int index = lastWorking == QLatin1String("primary") ? 0 : lastWorking.mid(1).toInt();
            // With lastFailedProxyIndex set to index - 1, the test expects selectNextProxy(false)
            // to return exactly `index`. For "primary" that makes it -1, the same as a fresh
            // start.
            AppState::lastFailedProxyIndex = index - 1;
            QCOMPARE(api.selectNextProxy(false), full.at(index));
        }
        AppState::lastFailedProxyIndex = lastFailed;
        const QString chosen = api.selectNextProxy(china);
        QCOMPARE(chosen, api.candidateList(china).at(expectedIndex));
        // value_or(QString()) makes an unset last-working proxy compare as empty. The choice is
        // recorded at selection time, with no request made.
        QCOMPARE(api.lastWorkingProxy().value_or(QString()), chosen);  // recorded, not only on success
    }

    // ---- silent login ----------------------------------------------------------------------------

    void silentLogin()
    {
        // With empty stores the first check must create credentials. The test expects a
        // 48-character local part, one separator character, the login domain, and a 32-character
        // password.
        runVoid(AuthService::checkAuthentication());
        QVERIFY(AppState::userID);
        const QString email = m_stores->value(storekeys::userEmail);
        const QString password = m_stores->value(storekeys::userPassword);
        QCOMPARE(email.size(), 48 + 1 + Settings::current().loginDomain.size());
        QCOMPARE(password.size(), 32);
        // The user ID is hashText over email, "|||" and password, so it can be recomputed from the
        // stored pair alone.
        QCOMPARE(*AppState::userID, hashText((email + "|||" + password).toStdString()));
        const auto first = AppState::userID;

        // A set userID is kept; a cleared one is recomputed from the stored credentials.
        runVoid(AuthService::checkAuthentication());
        QCOMPARE(AppState::userID, first);
        // Clearing only the in-memory ID leaves the stored credentials. The next check must
        // rebuild the same ID from them.
        AppState::userID.reset();
        runVoid(AuthService::checkAuthentication());
        QCOMPARE(AppState::userID, first);

        // Clearing removes both store entries and the ID. The following check then makes new
        // credentials, so the ID differs from `first`.
        runVoid(AuthService::clearEmailAndPassword());
        QVERIFY(!AppState::userID);
        QVERIFY(!m_stores->has(storekeys::userEmail) && !m_stores->has(storekeys::userPassword));
        runVoid(AuthService::checkAuthentication());
        QVERIFY(AppState::userID && AppState::userID != first);
    }

    void silentLoginLeavesUserUnsetWhenTheStoreFails()
    {
        // Only writes of the password item fail. The check must then leave no user ID, rather than
        // one built from credentials it could not store.
        m_stores->secure->setFailingWrites({storeItemName(storekeys::userPassword)});
        runVoid(AuthService::checkAuthentication());
        QVERIFY(!AppState::userID);
    }

    // ---- transport limits --------------------------------------------------------------------------

    void noTrafficWithoutUserIDOrKeys()
    {
        LocalResponder responder;
        QVERIFY(responder.listen());
        Settings::setCurrent(testSettings(responder.url()));
        // No key material at all.
        runVoid(AuthService::checkAuthentication());
        // value_or(std::nullopt) folds two cases into "no result": a task that never finished and
        // a call that returned nothing.
        QVERIFY(!runTask(ApiCaller::shared().getWarnings()).value_or(std::nullopt));
        // Keys but no user.
        QVERIFY(runTask(generateAndSaveUserKeys()).value_or(false));
        // Keys now exist but the user ID is cleared, which covers the second missing precondition.
        AppState::userID.reset();
        QVERIFY(!runTask(ApiCaller::shared().getWarnings()).value_or(std::nullopt));
        // Gives the responder a chance to accept any connection attempt before the count is
        // checked. The pinger count also shows that no endpoint probing happened.
        QCoreApplication::processEvents();
        QCOMPARE(responder.connections, 0);
        QCOMPARE(m_pinger.calls, 0);
    }

    void oversizedAnswersAreAborted_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("small JSON-less body") << qint64(10) << true;
        // The 10-byte body is plain spaces, not JSON, and it must still come back whole. The
        // second row goes 1 MiB past kMaxAnswerBytes, so it must fail.
        QTest::newRow("over 32 MiB") << ApiCaller::kMaxAnswerBytes + 1024 * 1024 << false;
    }

    void oversizedAnswersAreAborted()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        LocalResponder responder;
        responder.bodySize = size;
        QVERIFY(responder.listen());
        // The outer optional says the task finished. The inner one says the request succeeded, and
        // then carries the raw body.
        const auto response = runTask(ApiCaller::shared().postRequest(responder.url() + "/x", Json::object(), {}));
        QVERIFY(response.has_value());
        QCOMPARE(response->has_value(), accepted);
        if (accepted)
            QCOMPARE(response->value().body.size(), qsizetype(size));
    }

    void requestsTimeOutOnTheClock()
    {
        LocalResponder responder;
        responder.silent = true;
        QVERIFY(responder.listen());
        // The test moves time through `clock`, so the timeout is checked without waiting in real
        // time.
        VirtualTime clock;
        bool done = false;
        std::optional<HttpResponse> result;
        // Captures by reference. `task` below keeps the coroutine alive while QTRY_* spins the
        // event loop.
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await ApiCaller::shared().postRequest(responder.url() + "/x", Json::object(), {});
            done = true;
        };
        auto task = run();
        // Waits until the request has reached the silent responder before moving the clock.
        QTRY_COMPARE(responder.connections, 1);
        // One millisecond short of kRequestTimeoutMs the call must still be pending; the next
        // millisecond must end it with no response.
        clock.advance(ApiCaller::kRequestTimeoutMs - 1);
        QVERIFY(!done);
        clock.advance(1);
        QTRY_VERIFY(done);
        QVERIFY(!result);
        // A timed-out request must no longer be counted as in flight.
        QCOMPARE(ApiCaller::shared().requestsInFlight(), 0);
    }

    void badUrlsAreFailedCalls()
    {
        // An empty URL, a non-HTTP scheme and unparsable text must all end as failed calls,
        // whether the task yields nothing or returns nullopt.
        for (const QString &uri : {QString(), QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("not a url")})
            QVERIFY(!runTask(ApiCaller::shared().postRequest(uri, Json::object(), {})).value_or(std::nullopt));
    }

    // ---- readers of garbage --------------------------------------------------------------------------

    void groupListingReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("groups");
        // `readable` says whether the reader returned a value. `groups` is the group count, or -1
        // when the listing has no groups field. A missing field is fine, but a field of the wrong
        // type at any depth makes the whole listing unreadable.
        QTest::newRow("not an object") << "[1,2]" << false << -1;
        QTest::newRow("no groups") << R"({"isNetworkAdmin":true})" << true << -1;
        QTest::newRow("empty groups") << R"({"groups":{}})" << true << 0;
        QTest::newRow("groups not an object") << R"({"groups":[1]})" << false << -1;
        QTest::newRow("group without name") << R"({"groups":{"g":{"networkID":"n"}}})" << false << -1;
        QTest::newRow("group name mistyped") << R"({"groups":{"g":{"networkID":"n","groupName":5}}})" << false << -1;
        QTest::newRow("device mistyped") << R"({"groups":{"g":{"networkID":"n","groupName":"a","devices":{"d":7}}}})"
                                         << false << -1;
        QTest::newRow("found mistyped") << R"({"found":"no"})" << false << -1;
        QTest::newRow("admin mistyped") << R"({"isNetworkAdmin":1})" << false << -1;
        QTest::newRow("network data mistyped") << R"({"networkData":"x"})" << false << -1;
        QTest::newRow("one group") << R"({"groups":{"g":{"networkID":"n","groupName":"a"}}})" << true << 1;
    }

    void groupListingReader()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(int, groups);
        const auto listing = api::readGroupListing(Json::parse(text.toStdString()));
        QCOMPARE(listing.has_value(), readable);
        // A listing with no groups field is reported as -1, which keeps it apart from an empty
        // groups object (0).
        if (listing)
            QCOMPARE(listing->groups ? int(listing->groups->size()) : -1, groups);
    }

    void deviceListTakesEachDeviceOnceInGroupOrder()
    {
        // g1 holds a and b, g2 holds c and a again, and g3 has no devices.
        const auto listing = api::readGroupListing(Json::parse(R"({"groups":{
            "g1":{"networkID":"n","groupName":"one","devices":{"a":{"deviceID":"a"},"b":{"deviceID":"b"}}},
            "g2":{"networkID":"n","groupName":"two","devices":{"c":{"deviceID":"c"},"a":{"deviceID":"a"}}},
            "g3":{"networkID":"n","groupName":"three"}}})"));
        QVERIFY(listing && listing->groups);
        // Groups keep document order, so index 1 is g2.
        QCOMPARE(listing->groups->at(1).groupID, std::string("g2"));
        const DeviceList list = api::buildDeviceList(*listing->groups);
        QStringList ids;
        for (const auto &d : list.devices)
            ids << QString::fromStdString(d.deviceID);
        // "a" appears once, at its first place in group order, and g3 adds nothing.
        QCOMPARE(ids, QStringList({"a", "b", "c"}));
    }

    void listReaders_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("text");
        // For certificates and warnings, a missing field or a warnings value that is not an object
        // yields an empty list. One mistyped entry still fails the whole reader.
        QTest::addColumn<int>("count");  // -1: unreadable
        QTest::newRow("regions") << "regions" << R"({"x":{"city":"Paris","isoCode":"FR","regionName":"eu-west"}})" << 1;
        QTest::newRow("regions, one bad") << "regions" << R"({"x":{"city":"Paris","isoCode":"FR"}})" << -1;
        QTest::newRow("regions, not an object") << "regions" << R"("x")" << -1;
        QTest::newRow("notifications") << "notifications" << R"({"notifications":{"n1":{"title":"t","createdAt":1,"status":"Unread"}}})" << 1;
        QTest::newRow("notifications missing") << "notifications" << R"({})" << -1;
        QTest::newRow("notifications, createdAt text") << "notifications" << R"({"notifications":{"n1":{"title":"t","createdAt":"1"}}})" << -1;
        QTest::newRow("certificates missing") << "certificates" << R"({})" << 0;
        QTest::newRow("certificates empty") << "certificates" << R"({"certificates":{}})" << 0;
        QTest::newRow("certificates, bad entry") << "certificates" << R"({"certificates":{"c":{"networkID":1}}})" << -1;
        QTest::newRow("warnings missing") << "warnings" << R"({})" << 0;
        QTest::newRow("warnings not an object") << "warnings" << R"({"warnings":[1]})" << 0;
        QTest::newRow("warnings, block mistyped") << "warnings" << R"({"warnings":{"w":{"message":"m","block":"no","expiresAt":1,"startsAt":1,"createdAt":1,"updatedAt":1}}})" << -1;
        QTest::newRow("warnings") << "warnings" << R"({"warnings":{"w":{"message":"m","block":false,"expiresAt":1,"startsAt":1,"createdAt":1,"updatedAt":1}}})" << 1;
    }

    void listReaders()
    {
        QFETCH(QString, reader);
        QFETCH(QString, text);
        QFETCH(int, count);
        const Json j = Json::parse(text.toStdString());
        int got = -1;
        if (reader == QLatin1String("regions")) {
            if (auto r = api::readRegions(j))
                got = int(r->size());
        } else if (reader == QLatin1String("notifications")) {
            if (auto r = api::readNotifications(j)) {
                got = int(r->size());
                // Only reached when the reader succeeded. Per the comment, "Unread" is expected to
                // map to read because it is not the exact text "unread". The ID comes from the
                // entry's key.
                QCOMPARE(r->front().status, NotificationStatus::read);  // "Unread" is not "unread"
                QCOMPARE(r->front().notificationID, std::string("n1"));
            }
        } else if (reader == QLatin1String("certificates")) {
            if (auto r = api::readCertificates(j))
                got = int(r->size());
        } else if (auto r = api::readWarnings(j)) {
            got = int(r->size());
        }
        QCOMPARE(got, count);
    }

    // ---- membership tests ------------------------------------------------------------------------------

    void membershipTests_data()
    {
        QTest::addColumn<QString>("status");  // empty: no status
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("pending");
        // Removal needs this device's ID and a boolean true. Active needs the "active" state plus
        // deviceFoundInNetwork. Pending takes no device ID, so another device's pending flag still
        // counts.
        QTest::newRow("none") << "" << false << false << false;
        QTest::newRow("removed") << R"({"deviceID":"me","confirmedRemoved":true})" << true << false << false;
        QTest::newRow("removed, other device") << R"({"deviceID":"you","confirmedRemoved":true})" << false << false << false;
        QTest::newRow("removed as text") << R"({"deviceID":"me","confirmedRemoved":"true"})" << false << false << false;
        QTest::newRow("active") << R"({"deviceID":"me","membershipState":"active","deviceFoundInNetwork":true})"
                                << false << true << false;
        QTest::newRow("active but not found") << R"({"deviceID":"me","membershipState":"active"})" << false << false << false;
        QTest::newRow("pending, other device") << R"({"deviceID":"you","pendingConfirmation":true})" << false << false << true;
    }

    void membershipTests()
    {
        QFETCH(QString, status);
        QFETCH(bool, removed);
        QFETCH(bool, active);
        QFETCH(bool, pending);
        std::optional<Json> s;
        // An empty status column becomes nullopt, so each predicate is also checked with no status
        // at all.
        if (!status.isEmpty())
            s = Json::parse(status.toStdString());
        QCOMPARE(ApiCaller::_isDeviceRemovalConfirmed(s, "me"), removed);
        QCOMPARE(ApiCaller::_isDeviceMembershipActive(s, "me"), active);
        QCOMPARE(ApiCaller::_isDeviceMembershipPending(s), pending);
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
