#include "app/tunnel/tunnelplugin.h"

namespace zarvo {

namespace {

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
        co_return PluginResult::failure(QStringLiteral("no tunnel plug-in installed"));
    }
    QCoro::Task<PluginResult> start(QString, QString, QString) override
    {
        co_return PluginResult::failure(QStringLiteral("no tunnel plug-in installed"));
    }
    QCoro::Task<PluginResult> stop() override { co_return PluginResult::success(); }
    QCoro::Task<std::optional<QString>> stage() override { co_return std::nullopt; }
};

}  // namespace

void TunnelPlugin::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

std::unique_ptr<TunnelPlugin> TunnelPlugin::create()
{
    if (const Factory &factory = installedFactory()) {
        if (auto plugin = factory())
            return plugin;
    }
    return std::make_unique<UnavailableTunnelPlugin>();
}

}  // namespace zarvo
