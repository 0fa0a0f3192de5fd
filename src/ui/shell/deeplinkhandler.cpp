/*
 * Routes a link that DeepLinkSource accepts by its scheme: an https link to webHost (any letter
 * case) with a /bp/<code> path carries a pass code, a zarvonetworks link is an add-device link,
 * and anything else, including any https link while webHost is empty, is Ignored. Readiness picks
 * between keeping the value in ShellState and passing it to a callback; an unset navigatorReady
 * counts as not ready, and an unset callback is skipped while the Opened or Announced outcome is
 * still returned.
 */
#include "ui/shell/deeplinkhandler.h"

#include "platform/desktop/deeplinksource.h"
#include "ui/shell/shellstate.h"

#include <QUrl>

namespace zarvo {

DeepLinkHandler::Outcome DeepLinkHandler::handle(const QString &link) const
{
    if (!DeepLinkSource::isAcceptableLink(link))
        return Outcome::Ignored;
    const QUrl url(link, QUrl::StrictMode);
    const bool ready = navigatorReady && navigatorReady();
    const QString scheme = url.scheme().toLower();

    if (scheme == QLatin1String("https")) {
        if (webHost.isEmpty() || url.host().compare(webHost, Qt::CaseInsensitive) != 0)
            return Outcome::Ignored;
        // Example: "/bp/AB12/x" splits into "", "bp", "AB12", "x"; dropping the empty first part
        // leaves the code AB12 and the rest is ignored.
        QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
        if (!segments.isEmpty() && segments.first().isEmpty())
            segments.removeFirst();  // the leading "/"
        if (segments.size() < 2 || segments.at(0) != QLatin1String("bp") || segments.at(1).trimmed().isEmpty())
            return Outcome::Ignored;
        const QString code = segments.at(1);
        if (!ready) {
            ShellState::setPendingPassCode(code);
            return Outcome::PassCodeStored;
        }
        if (openPassCodeScreen)
            openPassCodeScreen(code);
        return Outcome::PassCodeOpened;
    }

    if (scheme == QLatin1String("zarvonetworks")) {
        ShellState::setPendingAddDeviceLink(link);
        if (!ready)
            return Outcome::AddDeviceLinkStored;
        if (announceAddDeviceLink)
            announceAddDeviceLink(link);
        return Outcome::AddDeviceLinkAnnounced;
    }
    return Outcome::Ignored;
}

}  // namespace zarvo
