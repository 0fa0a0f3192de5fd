#pragma once
// The assistant's two process-wide FAQ configuration layers. Both start absent and live until the
// process ends. The local layer is the application's asset "faq_conversations.json", loaded once
// and never replaced; the server layer is the configuration fetched from the service or, until one
// arrives, a layer derived from the local one. Every lookup consults the server layer first.
// UI thread only. A layer is immutable; replacing one swaps a whole pointer, so a reader that
// holds a snapshot keeps seeing whole layers.
#include "core/assistant/faq_config.h"
#include "core/assistant/faq_layer.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// Both layers as they are now; holding the snapshot keeps them alive.
struct FaqLayerSnapshot {
    std::shared_ptr<const FaqLayer> server;
    std::shared_ptr<const FaqLayer> local;
    FaqLayers view() const { return FaqLayers{server.get(), local.get()}; }
};

std::shared_ptr<const FaqLayer> localFaqLayer();
std::shared_ptr<const FaqLayer> serverFaqLayer();
FaqLayerSnapshot currentFaqLayers();

// Replaces the server layer (nullptr makes it absent).
void setServerFaqLayer(std::shared_ptr<const FaqLayer> layer);
// Whether the server layer in place was derived from the local one (not fetched).
bool serverFaqLayerIsDerived();

// The asset's text: from the folder named by ZARVO_ASSETS_DIR when set (and only there), else the
// source tree's assets folder (development builds), else the resource ":/assets/". nullopt when
// it cannot be read.
std::optional<QByteArray> readFaqAsset();
// The asset read as a configuration; nullopt when unreadable or not a configuration.
std::optional<FaqConversationsConfig> readFaqAssetConfig();

// Loads the local layer from the asset when it is absent. Returns whether a local layer is present
// afterwards. A failure is silent and leaves the layer absent (it is tried again next time).
bool loadLocalFaqLayer();

// Derives the server layer from the local one (loading the local layer first if needed) unless a
// server layer is already present. Returns whether a server layer was derived by this call.
bool deriveServerFaqLayer();

// The same, with the building (reading the asset, preparing the local layer, deriving and preparing
// the server layer: 6 ms for the shipped FAQ, 0.74 s for a layer of 1,000 entries) done on a worker
// thread, so the UI thread keeps running. The layers are installed on the calling thread when the
// work is done; a server layer that appeared meanwhile (a fetched one) is kept, and the derived one
// dropped. Returns whether a server layer was derived by this call.
QCoro::Task<bool> deriveServerFaqLayerOffThread();

// Where deriveServerFaqLayerOffThread builds: a worker thread (the default), or inline on the calling
// thread (tests on the virtual clock, which must not move on while a real thread works).
void setFaqLayerBuildOnWorkerThread(bool worker);

// Drops both layers (tests; a fresh process).
void resetFaqLayers();

}  // namespace zarvo
