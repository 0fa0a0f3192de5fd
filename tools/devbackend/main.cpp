// zarvo-devbackend --listen 127.0.0.1:0 --admin-listen 127.0.0.1:0 --data DIR [--db FILE|:memory:]
//                  [--seed-demo] [--public] [--faq FILE] [--vpn-delay-ms N]
#include "backend.h"
#include "db.h"
#include "faults.h"
#include "identity.h"
#include "server.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

namespace fs = std::filesystem;
using namespace zarvo::devbackend;

namespace {

// Port 0 on both listeners lets the system pick free ports. `vpnDelayMs` goes to `BackendOptions`
// unchanged.
struct Options {
    std::string listen = "127.0.0.1:0";
    std::string adminListen = "127.0.0.1:0";
    std::string data;
    std::string db;
    std::string faq;
    bool seedDemo = false;
    bool isPublic = false;
    long long vpnDelayMs = 30000;
};

void usage() {
    std::fprintf(stderr,
                 "usage: zarvo-devbackend --data DIR [--listen HOST:PORT] [--admin-listen HOST:PORT]\n"
                 "                        [--db FILE|:memory:] [--seed-demo] [--public] [--faq FILE]\n"
                 "                        [--vpn-delay-ms N]\n"
                 "A development stand-in for the service's backend; it listens on loopback only unless\n"
                 "--public is given. The admin interface is always loopback only.\n");
}

// A missing value, an unknown flag, an unparsable delay or a missing --data returns false, which
// leads to the usage text and exit code 2. A flag given twice keeps its last value.
bool parseArgs(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // `next` advances `i`, so the consumed value is not read again as a flag.
        auto next = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string value;
        if (a == "--listen") {
            if (!next(o.listen)) return false;
        } else if (a == "--admin-listen") {
            if (!next(o.adminListen)) return false;
        } else if (a == "--data") {
            if (!next(o.data)) return false;
        } else if (a == "--db") {
            if (!next(o.db)) return false;
        } else if (a == "--faq") {
            if (!next(o.faq)) return false;
        } else if (a == "--vpn-delay-ms") {
            if (!next(value)) return false;
            try {
                // `stoll` reads leading digits and ignores the rest, so "250ms" gives 250; "ms"
                // throws and fails the parse.
                o.vpnDelayMs = std::stoll(value);
            } catch (...) {
                return false;
            }
        } else if (a == "--seed-demo") {
            o.seedDemo = true;
        } else if (a == "--public") {
            o.isPublic = true;
        } else {
            return false;
        }
    }
    return !o.data.empty();
}

// "127.0.0.1:0", "[::1]:8443", "localhost:0".
bool splitHostPort(const std::string &text, std::string &host, int &port) {
    // The last colon is used, so "[::1]:8443" splits into "[::1]" and 8443, and the brackets are
    // then stripped. A leading colon, as in ":80", would leave an empty host and is rejected.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    try {
        std::size_t used = 0;
        port = std::stoi(text.substr(colon + 1), &used);
        // `used` must cover all the text after the colon, so "80x" is rejected. An empty port
        // makes `stoi` throw.
        if (used != text.size() - colon - 1 || port < 0 || port > 65535) return false;
    } catch (...) {
        return false;
    }
    return true;
}

// IPv6 literals need brackets inside a URL: "::1" becomes "[::1]".
std::string urlHost(const std::string &host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parseArgs(argc, argv, o)) {
        usage();
        return 2;
    }
    std::string host, adminHost;
    int port = 0, adminPort = 0;
    if (!splitHostPort(o.listen, host, port) || !splitHostPort(o.adminListen, adminHost, adminPort)) {
        std::fprintf(stderr, "zarvo-devbackend: addresses are HOST:PORT\n");
        return 2;
    }
    // The client listener may leave loopback only with --public. The admin listener never may.
    if (!isLoopbackHost(host) && !o.isPublic) {
        std::fprintf(stderr, "zarvo-devbackend: refusing non-loopback address %s without --public\n", host.c_str());
        return 2;
    }
    if (!isLoopbackHost(adminHost)) {
        std::fprintf(stderr, "zarvo-devbackend: the admin interface listens on loopback only\n");
        return 2;
    }

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before any thread starts, so every thread inherits it, and SIGINT and
    // SIGTERM reach the process only through `sigwait` below. Ignoring SIGPIPE turns a write to a
    // closed socket into an error instead of killing the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        const fs::path dir = fs::absolute(o.data);
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
        const auto keyMaterial = loadOrCreateBackendKeys(dir);
        // The certificate names the listen address, so that clients elsewhere (another network
        // namespace, with --public) verify it fully; a wildcard address names no host.
        const bool wildcard = host == "0.0.0.0" || host == "::";
        // Other hosts are passed as `extraHost`, including "::1", so the certificate names them.
        const bool alreadyNamed = wildcard || host == "127.0.0.1" || host == "localhost";
        const TlsFiles tls = loadOrCreateTls(dir, alreadyNamed ? std::string() : host);

        BackendOptions backendOptions;
        backendOptions.vpnDelayMs = o.vpnDelayMs;
        std::string faqFile = o.faq;
