// The app shell: start-up order, deep links, the tunnel channel's App end, the splash timings
// and screen scaling.
#include "app/api/authservice.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/time/virtualtime.h"
#include "app/tunnel/fake/faketunnelplugin.h"
#include "app/tunnel/vpnmanager.h"
#include "platform/channels/methodchannel.h"
#include "platform/desktop/deeplinksource.h"
#include "platform/desktop/tunnelchannel.h"
#include "platform/fake/fakestores.h"
#include "ui/appshell.h"
#include "ui/kit/elements.h"
#include "ui/shell/deeplinkhandler.h"
#include "ui/shell/notify.h"
#include "ui/shell/screenscale.h"
#include "ui/shell/shellstate.h"
#include "ui/shell/splashviewmodel.h"
#include "ui/shell/startup.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvo;
using Outcome = DeepLinkHandler::Outcome;
// Registers Outcome with the meta-type system so QTest data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(Outcome)

class TstShell : public QObject
{
    Q_OBJECT
    QList<std::pair<QString, QVariant>> posted;
    // Its path becomes the data directory in initTestCase, so appShell can check where the
    // documents path was resolved.
    QTemporaryDir data;

private slots:
    void initTestCase()
    {
        qputenv("ZARVO_DATA_DIR", data.path().toUtf8());
        // Notifications go into posted as name and payload pairs, so tests check them without any
        // real notification.
        notificationPoster() = [this](const QString &name, const QVariant &payload) { posted.append({name, payload}); };
    }
    void init()
    {
        // The pending pass code and add-device link are static state, so they are cleared before
        // each test so that a value left by one test cannot satisfy the next.
        posted.clear();
        ShellState::setPendingPassCode(std::nullopt);
        ShellState::setPendingAddDeviceLink(std::nullopt);
    }

    void startupRunsStepsInOrder()
    {
        VirtualTime clock;
        QStringList order;
        StartupSteps steps;
        // Each step only appends its name, so comparing the list at the end proves the order.
        steps.initUiBindings = [&] { order << "bindings"; };
        steps.loadTranslations = [&] { order << "translations"; };
        steps.restrictOrientation = [&] { order << "orientation"; };
        steps.resolveDocumentsPath = [&] { order << "documents"; };
        steps.openKeyValueBox = [&] { order << "box"; };
        // The login step waits 3000 ms of virtual time, so no later step may run before the clock
        // is advanced.
        steps.checkAuthentication = [&]() -> QCoro::Task<void> {
            order << "login started";
            co_await delayFor(3000);
            order << "login done";
        };
        steps.registerTunnelChannel = [&] { order << "channel"; };
        steps.showRootView = [&] { order << "root"; };
        // The returned task stays suspended inside the login's delay until the clock moves.
        auto task = runStartup(steps);
        QCOMPARE(order.last(), QStringLiteral("login started"));  // waits for the login
        // Exactly the login's 3000 ms resumes it, and the remaining steps finish without further
        // waiting.
        clock.advance(3000);
        QVERIFY(task.isReady());
        QCOMPARE(order, (QStringList{"bindings", "translations", "orientation", "documents", "box", "login started",
                                     "login done", "channel", "root"}));
    }

