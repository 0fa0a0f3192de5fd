/*
 * Tests NotificationCenter, a post and subscribe bus keyed by channel name, along with
 * AppNotifier's channel names and NotificationManager's queue of pending actions. post only
 * schedules delivery; VirtualTime::drain runs what was scheduled, and record logs each delivery
 * into m_log so that its order can be compared. The cases cover several rules. The observer list
 * is taken when the post is made. An observer holds one place per channel. Destroyed observers are
 * skipped. A throwing callback does not stop the others. The shared singletons are restored at the
 * end of each test that uses them.
 */
#include "app/bus/appnotifier.h"
#include "app/bus/notificationcenter.h"
#include "app/bus/notificationmanager.h"
#include "app/foundation/testsupport.h"
#include "app/time/virtualtime.h"
#include "platform/channels/methodchannel.h"

#include <QtTest>

#include <stdexcept>

using namespace zarvo;

class BusTest : public QObject
{
    Q_OBJECT

private:
    // Subscribes `observer` so that each delivery appends "<tag>:<payload>" to m_log.
    void record(NotificationCenter &center, const QString &channel, QObject *observer, const QString &tag)
    {
        // Captures this and tag by value; a post with no payload gives an invalid QVariant, logged
        // as null.
        center.subscribe(channel, observer, [this, tag](const QVariant &payload) {
            m_log.append(tag + QLatin1Char(':') + (payload.isValid() ? payload.toString() : QStringLiteral("null")));
        });
    }
    QStringList m_log;

private slots:
    // m_log is shared by every slot, so it is emptied before each one.
    void init() { m_log.clear(); }

    void deliversLaterInPostAndSubscriptionOrder()
    {
        VirtualTime vt;
        NotificationCenter center;
        QObject a, b;
        record(center, "ch", &a, "a");
        record(center, "ch", &b, "b");
        // Delivery follows post order first and then subscription order within each post: a:1,
        // b:1, a:null, b:null.
        center.post("ch", QString("1"));
        center.post("ch");
        QVERIFY(m_log.isEmpty());  // never inside post()
        vt.drain();
        QCOMPARE(m_log, QStringList({"a:1", "b:1", "a:null", "b:null"}));
    }

    void callbacksAreTakenWhenThePostIsMade()
    {
        VirtualTime vt;
        NotificationCenter center;
        QObject a, late;
        record(center, "ch", &a, "a");
        center.post("ch", QString("x"));
        // late joins after the post and misses x; a leaves after the post but still gets x.
        record(center, "ch", &late, "late");
        center.unsubscribe(&a);  // already scheduled: still delivered
        vt.drain();
        QCOMPARE(m_log, QStringList({"a:x"}));
        // This post takes the list as it now stands, which holds only late.
        center.post("ch", QString("y"));
        vt.drain();
        QCOMPARE(m_log, QStringList({"a:x", "late:y"}));
    }

    void resubscribingReplacesTheCallbackAndKeepsThePlace()
    {
        VirtualTime vt;
        NotificationCenter center;
        QObject a, b;
        record(center, "ch", &a, "first");
        record(center, "ch", &b, "b");
        // Subscribing a again replaces its callback but keeps its first place, so second runs
        // before b and the count stays 2.
        record(center, "ch", &a, "second");
        QCOMPARE(center.observerCount("ch"), 2);
        center.post("ch", QString("p"));
        vt.drain();
        QCOMPARE(m_log, QStringList({"second:p", "b:p"}));
    }

    void destroyedObserverIsSkipped()
    {
        VirtualTime vt;
        NotificationCenter center;
        auto *gone = new QObject;
        QObject stays;
        record(center, "ch", gone, "gone");
        record(center, "ch", &stays, "stays");
        center.post("ch", QString("p"));
        // Deleted after the post but before drain: its pending delivery is dropped and it leaves
        // the channel.
        delete gone;
        vt.drain();
        QCOMPARE(m_log, QStringList({"stays:p"}));
        QCOMPARE(center.observerCount("ch"), 1);
        center.post("ch", QString("q"));
        vt.drain();
        QCOMPARE(m_log, QStringList({"stays:p", "stays:q"}));
    }

    void unsubscribeLeavesEveryChannelAndFailuresStayInside()
    {
        VirtualTime vt;
        NotificationCenter center;
        QObject a, thrower, b;
        record(center, "one", &a, "a1");
        record(center, "two", &a, "a2");
        // The throwing callback sits between a and b; its exception stays inside the center and b1
        // still runs.
        center.subscribe("one", &thrower, [](const QVariant &) { throw std::runtime_error("observer failed"); });
        record(center, "one", &b, "b1");
        center.post("one", QString("p"));
        // A post to a channel without subscribers is accepted and does nothing.
        center.post("nobody-listens", QString("p"));
        vt.drain();
        QCOMPARE(m_log, QStringList({"a1:p", "b1:p"}));

        // One call removes a from both channels it joined.
        center.unsubscribe(&a);
        center.post("one", QString("q"));
        center.post("two", QString("q"));
        vt.drain();
        QCOMPARE(m_log, QStringList({"a1:p", "b1:p", "b1:q"}));
        // Channel two held only a, so it is now empty.
        QCOMPARE(center.observerCount("two"), 0);
    }

