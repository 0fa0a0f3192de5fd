/*
 * Serves the tunnel control protocol on a Unix socket and drives the data plane. run opens the
 * socket, sweeps state left by an earlier run, then polls at most 500 ms at a time to accept
 * connections, watch the signalfd and call supervise. Each connection gets a detached thread
 * running serve, which authorizes the peer by its credentials, splits input into lines under
 * timeouts and passes each line to handleLine. m_command serializes every change to the tunnel:
 * start, stop, supervise and shutdown. m_stageMutex guards the stage and the subscriber list, and
 * setStage pushes each change to subscribers.
 */
#include "tunneld/server.h"

#include "tunneld/process.h"
#include "tunneld/protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zarvo::tunneld {

// A Connection is owned by its serving thread through a shared_ptr, and the subscriber list holds
// only weak pointers. The fd is closed when the last owner lets go. writeMutex stops stage events
// and replies from interleaving within a line.
struct Server::Connection {
    int fd = -1;
    std::mutex writeMutex;
    ~Connection()
    {
        if (fd >= 0)
            close(fd);
    }
    // Sends a whole line; false when the peer is gone or does not read.
    bool send(const std::string &line, bool nonBlocking = false)
    {
        std::lock_guard lock(writeMutex);
        std::size_t sent = 0;
        while (sent < line.size()) {
            // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE. Blocking sends
            // are bounded by the 5 s SO_SNDTIMEO that serve sets, and event sends use MSG_DONTWAIT
            // so setStage never waits on one client.
            const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent,
                                     MSG_NOSIGNAL | (nonBlocking ? MSG_DONTWAIT : 0));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
};

namespace {

long long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool socketAnswers(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy is truncated to leave a terminating zero. openSocket has already refused paths that
    // would need truncating.
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size(), sizeof addr.sun_path - 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A successful connect means a live listener owns the path.
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

Server::Server(ServerOptions options) : m_options(std::move(options)), m_dataPlane(m_options.dataPlane) {}

std::string Server::stage()
{
    std::lock_guard lock(m_stageMutex);
    return m_stage;
}

// Setting the same stage again does nothing, so subscribers never get duplicate events.
// m_stageMutex is held throughout and is not recursive, so callers must not hold it or call
// stage() while inside it.
void Server::setStage(const std::string &stage)
{
    std::lock_guard lock(m_stageMutex);
    if (stage == m_stage)
        return;
    m_stage = stage;
    logMessage("stage " + stage);
    const std::string event = stageEvent(stage);
    std::vector<std::weak_ptr<Connection>> kept;
    // Expired weak pointers, from connections that have already closed, are pruned here, because
    // only live ones are copied into kept.
    for (const std::weak_ptr<Connection> &weak : m_subscribers) {
        std::shared_ptr<Connection> conn = weak.lock();
        if (!conn)
            continue;
        // A subscriber that does not read its events is dropped rather than waited for.
        if (conn->send(event, true))
            kept.push_back(weak);
        else
            shutdown(conn->fd, SHUT_RDWR);
    }
    m_subscribers = std::move(kept);
}

bool Server::openSocket()
{
    const std::string &path = m_options.socketPath;
    sockaddr_un addr{};
    // A path as long as sun_path is refused so the copy below keeps a terminating zero.
    if (path.empty() || path[0] != '/' || path.size() >= sizeof addr.sun_path) {
        logMessage("the socket path must be absolute and shorter than " + std::to_string(sizeof addr.sun_path));
        return false;
    }
    // Only the last directory level is created. For "/run/zarvonetworks/tunneld.sock" that is
    // "/run/zarvonetworks", and if its parent is missing, mkdir fails and the server stops.
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!dir.empty() && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        logMessage("cannot create " + dir + ": " + std::strerror(errno));
        return false;
    }
    struct stat st{};
    // An existing socket is replaced only when nobody answers on it. Anything that is not a socket
    // is left alone and stops the server.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            logMessage(path + " exists and is not a socket");
            return false;
        }
        if (socketAnswers(path)) {
            logMessage("another helper already serves " + path);
            return false;
        }
        unlink(path.c_str());
    }
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, 16) != 0) {
        logMessage("cannot listen on " + path + ": " + std::strerror(errno));
        return false;
    }
    // Everyone may connect: callers are told by their credentials whether they are allowed.
    chmod(path.c_str(), 0666);
    return true;
}

