/*
 * Keeps the tunnel channel's two directions apart: the host's handler goes into the shared
 * messenger, the App's into a function-local static that only invokeOnApp calls.
 */
#include "platform/desktop/tunnelchannel.h"

namespace zarvo::TunnelChannel {

namespace {
MethodCallHandler &appHandler()
{
    static MethodCallHandler handler;
    return handler;
}
}  // namespace

void setHostHandler(MethodCallHandler handler)
{
    MethodChannelMessenger::instance().setMethodCallHandler(channels::tunnel, std::move(handler));
}

void setAppHandler(MethodCallHandler handler) { appHandler() = std::move(handler); }

// True when a non-empty App handler is installed.
bool hasAppHandler() { return static_cast<bool>(appHandler()); }

QCoro::Task<ChannelReply> invokeOnApp(QString method)
{
    // Copy: the handler may replace itself while the call runs.
    MethodCallHandler handler = appHandler();
    if (!handler)
        co_return ChannelReply::notImplemented();
    // The copy stays in the coroutine frame across the await.
    co_return co_await handler(std::move(method));
}

}  // namespace zarvo::TunnelChannel
