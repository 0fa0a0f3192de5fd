#pragma once

#include <QString>
#include <QUrl>

namespace zarvo {

// The URL opener and the clipboard of the desktop. Tests install a recording double.
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;
    // Opens the URL in the user's browser; false when it could not be handed over.
    virtual bool openInBrowser(const QUrl &url) = 0;
    virtual void setClipboardText(const QString &text) = 0;

    static DesktopServices &current();
    // Installs another implementation (tests); nullptr restores the system one.
    static void setCurrent(DesktopServices *services);
};

}  // namespace zarvo
