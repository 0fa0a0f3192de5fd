#pragma once
// Shared by the scenes of the networks page and its actions: an account, networks kept as this
// device's, the listing, and the page inside the main container.
#include "core/models/network.h"
#include "ui/networks/networkspageviewmodel.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvo::scenes {

inline const QString kContainer = QStringLiteral("container/MainContainer.qml");

// Keys, handshake, and the setup response kept as a network of this device (made current).
QCoro::Task<bool> keepNetwork(NetworkSetupResponse response);
// Keys, the handshake and the home tab.
QCoro::Task<bool> account();
// A network of this device named `name` with two more members ("Work laptop", "Pixel phone").
QCoro::Task<bool> ownNetwork(QString name);
// This device joined to the demo network (role device).
QCoro::Task<bool> demoNetwork();
// The groups and devices listed before the page opens: it starts without the loading bar.
QCoro::Task<bool> listed();
// The demo members added to the current network ("/admin/demo/populate"): the answer, or nullopt
// (searchscenes.cpp).
QCoro::Task<std::optional<nlohmann::json>> populate();
// Runs the steps one after another; false at the first that fails.
using Step = std::function<QCoro::Task<bool>()>;
QCoro::Task<bool> inOrder(std::vector<Step> steps);

NetworksPageViewModel *page(QObject *screen);
bool pageShows(QObject *screen, const QString &body);
// The page shows its hubs; then `open` runs once and `shown` decides.
std::function<bool(QObject *)> thenOpen(std::function<void(QObject *)> open, std::function<bool(QObject *)> shown);

}  // namespace zarvo::scenes
