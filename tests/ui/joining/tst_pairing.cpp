// The pairing flow and the pairing screen's view model on the virtual clock, against a devbackend
// over HTTPS with in-memory stores and the fake tunnel plug-in: the code and what the backend
// learns of it, the paced preparation, the tick (checks and renewal), the answers that count and
// those that do not, storing that fails, and a join that ends after the screen closed.
#include "pairingtestsupport.h"

#include "app/joining/pairingflow.h"
#include "app/joining/qrcode.h"
#include "app/state/appstate.h"
#include "core/crypto/envelope.h"
#include "core/models/certificate.h"
#include "core/text/encoding.h"
#include "core/text/hash.h"
#include "ui/joining/addnetworkqrcodeviewmodel.h"
#include "ui/joining/qrimage.h"

#include <QStandardPaths>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace zarvo;
using namespace zarvo::testing;
using joining::PairingFlow;

namespace {

const std::string kNetworkID = "net_scripted";

WgConfigModel scriptedConfig()
{
    WgConfigModel config;
    config.interface.address = "10.77.0.9/32";
    config.interface.listenPort = 51829;
    return config;
}

SignedZarvoObject certificateFor(const std::string &deviceID)
{
    ZarvoCertificate certificate;
    certificate.certificateID = "cert_1";
    certificate.deviceID = deviceID;
    certificate.networkID = kNetworkID;
    certificate.ownerID = "owner_1";
    certificate.expireAt = "4102444800000";
    SignedZarvoObject signedObject;
    signedObject.data = base64EncodeString(certificate.toJsonText());
    signedObject.dataHash = hashText(signedObject.data);
    signedObject.signature = "c2lnbmF0dXJl";
    return signedObject;
}

// A processed answer with everything a join needs ("deviceID" as given, a certificate when named).
Json completeAnswer(const std::string &deviceID, const std::string &certificateDevice = {})
{
    Json answer{{"pendingID", "pend_scripted"}, {"status", "processed"}, {"networkID", kNetworkID},
                {"networkMask", "10.77"}, {"deviceID", deviceID}};
    answer["wgConfig"] = Json::parse(scriptedConfig().toJsonText());
    if (!certificateDevice.empty())
        answer["cert"] = Json::parse(certificateFor(certificateDevice).toJsonText());
    return answer;
}

}  // namespace

class TstPairing : public QObject
{
    Q_OBJECT
    DevBackend m_server;
    QTemporaryDir m_data;
    bool m_haveServer = false;
    std::unique_ptr<PairingWorld> m_world;

    // A started view model whose code is shown.
    std::unique_ptr<AddNetworkQrCodeViewModel> shownCode()
    {
        auto vm = std::make_unique<AddNetworkQrCodeViewModel>();
        vm->start();
        [&] { QVERIFY(m_world->until([&] { return !vm->preparing(); })); }();
        return vm;
    }
    void requireZbar()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            ZARVO_SKIP_MISSING("zbarimg (zbar-tools) is not installed");
    }
    bool networkStored() const { return m_world->stores.has(storekeys::networkItemKey(kNetworkID)); }

