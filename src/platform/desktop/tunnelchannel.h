#pragma once

#include "platform/channels/methodchannel.h"

namespace zarvo {

// "zarvonetworks_tunnel" carries calls in both directions (App -> host "showPopover", host -> App
// "openSettings"), but the in-process messenger holds one handler per channel name. This keeps
// the two ends apart: the messenger's entry for the channel is the host's handler, so the App's
// ordinary invokeMethod() reaches the host; the host reaches the App's handler through
// invokeOnApp().
namespace TunnelChannel {
// Installs (or, with an empty handler, removes) the host's end on the messenger.
void setHostHandler(MethodCallHandler handler);
// Installs (or removes) the App's end.
void setAppHandler(MethodCallHandler handler);
bool hasAppHandler();
// Host -> App. Without an App handler: the standard not-implemented answer.
QCoro::Task<ChannelReply> invokeOnApp(QString method);
}  // namespace TunnelChannel

}  // namespace zarvo
