/*
 * Connects a system extension manager to its method channel and picks the manager the host uses.
 * registerWith maps the four method names onto the manager's coroutines.
 * createSystemExtensionManager asks the factory stored by setSystemExtensionManagerFactory, and
 * falls back to DefaultSystemExtensionManager.
 */
#include "platform/sysext/systemextensionmanager.h"

#include <QPointer>

namespace zarvo {

namespace {
SystemExtensionManagerFactory &factorySlot()
{
    // The slot is a function-local static, so it exists on first use whatever the order of static
    // initialisation.
    static SystemExtensionManagerFactory factory;
    return factory;
}
}  // namespace

void SystemExtensionManager::registerWith(MethodChannelMessenger &messenger)
{
    QPointer<SystemExtensionManager> weak(this);
    messenger.setMethodCallHandler(channels::systemExtension, [weak](QString method) -> QCoro::Task<ChannelReply> {
        // The QPointer becomes null once the manager is destroyed, so a late call answers nothing
        // instead of touching a deleted object.
        if (!weak)
            co_return ChannelReply::nothing();
        if (method == QLatin1String("status"))
            co_return ChannelReply::text(co_await weak->status());
        if (method == QLatin1String("activate"))
            co_return ChannelReply::text(co_await weak->activate());
        if (method == QLatin1String("uninstall"))
            co_return ChannelReply::text(co_await weak->uninstall());
        if (method == QLatin1String("openSettings")) {
            co_await weak->openSettings();
            co_return ChannelReply::nothing();
        }
        // Any other method name, an empty one included, answers notImplemented.
        co_return ChannelReply::notImplemented();
    });
}

QCoro::Task<QString> DefaultSystemExtensionManager::status() { co_return sysext::notEmbedded; }
QCoro::Task<QString> DefaultSystemExtensionManager::activate() { co_return sysext::notEmbedded; }
QCoro::Task<QString> DefaultSystemExtensionManager::uninstall() { co_return sysext::notEmbedded; }
QCoro::Task<void> DefaultSystemExtensionManager::openSettings() { co_return; }

void setSystemExtensionManagerFactory(SystemExtensionManagerFactory factory) { factorySlot() = std::move(factory); }

std::unique_ptr<SystemExtensionManager> createSystemExtensionManager()
{
    if (const auto &factory = factorySlot()) {
        // A factory that returns null also falls through to the default manager.
        if (auto manager = factory())
            return manager;
    }
    return std::make_unique<DefaultSystemExtensionManager>();
}

}  // namespace zarvo