    void appNotifierPostsItsNames_data()
    {
        // method indexes the table of member pointers in the test; name is the one channel that
        // call must post on.
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("name");
        QTest::newRow("syncAll") << 0 << "syncAllNotification";
        QTest::newRow("currentNetwork") << 1 << "currentNetworkWasChangedNotification";
        QTest::newRow("friendlyName") << 2 << "zarvoFriendlyNameWasChangedNotification";
        QTest::newRow("deviceRemoved") << 3 << "myDeviceWasRemovedFromNetworkNotification";
        QTest::newRow("settingsTab") << 4 << "switchToSettingsTabNotification";
        QTest::newRow("vpnType") << 5 << "vpnTypeWasChangedNotification";
        QTest::newRow("avatarScreen") << 6 << "avatarScreenShouldChangeNotification";
    }
    void appNotifierPostsItsNames()
    {
        QFETCH(int, method);
        QFETCH(QString, name);
        using Method = void (AppNotifier::*)();
        // The order must match the row values 0 to 6 in the data function.
        const Method methods[] = {&AppNotifier::notifySyncAll,
                                  &AppNotifier::notifyCurrentNetworkWasChanged,
                                  &AppNotifier::notifyNetworkFriendlyNameWasChanged,
                                  &AppNotifier::notifyMyDeviceWasRemovedFromNetwork,
                                  &AppNotifier::notifySwitchToSettingsTab,
                                  &AppNotifier::notifyVpnTypeWasChanged,
                                  &AppNotifier::notifyAvatarScreenShouldChange};
        VirtualTime vt;
        QObject observer;
        QStringList received;
        // Listen on every known name; exactly the expected one must arrive, without payload.
        const QStringList all = {"syncAllNotification", "currentNetworkWasChangedNotification",
                                 "zarvoFriendlyNameWasChangedNotification", "myDeviceWasRemovedFromNetworkNotification",
                                 "switchToSettingsTabNotification", "vpnTypeWasChangedNotification",
                                 "avatarScreenShouldChangeNotification"};
        for (const QString &channel : all) {
            // Uses the shared center, so the observer is unsubscribed before the comparison, which
            // would return early on failure.
            NotificationCenter::shared().subscribe(channel, &observer, [&received, channel](const QVariant &payload) {
                // A payload would add +payload to the entry and fail the comparison.
                received.append(channel + (payload.isValid() ? "+payload" : ""));
            });
        }
        (AppNotifier::shared().*methods[method])();
        vt.drain();
        NotificationCenter::shared().unsubscribe(&observer);
        QCOMPARE(received, QStringList{name});
    }

    void pendingActionsRunLastInFirstOut()
    {
        QStringList calls;
        // A test handler on the tunnel channel records each method name with the number of actions
        // still queued at the time of the call.
        MethodChannelMessenger::instance().setMethodCallHandler(
            channels::tunnel, [&calls](QString method) -> QCoro::Task<ChannelReply> {
                // How many entries are still queued shows which entry is being handled.
                calls.append(method + QString::number(NotificationManager::instance().pendingActions().size()));
                co_return ChannelReply::error("host says no");  // ignored
            });
        auto &manager = NotificationManager::instance();
        // Five entries, of which only open and second hold a non-empty text action; an empty
        // action, a missing action key and a number are skipped.
        manager.addPendingAction({{"action", "open"}});
        manager.addPendingAction({{"action", ""}});
        manager.addPendingAction({{"other", "x"}});
        manager.addPendingAction({{"action", 5}});
        manager.addPendingAction({{"action", "second"}});
        // Entries are taken from the end: second is sent with 4 still queued and open with 0. The
        // call returns 2, the number sent, and leaves the queue empty, skipped entries included.
        // The error reply from the host does not stop the later entry.
        QCOMPARE(zarvo::test::run(manager.executeNotificationsAction()), 2);
        QVERIFY(manager.pendingActions().isEmpty());
        QCOMPARE(calls, QStringList({"showPopover4", "showPopover0"}));
        // An empty queue sends nothing and returns 0.
        QCOMPARE(zarvo::test::run(manager.executeNotificationsAction()), 0);
        // Removes the handler so the singleton messenger keeps no reference to the local calls
        // list.
        MethodChannelMessenger::instance().setMethodCallHandler(channels::tunnel, {});
    }
};

QTEST_GUILESS_MAIN(BusTest)
#include "tst_bus.moc"