    void deepLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("passCode");     // stored or opened
        QTest::addColumn<QString>("addLink");      // stored
        const QString bp = QStringLiteral("https://zarvonetworks.net/bp/PASS123");
        // ready false means the navigator holds no screen yet, so the code is kept in ShellState
        // instead of opened.
        QTest::newRow("pass code before navigator: stored") << bp << false << Outcome::PassCodeStored << "PASS123" << "";
        QTest::newRow("pass code after start: opened") << bp << true << Outcome::PassCodeOpened << "PASS123" << "";
        // The host is compared without case, and segments after the code are ignored, so the code
        // is P1.
        QTest::newRow("host case ignored") << "https://ZarvoNetworks.NET/bp/P1/extra" << true << Outcome::PassCodeOpened << "P1" << "";
        QTest::newRow("other host") << "https://evil.example/bp/PASS123" << true << Outcome::Ignored << "" << "";
        // The host must equal webHost, not merely begin with it.
        QTest::newRow("lookalike host") << "https://zarvonetworks.net.evil.example/bp/P" << false << Outcome::Ignored << "" << "";
        QTest::newRow("first segment not bp") << "https://zarvonetworks.net/xp/PASS123" << true << Outcome::Ignored << "" << "";
        QTest::newRow("one segment") << "https://zarvonetworks.net/bp" << true << Outcome::Ignored << "" << "";
        QTest::newRow("empty code") << "https://zarvonetworks.net/bp/" << true << Outcome::Ignored << "" << "";
        QTest::newRow("http is not https") << "http://zarvonetworks.net/bp/PASS123" << true << Outcome::Ignored << "" << "";
        // Links in the app scheme are stored in both cases; with a ready navigator they are also
        // announced.
        QTest::newRow("app link before navigator") << "zarvonetworks://add/ABCDEFGHIJKL" << false
                                                   << Outcome::AddDeviceLinkStored << "" << "zarvonetworks://add/ABCDEFGHIJKL";
        QTest::newRow("app link announced and stored") << "zarvonetworks://user/add/ABCDEFGHIJKL" << true
                                                       << Outcome::AddDeviceLinkAnnounced << "" << "zarvonetworks://user/add/ABCDEFGHIJKL";
        QTest::newRow("other scheme") << "mailto:someone@example.org" << true << Outcome::Ignored << "" << "";
        QTest::newRow("garbage") << "\x01\x02 not a link" << true << Outcome::Ignored << "" << "";
        QTest::newRow("empty") << "" << true << Outcome::Ignored << "" << "";
    }
    void deepLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, ready);
        QFETCH(Outcome, outcome);
        QFETCH(QString, passCode);
        QFETCH(QString, addLink);
        QString opened;
        QString announced;
        DeepLinkHandler handler;
        handler.webHost = QStringLiteral("zarvonetworks.net");
        // Captures ready by value, so the handler keeps this row's answer.
        handler.navigatorReady = [=] { return ready; };
        handler.openPassCodeScreen = [&](const QString &code) { opened = code; };
        handler.announceAddDeviceLink = [&](const QString &l) { announced = l; };
        QCOMPARE(handler.handle(link), outcome);
        // Only the stored outcome leaves a pending pass code; every other row expects none, which
        // relies on init having cleared it.
        QCOMPARE(ShellState::pendingPassCode().value_or(QString()), outcome == Outcome::PassCodeStored ? passCode : QString());
        QCOMPARE(opened, outcome == Outcome::PassCodeOpened ? passCode : QString());
        // The add-device link stays pending both when stored and when announced.
        QCOMPARE(ShellState::pendingAddDeviceLink().value_or(QString()), addLink);
        QCOMPARE(announced, outcome == Outcome::AddDeviceLinkAnnounced ? addLink : QString());
    }

    // Links wait in the source until taken: the launch link first, then the forwarded ones in
    // arrival order; texts that are no links are dropped.
    void deepLinkSourceKeepsLinks()
    {
        DeepLinkSource &source = DeepLinkSource::instance();
        // The source is a process-wide instance, so links left by other tests are taken first.
        source.takeLinks();
        QSignalSpy waiting(&source, &DeepLinkSource::linksWaiting);
        source.pushLink(QStringLiteral("zarvonetworks://add/A"));
        source.pushLink(QStringLiteral("with space:x"));
        source.setInitialLink(QStringLiteral("https://zarvonetworks.net/bp/LAUNCH"));
        source.pushLink(QStringLiteral("zarvonetworks://add/B"));
        // Three signals: the two accepted pushes and the launch link; the dropped text signals
        // nothing.
        QCOMPARE(waiting.count(), 3);
        const std::vector<QString> expected{QStringLiteral("https://zarvonetworks.net/bp/LAUNCH"),
                                            QStringLiteral("zarvonetworks://add/A"), QStringLiteral("zarvonetworks://add/B")};
        QCOMPARE(source.takeLinks(), expected);
        // Taking empties the source, so a second take gets nothing.
        QVERIFY(source.takeLinks().empty());
    }

    void pendingValuesAreTakenOnce()
    {
        ShellState::setPendingPassCode(QStringLiteral("C"));
        QCOMPARE(ShellState::takePendingPassCode().value_or(QString()), QStringLiteral("C"));
        // The first take cleared the value, so the second returns nullopt.
        QVERIFY(!ShellState::takePendingPassCode());
    }

    // The shell end to end: start-up, initial link stored, later links, the tunnel channel.
    void appShell()
    {
        VirtualTime clock;
        Settings s = Settings::current();
        s.webHost = QStringLiteral("zarvonetworks.net");
        // The deep-link host the shell accepts comes from the current settings.
        Settings::setCurrent(s);
        DeepLinkSource::instance().setInitialLink(QStringLiteral("https://zarvonetworks.net/bp/FIRST"));
        // With no screen in the navigator, every link during start-up is stored rather than
        // opened.
        Elements::instance().setNavigatorReady(false);
        AppShell &shell = AppShell::instance();
        QSignalSpy started(&shell, &AppShell::startedChanged);
        QSignalSpy openPass(&shell, &AppShell::openPassCodeScreen);
        // The App end of the tunnel channel exists only once start-up has registered it.
        QVERIFY(!TunnelChannel::hasAppHandler());

        // The silent login waits (a keyring prompt); a second launch forwards links meanwhile.
        silentLoginHook() = []() -> QCoro::Task<void> { co_await delayFor(5000); };
        auto task = shell.startAsync();
        // One second into the five-second login, start-up has not finished.
        clock.advance(1000);
        QVERIFY(!shell.started());
        DeepLinkSource::instance().pushLink(QStringLiteral("zarvonetworks://add/WHILESTARTING"));
        DeepLinkSource::instance().pushLink(QStringLiteral("https://zarvonetworks.net/bp/SECOND"));
        DeepLinkSource::instance().pushLink(QStringLiteral("not a link"));
        // 1000 plus 4000 ms reaches the end of the login delay; drain then runs whatever the clock
        // still holds.
        clock.advance(4000);
        clock.drain();
        // Restores the hook so later tests get the ordinary silent login.
        silentLoginHook() = {};
        QVERIFY(task.isReady());
        QVERIFY(shell.started());
        QCOMPARE(started.count(), 1);
        QVERIFY(shell.documentsPath().startsWith(data.path()));
        // Every link that came before the navigator is stored for onboarding, the launch link
        // first, so the later pass code wins.
        QCOMPARE(shell.pendingAddDeviceLink(), QStringLiteral("zarvonetworks://add/WHILESTARTING"));
        // Only one pending pass code is kept, and taking it returns SECOND.
        QCOMPARE(shell.takePendingPassCode(), QStringLiteral("SECOND"));
        // Nothing was opened while the navigator was not ready.
        QCOMPARE(openPass.count(), 0);
        QVERIFY(DeepLinkSource::instance().takeLinks().empty());  // the shell took them all
        // Clears the stored add-device link so the later one can be told apart.
        shell.takePendingAddDeviceLink();

        // Later links, once the navigator holds a screen.
        shell.setNavigatorReady(true);
        DeepLinkSource::instance().pushLink(QStringLiteral("https://zarvonetworks.net/bp/LATER"));
        // With a ready navigator, a pass code link opens its screen right away through the signal.
        QCOMPARE(openPass.count(), 1);
        QCOMPARE(openPass.first().first().toString(), QStringLiteral("LATER"));
        DeepLinkSource::instance().pushLink(QStringLiteral("zarvonetworks://add/ABCDEFGHIJKL"));
        // An add-device link with a ready navigator posts exactly one notification that carries
        // the link.
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted[0].first, QStringLiteral("deepLinkAddDeviceNotification"));
        QCOMPARE(posted[0].second.toString(), QStringLiteral("zarvonetworks://add/ABCDEFGHIJKL"));
        QCOMPARE(shell.takePendingAddDeviceLink(), QStringLiteral("zarvonetworks://add/ABCDEFGHIJKL"));

        // The host's "openSettings" reaches the App's end of the tunnel channel.
        posted.clear();
        // invokeOnApp is a coroutine; waitFor runs the event loop until it has replied.
        ChannelReply reply = QCoro::waitFor(TunnelChannel::invokeOnApp(QStringLiteral("openSettings")));
        // openSettings answers with a value that is empty rather than with an error.
        QVERIFY(reply.isValue() && !reply.value);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted[0].first, QStringLiteral("switchToSettingsTabNotification"));
        QVERIFY(!posted[0].second.isValid());
        // An unknown method also answers with an empty value and posts nothing.
        reply = QCoro::waitFor(TunnelChannel::invokeOnApp(QStringLiteral("somethingElse")));
        QVERIFY(reply.isValue() && !reply.value);
        QCOMPARE(posted.size(), 1);

        // App links tapped inside the app.
        posted.clear();
        // An in-app link to settings posts the same notification as the host's openSettings.
        Elements::instance().openURL(QStringLiteral("zarvonetworks://open/settings"));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted[0].first, QStringLiteral("switchToSettingsTabNotification"));
        bool faq = false;
        // The faq path calls this hook instead of posting a notification.
        shell.openFaqScreenHook = [&] { faq = true; };
        Elements::instance().openURL(QStringLiteral("zarvonetworks://open/settings/faq"));
        QVERIFY(faq);
        // Removes the App handler so later tests start with no handler registered.
        TunnelChannel::setAppHandler({});
    }

    // The shell shows the credential store's state as the silent login meets it: a failed read
    // gives its state and reason, a read that works gives "ok" again.
    void storeStateFollowsReads_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("locked") << int(StoreState::locked) << "locked";
        QTest::newRow("no Secret Service") << int(StoreState::noSecretService) << "noSecretService";
        QTest::newRow("refused") << int(StoreState::refused) << "refused";
    }
    void storeStateFollowsReads()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        auto store = std::make_shared<FakeSecureStore>();
        // The fake replaces the secure store that the login check reads.
        setSecureStore(store);
        AppShell &shell = AppShell::instance();
        QSignalSpy changed(&shell, &AppShell::storeStateChanged);
        // A saved email gives the login check something to read.
        QVERIFY(QCoro::waitFor(saveToSecureStore(storekeys::userEmail, QStringLiteral("a@b"))));

        // From now on every read fails with this state and this reason.
        store->setFailingReads(StoreState(state), QStringLiteral("why: ") + name);
        // Clearing the user means only a successful login check can set it again.
        AppState::userID.reset();
        QCoro::waitFor(AuthService::checkAuthentication());
        QVERIFY(!AppState::userID);
        QCOMPARE(shell.storeState(), name);
        QCOMPARE(shell.storeReason(), QStringLiteral("why: ") + name);
        // Only that a change was announced is checked, not how many times.
        QVERIFY(changed.count() >= 1);
        // Reads through the meta-object, as a QML binding would.
        QCOMPARE(shell.property("storeState").toString(), name);

        changed.clear();
        store->setFailingReads(StoreState::ok, {});
        QCoro::waitFor(AuthService::checkAuthentication());
        QVERIFY(AppState::userID);
        QCOMPARE(shell.storeState(), QStringLiteral("ok"));
        QVERIFY(shell.storeReason().isEmpty());
        // Returning to ok announces the change exactly once.
        QCOMPARE(changed.count(), 1);
        AppState::userID.reset();
        setSecureStore(nullptr);
    }

    // Screens bind to the tunnel manager through the shell: its state and last failure follow
    // what the data plane reports.
    void vpnManagerIsBindable()
    {
        VpnManager &vpn = VpnManager::instance();
        // Resetting first means the manager starts idle with no failure left by other tests.
        vpn.resetForTests();
        auto plugin = std::make_unique<FakeTunnelPlugin>();
        // The plugin moves into the manager; the raw pointer drives it while the manager still
        // holds it.
        FakeTunnelPlugin *fake = plugin.get();
        vpn.setPlugin(std::move(plugin));
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("shell"), &AppShell::instance());
        QQmlComponent component(&engine);
        // The || "" turns an unset lastFailure into an empty string, so the bindings never see
        // undefined.
        component.setData("import QtQml\nQtObject {\n"
                          "  property string state: shell.vpnManager.state\n"
                          "  property string failure: shell.vpnManager.lastFailure.kind || \"\"\n"
                          "  property string detail: shell.vpnManager.lastFailure.detail || \"\"\n}",
                          QUrl());
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        const auto seen = [&](const char *name) { return view->property(name).toString(); };
        QCOMPARE(seen("state"), QStringLiteral("idle"));
        // Each reported stage updates the bindings before reportStage returns.
        fake->reportStage(tunnelstage::connected);
        QCOMPARE(seen("state"), QStringLiteral("connected"));
        QCOMPARE(seen("failure"), QString());
        // An invalid stage drops the state to idle and carries its detail as the failure.
        fake->reportStage(tunnelstage::invalid, QStringLiteral("bad peer key"));
        QCOMPARE(seen("state"), QStringLiteral("idle"));
        QCOMPARE(seen("detail"), QStringLiteral("bad peer key"));
        QVERIFY(!seen("failure").isEmpty());
        // A new connected stage clears the earlier failure.
        fake->reportStage(tunnelstage::connected);
        QCOMPARE(seen("failure"), QString());
        vpn.resetForTests();
        // A fresh plugin replaces the fake, so its pointer is not used again.
        vpn.setPlugin(std::make_unique<FakeTunnelPlugin>());
        AppState::vpnPermissionDenied = false;
    }

    // The onboarding screen's request for the tray item reaches the host's channel and does not
    // wait for the host's answer.
    void statusBarItemRequestIsNotAwaited()
    {
        VirtualTime clock;
        QStringList calls;
        bool answered = false;
        MethodChannelMessenger::instance().setMethodCallHandler(
            channels::statusBar, [&](QString method) -> QCoro::Task<ChannelReply> {
                calls << method;
                co_await delayFor(60000);
                answered = true;
                co_return ChannelReply::nothing();
            });
        // Returns while the handler is still waiting, and the call was already made.
        AppShell::instance().requestStatusBarItem();
        QCOMPARE(calls, QStringList{QStringLiteral("createStatusBarItem")});
        QVERIFY(!answered);
        // The answer arrives only when the clock reaches the handler's delay.
        clock.advance(60000);
        QVERIFY(answered);
        MethodChannelMessenger::instance().setMethodCallHandler(channels::statusBar, {});
        // Without a host (no handler) the request is harmless.
        AppShell::instance().requestStatusBarItem();
    }

    void splashTimings()
    {
        VirtualTime clock;
        auto splash = std::make_unique<SplashViewModel>();
        QSignalSpy handOver(splash.get(), &SplashViewModel::handOver);
        splash->start();
        // 1499 ms is one short of the 1500 ms at which the full logo shows.
        clock.advance(1499);
        QVERIFY(!splash->fullLogoShown());
        clock.advance(1);
        QVERIFY(splash->fullLogoShown());
        // Hand-over comes 2000 ms after the full logo, at 3500 ms in total.
        clock.advance(1999);
        QCOMPARE(handOver.count(), 0);
        clock.advance(1);
        QCOMPARE(handOver.count(), 1);
        // Hand-over fires only once, however long the clock runs.
        clock.advance(10000);
        QCOMPARE(handOver.count(), 1);
    }

    void splashGoneHandsNothingOver()
    {
        VirtualTime clock;
        auto splash = std::make_unique<SplashViewModel>();
        splash->start();
        clock.advance(1000);
        // Destroying the model must take its timers with it.
        splash.reset();
        clock.advance(5000);  // timers died with the model (no crash, nothing fires)
        QCOMPARE(clock.pendingTimers(), std::size_t(0));
    }

    void screenScale_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("w100");
        QTest::addColumn<double>("h100");
        QTest::addColumn<int>("sq100");
        // w is 100 × 400 / 390, about 102.6; h is 100 × 680 / 801, about 84.9; sq expects 84, the
        // smaller one without its fraction.
        QTest::newRow("the window") << QSizeF(400, 680) << 100 * 400 / 390.0 << 100 * 680 / 801.0 << 84;
        // For an empty size, w expects 80 and h uses 812 in place of the height, about 101.4; sq
        // again expects the smaller value, 80.
        QTest::newRow("unknown") << QSizeF() << 80.0 << 100 * 812 / 801.0 << 80;
    }
    void screenScale()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, w100);
        QFETCH(double, h100);
        QFETCH(int, sq100);
        ScreenScale scale;
        int reads = 0;
        // Counts how often the size is read, so the test can show it is read once.
        scale.setSizeProvider([&] {
            ++reads;
            return size;
        });
        QVERIFY(qFuzzyCompare(scale.w(100), w100));
        QVERIFY(qFuzzyCompare(scale.h(100), h100));
        QCOMPARE(scale.sq(100), sq100);
        QCOMPARE(reads, 1);  // read once, at the first query
    }
};

QTEST_MAIN(TstShell)
#include "tst_shell.moc"
