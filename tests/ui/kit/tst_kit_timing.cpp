// The kit's timing rules on the virtual clock: snack-bar guard, tap guard, button press,
// approval polling.
#include "app/time/virtualtime.h"
#include "ui/kit/approvalcontroller.h"
#include "ui/kit/pressanimator.h"
#include "ui/kit/snackbarcontroller.h"
#include "ui/kit/tapguard.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;

namespace {
// A view model's busy flag, as a tap handler hands it back.
class BusyModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy MEMBER m_busy NOTIFY busyChanged)
public:
    bool m_busy = false;
signals:
    void busyChanged();
};
}  // namespace

class TstKitTiming : public QObject
{
    Q_OBJECT
private slots:
    // ---- snack bar ----
    void snackBarsRequestedTogetherAreShownInTurn()
    {
        // Each slot makes its own VirtualTime and moves it by hand with advance or drain, so every
        // assertion counts milliseconds on that clock rather than on wall time.
        VirtualTime clock;
        SnackBarController bar;
        // Both requests are accepted because nothing is visible yet, so "two" waits behind "one".
        QVERIFY(bar.show(QStringLiteral("one")));
        QVERIFY(bar.show(QStringLiteral("two")));
        QVERIFY(!bar.visible());  // becomes visible on the next turn
        // advance(0) runs what is due at the current instant without moving the clock, which is
        // when the first queued message appears.
        clock.advance(0);
        QVERIFY(bar.visible());
        QCOMPARE(bar.text(), QStringLiteral("one"));
        QVERIFY(!bar.show(QStringLiteral("three")));  // dropped while the first is visible
        // After displayMs the first message hides and the queued one replaces it in the same step,
        // so there is no gap with nothing visible.
        clock.advance(SnackBarController::displayMs);
        QVERIFY(bar.visible());
        QCOMPARE(bar.text(), QStringLiteral("two"));
        clock.advance(SnackBarController::displayMs);
        QVERIFY(!bar.visible());
        // The refused "three" never joined the queue, so the queue is empty once "two" hides.
        QCOMPARE(bar.queued(), 0);
    }

    // clearedAtMs is counted from the moment the first message shows. With no refusal the guard
    // clears at 4000 ms; a request refused at 1000 ms moves the clearing to 1000 + 2000 = 3000 ms,
    // which is earlier than the 4000 ms the first message set.
    void snackBarGuardClears_data()
    {
        QTest::addColumn<bool>("dropOne");
        QTest::addColumn<int>("clearedAtMs");
        QTest::newRow("4 s after the shown request") << false << 4000;
        QTest::newRow("2 s after a request dropped at 1 s") << true << 3000;
    }
    void snackBarGuardClears()
    {
        QFETCH(bool, dropOne);
        QFETCH(int, clearedAtMs);
        VirtualTime clock;
        SnackBarController bar;
        bar.show(QStringLiteral("first"));
        clock.advance(0);
        QVERIFY(bar.guardSet());
        // elapsed records the time already spent in the refusal branch, so the advance below still
        // lands one millisecond before clearedAtMs.
        qint64 elapsed = 0;
        if (dropOne) {
            clock.advance(1000);
            elapsed = 1000;
            QVERIFY(!bar.show(QStringLiteral("dropped")));
        }
        // Worked values: plain row 4000 - 1 - 0 = 3999 ms; refusal row 3000 - 1 - 1000 = 1999 ms
        // more, reaching 2999 ms.
        clock.advance(clearedAtMs - 1 - elapsed);
        QVERIFY(bar.guardSet());
        // The last millisecond clears the guard, which pins the boundary exactly at clearedAtMs
        // rather than near it.
        clock.advance(1);
        QVERIFY(!bar.guardSet());
        // Once the guard has cleared, a new show is accepted again.
        QVERIFY(bar.show(QStringLiteral("accepted")));
    }

