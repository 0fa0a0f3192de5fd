/*
 * Holds a process-wide table of one handler per channel name and runs method calls on those
 * handlers as QCoro coroutines. Installing a handler for a name replaces the previous one.
 */
#include "platform/channels/methodchannel.h"

namespace zarvo {

MethodChannelMessenger &MethodChannelMessenger::instance()
{
    // A function-local static, built on first use.
    static MethodChannelMessenger messenger;
    return messenger;
}

void MethodChannelMessenger::setMethodCallHandler(const QString &channel, MethodCallHandler handler)
{
    // An empty std::function removes the entry, so hasHandler answers false afterwards.
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

bool MethodChannelMessenger::hasHandler(const QString &channel) const { return m_handlers.contains(channel); }

QCoro::Task<ChannelReply> MethodChannelMessenger::invokeMethod(QString channel, QString method)
{
    auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd())
        co_return ChannelReply::notImplemented();
    // Copy the handler: it may replace itself while the call is running.
    MethodCallHandler handler = it.value();
    // The copy lives in the coroutine frame across the await, so the call completes with the
    // handler it started with.
    co_return co_await handler(method);
}

}  // namespace zarvo
