#pragma once

#include "platform/channels/methodchannel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarvo {

// Reply texts of the "zarvonetworks/system_extension" channel.
namespace sysext {
inline const QString activated = QStringLiteral("activated");
inline const QString needsApproval = QStringLiteral("needsApproval");
inline const QString needsReboot = QStringLiteral("needsReboot");
inline const QString notInstalled = QStringLiteral("notInstalled");
inline const QString notEmbedded = QStringLiteral("notEmbedded");
inline const QString deactivated = QStringLiteral("deactivated");
// "failed: " followed by a readable description of the error.
inline QString failed(const QString &description) { return QStringLiteral("failed: ") + description; }
}  // namespace sysext

// Installs, reports on and removes the privileged tunnel helper that carries the data plane
// (the "system extension"). One instance lives in the host for the whole run.
//
//   status()    -> "activated" | "needsApproval" | "notInstalled" | "notEmbedded" | "failed: …"
//   activate()  -> "activated" | "needsReboot" | "needsApproval" | "notEmbedded" | "failed: …"
//   uninstall() -> "deactivated" | "needsReboot" | "notEmbedded" | "failed: …"
//   openSettings() opens the place where the user approves the helper; it answers nothing.
//
// Log lines carry the prefix "ZarvoSysExt: ".
class SystemExtensionManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemExtensionManager() override = default;

    virtual QCoro::Task<QString> status() = 0;
    virtual QCoro::Task<QString> activate() = 0;
    virtual QCoro::Task<QString> uninstall() = 0;
    virtual QCoro::Task<void> openSettings() = 0;

    // Installs the handler of "zarvonetworks/system_extension" on the messenger. The handler
    // holds the manager weakly: once the manager is gone a call answers nothing.
    void registerWith(MethodChannelMessenger &messenger);
};

// A build without the helper: every request answers "notEmbedded"; openSettings does nothing.
class DefaultSystemExtensionManager final : public SystemExtensionManager
{
    Q_OBJECT
public:
    using SystemExtensionManager::SystemExtensionManager;
    QCoro::Task<QString> status() override;
    QCoro::Task<QString> activate() override;
    QCoro::Task<QString> uninstall() override;
    QCoro::Task<void> openSettings() override;
};

// The host obtains its manager from this factory. A build with the Linux helper installs its
// own factory (before the host starts); without one the default manager is made.
using SystemExtensionManagerFactory = std::function<std::unique_ptr<SystemExtensionManager>()>;
void setSystemExtensionManagerFactory(SystemExtensionManagerFactory factory);
std::unique_ptr<SystemExtensionManager> createSystemExtensionManager();

}  // namespace zarvo
