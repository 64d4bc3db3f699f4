// quorvane-routed: the route helper. Runs as root and changes the kernel's routes for the
// tunnel on behalf of the client, over a UNIX socket only root and one group may open.
//   quorvane-routed [--socket PATH] [--group NAME] [--request-timeout MS]
// Under systemd the socket unit opens the socket and passes it; --socket and --group then do not
// apply.

#include "platform/process/CoreDumps.h"
#include "services/routed/RouteHelper.h"
#include "services/routed/RouteTable.h"
#include "services/routed/Server.h"

#include <QCoreApplication>

#include <iostream>
#include <string>

namespace {

int Usage(const std::string& why) {
    if (!why.empty())
        std::cerr << "quorvane-routed: " << why << "\n";
    std::cerr
        << "usage: quorvane-routed [--socket PATH] [--group NAME] [--request-timeout MS]\n"
           "  --socket PATH            the socket to listen on (default /run/quorvane/routed.sock)\n"
           "  --group NAME             the group that may use it (default netdev)\n"
           "  --request-timeout MS     the time a connection has to deliver its request (default 5000)\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Callers' requests and credentials pass through this root process: no core file of it.
    const bool noDumps = DisableCoreDumps();
    // Qt's D-Bus (asking NetworkManager for its tunnel's interface) wants an application object;
    // the helper runs no Qt event loop of its own.
    QCoreApplication app(argc, argv);
    routed::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--socket" || arg == "--group") && i + 1 < argc) {
            (arg == "--socket" ? options.socketPath : options.group) = argv[++i];
        } else if (arg == "--request-timeout" && i + 1 < argc) {
            const std::string value = argv[++i];
            const bool digits = !value.empty() && value.size() <= 7 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoi(value) < 1)
                return Usage("the request time-out is a number of milliseconds from 1 to 9999999");
            options.requestTimeoutMs = std::stoi(value);
        } else if (arg == "--help" || arg == "-h") {
            Usage("");
            return 0;
        } else {
            return Usage("unknown or incomplete argument " + arg);
        }
    }

    if (!noDumps)
        routed::Log("cannot keep this process out of core dumps");

    routed::RouteTable table;
    std::string error;
    if (!table.Open(&error)) {
        routed::Log(error);
        return 1;
    }
    routed::RouteHelper helper(table);
    // Routes of an earlier run lost their reason when it ended (a crash, a reboot).
    const routed::Outcome cleaned = helper.RemoveAllOwn();
    if (cleaned.code != routed::kOk) {
        routed::Log("cannot remove the routes of an earlier run: " + cleaned.message);
        return 1;
    }
    routed::Log(cleaned.message);

    routed::Server server(options, helper);
    if (!server.Listen(&error)) {
        routed::Log(error);
        return 1;
    }
    return server.Run();
}
