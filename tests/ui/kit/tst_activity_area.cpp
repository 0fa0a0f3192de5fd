// The user-activity wrapper for QML: which pointer events it reports, that it reports them to
// the idle manager, and that it lets every event through.
#include "app/idle/useridlemanager.h"
#include "app/time/virtualtime.h"
#include "ui/kit/useractivityarea.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zarvo;

namespace {
// "press x y", "release x y", "move x y", "hover x y", "wheel", "pinch-begin", "zoom", "pinch-end", "key"
std::unique_ptr<QEvent> makeEvent(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    // A position is read only when the line has exactly three words, so "press 10 10" lands at
    // (10,10), while "wheel" or "pinch-begin" has one word and uses the default (10,10).
    const QPointF at = parts.size() == 3 ? QPointF(parts[1].toDouble(), parts[2].toDouble()) : QPointF(10, 10);
    const QPointingDevice *device = QPointingDevice::primaryPointingDevice();
    const QString kind = parts.first();
    if (kind == QLatin1String("press") || kind == QLatin1String("release") || kind == QLatin1String("move")) {
        // Inside this branch anything that is neither "press" nor "release" must be "move", so it
        // becomes MouseMove.
        const QEvent::Type type = kind == QLatin1String("press")     ? QEvent::MouseButtonPress
                                  : kind == QLatin1String("release") ? QEvent::MouseButtonRelease
                                                                     : QEvent::MouseMove;
        // Press and move report the left button held, so a "move" between a press and a release is
        // a drag; a release reports no buttons left down.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        // The button that changed is left for press and release and none for move, matching what a
        // real pointer would send.
        return std::make_unique<QMouseEvent>(type, at, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                             held, Qt::NoModifier, device);
    }
    // A hover move carries no buttons, which is how the table models pointer movement without a
    // press.
    if (kind == QLatin1String("hover"))
        return std::make_unique<QHoverEvent>(QEvent::HoverMove, at, at, QPointF(), Qt::NoModifier, device);
    // The (0,-120) angle delta is a single downward wheel notch with no pixel delta and no scroll
    // phase.
    if (kind == QLatin1String("wheel"))
        return std::make_unique<QWheelEvent>(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                             Qt::NoScrollPhase, false);
    // A plain key press is included only to show that non-pointer input is not reported.
    if (kind == QLatin1String("key"))
        return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Any word not matched above falls through to here, and anything other than "pinch-begin" or
    // "zoom" becomes the end of the gesture.
    const Qt::NativeGestureType gesture = kind == QLatin1String("pinch-begin") ? Qt::BeginNativeGesture
                                          : kind == QLatin1String("zoom")      ? Qt::ZoomNativeGesture
                                                                               : Qt::EndNativeGesture;
    // The same position is used for the local, scene and global points, and each zoom step carries
    // a value of 0.1.
    return std::make_unique<QNativeGestureEvent>(gesture, device, 2, at, at, at, 0.1, QPointF(), 1);
}
}  // namespace

class TstActivityArea : public QObject
{
    Q_OBJECT
private slots:
    // Each row lists the events to send and the expected sequence of first arguments of the
    // activity signal, in order.
    void reportsPointerEvents_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("kinds");
        // A press then a release a few pixels away reports "down" then "tap", whereas the drag
        // row's 30 and 70 pixel moves report "down" then "move" and no tap.
        QTest::newRow("tap") << QStringList{"press 10 10", "release 12 11"} << QStringList{"down", "tap"};
        QTest::newRow("drag") << QStringList{"press 10 10", "move 40 10", "release 80 10"} << QStringList{"down", "move"};
        QTest::newRow("pointer move without a button") << QStringList{"hover 5 5", "hover 6 5"} << QStringList{"move", "move"};
        QTest::newRow("scroll wheel") << QStringList{"wheel"} << QStringList{"signal"};
        // Six gesture events are expected to give three reports: a begin gives scaleStart, only
        // the first zoom after it gives scaleUpdate, and the later zoom and the end report
        // nothing.
        QTest::newRow("pinch") << QStringList{"pinch-begin", "zoom", "zoom", "pinch-end", "pinch-begin", "zoom"}
                               << QStringList{"scaleStart", "scaleUpdate", "scaleStart"};
        // A release with no earlier press and a key press both report nothing, so in these rows
        // the manager must stay idle.
        QTest::newRow("release without press") << QStringList{"release 10 10"} << QStringList{};
        QTest::newRow("keys are not pointer activity") << QStringList{"key"} << QStringList{};
    }
    void reportsPointerEvents()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, kinds);
        VirtualTime clock;
        UserIdleManager manager;
        int woken = 0;
        // The callback only counts wakes; it is registered before monitoring starts so that the
        // move out of idle reaches it.
        const auto active = std::make_shared<const UserIdleManager::Callback>([&] { ++woken; });
        manager.registerActiveCallback(active);
        manager.startMonitoring();
        // Advancing the virtual clock by exactly the idle timeout is enough to make the manager
        // idle, which the next line checks before any event is sent.
        clock.advance(UserIdleManager::idleTimeoutMs);
        QVERIFY(manager.isIdle());

        UserActivityArea area;
        area.setManager(manager);
        // The tag is checked below as the second argument of every report.
        area.setTag(QStringLiteral("avatar_vpn"));
        QSignalSpy reported(&area, &UserActivityArea::activity);
        // Each input event gets a strictly increasing timestamp (1, 2, 3, ...), so consecutive
        // events never share a time.
        quint64 timestamp = 0;
        for (const QString &line : events) {
            const std::unique_ptr<QEvent> event = makeEvent(line);
            // The cast is guarded because only input events carry a timestamp.
            if (event->isInputEvent())
                static_cast<QInputEvent *>(event.get())->setTimestamp(++timestamp);
            // Clearing acceptance first means the check after sending shows that the area itself
            // left the event unaccepted.
            event->setAccepted(false);
            QCoreApplication::sendEvent(&area, event.get());
            QVERIFY2(!event->isAccepted(), qPrintable(line));  // passed on to the items beneath
        }
        QStringList seen;
        // Each emission records the kind as the first argument and the area's tag as the second.
        for (const QList<QVariant> &arguments : reported) {
            seen << arguments.at(0).toString();
            QCOMPARE(arguments.at(1).toString(), QStringLiteral("avatar_vpn"));
        }
        QCOMPARE(seen, kinds);
        // The manager ends awake exactly when something was reported, and the callback runs once
        // even when several reports arrive, as in the drag row with two.
        QCOMPARE(manager.isIdle(), kinds.isEmpty());
        QCOMPARE(woken, kinds.isEmpty() ? 0 : 1);
    }

    // A screen's own reason counts as activity too.
    void reportsOwnReasons()
    {
        VirtualTime clock;
        UserIdleManager manager;
        manager.startMonitoring();
        clock.advance(UserIdleManager::idleTimeoutMs);
        UserActivityArea area;
        area.setManager(manager);
        QSignalSpy reported(&area, &UserActivityArea::activity);
        // No tag is set here, so only the reason, the first argument, is checked.
        area.report(QStringLiteral("chat_open"));
        QVERIFY(!manager.isIdle());
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported.first().first().toString(), QStringLiteral("chat_open"));
    }
};

QTEST_MAIN(TstActivityArea)
#include "tst_activity_area.moc"
