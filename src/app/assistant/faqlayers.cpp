#include "app/assistant/faqlayers.h"

#include "app/util/files.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <utility>

namespace zarvo {

namespace {

struct Layers {
    std::shared_ptr<const FaqLayer> server;
    std::shared_ptr<const FaqLayer> local;
    bool serverDerived = false;
};

Layers &layers()
{
    static Layers l;
    return l;
}

QStringList candidatePaths() { return assetCandidatePaths(QStringLiteral("faq_conversations.json")); }

}  // namespace

std::shared_ptr<const FaqLayer> localFaqLayer() { return layers().local; }
std::shared_ptr<const FaqLayer> serverFaqLayer() { return layers().server; }
FaqLayerSnapshot currentFaqLayers() { return FaqLayerSnapshot{layers().server, layers().local}; }

void setServerFaqLayer(std::shared_ptr<const FaqLayer> layer)
{
    layers().server = std::move(layer);
    layers().serverDerived = false;
}

bool serverFaqLayerIsDerived() { return layers().server && layers().serverDerived; }

std::optional<QByteArray> readFaqAsset()
{
    for (const QString &path : candidatePaths()) {
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    return std::nullopt;
}

std::optional<FaqConversationsConfig> readFaqAssetConfig()
{
    const auto text = readFaqAsset();
    if (!text)
        return std::nullopt;
    return FaqConversationsConfig::fromJsonText(std::string_view(text->constData(), std::size_t(text->size())));
}

bool loadLocalFaqLayer()
{
    if (layers().local)
        return true;
    auto config = readFaqAssetConfig();
    if (!config)
        return false;
    layers().local = FaqLayer::make(std::move(*config));
    return true;
}

bool deriveServerFaqLayer()
{
    if (!loadLocalFaqLayer())
        return false;
    if (layers().server)
        return false;
    layers().server = FaqLayer::make(deriveServerConfig(layers().local->config()));
    layers().serverDerived = true;
    return true;
}

void resetFaqLayers()
{
    layers().server.reset();
    layers().local.reset();
    layers().serverDerived = false;
}

}  // namespace zarvo
