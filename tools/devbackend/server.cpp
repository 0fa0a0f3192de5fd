/*
 * Serves the client-facing HTTPS endpoints with cpp-httplib and shares helpers for address checks
 * and request logging. A POST path is split into an endpoint and a function name, and
 * `Faults::take` may then replace or alter the answer before the body goes to the `Backend`.
 * Faults that replace the answer return early. Hold blocks the handler thread and then goes on
 * normally, while BadHash, BadSignature and NotFound reach the `Backend` through `AnswerFault`.
 * Other HTTP methods get 405. Requests are logged to stderr, one line each, under a shared mutex
 * so that lines from different handler threads do not interleave.
 */
#include "server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

namespace zarvo::devbackend {

namespace {

std::mutex gLogMutex;

// Returns -1 for other families, so such sockets never match a port.
int socketPort(const sockaddr_storage &addr) {
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(addr).sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(addr).sin6_port);
    return -1;
}

// Closes the connection of a request without answering it. cpp-httplib does not hand the socket
// to handlers, so the socket is found among this process's descriptors by its two ports.
void dropConnection(int localPort, int remotePort) {
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", and the descriptor of the directory being read.
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // A listening socket has no peer, so `getpeername` fails and it is skipped. Only connected
        // sockets are compared.
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&local), &localLen) != 0) continue;
        if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0) continue;
        // `shutdown` ends both directions without freeing the descriptor, which cpp-httplib still
        // owns and closes later. Matching uses ports only, not addresses.
        if (socketPort(local) == localPort && socketPort(peer) == remotePort) ::shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
    ::closedir(dir);
}

