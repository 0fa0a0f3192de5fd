// Reading a large "listNetworkGroups" answer: 10,000 devices in 50 hubs, each device with a
// WireGuard configuration of three peers. BM_BareParse is the floor (nlohmann's parse of the same
// text); BM_ListingAndDeviceList parses the text, reads the groups and rebuilds the device list.
#include "app/api/resultreaders.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// Builds the answer once as insertion-ordered JSON and dumps it as compact text. Fifty hubs of 200
// devices give 10,000 devices, and each device is listed in exactly one hub.
std::string makeAnswer()
{
    constexpr int kHubs = 50;
    constexpr int kDevicesPerHub = 200;
    Json groups = Json::object();
    for (int h = 0; h < kHubs; ++h) {
        const std::string gid = "hub_" + std::to_string(h);
        Json devices = Json::object();
        for (int d = 0; d < kDevicesPerHub; ++d) {
            // n numbers devices across all hubs, so ids are unique: hub 3, slot 17 gives n = 617,
            // "dev_617".
            const int n = h * kDevicesPerHub + d;
            const std::string id = "dev_" + std::to_string(n);
            Json peers = Json::array();
            for (int p = 0; p < 3; ++p)
                peers.push_back({{"publicKey", "cGVlcnB1YmxpY2tleWJhc2U2NGVuY29kZWQwMDAwMDA9"},
                                 {"endpoint", "127.0." + std::to_string(p) + "." + std::to_string(n % 250) + ":51820"},
                                 {"allowedIPs", "10.10." + std::to_string(p) + ".0/24"},
                                 {"persistentKeepalive", 25}});
            // The device's groupIDs map holds only its own hub, set to true.
            devices[id] = {{"deviceID", id},
                           {"deviceInfo", {{"name", "Device " + std::to_string(n)}, {"model", "linux - x86_64 - 6.1"}}},
                           {"nickname", "Device " + std::to_string(n)},
                           {"isUser", false},
                           {"edPubKey", "ZWRwdWJrZXliYXNlNjRlbmNvZGVkMDAwMDAwMDAwMDA9"},
                           {"wgPubKey", "d2dwdWJrZXliYXNlNjRlbmNvZGVkMDAwMDAwMDAwMDA9"},
                           {"ipDevice", "10.10.0." + std::to_string(n % 250)},
                           {"broadcastedAsExitNode", false},
                           {"isVPN", false},
                           {"wgConfig",
                            {{"interface", {{"address", "10.10.0.2/32"}, {"listenPort", 51820}, {"dns", "10.10.0.1"}}},
                             {"peers", peers}}},
                           {"groupIDs", {{gid, true}}},
                           {"isNetworkAdmin", false}};
        }
        groups[gid] = {{"groupID", gid},
                       {"networkID", "net_1"},
                       {"groupName", "Hub " + std::to_string(h)},
                       {"createdAt", 1700000000000},
                       {"updatedAt", 1700000000000},
                       {"admins", Json::object()},
                       {"devices", devices}};
    }
    // readGroupListing consumes this top-level object, and the benchmark needs its "groups" member
    // to be present.
    Json answer = {{"found", true},
                   {"deviceID", "dev_0"},
                   {"groups", groups},
                   {"networkData", {{"networkID", "net_1"}, {"vpnStartedAt", nullptr}}},
                   {"isNetworkAdmin", true}};
    return answer.dump();
}

// The function-local static builds the text on the first call only, so generation stays outside
// every timed loop and both benchmarks parse identical bytes.
const std::string &answer()
{
    static const std::string text = makeAnswer();
    return text;
}

void BM_BareParse(benchmark::State &state)
{
    const std::string &text = answer();
    for (auto _ : state) {
        Json j = Json::parse(text);
        // DoNotOptimize keeps the parsed value observable, so the parse cannot be dropped.
        benchmark::DoNotOptimize(j);
    }
    // Reports throughput as iterations times the text length.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_ListingAndDeviceList(benchmark::State &state)
{
    const std::string &text = answer();
    std::size_t devices = 0;
    for (auto _ : state) {
        // Each iteration parses afresh, so this time includes BM_BareParse's cost; the difference
        // is the reading and the rebuild.
        const Json j = Json::parse(text);
        auto listing = zarvo::api::readGroupListing(j);
        if (!listing || !listing->groups) {
            // After SkipWithError the loop must be left, hence the return.
            state.SkipWithError("the answer did not read");
            return;
        }
        const zarvo::DeviceList list = zarvo::api::buildDeviceList(*listing->groups);
        devices = list.devices.size();
        benchmark::DoNotOptimize(list);
    }
    // 50 × 200 = 10,000. Any other count from the last iteration marks the run as an error.
    if (devices != 10000)
        state.SkipWithError("wrong device count");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingAndDeviceList)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