int Server::run()
{
    // With SIGPIPE ignored, writes to closed pipes or sockets fail with an error instead of
    // killing the helper. execChild restores the default for tools.
    signal(SIGPIPE, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);  // before any thread exists
    // SIGTERM and SIGINT now arrive only as readable data on sigFd, which the poll loop watches.
    const int sigFd = signalfd(-1, &mask, SFD_CLOEXEC);

    if (!isValidInterfaceName(m_options.dataPlane.interfaceName)) {
        logMessage("invalid interface name");
        return 2;
    }
    if (!openSocket())
        return 1;
    // Whatever a crash left behind goes first.
    m_dataPlane.sweep();
    logMessage("serving " + m_options.socketPath + " for interface " + m_options.dataPlane.interfaceName +
               ", group " + m_options.group);

    while (true) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {sigFd, POLLIN, 0}};
        // The 500 ms timeout makes supervise run at least twice a second even when nothing happens
        // on the socket.
        const int r = poll(fds, 2, 500);
        if (r < 0 && errno != EINTR)
            break;
        // A signal is checked before accepting, so a connection pending in the same pass is never
        // served.
        if (fds[1].revents & POLLIN)
            break;
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                auto conn = std::make_shared<Connection>();
                conn->fd = fd;
                // An over-limit client gets one error line and is closed when conn goes out of
                // scope. Only this thread increments the counter, and finishing threads decrement
                // it.
                if (m_connections.load() >= m_options.maxConnections) {
                    conn->send(errorReply({}, "too many connections"));
                } else {
                    ++m_connections;
                    // The lambda holds conn, which keeps the Connection alive until serve returns.
                    std::thread([this, conn]() {
                        serve(conn);
                        --m_connections;
                    }).detach();
                }
            }
        }
        supervise();
    }
    logMessage("stopping");
    close(m_listenFd);
    unlink(m_options.socketPath.c_str());
    // Taking m_command waits for a start or stop still running in a connection thread. The
    // detached threads are not joined.
    std::lock_guard lock(m_command);
    // The teardown also runs when the stage is anything other than "disconnected", even if the
    // data plane reports that it is not up.
    if (m_dataPlane.isUp() || stage() != "disconnected") {
        setStage("disconnecting");
        m_dataPlane.down();
        setStage("disconnected");
    }
    return 0;
}

void Server::supervise()
{
    // While a start or stop holds m_command, this pass is skipped instead of stalling the accept
    // loop.
    std::unique_lock lock(m_command, std::try_to_lock);
    if (!lock.owns_lock() || !m_dataPlane.isUp())
        return;
    if (m_dataPlane.dataPlaneDied()) {
        logMessage("wireguard-go exited; taking the tunnel down");
        setStage("disconnecting");
        m_dataPlane.down();
        setStage("disconnected");
    }
}

