// The Quellan pass screen's view model against a devbackend over HTTPS, on the virtual clock:
// validation and redemption answers (real passes, scripted answers, faults) and the texts they
// map to, remaining 0 and 1, the selection of a network admin and of a member, manual entries,
// a redemption the backend refuses, a screen closed while a call waits, and the pass-code link
// before and after start-up.
#include "app/api/apitestsupport.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/networks/creation.h"
#include "app/util/translations.h"
#include "ui/appshell.h"
#include "ui/joining/quellanscanviewmodel.h"
#include "ui/kit/elements.h"
#include "ui/shell/shellstate.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using zarvo::testing::DevBackend;
using zarvo::testing::FakeStores;
using zarvo::testing::Json;
using State = QuellanScanViewModel::QuellanState;

// Registering Json as a metatype lets QTest::addColumn<Json> and QFETCH carry Json values in the
// data rows of validation and redemption.
Q_DECLARE_METATYPE(Json)

class TestQuellanE2e : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    // Held by pointer so that newAccount can swap in a new clock for each test; cleanup checks it
    // for null because it stays empty until the first newAccount.
    std::unique_ptr<VirtualTime> m_time;
    // Replaced together with the clock in newAccount, so each test starts with fresh stores.
    std::unique_ptr<FakeStores> m_stores;
    zarvo::testing::ScriptedPinger m_pinger;
    // The ID returned by /admin/demo/seed in initTestCase; most passes are issued for this
    // network.
    std::string m_demoNetwork;

    // Real I/O, and the virtual clock moves while no request is in flight, until `done` holds.
    bool pump(const std::function<bool()> &done, qint64 virtualLimitMs = 5'000)
    {
        // Returns false when `done` still fails after virtualLimitMs of virtual time, which
        // validation uses to show that nothing happens.
        return zarvo::testing::pumpUntil(*m_time, done, virtualLimitMs);
    }
    template <typename T>
    std::optional<T> run(QCoro::Task<T> task)
    {
        // Runs the coroutine on the virtual clock with a limit of 60000; an empty optional means
        // it gave no result in time.
        return zarvo::testing::runTask(std::move(task), m_time.get(), 60000);
    }
    Json admin(const QString &path, const Json &body)
    {
        const auto answer = m_server.admin("POST", path, body);
        // QVERIFY returns from the enclosing function when it fails, which only compiles in a void
        // function; the immediately invoked lambda records the failure while admin can still
        // return a Json.
        [&] { QVERIFY2(answer.has_value(), qPrintable(path)); }();
        // On failure the caller gets an empty object, so the chained .value(...) calls fall back
        // to their defaults instead of throwing.
        return answer.value_or(Json::object());
    }

    // A new account with keys and a handshake (which also makes thisDevice), in fresh stores.
    void newAccount()
    {
        // The old clock is destroyed before the new one is built, so the two never exist at the
        // same time.
        m_time.reset();
        m_time = std::make_unique<VirtualTime>();
        m_stores = std::make_unique<FakeStores>();
        zarvo::testing::resetSession();
        QVERIFY(zarvo::testing::runVoid(AuthService::checkAuthentication(), m_time.get()));
        QVERIFY(run(generateAndSaveUserKeys()).value_or(false));
        QVERIFY(run(ApiCaller::shared().processHandShake()).value_or(false));
        QVERIFY(AppState::thisDevice);
    }
    // A network of this device's own (not made current); its ID.
    std::string createNetwork()
    {
        const auto created = run(ApiCaller::shared().createNetwork("myZarvoNetwork"));
        // The lambda form lets a failed check be recorded in a function that returns a value.
        [&] { QVERIFY(created && *created && (*created)->networkID); }();
        // Gives an empty string when creation failed, so callers go on with a failure that has
        // already been recorded.
        return created && *created ? (*created)->networkID.value_or("") : std::string();
    }
    void makeCurrent(const NetworkSetupResponse &response)
    {
        QVERIFY(run(saveCurrentNetworkWithNetworkSetupResponse(response)).value_or(false));
        // Dropping the cached device list forces the view model to fetch it; selection relies on
        // this when it checks the list is absent before the screen opens and present afterwards.
        AppState::currentDeviceList.reset();
    }
    // This device owns the current network, with members "Work laptop" and "Pixel phone"; their IDs.
    std::vector<std::string> ownNetwork()
    {
        const auto created = run(ApiCaller::shared().createNetwork("myZarvoNetwork"));
        [&] { QVERIFY(created && *created); }();
        if (!created || !*created)
            return {};
        makeCurrent(**created);
        std::vector<std::string> members;
        // Each member is added through the admin API; its deviceID is read back, or an empty
        // string if the answer lacks one.
        for (const char *name : {"Work laptop", "Pixel phone"})
            members.push_back(admin(QStringLiteral("/admin/devices"), {{"networkID", *(*created)->networkID}, {"nickname", name}})
                                  .value("deviceID", ""));
        return members;
    }
    // This device is a member (not an admin) of the demo network, its current network.
    void demoMember()
    {
        // Joins this device to the demo network as a member, using the userID set up by
        // newAccount.
        const Json joined = admin(QStringLiteral("/admin/demo/join"), {{"userID", *AppState::userID}});
        const auto response = NetworkSetupResponse::fromJson(joined.value("setupResponse", Json::object()));
        QVERIFY(response);
        makeCurrent(*response);
    }
    std::string pass(const std::string &networkID, int maxDevices, const Json &extra = Json::object())
    {
        Json body{{"networkID", networkID}, {"maxDevices", maxDevices}};
        // update merges extra into the body and can overwrite keys; for example {"redeemed": 2}
        // yields a pass on which 2 of its places are already used.
        body.update(extra);
        return admin(QStringLiteral("/admin/quellan"), body).value("code", "");
    }
    // The next call of the function is answered with `answer`; a text stands for {"error": text}.
    void script(const std::string &function, const Json &answer)
    {
        // For example script(f, Json("expired")) sends {"answer": {"error": "expired"}}, while an
        // object such as {"error": 42} is sent unchanged so that wrong types can be tested.
        const Json body{{"function", function}, {"answer", answer.is_string() ? Json{{"error", answer}} : answer}};
        admin(QStringLiteral("/admin/answers"), body);
    }
    void noAnswers(const std::string &function)
    {
        // The function is refused for its next 20 calls, enough for any retries; cleanup clears
        // the fault again.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", function}, {"kind", "refuse"}, {"count", 20}}));
    }
    std::int64_t redeemedCount(const std::string &code)
    {
        // A missing state or a missing quellanPasses array is read as empty, so the loop simply
        // ends.
        for (const auto &p : m_server.state().value_or(Json::object()).value("quellanPasses", Json::array()))
            if (p["code"] == code)
                return p["redeemed"].get<std::int64_t>();
        // -1 means the code was not found, which is distinct from a pass that exists with 0
        // redemptions.
        return -1;
    }
    bool settled(QuellanScanViewModel &vm)
    {
        // Waits up to 30000 virtual ms until the view model leaves both in-progress states,
        // whatever state it ends in.
        return pump([&] { return vm.state() != State::validating && vm.state() != State::joining; }, 30'000);
    }
    // Opened with the code and, once valid, on to the selection.
    void toSelection(QuellanScanViewModel &vm, const std::string &code)
    {
        vm.open(QString::fromStdString(code));
        QVERIFY(settled(vm));
        // Any code given here must validate, because goToSelection is only called from the valid
        // state.
        QCOMPARE(vm.stateName(), QStringLiteral("valid"));
        vm.goToSelection();
        // The listing request runs between goToSelection and selectDevices, so this step waits for
        // it.
        QVERIFY(pump([&] { return vm.state() == State::selectDevices; }));
    }
    static QVariantMap row(const QuellanScanViewModel &vm, const std::string &deviceID)
    {
        for (const QVariant &entry : vm.devices())
            if (entry.toMap().value("deviceID").toString() == QString::fromStdString(deviceID))
                return entry.toMap();
        // An empty map means no row has that ID, so later reads of "label" or "enabled" give empty
        // or false values.
        return {};
    }
    static QString text(const char *key) { return getString(QString::fromLatin1(key)); }
    // Dereferences thisDevice, so it may only be called after newAccount.
    std::string thisID() const { return AppState::thisDevice->deviceID; }

private slots:
    void initTestCase()
    {
        // A fixed English US locale keeps the translated texts and numbers such as "3 / 3" stable
        // on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(initTranslations());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_pinger.reachable = {QStringLiteral("global.probe.test")};
        // Installs the scripted pinger for the whole run; cleanupTestCase removes it before the
        // member is destroyed.
        Pinger::setCurrent(&m_pinger);
        Elements::instance().setNavigatorReady(true);
        m_demoNetwork = admin(QStringLiteral("/admin/demo/seed"), Json::object()).value("networkID", "");
        QVERIFY(!m_demoNetwork.empty());
    }
    void cleanup()
    {
        m_server.clearFaults();
        // Scripted answers apply to the next call only; any left unused are deleted so they cannot
        // leak into the next data row.
        m_server.admin("DELETE", QStringLiteral("/admin/answers"), Json::object());
        if (m_time)
            m_time->advance(60'000);  // rotation and probe memories run out
    }
    void cleanupTestCase()
    {
        Pinger::setCurrent(nullptr);
        m_server.stop();
    }

    void validation_data()
    {
        QTest::addColumn<QString>("setup");  // "pass", "script", "fault"
        QTest::addColumn<Json>("detail");    // the pass's extra fields, or the scripted answer / error
        // An empty errorKey means the row expects the valid state; otherwise the expected text is
        // getString(errorKey).
        QTest::addColumn<QString>("errorKey");  // empty: valid
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<bool>("canJoin");
        QTest::newRow("real pass") << "pass" << Json::object() << "" << "3 / 3" << true;
        QTest::newRow("one place left") << "pass" << Json{{"redeemed", 2}} << "" << "1 / 3" << true;
        // With 0 remaining of 2, the pass still validates but cannot be joined.
        QTest::newRow("remaining 0") << "script" << Json{{"remaining", 0}, {"maxDevices", 2}} << "" << "0 / 2" << false;
        QTest::newRow("remaining absent") << "script" << Json{{"maxDevices", 2}} << "" << "0 / 2" << false;
        // Each field of the wrong type is read as absent, so both counts show 0 and joining is
        // refused.
        QTest::newRow("wrong types read as absent")
            << "script" << Json{{"remaining", "3"}, {"maxDevices", "3"}, {"hubDevices", Json::array()}, {"adminNetworkName", false}}
            << "" << "0 / 0" << false;
        // A pass with all 3 of its 3 places used is reported with the same text as an expired
        // pass.
        QTest::newRow("fully redeemed") << "pass" << Json{{"redeemed", 3}} << "quellan_expired" << "" << false;
        QTest::newRow("expired") << "pass" << Json{{"expiresAt", 1000}} << "quellan_expired" << "" << false;
        QTest::newRow("unknown code") << "script" << Json("invalid_code") << "quellan_invalid_qr" << "" << false;
        // Every validation error other than expiry, including an error of the wrong type and no
        // answer at all, maps to quellan_invalid_qr.
        QTest::newRow("other error") << "script" << Json("server_setup_failed") << "quellan_invalid_qr" << "" << false;
        QTest::newRow("error of the wrong type") << "script" << Json{{"error", 42}} << "quellan_invalid_qr" << "" << false;
        QTest::newRow("no answer") << "fault" << Json() << "quellan_invalid_qr" << "" << false;
    }
    void validation()
    {
        QFETCH(QString, setup);
        QFETCH(Json, detail);
        QFETCH(QString, errorKey);
        QFETCH(QString, remaining);
        QFETCH(bool, canJoin);
        newAccount();
        // Each row runs as the owner of a current network of its own.
        ownNetwork();
        // A real code is issued in every row, even when the scripted answer or the fault replaces
        // what the backend would say.
        const std::string code = pass(m_demoNetwork, 3, setup == QLatin1String("pass") ? detail : Json::object());
        if (setup == QLatin1String("script"))
            script("v1/quellan/validate", detail);
        if (setup == QLatin1String("fault"))
            noAnswers("v1/quellan/validate");

        QuellanScanViewModel vm;
        QCOMPARE(vm.stateName(), QStringLiteral("scanning"));
        vm.open(QString::fromStdString(code));
        // The state switches before any I/O takes place, so it can be checked without pumping.
        QCOMPARE(vm.stateName(), QStringLiteral("validating"));  // at once
        QCOMPARE(vm.code(), QString::fromStdString(code));
        QVERIFY(settled(vm));
        if (!errorKey.isEmpty()) {
            QCOMPARE(vm.stateName(), QStringLiteral("error"));
            QCOMPARE(vm.errorText(), getString(errorKey));
            return;
        }
        QCOMPARE(vm.stateName(), QStringLiteral("valid"));
        QCOMPARE(vm.remainingText(), remaining);
        QCOMPARE(vm.canJoin(), canJoin);
        if (setup == QLatin1String("pass")) {
            QCOMPARE(vm.adminNetworkName(), QStringLiteral("Demo Network"));
            // Only real passes are expected to list servers with device names; scripted answers
            // may lack them.
            QVERIFY(!vm.servers().isEmpty());
            QVERIFY(!vm.servers().first().toMap().value("deviceName").toString().isEmpty());
        }
        if (!canJoin) {
            vm.goToSelection();
            // pump returns false because the state stays valid for the whole 1000 ms: a pass with
            // no places cannot move on to the selection.
            QVERIFY(!pump([&] { return vm.state() != State::valid; }, 1'000));
        }
    }

    void selection_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<int>("places");
        QTest::newRow("network admin, 3 places") << true << 3;
        QTest::newRow("network admin, 1 place") << true << 1;
        QTest::newRow("member, 3 places") << false << 3;
    }
    void selection()
    {
        QFETCH(bool, owner);
        QFETCH(int, places);
        newAccount();
        std::vector<std::string> members;
        std::string passNetwork = m_demoNetwork;
        if (owner) {
            members = ownNetwork();
        } else {
            // The pass must belong to a network that differs from the current one, so the member's
            // own new network is used, and demoMember then makes the demo network current.
            passNetwork = createNetwork();  // the pass's network is another one
            demoMember();
        }
        const std::string code = pass(passNetwork, places);
        QVERIFY(!AppState::currentDeviceList);

        QuellanScanViewModel vm;
        toSelection(vm, code);
        // The list holds at least this device and the two members, and it is fetched before the
        // rows are shown.
        QVERIFY(AppState::currentDeviceList && AppState::currentDeviceList->devices.size() >= 3);  // listed first
        QCOMPARE(isNetworkAdmin(), owner);
        const QVariantList devices = vm.devices();
        // This device is pre-selected and marked; a member may take only this device.
        QCOMPARE(devices.size(), owner ? 3 : 1);
        const QVariantMap me = row(vm, thisID());
        QVERIFY(me.value("checked").toBool());
        QVERIFY(me.value("label").toString().endsWith(QStringLiteral(" (") + text("this_device") + QStringLiteral(")")));
        QCOMPARE(vm.selected(), std::set<std::string>{thisID()});
        QVERIFY(vm.canConfirm());
        if (owner) {
            QCOMPARE(row(vm, members[0]).value("label").toString(), QStringLiteral("Work laptop"));
            // At the cap every other box is dimmed, and the text names the cap.
            QCOMPARE(row(vm, members[0]).value("enabled").toBool(), places > 1);
            // With 1 place the preselected device already fills the cap, so the cap text shows at
            // once.
            QCOMPARE(vm.maxSelectionText().isEmpty(), places > 1);
            vm.toggle(QString::fromStdString(members[0]));
            vm.toggle(QString::fromStdString(members[1]));
            // With 3 places both toggles are taken (1 + 2 = 3); with 1 place both are ignored
            // because those boxes are disabled, so the selection stays at 1.
            QCOMPARE(vm.selected().size(), std::size_t(places));
            QCOMPARE(vm.maxSelectionText(), text("quellan_max_selection").replace(QStringLiteral("{n}"), QString::number(places)));
            // Guards against the {n} placeholder being left in the text unreplaced.
            QVERIFY(!vm.maxSelectionText().contains(QStringLiteral("{n}")));
            QVERIFY(row(vm, thisID()).value("enabled").toBool());  // a ticked box stays changeable
        }
        vm.toggle(QString::fromStdString(thisID()));
        QVERIFY(!vm.selected().contains(thisID()));
        QVERIFY(vm.maxSelectionText().isEmpty());
        for (const QVariant &entry : vm.devices())
            QVERIFY(entry.toMap().value("enabled").toBool());
        // An unknown ID changes nothing, which the count on the next line confirms.
        vm.toggle(QStringLiteral("not-a-device"));
        // Removing this device leaves places - 1: 3 - 1 = 2 for three places, 1 - 1 = 0 for one,
        // and 0 for a member.
        QCOMPARE(vm.selected().size(), std::size_t(owner ? places - 1 : 0));

        vm.back();
        QCOMPARE(vm.stateName(), QStringLiteral("valid"));
        // Going back to the valid state empties the selection.
        QVERIFY(vm.selected().empty());
    }

    void redemption_data()
    {
        QTest::addColumn<Json>("scripted");  // null: the backend's own answer
        QTest::addColumn<QString>("errorKey");
        QTest::newRow("redeemed") << Json() << "";
        QTest::newRow("expired") << Json("expired") << "quellan_expired";
        // During redemption invalid_code maps to quellan_expired, whereas during validation the
        // same error maps to quellan_invalid_qr.
        QTest::newRow("invalid_code") << Json("invalid_code") << "quellan_expired";
        QTest::newRow("server_setup_failed") << Json("server_setup_failed") << "quellan_setup_failed";
        QTest::newRow("device_setup_failed") << Json("device_setup_failed") << "quellan_setup_failed";
        QTest::newRow("redeem_failed") << Json("redeem_failed") << "quellan_setup_failed";
        QTest::newRow("fully_redeemed") << Json("fully_redeemed") << "quellan_join_failed";
        QTest::newRow("error of the wrong type") << Json{{"error", Json::array()}} << "quellan_join_failed";
        // "-fault-" is a marker rather than an answer: in redemption it turns into refusing the
        // redeem function.
        QTest::newRow("no answer") << Json("-fault-") << "quellan_join_failed";
    }
    void redemption()
    {
        QFETCH(Json, scripted);
        QFETCH(QString, errorKey);
        newAccount();
        const std::vector<std::string> members = ownNetwork();
        const std::string code = pass(m_demoNetwork, 3);
        QuellanScanViewModel vm;
        QSignalSpy closed(&vm, &QuellanScanViewModel::closeRequested);
        toSelection(vm, code);
        // Adds the second member to the preselected device, so a successful redemption counts 2.
        vm.toggle(QString::fromStdString(members[1]));
        if (scripted == Json("-fault-"))
            noAnswers("v1/quellan/redeem");
        else if (!scripted.is_null())
            script("v1/quellan/redeem", scripted);

        vm.confirmJoin();
        // The state switches before the request is answered.
        QCOMPARE(vm.stateName(), QStringLiteral("joining"));
        QVERIFY(settled(vm));
        if (!errorKey.isEmpty()) {
            QCOMPARE(vm.stateName(), QStringLiteral("error"));
            QCOMPARE(vm.errorText(), getString(errorKey));
            // No error row leaves any redemption on the server, including scripted answers where
            // the backend's own redemption never ran.
            QCOMPARE(redeemedCount(code), 0);
            // "try_again" starts over from the scanning view with everything cleared.
            vm.setManualText(QStringLiteral("typed"));
            vm.tryAgain();
            QCOMPARE(vm.stateName(), QStringLiteral("scanning"));
            QVERIFY(vm.errorText().isEmpty() && vm.code().isEmpty() && vm.manualText().isEmpty() && vm.remainingText().isEmpty());
            return;
        }
        QCOMPARE(vm.stateName(), QStringLiteral("success"));
        // 2 is this device plus members[1].
        QCOMPARE(redeemedCount(code), 2);
        // The screen closes itself 2 s later.
        m_time->advance(QuellanScanViewModel::kCloseAfterSuccessMs - 1);
        QCOMPARE(closed.count(), 0);
        m_time->advance(1);
        QCOMPARE(closed.count(), 1);
    }

    // What the backend refuses, and what is never sent.
    void refusedAndUnsent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("selected device removed from the network: refused") << "removed" << text("quellan_setup_failed");
        QTest::newRow("selected devices gone from the list: not sent") << "gone" << text("quellan_join_failed");
        // This row expects a literal text, not a translation key.
        QTest::newRow("no current network") << "noNetwork" << QStringLiteral("No active network");
    }
    void refusedAndUnsent()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        newAccount();
        const std::vector<std::string> members = ownNetwork();
        const std::string code = pass(m_demoNetwork, 3);
        QuellanScanViewModel vm;
        toSelection(vm, code);
        vm.toggle(QString::fromStdString(thisID()));
        vm.toggle(QString::fromStdString(members[0]));
        // Deselecting this device and selecting members[0] leaves exactly one selected device for
        // each kind of failure to act on.
        QCOMPARE(vm.selected(), std::set<std::string>{members[0]});
        if (kind == QLatin1String("removed")) {
            // The device is removed on the server only, while the view model keeps its stale list
            // and selection, so the request is sent and refused.
            const auto removed = run(ApiCaller::shared().removeDevice(members[0], AppState::userCurrentNetwork->networkSetupResponse));
            QVERIFY(removed.value_or(false));
        } else if (kind == QLatin1String("gone")) {
            // Only the cached list changes, so the selected ID is missing from it and nothing is
            // sent.
            std::erase_if(AppState::currentDeviceList->devices, [&](const Device &d) { return d.deviceID == members[0]; });
        } else {
            AppState::setUserCurrentNetwork(std::nullopt);
        }
        QStringList states;
        connect(&vm, &QuellanScanViewModel::changed, this, [&] { states << vm.stateName(); });
        vm.confirmJoin();
        QVERIFY(settled(vm));
        QCOMPARE(vm.stateName(), QStringLiteral("error"));
        QCOMPARE(vm.errorText(), error);
        // Only the "removed" case reaches joining, because the other two fail before any request
        // is made.
        QCOMPARE(states.contains(QStringLiteral("joining")), kind == QLatin1String("removed"));
        QCOMPARE(redeemedCount(code), 0);
    }

    void manualEntry_data()
    {
        QTest::addColumn<QString>("text");      // "CODE" stands for the pass's code
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("called");       // whether the backend was asked
        const QString host = QStringLiteral("zarvonetworks.net");
        QTest::newRow("full link") << QStringLiteral("https://%1/bp/CODE").arg(host) << "valid" << true;
        // Surrounding whitespace is trimmed and the query is dropped, leaving only the code.
        QTest::newRow("link inside spaces, with a query") << QStringLiteral("  https://%1/bp/CODE?ref=mail \n").arg(host) << "valid" << true;
        QTest::newRow("code as typed") << "CODE" << "valid" << true;
        QTest::newRow("code with spaces around") << "\t CODE  " << "valid" << true;
        // The host does not match webHost, so the whole link is sent as the code and the backend
        // rejects it.
        QTest::newRow("another host: the whole text is the code") << "https://example.org/bp/CODE" << "error" << true;
        QTest::newRow("empty: nothing happens") << "   " << "scanning" << false;
        // The text is 5000 copies of a single non-ASCII character and is rejected locally without
        // asking the backend.
        QTest::newRow("over-long garbage") << QString(5000, QChar(0x2603)) << "error" << false;
    }
    void manualEntry()
    {
        QFETCH(QString, text);
        QFETCH(QString, state);
        QFETCH(bool, called);
        newAccount();
        ownNetwork();
        Settings settings = Settings::current();
        settings.webHost = QStringLiteral("zarvonetworks.net");
        // The link form is only recognised for the host given in settings.webHost.
        Settings::setCurrent(settings);
        const std::string code = pass(m_demoNetwork, 3);
        // Replaces the "CODE" placeholder with the real code issued for this row.
        text.replace(QStringLiteral("CODE"), QString::fromStdString(code));
        QuellanScanViewModel vm;
        QStringList states;
        connect(&vm, &QuellanScanViewModel::changed, this, [&] { states << vm.stateName(); });
        vm.submitManual(text);
        QVERIFY(settled(vm));
        QCOMPARE(vm.stateName(), state);
        // The validating state is reached only when the backend is asked, so its presence in the
        // recorded states matches `called`.
        QCOMPARE(states.contains(QStringLiteral("validating")), called);
        QCOMPARE(vm.manualText(), text.trimmed().isEmpty() ? text : text);
        if (state == QLatin1String("valid")) {
            QCOMPARE(vm.code(), QString::fromStdString(code));
            vm.submitManual(QStringLiteral("bp_other"));  // the sheet belongs to the scanning view
            QCOMPARE(vm.stateName(), QStringLiteral("valid"));
        }
        if (state == QLatin1String("error"))
            QCOMPARE(vm.errorText(), getString(QStringLiteral("quellan_invalid_qr")));
    }

    // A screen closed while its call waits is left alone when the answer comes.
    void closedWhileWaiting_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("validation") << "v1/quellan/validate";
        QTest::newRow("listing") << "listNetworkGroups";
        QTest::newRow("redemption") << "v1/quellan/redeem";
    }
    void closedWhileWaiting()
    {
        QFETCH(QString, function);
        newAccount();
        ownNetwork();
        const std::string code = pass(m_demoNetwork, 3);
        auto vm = std::make_unique<QuellanScanViewModel>();
        // The fault holds the first call of the function for 1500 ms, so the screen can be
        // destroyed while that call waits.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", function.toStdString()}, {"kind", "hold"}, {"holdMs", 1500}, {"count", 1}}));
        vm->open(QString::fromStdString(code));
        // Listing and redemption need a finished validation first; goToSelection starts the
        // listing request.
        if (function != QLatin1String("v1/quellan/validate")) {
            QVERIFY(settled(*vm));
            vm->goToSelection();
            if (function == QLatin1String("v1/quellan/redeem")) {
                QVERIFY(pump([&] { return vm->state() == State::selectDevices; }));
                vm->confirmJoin();
            }
        }
        // The view model is only destroyed once a request is actually in flight.
        QVERIFY(pump([] { return ApiCaller::shared().requestsInFlight() > 0; }));
        vm.reset();
        // (the hold ends by itself: a release could come before the request reached the server)
        QVERIFY(pump([] { return ApiCaller::shared().requestsInFlight() == 0; }, 30'000));
        // Runs past the close delay, so any close that the destroyed screen left pending would
        // fire now.
        m_time->advance(QuellanScanViewModel::kCloseAfterSuccessMs);
        // A redemption that was sent is still counted on the server: 1, for the preselected device
        // only.
        QCOMPARE(redeemedCount(code), function == QLatin1String("v1/quellan/redeem") ? 1 : 0);
    }

    // The pass-code link: before the navigator exists it waits for onboarding, which opens the
    // screen; afterwards the shell opens the screen at once. Either way the code is validated.
    void passCodeLink_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("before start-up: stored, then opened") << false;
        QTest::newRow("after start-up: opened at once") << true;
    }
    void passCodeLink()
    {
        QFETCH(bool, started);
        newAccount();
        ownNetwork();
        const std::string code = pass(m_demoNetwork, 2);
        DeepLinkHandler links;
        links.webHost = QStringLiteral("zarvonetworks.net");
        // Decides whether the navigator exists yet, and so which way the link is handled.
        links.navigatorReady = [started] { return started; };
        std::unique_ptr<QuellanScanViewModel> screen;
        const auto openScreen = [&screen](const QString &passCode) {
            screen = std::make_unique<QuellanScanViewModel>();
            screen->open(passCode);
        };
        links.openPassCodeScreen = openScreen;
        // Clears any pass code stored by an earlier row.
        ShellState::setPendingPassCode(std::nullopt);
        const auto outcome = links.handle(QStringLiteral("https://zarvonetworks.net/bp/%1").arg(QString::fromStdString(code)));
        QCOMPARE(outcome, started ? DeepLinkHandler::Outcome::PassCodeOpened : DeepLinkHandler::Outcome::PassCodeStored);
        if (!started) {
            QVERIFY(!screen);
            openScreen(AppShell::instance().takePendingPassCode());  // what onboarding does once loaded
        }
        QVERIFY(screen);
        QVERIFY(settled(*screen));
        QCOMPARE(screen->stateName(), QStringLiteral("valid"));
        // "2 / 2" follows from a pass issued with 2 places and none used.
        QCOMPARE(screen->remainingText(), QStringLiteral("2 / 2"));
    }
};

QTEST_MAIN(TestQuellanE2e)
#include "tst_quellan_e2e.moc"
