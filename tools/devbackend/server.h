#pragma once
// The two listeners: the client-facing HTTPS server with five endpoints (the primary one at "/"
// and four proxies at "/p1/app" .. "/p4/app"), and the plain-HTTP admin interface.
#include "backend.h"
#include "faults.h"
#include "identity.h"

#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace zarvo::devbackend {

constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

// Splits a request path into the endpoint name and the function name:
// "/listNetworkGroups" -> ("primary", "listNetworkGroups"),
// "/p2/app/v1/quellan/redeem" -> ("p2", "v1/quellan/redeem"). Empty function when none.
std::pair<std::string, std::string> splitEndpoint(const std::string &path);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const std::string &host);

// One line per request on standard error: endpoint, function, status, outcome, duration.
void logRequest(const std::string &endpoint, const std::string &function, int status, const std::string &outcome,
                double milliseconds);

class ClientServer {
public:
    ClientServer(Backend &backend, Faults &faults, const TlsFiles &tls);
    ~ClientServer();
    // Binds the address; port 0 picks a free one. Returns the bound port, or -1.
    int bind(const std::string &host, int port);
    void run();  // blocks until stop()
    // True once run() accepts connections. stop() before that point is lost (the listening loop
    // would start afterwards and never end), so the start-up waits for it.
    bool running() const;
    void stop();

private:
    Backend &backend_;
    Faults &faults_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
};

class AdminServer {
public:
    AdminServer(Backend &backend, Faults &faults, std::string token);
    ~AdminServer();
    int bind(const std::string &host, int port);
    void run();
    bool running() const;
    void stop();

private:
    Backend &backend_;
    Faults &faults_;
    std::string token_;
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace zarvo::devbackend
