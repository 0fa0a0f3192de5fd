/*
 * Holds the two FAQ layers in one function-local static and builds them: the local layer from the
 * first existing asset candidate, and the server layer derived from the local configuration.
 * Readers get shared_ptr copies, so a replaced layer stays alive while a snapshot holds it. The
 * off-thread path gives the worker only a copy of the local pointer. The statics are written back
 * on the calling thread after the co_await, which keeps every write to them on one thread.
 */
#include "app/assistant/faqlayers.h"

#include "app/util/files.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <utility>

namespace zarvo {

namespace {

struct Layers {
    std::shared_ptr<const FaqLayer> server;
    std::shared_ptr<const FaqLayer> local;
    // This flag has meaning only while server is set; setServerFaqLayer clears it for a fetched
    // layer.
    bool serverDerived = false;
    bool buildOnWorkerThread = true;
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
        // A missing candidate moves the search on to the next path. A candidate that exists but
        // cannot be opened ends the search with nullopt.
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
    // The view points into the local byte array, so it is valid only for the duration of this
    // call.
    return FaqConversationsConfig::fromJsonText(std::string_view(text->constData(), std::size_t(text->size())));
}

bool loadLocalFaqLayer()
{
    // Once loaded, the local layer is never read again from the asset; only resetFaqLayers clears
    // it.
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
    // A present server layer, fetched or derived, is never overwritten here. The call then returns
    // false even though the local layer is loaded.
    if (layers().server)
        return false;
    layers().server = FaqLayer::make(deriveServerConfig(layers().local->config()));
    layers().serverDerived = true;
    return true;
}

namespace {

struct BuiltLayers {
    std::shared_ptr<const FaqLayer> local;
    std::shared_ptr<const FaqLayer> server;
};

// Pure work on immutable inputs: safe on any thread.
BuiltLayers buildLayers(std::shared_ptr<const FaqLayer> local)
{
    // A local layer passed in is reused. The asset is read only when that pointer is null.
    BuiltLayers built{std::move(local), nullptr};
    if (!built.local) {
        auto config = readFaqAssetConfig();
        // The server stays null, and deriveServerFaqLayerOffThread reads that as nothing derived.
        if (!config)
            return built;
        built.local = FaqLayer::make(std::move(*config));
    }
    built.server = FaqLayer::make(deriveServerConfig(built.local->config()));
    return built;
}

QFuture<BuiltLayers> buildOnWorker(std::shared_ptr<const FaqLayer> local)
{
    // The promise is shared between the returned future and the queued lambda; the lambda keeps it
    // alive until finish.
    auto promise = std::make_shared<QPromise<BuiltLayers>>();
    QFuture<BuiltLayers> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, local = std::move(local)]() mutable {
        promise->addResult(buildLayers(std::move(local)));
        promise->finish();
    });
    return future;
}

}  // namespace

QCoro::Task<bool> deriveServerFaqLayerOffThread()
{
    // This early check skips the whole build when a layer exists. The check is repeated after the
    // await, because a fetch can install a layer meanwhile.
    if (layers().server)
        co_return false;
    BuiltLayers built;
    if (layers().buildOnWorkerThread) {
        QFuture<BuiltLayers> future = buildOnWorker(layers().local);
        // The coroutine suspends here. The local pointer was copied before the suspension, so the
        // worker never reads the statics.
        built = co_await future;
    } else {
        built = buildLayers(layers().local);
    }
    // Back on the calling thread.
    if (!layers().local)
        layers().local = built.local;
    // A layer installed during the build (a fetched one) wins, and the freshly derived server
    // layer is dropped.
    if (!built.server || layers().server)
        co_return false;
    layers().server = std::move(built.server);
    layers().serverDerived = true;
    co_return true;
}

void setFaqLayerBuildOnWorkerThread(bool worker) { layers().buildOnWorkerThread = worker; }

void resetFaqLayers()
{
    // The build mode set by setFaqLayerBuildOnWorkerThread is left as it is.
    layers().server.reset();
    layers().local.reset();
    layers().serverDerived = false;
}

}  // namespace zarvo
