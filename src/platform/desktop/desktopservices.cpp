/*
 * Gives one process-wide DesktopServices: a Qt-backed one unless setCurrent has installed another.
 */
#include "platform/desktop/desktopservices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace zarvo {

namespace {
class SystemDesktopServices final : public DesktopServices
{
public:
    bool openInBrowser(const QUrl &url) override { return QDesktopServices::openUrl(url); }
    void setClipboardText(const QString &text) override
    {
        // The clipboard pointer is checked for null before use.
        if (auto *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    }
};

// The override is not owned; whoever installs it must keep it alive and reset it to nullptr before
// destroying it.
DesktopServices *g_override = nullptr;
}  // namespace

DesktopServices &DesktopServices::current()
{
    static SystemDesktopServices system;
    return g_override ? *g_override : system;
}

void DesktopServices::setCurrent(DesktopServices *services) { g_override = services; }

}  // namespace zarvo