    // ---- tap guard ----
    void tapGuard()
    {
        VirtualTime clock;
        TapGuard guard;
        // Only the first begin succeeds; the guard then stays closed until end is called.
        QVERIFY(guard.begin());
        QVERIFY(!guard.begin());  // the handler still runs
        clock.advance(1000);      // a long handler
        QVERIFY(!guard.begin());
        // The 300 ms quiet period is counted from end, not from begin, so the 1000 ms the handler
        // spent running does not count toward it.
        guard.end();
        clock.advance(299);
        QVERIFY(!guard.begin());  // within 300 ms of the end
        // Exactly 300 ms after end the guard opens again.
        clock.advance(1);
        QVERIFY(guard.begin());
        guard.end();
    }

    void tapGuardAsyncHandler()
    {
        VirtualTime clock;
        TapGuard guard;
        int runs = 0;
        // The handler counts its runs and then waits 500 ms on the virtual clock, so the first run
        // ends at 500 ms.
        auto handler = [&]() -> QCoro::Task<void> {
            ++runs;
            co_await delayFor(500);
        };
        auto first = guard.tap(handler);
        clock.advance(100);
        auto second = guard.tap(handler);  // during the handler
        // A refused tap hands back a task that is already ready and does not run the handler.
        QVERIFY(second.isReady());
        clock.advance(400);                // handler done at 500
        clock.advance(200);
        // Refused at 700 ms, which is 200 ms after the first run ended at 500 ms.
        auto third = guard.tap(handler);   // 200 ms after the end
        clock.advance(100);
        // Accepted at 800 ms, exactly 300 ms after the end, so the handler runs a second time.
        auto fourth = guard.tap(handler);  // 300 ms after the end
        // Lets the fourth run's 500 ms wait finish before the count is checked.
        clock.advance(500);
        // Only the first and fourth taps ran the handler.
        QCOMPARE(runs, 2);
    }

