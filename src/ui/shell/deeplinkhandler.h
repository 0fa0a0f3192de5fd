#pragma once

#include <QString>

#include <functional>

namespace zarvo {

// Decides what an incoming link does:
//  - "https://<web host>/bp/<code>[/...]": a pass code. Stored in pendingPassCode while the
//    navigator is not ready, otherwise the pass-code join screen opens with it.
//  - "zarvonetworks:…": stored in pendingAddDeviceLink (always) and, when the navigator is
//    ready, announced as "deepLinkAddDeviceNotification" with the link text.
//  - anything else (or text that is not a link at all) is ignored.
class DeepLinkHandler
{
public:
    enum class Outcome { Ignored, PassCodeStored, PassCodeOpened, AddDeviceLinkStored, AddDeviceLinkAnnounced };

    QString webHost;  // the service's web host, e.g. "zarvonetworks.net"
    std::function<bool()> navigatorReady;
    std::function<void(const QString &code)> openPassCodeScreen;
    std::function<void(const QString &link)> announceAddDeviceLink;

    Outcome handle(const QString &link) const;
};

}  // namespace zarvo
