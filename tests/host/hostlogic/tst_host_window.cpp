// The host's window, tray and channel logic, through its C++ interface (offscreen; the tray is
// a fake because no tray exists offscreen).
#include "host/hostchannels.h"
#include "host/traycontroller.h"
#include "host/windowcontroller.h"
#include "platform/channels/methodchannel.h"
#include "platform/desktop/tunnelchannel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <qcoro/qcorotask.h>

using namespace zarvo;

namespace {
// Stands in for a system tray and keeps the two callbacks so the test can fire them like a click
// or the Exit entry.
struct FakeTray final : TrayBackend {
    bool available = true;
    int created = 0;
    std::function<void()> activate;
    std::function<void()> exit;
    bool isAvailable() const override { return available; }
    void create(const QIcon &, std::function<void()> onActivate, std::function<void()> onExit) override
    {
        ++created;
        activate = std::move(onActivate);
        exit = std::move(onExit);
    }
};

ChannelReply call(const QString &channel, const QString &method)
{
    return QCoro::waitFor(MethodChannelMessenger::instance().invokeMethod(channel, method));
}
}  // namespace

// Each test gets a fresh window and controller from init; the controller's text output lands in
// log, which the tests search.
class TstHostWindow : public QObject
{
    Q_OBJECT
    QString log;
    QTextStream out{&log};
    std::unique_ptr<QWindow> window;
    std::unique_ptr<WindowController> controller;
    int quits = 0;
    int settingsSent = 0;

private slots:
    void init()
    {
        log.clear();
        quits = settingsSent = 0;
        window = std::make_unique<QWindow>();
        controller = std::make_unique<WindowController>(out);
        // The quit and settings hooks are replaced by counters so no test ends the application or
        // sends a channel message.
        controller->quit = [this] { ++quits; };
        controller->sendOpenSettings = [this] { ++settingsSent; };
        controller->attach(window.get());
    }
    // Channels are unregistered first, and the controller is destroyed before the window it was
    // attached to.
    void cleanup()
    {
        unregisterHostChannels();
        controller.reset();
        window.reset();
    }

    void fixedSizeWithoutMaximise()
    {
        QCOMPARE(window->minimumSize(), QSize(400, 680));
        QCOMPARE(window->maximumSize(), QSize(400, 680));
        QVERIFY(!(window->flags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(window->flags() & Qt::WindowFullscreenButtonHint));
        // The window pointer is printed in hex, so only the prefix is compared.
        QVERIFY(log.contains(QStringLiteral("Initializing window instance: QWindow(0x")));
    }

    void toggle_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("visibleAfter");
        QTest::newRow("hidden -> shown") << false << false << true;
        QTest::newRow("shown -> hidden") << true << false << false;
        // A minimised window counts as visible, yet toggling restores it instead of hiding it.
        QTest::newRow("minimised -> shown, not hidden") << true << true << true;
    }
    void toggle()
    {
        QFETCH(bool, visible);
        QFETCH(bool, minimised);
        QFETCH(bool, visibleAfter);
        if (visible)
            window->show();
        if (minimised)
            window->setWindowStates(Qt::WindowMinimized);
        controller->toggleWindow();
        QCOMPARE(window->isVisible(), visibleAfter);
        if (visibleAfter)
            QVERIFY(!(window->windowStates() & Qt::WindowMinimized));
        QVERIFY(log.contains(QStringLiteral("Toggling main window, window: QWindow(0x")));
        // The logged isVisible is the state before the toggle, hence the `visible` column, not
        // `visibleAfter`.
        QVERIFY(log.contains(QStringLiteral(", isVisible: ") + QString::fromLatin1(visible ? "true" : "false")));
    }

    void showUnminimises()
    {
        window->show();
        window->setWindowStates(Qt::WindowMinimized);
        controller->showWindow();
        QVERIFY(window->isVisible());
        QVERIFY(!(window->windowStates() & Qt::WindowMinimized));
    }

    void openSettingsShowsAndSends()
    {
        controller->openSettings();
        QVERIFY(window->isVisible());
        QCOMPARE(settingsSent, 1);
        QVERIFY(log.contains(QStringLiteral("Opening settings menu for window: ")));
    }

    // Without an attached window, show and toggle only log, and openSettings sends nothing.
    void withoutWindowNothingHappens()
    {
        WindowController empty(out);
        int emptyQuits = 0, emptySent = 0;
        empty.quit = [&] { ++emptyQuits; };
        empty.sendOpenSettings = [&] { ++emptySent; };
        empty.showWindow();
        empty.toggleWindow();
        empty.openSettings();
        QCOMPARE(emptySent, 0);
        QVERIFY(log.contains(QStringLiteral("No main window available to show")));
        QVERIFY(log.contains(QStringLiteral("No main window available to toggle")));
    }

