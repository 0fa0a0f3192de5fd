// The reconciliation decision and the configuration text with 5,000 peers on each side, beside
// the bare work of building the two signature sets.
#include "core/wireguard/wg_reconcile.h"
#include "core/wireguard/wg_text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_set>

using namespace zarvo;

namespace {

constexpr int kPeers = 5000;

// A 44-character Base64-looking key, different for every index.
std::string keyFor(int i)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "pK%08dQx7yZr2mN4vB9cL1wE5tH8jG3fD6sA0uIo=", i);
    return std::string(buf).substr(0, 43) + "=";
}

WgPeerModel peerFor(int i)
{
    WgPeerModel peer;
    peer.publicKey = keyFor(i);
    peer.endpoint = "203.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":51820";
    // The server writes the prefixes in one order, the device kept them in another.
    peer.allowedIPs = "10." + std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + "." +
                      std::to_string(i % 256) + "/32, fd00::" + std::to_string(i) + "/128";
    if (i % 7 == 0)
        peer.preSharedKey = keyFor(i + 1'000'000);
    return peer;
}

WgConfigModel makeConfig(bool local)
{
    WgConfigModel config;
    config.interface.privateKey = local ? std::optional<std::string>(keyFor(-1)) : std::nullopt;
    config.interface.address = "10.0.0.2/32, fd00::2/128";
    config.interface.listenPort = 51820;
    config.interface.dns = "10.0.0.1";
    config.peers.reserve(kPeers);
    for (int i = 0; i < kPeers; ++i) {
        WgPeerModel peer = peerFor(i);
        if (local) {
            // Same prefixes, other order and spacing: equal signatures.
            const auto comma = peer.allowedIPs.find(", ");
            peer.allowedIPs = peer.allowedIPs.substr(comma + 2) + "," + peer.allowedIPs.substr(0, comma);
        }
        config.peers.push_back(std::move(peer));
    }
    return config;
}

const std::string exitDns(kDefaultExitNodeDnsServers);

void BM_Decide(benchmark::State &state)
{
    const WgConfigModel local = makeConfig(true);
    WgConfigModel server = makeConfig(false);
    const bool oneChanged = state.range(0) == 1;
    if (oneChanged)
        server.peers[kPeers / 2].endpoint = "198.51.100.1:51820";
    for (auto _ : state) {
        WgConfigUpdate update = decideWgConfigUpdate(local, server, exitDns);
        if (update.anyChange() != oneChanged)
            state.SkipWithError("unexpected decision");
        benchmark::DoNotOptimize(update);
    }
}
BENCHMARK(BM_Decide)->ArgName("one_changed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The bare part of the decision: the signature sets of both sides.
void BM_SignatureSets(benchmark::State &state)
{
    const WgConfigModel local = makeConfig(true);
    const WgConfigModel server = makeConfig(false);
    for (auto _ : state) {
        std::unordered_set<std::string> serverSet;
        serverSet.reserve(server.peers.size());
        for (const auto &peer : server.peers)
            serverSet.insert(peerSignature(peer));
        std::unordered_set<std::string> localSet;
        localSet.reserve(local.peers.size());
        for (const auto &peer : local.peers)
            localSet.insert(peerSignature(peer));
        benchmark::DoNotOptimize(serverSet);
        benchmark::DoNotOptimize(localSet);
    }
}
BENCHMARK(BM_SignatureSets)->Unit(benchmark::kMillisecond);

// Decision and applying it to a copy of the local configuration (the reconciliation's whole pure
// part when one peer changed).
void BM_DecideAndApply(benchmark::State &state)
{
    const WgConfigModel local = makeConfig(true);
    WgConfigModel server = makeConfig(false);
    server.peers[kPeers / 2].endpoint = "198.51.100.1:51820";
    for (auto _ : state) {
        state.PauseTiming();
        WgConfigModel copy = local;
        state.ResumeTiming();
        applyWgConfigUpdate(copy, server, decideWgConfigUpdate(copy, server, exitDns));
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DecideAndApply)->Unit(benchmark::kMillisecond);

void BM_ToWgConfig(benchmark::State &state)
{
    const WgConfigModel local = makeConfig(true);
    for (auto _ : state) {
        std::string text = toWgConfig(local);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ToWgConfig)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