void sendJson(httplib::Response &res, int status, const nlohmann::ordered_json &body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

// For example, "/p2/app/getUser" gives {"p2","getUser"}, "/p3/app" gives {"p3",""},
// "/handShakeEnc" gives {"primary","handShakeEnc"}, and "/p5/app/x" gives {"primary","p5/app/x"}.
std::pair<std::string, std::string> splitEndpoint(const std::string &path) {
    if (path.size() >= 8 && path[0] == '/' && path[1] == 'p' && path[2] >= '1' && path[2] <= '4' &&
        path.compare(3, 5, "/app/") == 0)
        return {path.substr(1, 2), path.substr(8)};
    if (path.size() == 7 && path[0] == '/' && path[1] == 'p' && path[2] >= '1' && path[2] <= '4' && path.compare(3, 4, "/app") == 0)
        return {path.substr(1, 2), ""};
    return {"primary", path.empty() ? std::string() : path.substr(1)};
}

bool isLoopbackHost(const std::string &host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
    return false;
}

void logRequest(const std::string &endpoint, const std::string &function, int status, const std::string &outcome,
                double milliseconds) {
    std::lock_guard lock(gLogMutex);
    std::fprintf(stderr, "devbackend: endpoint=%s function=%s status=%d outcome=%s duration=%.1fms\n", endpoint.c_str(),
                 function.empty() ? "-" : function.c_str(), status, outcome.c_str(), milliseconds);
    std::fflush(stderr);
}

// ---------------------------------------------------------------- client-facing server

ClientServer::ClientServer(Backend &backend, Faults &faults, const TlsFiles &tls) : backend_(backend), faults_(faults) {
    const std::string chain = tls.serverChain.string();
    const std::string key = tls.serverPrivateKey.string();
    server_ = std::make_unique<httplib::SSLServer>([chain, key](SSL_CTX &ctx) {
        // If this callback returns false, the server is invalid, and `bind` reports -1.
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        return SSL_CTX_use_certificate_chain_file(&ctx, chain.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
    });
    server_->set_payload_max_length(kMaxBodyBytes);
    // These are 30-second read and write timeouts, given in seconds and microseconds.
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);

    auto handle = [this](const httplib::Request &req, httplib::Response &res) {
        const auto started = std::chrono::steady_clock::now();
        const auto [endpoint, function] = splitEndpoint(req.path);
        // Init-captures copy the structured bindings, which a plain lambda capture cannot name
        // before C++20.
        auto finish = [&, endpoint = endpoint, function = function](const std::string &outcome) {
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            logRequest(endpoint, function, res.status, outcome, ms);
        };
        // Paths with no function, such as "/" or "/p1/app", get 404 before any fault is taken, so
        // they never use up a rule.
        if (function.empty()) {
            sendJson(res, 404, {{"error", "unknown function"}});
            return finish("error");
        }
        AnswerFault answerFault;
        // The fault is taken before the body is parsed, so an invalid body still uses up one
        // count.
        if (auto fault = faults_.take(endpoint, function)) {
            switch (fault->kind) {
            case FaultKind::Status:
                sendJson(res, fault->status, {{"error", "injected status " + std::to_string(fault->status)}});
                return finish("fault:status");
            case FaultKind::Refuse:
                // `port_` is this server's bound port. Together with the client's port, it picks
                // out the request's socket.
                dropConnection(port_, req.remote_port);
                res.status = 0;
                finish("fault:refuse");
                res.status = 500;  // never reaches the client: its connection is gone
                return;
            case FaultKind::NotJson:
                res.status = 200;
                res.set_content("<html>this is not JSON</html>", "text/html");
                return finish("fault:notJson");
            case FaultKind::UserNotFound:
                sendJson(res, 200, {{"error", "user not found"}});
                return finish("fault:userNotFound");
            case FaultKind::DecryptError:
                sendJson(res, 200, {{"error", "error while decrypting data for userID"}});
                return finish("fault:decryptError");
            // After the release or the time limit, Hold goes on to the normal answer below.
            case FaultKind::Hold: faults_.hold(fault->holdMs); break;
            case FaultKind::BadHash: answerFault.flaw = SealFlaw::HashMismatch; break;
            case FaultKind::BadSignature: answerFault.flaw = SealFlaw::BadSignature; break;
            case FaultKind::NotFound: answerFault.notFound = true; break;
            }
        }
        const auto body = nlohmann::ordered_json::parse(req.body, nullptr, false);
        CallAnswer answer;
        // An unparsable or non-object body still gets HTTP 200 with an error body.
        if (body.is_discarded() || !body.is_object()) {
            answer = {nlohmann::ordered_json{{"error", "the body is not a JSON envelope"}}, false};
        } else if (function == "handShakeEnc") {
            answer = backend_.handshake(req.get_header_value("x-zarvo-userid"), body, req.remote_addr);
        } else {
            answer = backend_.call(function, req.get_header_value("x-zarvo-userid"), body, req.remote_addr, answerFault);
        }
        // The HTTP status is always 200 here; `answer.ok` only chooses the logged outcome.
        sendJson(res, 200, answer.body);
        finish(answer.ok ? "ok" : "error");
    };
    server_->Post(R"(/.*)", handle);
    // Takes no fault and logs a duration of 0.
    auto wrongMethod = [](const httplib::Request &req, httplib::Response &res) {
        sendJson(res, 405, {{"error", "method not allowed"}});
        const auto [endpoint, function] = splitEndpoint(req.path);
        logRequest(endpoint, function, 405, "error", 0);
    };
    server_->Get(R"(/.*)", wrongMethod);
    server_->Put(R"(/.*)", wrongMethod);
    server_->Delete(R"(/.*)", wrongMethod);
    server_->Patch(R"(/.*)", wrongMethod);
    server_->Options(R"(/.*)", wrongMethod);
    // An exception thrown by a handler gives 500, but `finish` never runs, so no log line is
    // written.
    server_->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        sendJson(res, 500, {{"error", "internal error"}});
    });
}

ClientServer::~ClientServer() = default;

int ClientServer::bind(const std::string &host, int port) {
    if (!server_->is_valid()) return -1;
    // Port 0 lets the system choose a port and returns it. The result is stored in `port_` because
    // `dropConnection` needs it.
    port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    return port_;
}

// Blocks until `stop()`.
void ClientServer::run() { server_->listen_after_bind(); }
bool ClientServer::running() const { return server_->is_running(); }
void ClientServer::stop() { server_->stop(); }

}  // namespace zarvo::devbackend