    // The QML form: the guard holds while the work the handler hands back runs, then 300 ms.
    void tapGuardHoldsForHandedBackWork_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<bool>("held");  // the work outlives the handler's call
        // Each handler counts its run and leaves `finish` to end its work.
        QTest::newRow("promise fulfilled") << "function() { runs++; return new Promise(function(ok) { finish = ok }) }" << true;
        QTest::newRow("promise rejected")
            << "function() { runs++; return new Promise(function(ok, fail) { finish = function() { fail(new Error('x')) } }) }" << true;
        QTest::newRow("busy view model") << "function() { runs++; model.busy = true; finish = function() { model.busy = false }; return model }" << true;
        // A plain return value and a throw hand back no work, so the guard releases when the call
        // returns and only the 300 ms window keeps later taps out.
        QTest::newRow("plain value") << "function() { runs++; finish = function() {}; return 7 }" << false;
        QTest::newRow("throws") << "function() { runs++; finish = function() {}; throw new Error('broken') }" << false;
    }
    void tapGuardHoldsForHandedBackWork()
    {
        QFETCH(QString, handler);
        QFETCH(bool, held);
        VirtualTime clock;
        QJSEngine js;
        TapGuard guard;
        BusyModel model;
        // CppOwnership stops the script engine from deleting the stack-allocated model when the
        // script wrapper is garbage collected.
        QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
        // Exposing guard, model and runs as globals lets the handler sources in the rows refer to
        // them by name.
        js.globalObject().setProperty(QStringLiteral("guard"), js.newQObject(&guard));
        js.globalObject().setProperty(QStringLiteral("model"), js.newQObject(&model));
        js.globalObject().setProperty(QStringLiteral("runs"), 0);
        // Wrapping the source in parentheses makes it evaluate as a function expression whose
        // value is the function, instead of a statement.
        const QJSValue tap = js.evaluate(QLatin1Char('(') + handler + QLatin1Char(')'));
        QVERIFY(tap.isCallable());
        // The handler increments the script global, so the count is read back from the engine on
        // each call.
        const auto runs = [&] { return js.globalObject().property(QStringLiteral("runs")).toInt(); };

        QVERIFY(guard.tapHandler(tap));
        // Held rows wait 1000 ms with their work still unfinished. The other rows wait 100 ms,
        // which is past the return but inside the 300 ms window.
        clock.advance(held ? 1000 : 100);  // held work runs a while; else within the 300 ms
        QCOMPARE(guard.busy(), held);
        // A tap is refused in both cases, and the handler is not run again.
        QCOMPARE(guard.tapHandler(tap), false);
        QCOMPARE(runs(), 1);
        // finish fulfils or rejects the promise, clears the model's busy flag, or does nothing,
        // depending on the row.
        js.evaluate(QStringLiteral("finish()"));
        clock.advance(0);  // promise reactions run
        QVERIFY(!guard.busy());
        // Held rows: the work ended at 1000 ms, so adding 299 ms reaches 1299 ms. Other rows: the
        // call ended at 0 ms and the clock already stands at 100 ms, so adding 199 ms reaches 299
        // ms. Both stop 1 ms before the window ends.
        clock.advance(held ? 299 : 199);
        QCOMPARE(guard.tapHandler(tap), false);  // within 300 ms of the end of the work
        QCOMPARE(runs(), 1);
        clock.advance(1);
        QVERIFY(guard.tapHandler(tap));
        QCOMPARE(runs(), 2);
        // Ends the second run's work as well, so no promise or busy flag is left pending when the
        // locals go away.
        js.evaluate(QStringLiteral("finish()"));
        clock.advance(0);
    }

    // ---- animated button ----
    void pressTimings()
    {
        VirtualTime clock;
        PressAnimator button;
        QSignalSpy activated(&button, &PressAnimator::activated);
        // The press shrinks the button to pressedScale and switches on the pressed colours at
        // once.
        button.press();
        QCOMPARE(button.scale(), PressAnimator::pressedScale);
        QVERIFY(button.pressedColours());
        // Activation is timed from the press, not the release: the release at 100 ms plus 149 ms
        // is 249 ms, so nothing has fired yet.
        clock.advance(100);
        button.release();            // released at 100
        clock.advance(149);
        QCOMPARE(activated.count(), 0);
        clock.advance(1);            // 250 after the press
        QCOMPARE(activated.count(), 1);
        QCOMPARE(button.scale(), PressAnimator::pressedScale);
        // The scale stays shrunk until 250 ms after the release, which is 350 ms after the press.
        clock.advance(99);           // 349: release + 249
        QCOMPARE(button.scale(), PressAnimator::pressedScale);
        clock.advance(1);            // release + 250: grows back
        QCOMPARE(button.scale(), 1.0);
        // The colours lag the scale: they are still pressed when the size comes back.
        QVERIFY(button.pressedColours());
        clock.advance(200);          // and 200 ms later the colours return
        QVERIFY(!button.pressedColours());
    }

    // Every row leaves activated at zero: release after the 250 ms check point (500 ms, or 251 ms
    // at the boundary), a cancel, or a disabled button.
    void pressRunsNothing_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("held half a second") << 500 << false << true;
        QTest::newRow("held just past 250 ms") << 251 << false << true;
        QTest::newRow("cancelled within 250 ms") << 100 << true << true;
        QTest::newRow("disabled") << 50 << false << false;
    }
    void pressRunsNothing()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, cancelled);
        QFETCH(bool, enabled);
        VirtualTime clock;
        PressAnimator button;
        // The button is disabled before the press, so the disabled row never starts any timing.
        button.setEnabled(enabled);
        QSignalSpy activated(&button, &PressAnimator::activated);
        button.press();
        clock.advance(holdMs);
        if (cancelled) {
            button.cancel();
            QCOMPARE(button.scale(), 1.0);  // at once
        } else {
            button.release();
        }
        // 2000 ms is far beyond every timer, so the final state is the resting one.
        clock.advance(2000);
        QCOMPARE(activated.count(), 0);
        QCOMPARE(button.scale(), 1.0);
        QVERIFY(!button.pressedColours());
    }

    void pressAgainBeforeCheckRunsOnlyReleasedPress()
    {
        VirtualTime clock;
        PressAnimator button;
        QSignalSpy activated(&button, &PressAnimator::activated);
        button.press();
        // Released at 50 ms, which on its own would activate at 250 ms.
        clock.advance(50);
        button.release();
        clock.advance(50);
        button.press();           // second press at 100, held
        clock.advance(1000);
        QCOMPARE(activated.count(), 0);  // the first check at 250 was superseded by the new press
        // Released at 1100 ms, 1000 ms after the second press, which is past the 250 ms limit.
        button.release();
        clock.advance(1000);
        QCOMPARE(activated.count(), 0);  // held past 250 ms
    }

    // ---- approval dialog ----
    void approvalAnswersYesWhenActivated()
    {
        VirtualTime clock;
        ApprovalController dialog;
        int checks = 0;
        // The check answers "activated" from its third call onward; earlier calls answer
        // "needsApproval".
        auto check = [&]() -> QCoro::Task<QString> {
            ++checks;
            co_return checks >= 3 ? QStringLiteral("activated") : QStringLiteral("needsApproval");
        };
        // The second callback would open the settings; here it does nothing.
        auto task = dialog.run(check, []() -> QCoro::Task<void> { co_return; });
        QVERIFY(dialog.isOpen());
        // The first check is due exactly 2000 ms after run.
        clock.advance(1999);
        QCOMPARE(checks, 0);
        clock.advance(1);
        QCOMPARE(checks, 1);
        // Checks two and three come at 4000 and 6000 ms, one every 2000 ms, and the third one
        // answers "activated".
        clock.advance(4000);
        QCOMPARE(checks, 3);
        // After drain the run task is expected to be finished and the dialog closed.
        clock.drain();
        QVERIFY(task.isReady());
        QVERIFY(!dialog.isOpen());
        QCOMPARE(QCoro::waitFor(std::move(task)), true);
        // No further checks come in the next 10 s, so the dialog stopped polling when it closed.
        clock.advance(10000);
        QCOMPARE(checks, 3);  // the poll stopped with the dialog
    }

    void approvalCancelAndOpenSettings()
    {
        VirtualTime clock;
        ApprovalController dialog;
        int checks = 0, opened = 0;
        auto task = dialog.run(
            [&]() -> QCoro::Task<QString> {
                ++checks;
                co_return QStringLiteral("needsApproval");
            },
            [&]() -> QCoro::Task<void> {
                ++opened;
                co_return;
            });
        // Opening the settings runs its callback once and does not close the dialog.
        dialog.openSettingsPressed();
        QCOMPARE(opened, 1);
        QVERIFY(dialog.isOpen());  // stays open
        // A second caller while open gets no at once.
        auto other = dialog.run([]() -> QCoro::Task<QString> { co_return QStringLiteral("activated"); }, {});
        QVERIFY(other.isReady());
        QCOMPARE(QCoro::waitFor(std::move(other)), false);
        // The first check of the original run still happens at 2000 ms.
        clock.advance(2000);
        QCOMPARE(checks, 1);
        // Cancelling makes the original run resolve to false.
        dialog.cancel();
        clock.drain();
        QCOMPARE(QCoro::waitFor(std::move(task)), false);
        // 6000 ms would have covered three more checks at the 2000 ms spacing, but none happen
        // after the cancel.
        clock.advance(6000);
        QCOMPARE(checks, 1);
    }

    void approvalSlowCheckDoesNotOverlap()
    {
        VirtualTime clock;
        ApprovalController dialog;
        int started = 0;
        auto task = dialog.run(
            [&]() -> QCoro::Task<QString> {
                ++started;
                // The check takes 5000 ms, which is longer than the 2000 ms poll spacing.
                co_await delayFor(5000);
                co_return QStringLiteral("activated");
            },
            {});
        clock.advance(2000);  // first check starts, takes 5 s
        clock.advance(4000);  // ticks at 4 s and 6 s are skipped while it runs
        QCOMPARE(started, 1);
        clock.advance(1000);  // 7 s: the check answers
        clock.drain();
        // The single slow check's "activated" answer settles the run as true.
        QCOMPARE(QCoro::waitFor(std::move(task)), true);
    }
};

QTEST_MAIN(TstKitTiming)
#include "tst_kit_timing.moc"