    void closeQuitsOnlyWithoutTray_data()
    {
        QTest::addColumn<bool>("keepRunning");
        QTest::newRow("no tray item: quits") << false;
        QTest::newRow("tray item: keeps running") << true;
    }
    void closeQuitsOnlyWithoutTray()
    {
        QFETCH(bool, keepRunning);
        controller->setKeepRunningWhenClosed(keepRunning);
        // Keeping the application alive on close turns Qt's quit-on-last-window-closed off, and
        // the reverse.
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !keepRunning);
        window->show();
        QCloseEvent close;
        // The close event is sent directly, so quit is counted synchronously: once without a tray,
        // never with one.
        QCoreApplication::sendEvent(window.get(), &close);
        QCOMPARE(quits, keepRunning ? 0 : 1);
        QVERIFY(log.contains(QStringLiteral("Application should terminate after last window closed: ")
                             + QString::fromLatin1(keepRunning ? "false" : "true")));
    }

    void trayUnavailable()
    {
        auto fake = std::make_unique<FakeTray>();
        fake->available = false;
        FakeTray *tray = fake.get();
        TrayController controllerTray(*controller, std::move(fake), out);
        // An unavailable tray is never created, and the controller keeps quitting on close.
        QVERIFY(!controllerTray.createStatusBarItem());
        QCOMPARE(tray->created, 0);
        QVERIFY(!controller->keepRunningWhenClosed());
    }

    void trayCreatedOnceTogglesAndExits()
    {
        auto fake = std::make_unique<FakeTray>();
        FakeTray *tray = fake.get();
        TrayController controllerTray(*controller, std::move(fake), out);
        QVERIFY(controllerTray.createStatusBarItem());
        // A second call reports success again but creates nothing and logs nothing more.
        QVERIFY(controllerTray.createStatusBarItem());
        QCOMPARE(tray->created, 1);
        QCOMPARE(log.count(QStringLiteral("Creating shared status bar item")), 1);
        QVERIFY(controller->keepRunningWhenClosed());

        // The tray's activate callback toggles: the first call shows the hidden window, the second
        // hides it.
        tray->activate();
        QVERIFY(window->isVisible());
        tray->activate();
        QVERIFY(!window->isVisible());
        tray->exit();
        QCOMPARE(quits, 1);
        QVERIFY(log.contains(QStringLiteral("Exiting application from window: ")));
    }

    // The tray menu holds only "Exit"; Q runs it while the menu is open, other keys do not.
    void trayMenuExitKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("exits");
        QTest::newRow("Q") << int(Qt::Key_Q) << int(Qt::NoModifier) << 1;
        QTest::newRow("W") << int(Qt::Key_W) << int(Qt::NoModifier) << 0;
        // The shortcut is plain Q, so Alt+Q does not trigger Exit.
        QTest::newRow("Alt+Q") << int(Qt::Key_Q) << int(Qt::AltModifier) << 0;
    }
    void trayMenuExitKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, exits);
        int exited = 0;
        std::unique_ptr<QMenu> menu = makeTrayMenu([&] { ++exited; });
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Exit"));
        QCOMPARE(menu->actions().first()->shortcut(), QKeySequence(Qt::Key_Q));
        QTest::keyClick(menu.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(exited, exits);
    }

    // Tunnel and status-bar calls go through the messenger to the controllers registered here, and
    // the fake tray shows how many times a tray was created.
    void channels()
    {
        auto fake = std::make_unique<FakeTray>();
        FakeTray *tray = fake.get();
        TrayController controllerTray(*controller, std::move(fake), out);
        registerHostChannels(*controller, controllerTray, out);
        QVERIFY(log.contains(QStringLiteral("Setting up channels for window: ")));

        // App -> host on the tunnel channel.
        ChannelReply reply = call(channels::tunnel, QStringLiteral("showPopover"));
        QVERIFY(reply.isValue());
        QVERIFY(!reply.value);
        QVERIFY(window->isVisible());
        // openSettings travels host to App only, so at the host's end of the tunnel channel it is
        // NotImplemented, like an unknown method.
        QCOMPARE(call(channels::tunnel, QStringLiteral("openSettings")).kind, ChannelReply::Kind::NotImplemented);
        QCOMPARE(call(channels::tunnel, QStringLiteral("bogus")).kind, ChannelReply::Kind::NotImplemented);

        // Status bar.
        reply = call(channels::statusBar, QStringLiteral("createStatusBarItem"));
        QVERIFY(reply.isValue() && !reply.value);
        call(channels::statusBar, QStringLiteral("createStatusBarItem"));
        QCOMPARE(tray->created, 1);
        // Repeating createStatusBarItem still creates once, and removal has no handler.
        QCOMPARE(call(channels::statusBar, QStringLiteral("removeStatusBarItem")).kind, ChannelReply::Kind::NotImplemented);

        // Once the window controller is gone, calls do nothing and answer nothing.
        window->hide();
        controller.reset();
        reply = call(channels::tunnel, QStringLiteral("showPopover"));
        QVERIFY(reply.isValue() && !reply.value);
        QVERIFY(!window->isVisible());
    }

    void hostReachesAppEndOfTunnelChannel()
    {
        // With no App handler set, the App's end answers NotImplemented.
        QCOMPARE(QCoro::waitFor(TunnelChannel::invokeOnApp(QStringLiteral("openSettings"))).kind,
                 ChannelReply::Kind::NotImplemented);
        QStringList received;
        TunnelChannel::setAppHandler([&](QString method) -> QCoro::Task<ChannelReply> {
            received.append(method);
            co_return ChannelReply::nothing();
        });
        // The default sender of the window controller goes to the App's end.
        WindowController real(out);
        real.attach(window.get());
        real.openSettings();
        QCoro::waitFor(TunnelChannel::invokeOnApp(QStringLiteral("openSettings")));
        QCOMPARE(received, (QStringList{QStringLiteral("openSettings"), QStringLiteral("openSettings")}));
        // Clearing the handler leaves no App end behind for later tests.
        TunnelChannel::setAppHandler({});
    }
};

QTEST_MAIN(TstHostWindow)
#include "tst_host_window.moc"
