#pragma once
// The helper's socket server: authorizes each connection by its peer credentials, serves the
// line protocol, runs one tunnel command at a time and streams stage changes to subscribers.
#include "tunneld/dataplane.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarvo::tunneld {

struct ServerOptions {
    std::string socketPath = "/run/zarvonetworks/tunneld.sock";
    std::string group = "zarvonetworks";
    DataPlaneOptions dataPlane;
    int idleTimeoutMs = 60'000;   // a connection that asks nothing (and is not subscribed)
    int lineTimeoutMs = 10'000;   // a started message must be complete within this time
    int maxConnections = 32;
};

class Server
{
public:
    explicit Server(ServerOptions options);
    // Serves until SIGTERM or SIGINT, then stops the tunnel. Returns the exit status.
    int run();

private:
    struct Connection;
    void serve(std::shared_ptr<Connection> conn);
    void handleLine(const std::shared_ptr<Connection> &conn, std::string_view line);
    void setStage(const std::string &stage);
    std::string stage();
    void supervise();
    bool openSocket();

    ServerOptions m_options;
    DataPlane m_dataPlane;
    std::mutex m_command;  // one tunnel command at a time
    std::mutex m_stageMutex;
    std::string m_stage = "disconnected";
    std::vector<std::weak_ptr<Connection>> m_subscribers;
    std::atomic<int> m_connections{0};
    int m_listenFd = -1;
};

}  // namespace zarvo::tunneld