void Server::serve(std::shared_ptr<Connection> conn)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the peer's credentials as they were at connect, and authorization happens
    // once per connection.
    if (getsockopt(conn->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        conn->send(errorReply({}, "denied: no peer credentials", "denied"));
        return;
    }
    const AuthDecision auth = authorize(cred.uid, m_options.group);
    if (!auth.allowed) {
        logMessage("refused uid " + std::to_string(cred.uid) + ": " + auth.reason);
        conn->send(errorReply({}, "denied: " + auth.reason, "denied"));
        return;
    }
    // The send timeout stops a client that does not read from blocking its thread, which may be
    // holding m_command, for longer than 5 s per send.
    timeval sendTimeout{5, 0};
    setsockopt(conn->fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

    std::string buffer;
    long long lineDeadline = 0;
    bool subscribed = false;
    char chunk[8192];
    while (true) {
        // A partial line waits only for what is left of its deadline, an idle non-subscriber waits
        // idleTimeoutMs, and a subscriber waits forever. For example, with 300 ms left on a
        // partial line, poll waits 300 ms, and at 0 it returns at once and the connection ends.
        int timeout = -1;
        if (!buffer.empty())
            timeout = static_cast<int>(std::max(0LL, lineDeadline - monotonicMs()));
        else if (!subscribed)
            timeout = m_options.idleTimeoutMs;
        pollfd p{conn->fd, POLLIN, 0};
        const int r = poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0) {
            // Only an unfinished line gets a reply; an idle connection is closed without one.
            if (!buffer.empty())
                conn->send(errorReply({}, "read timed out"));
            return;
        }
        if (r < 0)
            return;
        const ssize_t n = recv(conn->fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        // The line deadline starts with the first byte of a line and is renewed after each
        // complete line.
        if (buffer.empty())
            lineDeadline = monotonicMs() + m_options.lineTimeoutMs;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            lineDeadline = monotonicMs() + m_options.lineTimeoutMs;
            if (line.size() > kMaxRequestBytes) {
                conn->send(errorReply({}, "message too large"));
                return;
            }
            // Lines of only spaces, tabs or CR are skipped without a reply.
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            handleLine(conn, line);
            // handleLine does not report a subscription, so the list is scanned afterwards. Once
            // subscribed, the connection no longer has an idle timeout.
            if (!subscribed) {
                std::lock_guard lock(m_stageMutex);
                for (const auto &weak : m_subscribers)
                    subscribed = subscribed || weak.lock() == conn;
            }
        }
        // Bytes without a newline beyond the limit end the connection, so a client cannot grow the
        // buffer without bound.
        if (buffer.size() > kMaxRequestBytes) {
            conn->send(errorReply({}, "message too large"));
            return;
        }
    }
}

void Server::handleLine(const std::shared_ptr<Connection> &conn, std::string_view line)
{
    auto parsed = parseRequest(line);
    if (auto *error = std::get_if<std::string>(&parsed)) {
        // The request could not be parsed, so the reply carries no id.
        conn->send(errorReply({}, "malformed request: " + *error));
        return;
    }
    const Request &req = std::get<Request>(parsed);
    switch (req.op) {
    case Request::Op::stage:
        conn->send(okReply(req.id, stage()));
        return;
    case Request::Op::initialize:
        // The name and description are parsed but not used; the reply only reports the stage.
        conn->send(okReply(req.id, stage()));
        return;
    case Request::Op::subscribe: {
        std::lock_guard lock(m_stageMutex);
        bool known = false;
        // A repeated subscribe is not added twice. The reply reads m_stage directly, because
        // stage() would lock m_stageMutex a second time.
        for (const auto &weak : m_subscribers)
            known = known || weak.lock() == conn;
        if (!known)
            m_subscribers.push_back(conn);
        conn->send(okReply(req.id, m_stage));
        return;
    }
    case Request::Op::stop: {
        std::lock_guard lock(m_command);
        logMessage("stop requested");
        // If the tunnel is already down and disconnected, stop only replies with the current stage
        // and sends no events.
        if (m_dataPlane.isUp() || stage() != "disconnected") {
            setStage("disconnecting");
            m_dataPlane.down();
            setStage("disconnected");
        }
        conn->send(okReply(req.id, stage()));
        return;
    }
    case Request::Op::start: {
        // The configuration is parsed before taking m_command, so an invalid one is refused
        // without waiting for a command in progress.
        ParseResult config = parseTunnelConfig(req.config);
        if (!config.config) {
            // Refused before anything is touched; the running tunnel (if any) stays as it is.
            logMessage("start refused: invalid configuration (" + config.error + ")");
            conn->send(errorReply(req.id, "invalid configuration: " + config.error, "invalid"));
            return;
        }
        std::lock_guard lock(m_command);
        logMessage("start requested (" + std::to_string(config.config->peers.size()) + " peers)");
        // A running tunnel is replaced. Subscribers see "disconnecting" then "preparing", with no
        // "disconnected" in between.
        if (m_dataPlane.isUp()) {
            setStage("disconnecting");
            m_dataPlane.down();
        }
        setStage("preparing");
        setStage("connecting");
        std::string error;
        if (m_dataPlane.up(*config.config, error)) {
            setStage("connected");
            conn->send(okReply(req.id, "connected"));
        } else {
            logMessage("start failed: " + error);
            // up() already takes everything down on failure. This second down() relies on down()
            // being idempotent.
            m_dataPlane.down();
            setStage("disconnected");
            conn->send(errorReply(req.id, error, "disconnected"));
        }
        return;
    }
    }
}

}  // namespace zarvo::tunneld
