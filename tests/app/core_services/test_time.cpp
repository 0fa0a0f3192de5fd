/*
 * Drives the timer and delay API with VirtualTime, a clock that moves only when advance is called,
 * so due times can be checked to the millisecond. Timer::singleShot and Timer::periodic return an
 * owning pointer, and a timer lives only as long as that pointer. Time::nowMs reads the virtual
 * clock, also from inside callbacks. delayFor lets a coroutine wait on the same clock.
 */
#include "app/time/time.h"
#include "app/time/virtualtime.h"

#include <QCoroTask>
#include <QTest>

using namespace zarvo;

class TestTime : public QObject
{
    Q_OBJECT
private slots:
    void singleShotFiresExactlyAtItsDueTime();
    void timersFireInDueOrderWithTheClockAtTheirDueTime();
    void periodicTimerRepeatsUntilStopped();
    void destroyingATimerCancelsIt();
    void timerMayDestroyItselfFromItsCallback();
    void delayResumesACoroutineOnlyWhenTheClockPasses();
};

void TestTime::singleShotFiresExactlyAtItsDueTime()
{
    VirtualTime vt;
    int fired = 0;
    // Due 90 000 ms from the start: advancing 89 999 and then 1 lands exactly on the due time.
    auto timer = Timer::singleShot(90'000, [&] { ++fired; });
    vt.advance(89'999);
    QCOMPARE(fired, 0);
    QVERIFY(timer->isActive());
    vt.advance(1);
    QCOMPARE(fired, 1);
    QVERIFY(!timer->isActive());
    // A single shot fires once; later time changes nothing.
    vt.advance(200'000);
    QCOMPARE(fired, 1);
}

void TestTime::timersFireInDueOrderWithTheClockAtTheirDueTime()
{
    // The clock starts at 1000, so the timers are due at 1300, 1100 and 1100.
    VirtualTime vt(1000);
    QList<QPair<QString, qint64>> log;
    auto c = Timer::singleShot(300, [&] { log.append({"c", Time::nowMs()}); });
    auto a = Timer::singleShot(100, [&] { log.append({"a", Time::nowMs()}); });
    auto b = Timer::singleShot(100, [&] { log.append({"b", Time::nowMs()}); });
    // One advance of 1000 passes all three due times. Each callback sees the clock at its own due
    // time, not at 2000, and a and b, both due at 1100, fire in the order they were created.
    vt.advance(1000);
    const QList<QPair<QString, qint64>> expected{{"a", 1100}, {"b", 1100}, {"c", 1300}};
    QCOMPARE(log, expected);
    QCOMPARE(Time::nowMs(), 2000);
}

void TestTime::periodicTimerRepeatsUntilStopped()
{
    VirtualTime vt;
    int ticks = 0;
    auto timer = Timer::periodic(60'000, [&] { ++ticks; });
    vt.advance(59'999);
    QCOMPARE(ticks, 0);
    // The clock moves from 59 999 to 240 000, which gives ticks at 60 000, 120 000, 180 000 and
    // 240 000, four in all.
    vt.advance(180'001);
    QCOMPARE(ticks, 4);
    timer->stop();
    vt.advance(600'000);
    QCOMPARE(ticks, 4);
    // stop takes the timer out of the virtual clock's queue, so nothing is left pending.
    QCOMPARE(vt.pendingTimers(), std::size_t(0));
}

void TestTime::destroyingATimerCancelsIt()
{
    VirtualTime vt;
    int fired = 0;
    {
        auto timer = Timer::singleShot(10, [&] { ++fired; });
    }
    // The pointer was destroyed at the closing brace, before the due time of 10 ms.
    vt.advance(100);
    QCOMPARE(fired, 0);
}

void TestTime::timerMayDestroyItselfFromItsCallback()
{
    VirtualTime vt;
    int ticks = 0;
    std::unique_ptr<Timer> timer;
    timer = Timer::periodic(5, [&] {
        ++ticks;
        // Destroying the timer inside its own callback must not crash and must end the repeats: in
        // 50 ms a 5 ms period would otherwise tick ten times.
        timer.reset();
    });
    vt.advance(50);
    QCOMPARE(ticks, 1);
}

void TestTime::delayResumesACoroutineOnlyWhenTheClockPasses()
{
    VirtualTime vt;
    bool done = false;
    // The coroutine reads its captures through the lambda object, which must outlive it.
    auto wait = [&]() -> QCoro::Task<void> {
        co_await delayFor(12'000);
        done = true;
    };
    // Calling wait starts the coroutine, which runs to the co_await and suspends; task keeps it
    // alive.
    auto task = wait();
    vt.advance(11'999);
    QVERIFY(!done);
    // The final millisecond resumes the coroutine inside advance, so done is already set when
    // advance returns.
    vt.advance(1);
    QVERIFY(done);
}

QTEST_GUILESS_MAIN(TestTime)
#include "test_time.moc"
