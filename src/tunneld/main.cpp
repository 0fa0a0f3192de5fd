// zarvo-tunneld: the privileged helper that runs this device's WireGuard tunnel.
#include "tunneld/server.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: zarvo-tunneld [--socket PATH] [--interface NAME] [--group NAME]\n"
                 "  --socket PATH     control socket (default /run/zarvonetworks/tunneld.sock)\n"
                 "  --interface NAME  WireGuard interface (default zv0)\n"
                 "  --group NAME      group whose members may control the tunnel (default zarvonetworks)\n");
}

}  // namespace

// Options come in pairs as "--flag VALUE". --help or -h prints usage and exits 0 when it is
// reached before any bad pair. A known flag given as the last argument, with no value after it, or
// an unknown flag, prints usage and exits 2.
int main(int argc, char **argv)
{
    zarvo::tunneld::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        // The value is taken before the flag is matched, so an unknown flag also consumes the word
        // after it before usage is printed.
        const std::string value = argv[++i];
        if (arg == "--socket")
            options.socketPath = value;
        else if (arg == "--interface")
            options.dataPlane.interfaceName = value;
        else if (arg == "--group")
            options.group = value;
        else {
            usage();
            return 2;
        }
    }
    // The name is checked before the root check, so a bad name exits with 2 even for an
    // unprivileged caller. Server::run makes the same check again.
    if (!zarvo::tunneld::isValidInterfaceName(options.dataPlane.interfaceName)) {
        std::fprintf(stderr, "zarvo-tunneld: invalid interface name\n");
        return 2;
    }
    if (geteuid() != 0) {
        std::fprintf(stderr, "zarvo-tunneld: must run as root\n");
        return 1;
    }
    zarvo::tunneld::Server server(options);
    // run() blocks until SIGTERM or SIGINT, and what it returns becomes the process exit status.
    return server.run();
}
