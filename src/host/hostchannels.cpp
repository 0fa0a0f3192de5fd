/*
 * Installs the host's handlers on the tunnel channel and the status-bar method channel.
 * unregisterHostChannels removes them after the event loop ends. Both handlers reach the window
 * controller only through a QPointer.
 */
#include "host/hostchannels.h"

#include "platform/channels/methodchannel.h"
#include "platform/desktop/tunnelchannel.h"

#include <QPointer>

namespace zarvo {

void registerHostChannels(WindowController &window, TrayController &tray, QTextStream &out)
{
    out << "Setting up channels for window: " << window.windowIdentity() << Qt::endl;
    // The static flag only limits the log line to the first registration in the process; the
    // handlers below are installed on every call.
    static bool tunnelChannelCreated = false;
    if (!tunnelChannelCreated) {
        out << "Creating shared method channel" << Qt::endl;
        tunnelChannelCreated = true;
    }
    QPointer<WindowController> weak(&window);
    TunnelChannel::setHostHandler([weak](QString method) -> QCoro::Task<ChannelReply> {
        if (!weak)
            co_return ChannelReply::nothing();
        if (method == QLatin1String("showPopover")) {
            weak->showWindow();
            co_return ChannelReply::nothing();
        }
        co_return ChannelReply::notImplemented();
    });
    // The tray is captured as a raw pointer and checked only through the window's QPointer, so the
    // tray must outlive the registration until unregisterHostChannels runs.
    TrayController *trayPtr = &tray;
    MethodChannelMessenger::instance().setMethodCallHandler(
        channels::statusBar, [weak, trayPtr](QString method) -> QCoro::Task<ChannelReply> {
            if (!weak)
                co_return ChannelReply::nothing();
            if (method == QLatin1String("createStatusBarItem")) {
                trayPtr->createStatusBarItem();
                co_return ChannelReply::nothing();
            }
            co_return ChannelReply::notImplemented();
        });
}

void unregisterHostChannels()
{
    TunnelChannel::setHostHandler({});
    MethodChannelMessenger::instance().setMethodCallHandler(channels::statusBar, {});
}

}  // namespace zarvo
