/*
 * Holds the process-wide plug-in factory and builds plug-ins from it. When no factory is
 * installed, or it yields null, it falls back to a plug-in that refuses every start. It also maps
 * failure kinds to their names for failure reports.
 */
#include "app/tunnel/tunnelplugin.h"

namespace zarvo {

namespace {

// A function-local static, so the factory exists before any call to setFactory or create, even one
// made during static initialization.
TunnelPlugin::Factory &installedFactory()
{
    static TunnelPlugin::Factory factory;
    return factory;
}

// Stands in until a real plug-in is installed: nothing can be started, and the tunnel reads
// as down.
class UnavailableTunnelPlugin final : public TunnelPlugin
{
public:
    QCoro::Task<PluginResult> initialize(QString, QString) override
    {
        co_return PluginResult::failure(QStringLiteral("no tunnel plug-in installed"), TunnelFailureKind::notInstalled);
    }
    QCoro::Task<PluginResult> start(QString, QString, QString) override
    {
        co_return PluginResult::failure(QStringLiteral("no tunnel plug-in installed"), TunnelFailureKind::notInstalled);
    }
    // Stopping succeeds, so a stop through this plug-in reads as done. Answering no stage reads as
    // disconnected in VpnManager.
    QCoro::Task<PluginResult> stop() override { co_return PluginResult::success(); }
    QCoro::Task<std::optional<QString>> stage() override { co_return std::nullopt; }
};

}  // namespace

QString tunnelFailureKindName(TunnelFailureKind kind)
{
    switch (kind) {
    case TunnelFailureKind::unreachable: return QStringLiteral("unreachable");
    case TunnelFailureKind::notAllowed: return QStringLiteral("notAllowed");
    case TunnelFailureKind::notInstalled: return QStringLiteral("notInstalled");
    case TunnelFailureKind::configurationRefused: return QStringLiteral("configurationRefused");
    case TunnelFailureKind::startFailed: return QStringLiteral("startFailed");
    case TunnelFailureKind::dnsNotApplied: return QStringLiteral("dnsNotApplied");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it falls
    // back to the default kind's name.
    return QStringLiteral("startFailed");
}

void TunnelPlugin::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

std::unique_ptr<TunnelPlugin> TunnelPlugin::create()
{
    // An empty std::function tests false, so an unset or reset factory goes straight to the
    // fallback.
    if (const Factory &factory = installedFactory()) {
        if (auto plugin = factory())
            return plugin;
    }
    return std::make_unique<UnavailableTunnelPlugin>();
}

}  // namespace zarvo
