/*
 * Tests the method channel messenger's dispatch: a channel with no handler answers NotImplemented,
 * a registered coroutine handler chooses the reply for each method name, a handler that waits
 * answers only once the virtual clock reaches its delay, and setting an empty handler removes the
 * registration. Each test drives its coroutines with a local VirtualTime. Tests that register a
 * handler on the shared messenger instance clear it again at the end.
 */
#include "app/time/time.h"
#include "app/time/virtualtime.h"
#include "platform/channels/methodchannel.h"

#include <QCoroTask>
#include <QTest>

using namespace zarvo;

class TestChannels : public QObject
{
    Q_OBJECT
private slots:
    void channelWithoutHandlerIsNotImplemented();
    void handlerDecidesEachMethodsAnswer();
    void asynchronousHandlerAnswersWhenItIsDone();
    void removingTheHandler();
};

// Advances the clock by ms. The default of 0 only lets a task finish that does not wait on the
// clock.
static ChannelReply run(QCoro::Task<ChannelReply> task, VirtualTime &vt, qint64 ms = 0)
{
    std::optional<ChannelReply> reply;
    // The coroutine reads its captures through the lambda object, which must outlive it.
    auto await = [&]() -> QCoro::Task<void> { reply = co_await std::move(task); };
    auto waiter = await();
    vt.advance(ms);
    // An unfinished task gives an error reply, so checks fail on its kind rather than on an empty
    // optional.
    return reply.value_or(ChannelReply::error("did not finish"));
}

void TestChannels::channelWithoutHandlerIsNotImplemented()
{
    VirtualTime vt;
    auto reply = run(MethodChannelMessenger::instance().invokeMethod("nobody/listens", "status"), vt);
    QCOMPARE(reply.kind, ChannelReply::Kind::NotImplemented);
}

void TestChannels::handlerDecidesEachMethodsAnswer()
{
    VirtualTime vt;
    auto &m = MethodChannelMessenger::instance();
    m.setMethodCallHandler(channels::tunnel, [](QString method) -> QCoro::Task<ChannelReply> {
        if (method == "openSettings")
            co_return ChannelReply::nothing();
        if (method == "ping")
            co_return ChannelReply::text("pong");
        co_return ChannelReply::notImplemented();
    });
    auto a = run(m.invokeMethod(channels::tunnel, "openSettings"), vt);
    QVERIFY(a.isValue());
    QVERIFY(!a.value.has_value());
    auto b = run(m.invokeMethod(channels::tunnel, "ping"), vt);
    QCOMPARE(b.value.value_or(QString()), QStringLiteral("pong"));
    auto c = run(m.invokeMethod(channels::tunnel, "other"), vt);
    QCOMPARE(c.kind, ChannelReply::Kind::NotImplemented);
    // The messenger is shared across tests, so the handler is cleared before this test ends.
    m.setMethodCallHandler(channels::tunnel, {});
}

void TestChannels::asynchronousHandlerAnswersWhenItIsDone()
{
    VirtualTime vt;
    auto &m = MethodChannelMessenger::instance();
    m.setMethodCallHandler(channels::systemExtension, [](QString) -> QCoro::Task<ChannelReply> {
        co_await delayFor(20'000);
        co_return ChannelReply::text("activated");
    });
    std::optional<ChannelReply> reply;
    auto activate = [&]() -> QCoro::Task<void> {
        reply = co_await m.invokeMethod(channels::systemExtension, "activate");
    };
    auto waiter = activate();
    // One millisecond short of the handler's 20,000 ms delay, so no reply yet; the next
    // millisecond completes it.
    vt.advance(19'999);
    QVERIFY(!reply.has_value());
    vt.advance(1);
    QVERIFY(reply.has_value());
    QCOMPARE(reply->value.value_or(QString()), QStringLiteral("activated"));
    m.setMethodCallHandler(channels::systemExtension, {});
}

void TestChannels::removingTheHandler()
{
    VirtualTime vt;
    auto &m = MethodChannelMessenger::instance();
    m.setMethodCallHandler(channels::statusBar, [](QString) -> QCoro::Task<ChannelReply> { co_return ChannelReply::nothing(); });
    QVERIFY(m.hasHandler(channels::statusBar));
    m.setMethodCallHandler(channels::statusBar, {});
    QVERIFY(!m.hasHandler(channels::statusBar));
    // After removal, calls get the same NotImplemented answer as a channel that never had a
    // handler.
    QCOMPARE(run(m.invokeMethod(channels::statusBar, "createStatusBarItem"), vt).kind, ChannelReply::Kind::NotImplemented);
}

QTEST_GUILESS_MAIN(TestChannels)
#include "test_channels.moc"
