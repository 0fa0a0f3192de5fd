// Rebuilding the networks page's list from AppState: N devices in 20 hubs (every tenth device
// also in a second hub), 5 exit nodes each used by 10 devices, a few locally named devices.
// BM_PageListRebuild builds the rows (device row content from the session) and hands them to the
// list model, which updates in place as after a refresh with the same hubs. BM_FormatFloor is the
// floor: the same rows' title and subtitle texts formatted into a plain vector.
#include "app/state/appstate.h"
#include "ui/networks/hublistmodel.h"
#include "ui/wiring/servicewiring.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <string>
#include <vector>

using namespace zarvo;

namespace {

constexpr int kHubs = 20;
constexpr int kExitNodes = 5;
constexpr int kUsersPerExitNode = 10;
constexpr int kSavedNames = 10;

// Resets AppState and fills its globals. Each benchmark calls it before timing, so every run
// starts from the same state for its device count.
void populate(int devices)
{
    AppState::resetAllFields();
    std::vector<Device> all;
    for (int n = 0; n < devices; ++n) {
        Device d;
        d.deviceID = "dev_" + std::to_string(n);
        // Devices whose index is a multiple of 3 get "android 14" as model, and all others get
        // "linux - x86_64".
        d.deviceInfo = DeviceInfo{std::string("Device ") + std::to_string(n), std::string(n % 3 ? "linux - x86_64" : "android 14")};
        d.ipDevice = "10.10." + std::to_string(n / 250) + "." + std::to_string(n % 250);
        all.push_back(std::move(d));
    }
    for (int e = 0; e < kExitNodes; ++e) {
        // Exit nodes sit at indices 0, 7, 14, 21 and 28. Only e = 0, 2 and 4 are broadcasted.
        Device &exit = all[std::size_t(e * 7)];
        exit.exitNode = ExitNode{};
        exit.exitNode->publicIp = "203.0.113." + std::to_string(e);
        exit.broadcastedAsExitNode = e % 2 == 0;
        OrderedMap<WgPeerModel> users;
        // Exit node e is used by dev_(100 + 10e) through dev_(109 + 10e); for e = 2 that is
        // dev_120 to dev_129.
        for (int u = 0; u < kUsersPerExitNode; ++u)
            users.set("dev_" + std::to_string(100 + e * kUsersPerExitNode + u), WgPeerModel{});
        exit.exitNode->peers = users;
    }
    std::vector<GroupModel> groups(kHubs);
    for (int h = 0; h < kHubs; ++h) {
        groups[std::size_t(h)].groupID = "hub_" + std::to_string(h);
        groups[std::size_t(h)].networkID = "net_1";
        groups[std::size_t(h)].groupName = "Hub " + std::to_string(h);
        groups[std::size_t(h)].devices = OrderedMap<Device>{};
    }
    // Runs after the exit nodes are set, so the hub copies carry them. Device n goes to hub n %
    // 20. Multiples of 10 also go to hub (n + 1) % 20: dev_40 lands in hub_0 and hub_1.
    for (int n = 0; n < devices; ++n) {
        const Device &d = all[std::size_t(n)];
        groups[std::size_t(n % kHubs)].devices->set(d.deviceID, d);
        if (n % 10 == 0)
            groups[std::size_t((n + 1) % kHubs)].devices->set(d.deviceID, d);
    }
    // Local names go to dev_0, dev_3, up to dev_27.
    for (int s = 0; s < kSavedNames; ++s)
        AppState::userSavedDeviceNamesMap.set("dev_" + std::to_string(s * 3), "Named " + std::to_string(s));
    AppState::allGroups = std::move(groups);
    AppState::currentDeviceList = DeviceList{std::move(all)};
    ZarvoNetworkModel network;
    network.networkID = "net_1";
    // dev_1 is this session's own device, the one BM_FormatFloor prefixes with "This device : ".
    network.deviceID = "dev_1";
    network.networkSetupResponse.deviceID = "dev_1";
    AppState::setUserCurrentNetwork(network);
    AppState::userRole = ZarvoNetworksRole::owner;
}

void BM_PageListRebuild(benchmark::State &state)
{
    populate(int(state.range(0)));
    HubListModel model;
    // Filling the model once before the loop makes each timed setRows replace rows for the same
    // hubs, which is the in-place update path.
    model.setRows(HubListModel::buildRows(AppState::allGroups, AppState::allVMRegions, deviceRowContextFromAppState()));
    for (auto _ : state) {
        model.setRows(HubListModel::buildRows(AppState::allGroups, AppState::allVMRegions, deviceRowContextFromAppState()));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = double(model.rowCount());
}

void BM_FormatFloor(benchmark::State &state)
{
    populate(int(state.range(0)));
    // Dereferences the deviceID set in populate.
    const std::string mine = *AppState::userCurrentNetwork->deviceID;
    for (auto _ : state) {
        std::vector<QString> texts;
        for (const GroupModel &group : AppState::allGroups) {
            texts.push_back(QString::fromStdString(group.groupName));
            for (const auto &[id, device] : *group.devices) {
                // value_or gives an empty text for a missing name or address.
                texts.push_back(QString::fromStdString(device.deviceInfo->name.value_or(std::string())));
                const QString ip = QString::fromStdString(device.ipDevice.value_or(std::string()));
                texts.push_back(id == mine ? QStringLiteral("This device : ") + ip : ip);
            }
        }
        benchmark::DoNotOptimize(texts.data());
    }
}

}  // namespace

// Each benchmark runs at 1,000 and at 4,000 devices.
BENCHMARK(BM_PageListRebuild)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatFloor)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