#ifdef ZARVO_DEFAULT_FAQ_FILE
        // The build-time FAQ file is used only when --faq is absent and that file exists.
        if (faqFile.empty() && fs::exists(ZARVO_DEFAULT_FAQ_FILE)) faqFile = ZARVO_DEFAULT_FAQ_FILE;
#endif
        if (!faqFile.empty()) {
            // Parsing does not throw. `ordered_json` keeps the file's key order.
            auto faq = nlohmann::ordered_json::parse(readFile(faqFile), nullptr, false);
            if (faq.is_discarded() || !faq.is_object()) {
                std::fprintf(stderr, "zarvo-devbackend: %s is not a JSON object\n", faqFile.c_str());
                return 2;
            }
            backendOptions.faqConfiguration = faq;
        }

        // ":memory:" and any other --db value are passed to `Database` as given.
        Database db(o.db.empty() ? (dir / "devbackend.db").string() : o.db);
        Backend backend(db, keyMaterial, backendOptions);
        if (o.seedDemo) backend.seedDemo();

        const fs::path tokenPath = dir / "admin-token";
        std::string token;
        if (fs::exists(tokenPath)) {
            token = readFile(tokenPath);
            while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
            ::chmod(tokenPath.c_str(), 0600);
        }
        // A missing token, or one shorter than 32 characters after trimming line ends, is replaced
        // by 64 hex characters.
        if (token.size() < 32) {
            token = randomHex(32);
            writePrivateFile(tokenPath, token + "\n");
        }

        Faults faults;
        ClientServer client(backend, faults, tls);
        AdminServer admin(backend, faults, token);
        // `bind` reports the bound port, so port 0 yields the real one. A value of 0 or less means
        // failure.
        const int boundPort = client.bind(host, port);
        const int boundAdmin = admin.bind(adminHost, adminPort);
        if (boundPort <= 0 || boundAdmin <= 0) {
            std::fprintf(stderr, "zarvo-devbackend: cannot listen (TLS set-up or address in use)\n");
            return 1;
        }

        const std::string reachable = wildcard ? "127.0.0.1" : host;
        const std::string base = "https://" + urlHost(reachable) + ":" + std::to_string(boundPort);
        nlohmann::ordered_json settings = {
            {"primaryEndpoint", base},
            {"proxyEndpoints", {base + "/p1/app", base + "/p2/app", base + "/p3/app", base + "/p4/app"}},
            {"backendX25519PublicKey", keyMaterial.wgPubKey},
            {"backendEd25519PublicKey", keyMaterial.edPubKey},
            {"extraCaCertificateFile", tls.caCertificate.string()},
            {"probeHostGlobal", reachable},
            {"probeHostChina", reachable},
            {"publicProbeHost", reachable},
        };
        const fs::path settingsPath = dir / "client-settings.json";
        writePublicFile(settingsPath, settings.dump(2) + "\n");

        std::thread clientThread([&] { client.run(); });
        std::thread adminThread([&] { admin.run(); });
        // The start line tells callers they may connect and stop the server: both loops must be
        // running by then, or an early stop request would be lost and the process never end.
        for (int i = 0; i < 10000 && !(client.running() && admin.running()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        nlohmann::ordered_json started = {{"port", boundPort}, {"adminPort", boundAdmin}, {"settings", settingsPath.string()}};
        // `endl` flushes, so a caller reading stdout sees the line at once.
        std::cout << started.dump() << std::endl;

        int received = 0;
        sigwait(&signals, &received);
        std::fprintf(stderr, "zarvo-devbackend: stopping\n");
        // Held handlers are released first, so they go on instead of waiting out their limit of up
        // to ten minutes while the servers stop.
        faults.release();
        client.stop();
        admin.stop();
        clientThread.join();
        adminThread.join();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zarvo-devbackend: %s\n", e.what());
        return 1;
    }
    return 0;
}
