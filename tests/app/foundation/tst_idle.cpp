/*
 * Tests UserIdleManager, which calls its idle callbacks once after 90 seconds without activity and
 * its active callbacks on the next activity. It works with UserIdleDetection, the base that a
 * screen derives from to register onUserIdle and onUserActive while it is enabled. It also works
 * with UserActivityDetector, an event filter that turns pointer events into activity reports.
 * VirtualTime supplies the silence. reportActivity on the manager and reportUserActivity on a
 * screen both count as activity.
 */
#include "app/idle/useractivitydetector.h"
#include "app/idle/useridlemanager.h"
#include "app/time/virtualtime.h"

#include <QEvent>
#include <QtTest>

using namespace zarvo;

namespace {

// A screen state taking part in idle detection, counting its callbacks.
class Screen : public UserIdleDetection
{
public:
    explicit Screen(UserIdleManager &manager) : UserIdleDetection(manager) {}
    void onUserIdle() override { ++idle; }
    void onUserActive() override { ++active; }
    // Call counts that the tests compare.
    int idle = 0;
    int active = 0;
};

}  // namespace

class IdleTest : public QObject
{
    Q_OBJECT

private slots:
    void idleAfterNinetySeconds_data()
    {
        QTest::addColumn<qint64>("silenceMs");
        QTest::addColumn<int>("idleCalls");
        // 89 999 ms is one millisecond short. At 90 000 ms the idle callback runs once, and it
        // does not repeat as the silence goes on.
        QTest::newRow("89.999 s") << qint64(89'999) << 0;
        QTest::newRow("90 s") << qint64(90'000) << 1;
        QTest::newRow("much longer") << qint64(600'000) << 1;
    }
    void idleAfterNinetySeconds()
    {
        QFETCH(qint64, silenceMs);
        QFETCH(int, idleCalls);
        VirtualTime vt;
        UserIdleManager manager;
        Screen screen(manager);
        screen.enableIdleDetection();
        vt.advance(silenceMs);
        QCOMPARE(screen.idle, idleCalls);
        // isIdle is true exactly when the idle callback has run.
        QCOMPARE(manager.isIdle(), idleCalls > 0);
        QCOMPARE(screen.active, 0);
    }

    void activityWakesOnceAndRestartsTheTimer()
    {
        VirtualTime vt;
        UserIdleManager manager;
        Screen a(manager), b(manager);
        a.enableIdleDetection();
        b.enableIdleDetection();

        // Activity while not idle calls nothing and only restarts the timer.
        vt.advance(60'000);
        // Activity at 60 s restarts the wait, so idle is now due at 150 s rather than 90 s.
        manager.reportActivity();
        vt.advance(89'999);
        QCOMPARE(a.idle + a.active + b.idle + b.active, 0);
        // 60 000 + 89 999 + 1 ms reaches the restarted due time, and both enabled screens get the
        // idle call.
        vt.advance(1);
        QCOMPARE(a.idle, 1);
        QCOMPARE(b.idle, 1);

        // Activity reported through one screen wakes the manager, and every enabled screen gets
        // onUserActive.
        a.reportUserActivity();
        QCOMPARE(a.active, 1);
        QCOMPARE(b.active, 1);
        // The manager is already active, so this report calls nothing and only restarts the 90 s
        // wait.
        manager.reportActivity();
        QCOMPARE(a.active, 1);
        vt.advance(90'000);
        QCOMPARE(a.idle, 2);
    }

    void disabledScreenIsNotCalledAndTimerKeepsRunning()
    {
        VirtualTime vt;
        UserIdleManager manager;
        Screen kept(manager);
        kept.enableIdleDetection();
        {
            Screen closed(manager);
            closed.enableIdleDetection();
            // Disabled before the silence ends, so it must never be called.
            closed.disableIdleDetection();
            auto destroyed = std::make_unique<Screen>(manager);
            destroyed->enableIdleDetection();
        }  // destroyed without disabling: its callbacks go with it
        vt.advance(90'000);
        QCOMPARE(kept.idle, 1);
        QVERIFY(manager.isMonitoring() || manager.isIdle());
        kept.disableIdleDetection();
        // With no screen enabled the manager still runs: activity ends the idle state and 90 s
        // more silence makes it idle again, without calling the disabled screen.
        manager.reportActivity();
        QCOMPARE(kept.active, 0);
        vt.advance(90'000);
        QVERIFY(manager.isIdle());
        QCOMPARE(kept.idle, 1);
    }

    void reEnablingDoesNotDoubleTheCallbacks()
    {
        VirtualTime vt;
        UserIdleManager manager;
        Screen screen(manager);
        screen.enableIdleDetection();
        // A second enable adds no second registration, so the idle callback runs once.
        screen.enableIdleDetection();
        vt.advance(90'000);
        QCOMPARE(screen.idle, 1);
    }

    void failingCallbackDoesNotStopTheOthers()
    {
        VirtualTime vt;
        UserIdleManager manager;
        // Callbacks are passed as shared pointers, and the same pointer is later given to
        // unregisterIdleCallback.
        auto thrower = std::make_shared<const UserIdleManager::Callback>([] { throw std::runtime_error("boom"); });
        int calls = 0;
        auto counter = std::make_shared<const UserIdleManager::Callback>([&calls] { ++calls; });
        // thrower is registered first for both events; its exception must not keep counter from
        // running.
        manager.registerIdleCallback(thrower);
        manager.registerIdleCallback(counter);
        manager.registerActiveCallback(thrower);
        manager.registerActiveCallback(counter);
        manager.startMonitoring();
        vt.advance(90'000);
        QCOMPARE(calls, 1);
        manager.reportActivity();
        QCOMPARE(calls, 2);
        // Only counter's idle registration is removed, so after 90 s more silence calls stays at
        // 2.
        manager.unregisterIdleCallback(counter);
        vt.advance(90'000);
        QCOMPARE(calls, 2);
    }

    void detectorReportsPointerEventsWithoutConsumingThem_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("activity");
        // Presses, moves, wheel, touch and native gestures count as activity; key presses, button
        // releases and paint events do not.
        QTest::newRow("press") << int(QEvent::MouseButtonPress) << true;
        QTest::newRow("move") << int(QEvent::MouseMove) << true;
        QTest::newRow("wheel") << int(QEvent::Wheel) << true;
        QTest::newRow("touch begin") << int(QEvent::TouchBegin) << true;
        QTest::newRow("touch update") << int(QEvent::TouchUpdate) << true;
        QTest::newRow("pinch") << int(QEvent::NativeGesture) << true;
        QTest::newRow("key press") << int(QEvent::KeyPress) << false;
        QTest::newRow("release") << int(QEvent::MouseButtonRelease) << false;
        QTest::newRow("paint") << int(QEvent::Paint) << false;
    }
    void detectorReportsPointerEventsWithoutConsumingThem()
    {
        QFETCH(int, type);
        QFETCH(bool, activity);
        VirtualTime vt;
        UserIdleManager manager;
        Screen screen(manager);
        screen.enableIdleDetection();
        // The screen becomes idle first, so that an activity event has something to wake.
        vt.advance(90'000);
        QCOMPARE(screen.idle, 1);

        // A plain QObject stands for the window; the filter must let every event through.
        class Target : public QObject
        {
        public:
            // Counts every event except DeferredDelete, so the count reflects the one event sent.
            int seen = 0;
            bool event(QEvent *e) override
            {
                if (e->type() != QEvent::DeferredDelete)
                    ++seen;
                // Every event that reaches the target is marked as handled.
                return true;
            }
        } target;
        UserActivityDetector detector(manager);
        target.installEventFilter(&detector);
        QEvent event(static_cast<QEvent::Type>(type));
        // sendEvent passes the event through the installed filter before target's event handler.
        QCoreApplication::sendEvent(&target, &event);
        // A count of 1 shows the filter let the event through instead of consuming it.
        QCOMPARE(target.seen, 1);
        QCOMPARE(screen.active, activity ? 1 : 0);
        // Events that are not activity leave the manager idle.
        QCOMPARE(manager.isIdle(), !activity);
    }
};

QTEST_GUILESS_MAIN(IdleTest)
#include "tst_idle.moc"
