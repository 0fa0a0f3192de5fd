// One keystroke in the device search over 5,000 devices. BM_SearchKeystroke sets the search
// text of the search screen's view model (loaded once, as on opening): the filter and the list
// model's update. BM_LowerAndTestFloor is the floor: for every device, lower-case its nickname,
// address and saved name and test them against the lower-cased text, collecting the positions
// into a plain vector. BM_LoadOnOpening is the screen's load (opening, and after a removal).
// The keystroke and the floor alternate between two texts, so every iteration is a real change.
#include "app/state/appstate.h"
#include "core/assistant/nlu_utils.h"
#include "ui/search/searchdevicesviewmodel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>
#include <vector>

using namespace zarvo;

namespace {

constexpr int kDevices = 5'000;
const std::string kTexts[2] = {"Büro 42", "büro 421"};

void populate()
{
    AppState::resetAllFields();
    std::vector<Device> all;
    for (int n = 0; n < kDevices; ++n) {
        Device d;
        d.deviceID = "dev_" + std::to_string(n);
        d.nickname = "Büro " + std::to_string(n);
        d.deviceInfo = DeviceInfo{std::string("Laptop ") + std::to_string(n), std::string("linux - x86_64")};
        d.ipDevice = "10.10." + std::to_string(n / 250) + "." + std::to_string(n % 250);
        all.push_back(std::move(d));
    }
    for (int s = 0; s < kDevices; s += 50)
        AppState::userSavedDeviceNamesMap.set("dev_" + std::to_string(s), "Ärztezimmer " + std::to_string(s));
    AppState::currentDeviceList = DeviceList{std::move(all)};
    ZarvoNetworkModel network;
    network.networkID = "net_1";
    network.deviceID = "dev_0";
    network.networkSetupResponse.deviceID = "dev_0";
    AppState::userCurrentNetwork = network;
    AppState::userRole = ZarvoNetworksRole::owner;
}

void BM_SearchKeystroke(benchmark::State &state)
{
    populate();
    SearchDevicesViewModel vm;
    vm.load();
    int i = 0;
    for (auto _ : state) {
        vm.setQuery(QString::fromStdString(kTexts[i++ % 2]));
        benchmark::DoNotOptimize(vm.devices()->rowCount());
    }
    state.counters["shown"] = vm.devices()->rowCount();
}

// Not a keystroke: what opening the screen (and every reload after a removal) costs, the rows
// built and the texts prepared.
void BM_LoadOnOpening(benchmark::State &state)
{
    populate();
    SearchDevicesViewModel vm;
    for (auto _ : state) {
        vm.load();
        benchmark::DoNotOptimize(vm.devices()->rowCount());
    }
}

void BM_LowerAndTestFloor(benchmark::State &state)
{
    populate();
    const std::vector<Device> &devices = AppState::currentDeviceList->devices;
    int i = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        const std::string query = NLUUtils::toLower(kTexts[i++ % 2]);
        std::vector<std::size_t> found;
        for (std::size_t n = 0; n < devices.size(); ++n) {
            const Device &d = devices[n];
            if (NLUUtils::toLower(d.nickname.value_or("")).find(query) != std::string::npos
                || NLUUtils::toLower(d.ipDevice.value_or("")).find(query) != std::string::npos
                || NLUUtils::toLower(getUserSavedDeviceName(d)).find(query) != std::string::npos)
                found.push_back(n);
        }
        shown = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["shown"] = double(shown);
}

}  // namespace

BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LowerAndTestFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOnOpening)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
