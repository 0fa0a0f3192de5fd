#pragma once
// The system-extension manager on Linux: the "extension" is the zarvo-tunneld helper, run by
// systemd as zarvo-tunneld.service; "approval" is membership of the helper's group.
//
//   status       "activated" (the helper answers and accepts us), "needsApproval" (it refuses
//                our credentials), "notInstalled" (not running), "notEmbedded" (no unit file)
//   activate     "activated" at once when the helper accepts us; otherwise starts the unit
//                (systemctl; polkit when not root), then "activated", "needsApproval" or
//                "failed: …"
//   uninstall    stops every tunnel, stops and disables the unit: "deactivated" or "failed: …"
//   openSettings opens the help page on granting access with xdg-open
#include "platform/sysext/systemextensionmanager.h"

#include <QString>
#include <QStringList>

namespace zarvo {

struct LinuxSystemExtensionOptions {
    QString socketPath;                    // empty: /run/zarvonetworks/tunneld.sock
    QStringList unitFiles = {QStringLiteral("/lib/systemd/system/zarvo-tunneld.service"),
                             QStringLiteral("/usr/lib/systemd/system/zarvo-tunneld.service"),
                             QStringLiteral("/etc/systemd/system/zarvo-tunneld.service")};
    QString unitName = QStringLiteral("zarvo-tunneld.service");
    QString systemctl = QStringLiteral("/usr/bin/systemctl");
    QString urlOpener = QStringLiteral("/usr/bin/xdg-open");
    QString helpPage;                      // empty: the installed packaging/help/tunnel-access.html
    int startWaitMs = 5000;                // how long a started unit may take to answer
};

class LinuxSystemExtensionManager final : public SystemExtensionManager
{
    Q_OBJECT
public:
    explicit LinuxSystemExtensionManager(LinuxSystemExtensionOptions options = {}, QObject *parent = nullptr);

    QCoro::Task<QString> status() override;
    QCoro::Task<QString> activate() override;
    QCoro::Task<QString> uninstall() override;
    QCoro::Task<void> openSettings() override;

    bool isEmbedded() const;
    QString helpPage() const;

private:
    QCoro::Task<QString> helperStatus();
    // Runs systemctl with the arguments; empty on success, else a readable failure.
    QCoro::Task<QString> systemctl(QStringList arguments);

    LinuxSystemExtensionOptions m_options;
};

// Makes createSystemExtensionManager() build the Linux manager with these options. Done with the
// default options when the platform library is loaded; the CLI calls it again with the socket
// path of its settings.
void installLinuxSystemExtensionManager(LinuxSystemExtensionOptions options = {});

}  // namespace zarvo
