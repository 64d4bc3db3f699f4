// quorvane-routed: the route helper. Runs as root and changes the kernel's routes for the
// tunnel on behalf of the client, over a UNIX socket only root and one group may open.
//   quorvane-routed [--socket PATH] [--group NAME]
// Under systemd the socket unit opens the socket and passes it; the options then do not apply.

#include "services/routed/RouteHelper.h"
#include "services/routed/RouteTable.h"
#include "services/routed/Server.h"

#include <iostream>
#include <string>

namespace {

int Usage(const std::string& why) {
    if (!why.empty())
        std::cerr << "quorvane-routed: " << why << "\n";
    std::cerr << "usage: quorvane-routed [--socket PATH] [--group NAME]\n"
                 "  --socket PATH  the socket to listen on (default /run/quorvane/routed.sock)\n"
                 "  --group NAME   the group that may use it (default netdev)\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    routed::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--socket" || arg == "--group") && i + 1 < argc) {
            (arg == "--socket" ? options.socketPath : options.group) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            Usage("");
            return 0;
        } else {
            return Usage("unknown or incomplete argument " + arg);
        }
    }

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