private slots:
    void initTestCase()
    {
        QString error;
        m_haveServer = startBuiltBackend(m_server, m_data, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanupTestCase() { m_server.stop(); }
    void init()
    {
        if (QByteArray(QTest::currentTestFunction()) == "qrCodes")
            return;
        if (!m_haveServer)
            ZARVO_SKIP_MISSING("zarvo-devbackend was not built");
        m_world.reset();
        m_world = std::make_unique<PairingWorld>(m_server);
        QVERIFY(m_world->ready());
    }
    void cleanup()
    {
        // A hold rule a test armed but did not use would catch the next test's first call.
        m_server.clearFaults();
        m_server.admin("POST", QStringLiteral("/admin/faults/release"), {});
        m_server.admin("DELETE", QStringLiteral("/admin/answers"), {});
        m_world.reset();
    }

    // The terminal's QR code (half blocks, light modules printed) read back as a picture decodes
    // to the same text, mixed case kept; so does the painted square.
    void qrCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("pairing link") << QStringLiteral("zarvonetworks://add/aB3d-EfG7-h9Jk");
        QTest::newRow("lower case only") << QStringLiteral("zarvonetworks://add/abcd-efgh-ijkl");
    }
    void qrCodes()
    {
        QFETCH(QString, text);
        requireZbar();
        const QByteArray bytes = text.toUtf8();
        const joining::QrMatrix matrix = joining::encodeQr(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QVERIFY(matrix.size > 0);
        const QStringList rows = joining::terminalQr(matrix).split(QLatin1Char('\n'));
        const int side = matrix.size + 2 * joining::kQuietZoneModules;
        QCOMPARE(rows.size(), (side + 1) / 2);
        const int scale = 6;
        QImage picture(side * scale, rows.size() * 2 * scale, QImage::Format_Grayscale8);
        picture.fill(0);
        for (int line = 0; line < rows.size(); ++line) {
            QCOMPARE(rows[line].size(), side);
            for (int x = 0; x < side; ++x) {
                const QChar c = rows[line][x];
                const bool top = c == QChar(0x2588) || c == QChar(0x2580);
                const bool bottom = c == QChar(0x2588) || c == QChar(0x2584);
                for (int half = 0; half < 2; ++half)
                    if (half == 0 ? top : bottom)
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                picture.setPixel(x * scale + dx, (line * 2 + half) * scale + dy, qRgb(255, 255, 255));
            }
        }
        const QString terminalFile = m_data.filePath(QStringLiteral("terminal.png"));
        QVERIFY(picture.save(terminalFile));
        QCOMPARE(decodeQrFile(terminalFile), text);
        const QString squareFile = m_data.filePath(QStringLiteral("square.png"));
        QVERIFY(joining::drawQrImage(text).save(squareFile));
        QCOMPARE(decodeQrFile(squareFile), text);
        QVERIFY(joining::drawQrImage(QString()).isNull());
    }

    // The code's form, its link and QR picture, and that the backend learns only its hash.
    void codeLinkAndHash()
    {
        requireZbar();
        auto vm = shownCode();
        const QString code = vm->code();
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}$")).match(code).hasMatch(),
                 qPrintable(code));
        QCOMPARE(vm->link(), QStringLiteral("zarvonetworks://add/") + code);
        QCOMPARE(vm->qrImage().size(), QSize(250, 250));
        QVERIFY(vm->qrSource().startsWith(QStringLiteral("data:image/png;base64,")));
        const QString picture = m_data.filePath(QStringLiteral("qr.png"));
        QVERIFY(vm->qrImage().save(picture));
        QCOMPARE(decodeQrFile(picture), vm->link());

        const auto state = m_server.state();
        QVERIFY(state);
        const std::string dump = state->dump();
        QVERIFY(dump.find(hashText(code.toStdString())) != std::string::npos);
        for (const QString &form : {code, QString(code).remove(QLatin1Char('-'))}) {
            QVERIFY(dump.find(form.toStdString()) == std::string::npos);
            QVERIFY(!m_server.serverLog().contains(form));
        }
        // Ticks redraw nothing: the picture belongs to the code.
        QSignalSpy redrawn(vm.get(), &AddNetworkQrCodeViewModel::qrChanged);
        for (int i = 0; i < 10; ++i)
            m_world->second();
        QCOMPARE(redrawn.size(), 0);
        QCOMPARE(vm->countdown(), joining::kCodeLifetimeTicks - 10);
    }

    // Registration tries: each lasts 1.4 s; three failures give up; "try_again" draws a new code.
    void preparation_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("decidedAfterMs");
        QTest::newRow("first try") << 0 << qint64(1400);
        QTest::newRow("third try") << 2 << qint64(4200);
        QTest::newRow("three failures") << 3 << qint64(4200);
    }
    void preparation()
    {
        QFETCH(int, failures);
        QFETCH(qint64, decidedAfterMs);
        QVERIFY(failures == 0 || m_world->scriptError("devicePending", failures));
        AddNetworkQrCodeViewModel vm;
        qint64 decidedAt = -1;
        connect(vm.flow(), &PairingFlow::changed, this, [&] {
            if (decidedAt < 0 && !vm.preparing())
                decidedAt = Time::nowMs();
        });
        m_world->settle();
        const qint64 started = Time::nowMs();
        vm.start();
        QVERIFY(m_world->until([&] { return !vm.preparing(); }));
        QCOMPARE(decidedAt - started, decidedAfterMs);
        QCOMPARE(vm.failed(), failures >= 3);
        QCOMPARE(vm.flow()->ticking(), failures < 3);
        QCOMPARE(vm.code() == QLatin1String("0"), failures >= 3);
        if (failures < 3)
            return;
        vm.tryAgain();
        QVERIFY(vm.preparing());
        QVERIFY(m_world->until([&] { return !vm.preparing(); }));
        QVERIFY(!vm.failed());
        QVERIFY(vm.flow()->ticking());
        QCOMPARE(vm.countdown(), joining::kCodeLifetimeTicks);
    }

    // Checks on ticks 4, 8, ..., 180 and a new code on tick 181; ticks during the renewal start
    // nothing; a failed renewal stops the tick until "try_again".
    void tickAndRenewal_data()
    {
        QTest::addColumn<int>("renewalFailures");
        QTest::newRow("renewal on the first try") << 0;
        QTest::newRow("slow renewal (third try)") << 2;
        QTest::newRow("failed renewal, then try_again") << 3;
    }
    void tickAndRenewal()
    {
        QFETCH(int, renewalFailures);
        auto vm = shownCode();
        PairingFlow *flow = vm->flow();
        int tick = 0;
        QList<int> checks;
        connect(flow, &PairingFlow::checkStarted, this, [&] { checks << tick; });
        QSignalSpy codes(flow, &PairingFlow::codeReady);
        const QString first = vm->code();
        for (tick = 1; tick <= joining::kCodeLifetimeTicks; ++tick)
            m_world->second();
        QList<int> expected;
        for (int t = joining::kCheckEveryTicks; t <= joining::kCodeLifetimeTicks; t += joining::kCheckEveryTicks)
            expected << t;
        QCOMPARE(checks, expected);
        QCOMPARE(vm->countdown(), 0);

        QVERIFY(renewalFailures == 0 || m_world->scriptError("devicePending", renewalFailures));
        checks.clear();
        int renewedOnTick = 0;
        for (; tick <= joining::kCodeLifetimeTicks + 12; ++tick) {
            m_world->second();
            if (!renewedOnTick && (!codes.isEmpty() || vm->failed()))
                renewedOnTick = tick;
        }
        QVERIFY(renewedOnTick > 0);
        // The renewal starts on tick 181 and ends 1.4 s per try later, between two ticks.
        const int tries = std::min(renewalFailures + 1, joining::kPreparationTries);
        const int renewalTicks = int((tries * joining::kPreparationTryMs + 999) / 1000);
        QCOMPARE(renewedOnTick, joining::kCodeLifetimeTicks + 1 + renewalTicks);
        if (renewalFailures >= 3) {
            QVERIFY(vm->failed());
            QVERIFY(!flow->ticking());
            QVERIFY(checks.isEmpty());
            vm->tryAgain();
            QVERIFY(m_world->until([&] { return !vm->preparing(); }));
            QVERIFY(!vm->failed());
        }
        QCOMPARE(codes.size(), 1);  // one new code, however many ticks came during its renewal
        QVERIFY(vm->code() != first);
        if (renewalFailures < 3) {
            // The first check of the new code: its fourth tick (its first came right after it).
            QCOMPARE(checks.value(0), renewedOnTick + joining::kCheckEveryTicks - 1);
        } else {
            QCOMPARE(vm->countdown(), joining::kCodeLifetimeTicks);
        }
    }

    // Answers that do not count: ignored, polling goes on, nothing stored, no tunnel.
    void ignoredAnswers_data()
    {
        QTest::addColumn<Json>("answer");
        Json noConfig = completeAnswer("dev_x");
        noConfig.erase("wgConfig");
        Json noNetwork = completeAnswer("dev_x");
        noNetwork.erase("networkID");
        Json noDevice = completeAnswer("dev_x");
        noDevice.erase("deviceID");
        Json badCertificate = completeAnswer("dev_x");
        badCertificate["cert"] = Json{{"data", "not base64 %%"}, {"dataHash", "x"}, {"signature", "y"}};
        Json wrongTypes = completeAnswer("dev_x");
        wrongTypes["wgConfig"] = "not a configuration";
        QTest::newRow("pending") << Json{{"pendingID", "pend_scripted"}, {"status", "pending"}};
        QTest::newRow("processed without wgConfig") << noConfig;
        QTest::newRow("processed without networkID") << noNetwork;
        QTest::newRow("processed without device ID") << noDevice;
        QTest::newRow("certificate unreadable") << badCertificate;
        QTest::newRow("garbled configuration") << wrongTypes;
        QTest::newRow("no pendingID") << Json{{"status", "processed"}, {"networkID", kNetworkID}};
    }
    void ignoredAnswers()
    {
        QFETCH(Json, answer);
        auto vm = shownCode();
        QSignalSpy checks(vm->flow(), &PairingFlow::checkStarted);
        QVERIFY(m_world->script("devicePendingCheck", answer));
        for (int i = 0; i < 2 * joining::kCheckEveryTicks; ++i)
            m_world->second();
        QCOMPARE(checks.size(), 2);  // the scripted answer, then a real (pending) one
        QVERIFY(!vm->flow()->joined());
        QVERIFY(vm->flow()->ticking());
        QVERIFY(!networkStored());
        QVERIFY(m_world->tunnel->startCalls.empty());
        QCOMPARE(m_world->networkChanges, 0);
    }

    // A complete answer joins: stored, current, home tab, tunnel, notification, screen closed,
    // completion; the certificate's device ID beats "deviceID".
    void completeAnswers_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("deviceID");
        QTest::newRow("deviceID") << completeAnswer("dev_plain") << "dev_plain";
        QTest::newRow("certificate beats deviceID") << completeAnswer("dev_plain", "dev_from_cert") << "dev_from_cert";
    }
    void completeAnswers()
    {
        QFETCH(Json, answer);
        QFETCH(QString, deviceID);
        auto vm = shownCode();
        QSignalSpy closed(vm.get(), &AddNetworkQrCodeViewModel::closeScreen);
        std::vector<joining::JoinResult> completions;
        vm->setNativeCompletion([&](const joining::JoinResult &r) { completions.push_back(r); });
        QVERIFY(m_world->script("devicePendingCheck", answer));
        for (int i = 0; i < joining::kCheckEveryTicks; ++i)
            m_world->second();
        QCOMPARE(completions.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(completions[0].response.deviceID), deviceID);
        QCOMPARE(completions[0].response.ipNetwork.value_or(""), std::string("10.77.0.1"));
        QVERIFY(completions[0].tunnelConnected);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0][0].toBool(), true);
        QVERIFY(networkStored());
        QCOMPARE(m_world->stores.has(storekeys::certItemKey(kNetworkID)), answer.contains("cert"));
        QVERIFY(AppState::userCurrentNetwork);
        QCOMPARE(AppState::userCurrentNetwork->networkID.value_or(""), kNetworkID);
        QCOMPARE(AppState::currentTab, TabsEnum::home);
        QCOMPARE(m_world->tunnel->startCalls.size(), std::size_t(1));
        const std::string privateKey = AppState::cachedCurveKeys ? AppState::cachedCurveKeys->privateKey : std::string();
        QVERIFY(!privateKey.empty());
        QVERIFY(m_world->tunnel->startCalls[0].configText.contains(QString::fromStdString(privateKey)));
        QCOMPARE(m_world->networkChanges, 1);
        QVERIFY(!vm->flow()->ticking());
    }

    // Two checks overlap (the first is held) and both get complete answers: one join.
    void overlappingChecksJoinOnce()
    {
        auto vm = shownCode();
        int completions = 0;
        vm->setNativeCompletion([&](const joining::JoinResult &) { ++completions; });
        QVERIFY(m_world->script("devicePendingCheck", completeAnswer("dev_a"), 2));
        QVERIFY(m_server.fault(Json{{"scope", "function"}, {"function", "devicePendingCheck"}, {"kind", "hold"}, {"count", 1}}));
        QSignalSpy checks(vm->flow(), &PairingFlow::checkStarted);
        // The first check stays held while the clock moves on to the second.
        for (int i = 0; i < 2 * joining::kCheckEveryTicks; ++i) {
            m_world->clock->advance(1000);
            for (int j = 0; j < 20; ++j)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        QCOMPARE(checks.size(), 2);
        QVERIFY(m_world->until([&] { return completions == 1; }, 5000));
        m_server.admin("POST", QStringLiteral("/admin/faults/release"), {});
        m_world->settle();
        for (int i = 0; i < 3; ++i)
            m_world->second();
        QCOMPARE(completions, 1);
        QCOMPARE(m_world->tunnel->startCalls.size(), std::size_t(1));
        QCOMPARE(m_world->networkChanges, 1);
    }

    // Storing that fails keeps the answer, shows the reason and starts no tunnel; "try_again"
    // stores it. A key pair that cannot be read shows the reason and polling resumes.
    void storeProblems_data()
    {
        QTest::addColumn<bool>("keysUnreadable");  // else the network's item cannot be written
        QTest::newRow("network not stored") << false;
        QTest::newRow("key pair unreadable") << true;
    }
    void storeProblems()
    {
        QFETCH(bool, keysUnreadable);
        auto vm = shownCode();
        int completions = 0;
        vm->setNativeCompletion([&](const joining::JoinResult &) { ++completions; });
        QVERIFY(m_world->script("devicePendingCheck", completeAnswer("dev_s"), 2));
        if (keysUnreadable) {
            // The request itself is signed with the keys: they become unreadable while the check's
            // answer is on its way.
            QVERIFY(m_server.fault(Json{{"scope", "function"}, {"function", "devicePendingCheck"}, {"kind", "hold"}, {"count", 1}}));
            QSignalSpy checks(vm->flow(), &PairingFlow::checkStarted);
            for (int i = 0; i < joining::kCheckEveryTicks; ++i) {
                m_world->clock->advance(1000);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            }
            QCOMPARE(checks.size(), 1);
            AppState::cachedCurveKeys.reset();
            m_world->stores.secure->setFailingReads(StoreState::locked, QStringLiteral("the keyring is locked"),
                                                    QSet<QString>{storeItemName(storekeys::userCurveKeys)});
            m_server.admin("POST", QStringLiteral("/admin/faults/release"), {});
            m_world->settle();
        } else {
            m_world->stores.secure->setFailingWrites(QSet<QString>{storeItemName(storekeys::networkItemKey(kNetworkID))});
            for (int i = 0; i < joining::kCheckEveryTicks; ++i)
                m_world->second();
        }
        QVERIFY(!vm->problem().isEmpty());
        if (keysUnreadable)
            QVERIFY2(vm->problem().contains(QStringLiteral("locked")), qPrintable(vm->problem()));
        QCOMPARE(vm->canRetryStoring(), !keysUnreadable);
        QCOMPARE(vm->flow()->joined(), !keysUnreadable);
        QCOMPARE(vm->flow()->ticking(), keysUnreadable);  // polling resumes only without keys
        QCOMPARE(completions, 0);
        QVERIFY(m_world->tunnel->startCalls.empty());
        QCOMPARE(m_world->networkChanges, 0);
        QVERIFY(!networkStored());

        m_world->stores.secure->setFailingWrites(QSet<QString>{});
        m_world->stores.secure->setFailingReads(StoreState::ok, {});
        if (keysUnreadable) {
            for (int i = 0; i < joining::kCheckEveryTicks; ++i)
                m_world->second();
        } else {
            vm->tryAgain();
            m_world->settle();
        }
        QCOMPARE(completions, 1);
        QVERIFY(networkStored());
        QVERIFY(vm->problem().isEmpty());
        QCOMPARE(m_world->tunnel->startCalls.size(), std::size_t(1));
        QCOMPARE(m_world->networkChanges, 1);
    }

    // The exit dialog; a check in flight when the screen closes still joins and completes, and
    // the closed screen is left alone.
    void answerAfterExit()
    {
        auto vm = shownCode();
        QSignalSpy closed(vm.get(), &AddNetworkQrCodeViewModel::closeScreen);
        int completions = 0;
        vm->setNativeCompletion([&](const joining::JoinResult &) { ++completions; });
        vm->askExit();
        QVERIFY(vm->exitDialogVisible());
        vm->cancelExit();
        QVERIFY(!vm->exitDialogVisible());
        QVERIFY(closed.isEmpty());
        QVERIFY(vm->flow()->ticking());

        QVERIFY(m_world->script("devicePendingCheck", completeAnswer("dev_late")));
        QVERIFY(m_server.fault(Json{{"scope", "function"}, {"function", "devicePendingCheck"}, {"kind", "hold"}, {"count", 1}}));
        QSignalSpy checks(vm->flow(), &PairingFlow::checkStarted);
        for (int i = 0; i < joining::kCheckEveryTicks; ++i) {
            m_world->clock->advance(1000);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        QCOMPARE(checks.size(), 1);
        vm->askExit();
        vm->confirmExit();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0][0].toBool(), false);
        QVERIFY(!vm->flow()->ticking());
        vm.reset();  // the screen is gone

        m_server.admin("POST", QStringLiteral("/admin/faults/release"), {});
        QVERIFY(m_world->until([&] { return completions == 1; }, 5000));
        QVERIFY(networkStored());
        QCOMPARE(m_world->tunnel->startCalls.size(), std::size_t(1));
        QCOMPARE(m_world->networkChanges, 1);
    }
};

ZARVO_TEST_GUILESS_MAIN(TstPairing)
#include "tst_pairing.moc"
