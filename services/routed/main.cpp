// quorvane-routed: the route helper. Changes the kernel's routes for the callers' tunnels over a
// UNIX socket only root and one group may open (under systemd with CAP_NET_ADMIN alone).
//   quorvane-routed [--socket PATH] [--group NAME] [--state FOLDER] [--request-timeout MS]
//   quorvane-routed --remove-all [--state FOLDER]
// Under systemd the socket unit opens the socket and passes it; --socket and --group then do not
// apply.

#include "platform/process/CoreDumps.h"
#include "services/routed/RouteHelper.h"
#include "services/routed/RouteTable.h"
#include "services/routed/Server.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>

namespace {

int Usage(const std::string& why) {
    if (!why.empty())
        std::cerr << "quorvane-routed: " << why << "\n";
    std::cerr << "usage: quorvane-routed [--socket PATH] [--group NAME] [--state FOLDER] [--request-timeout MS]\n"
                 "       quorvane-routed --remove-all [--state FOLDER]\n"
                 "  --socket PATH          the socket to listen on (default /run/quorvane/routed.sock)\n"
                 "  --group NAME           the group that may use it (default netdev)\n"
                 "  --state FOLDER         where the record of the routes' owners is kept (default: the\n"
                 "                         socket's folder and /routed, made 0700 if missing)\n"
                 "  --request-timeout MS   the time a connection has to deliver its request (default 5000)\n"
                 "  --remove-all           remove every route the helper made, whoever holds it, and end\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Callers' requests and credentials pass through this root process: no core file of it.
    const bool noDumps = DisableCoreDumps();
    // Qt's D-Bus (asking NetworkManager for a tunnel and its permissions) wants an application
    // object; the helper runs no Qt event loop of its own.
    QCoreApplication app(argc, argv);
    routed::ServerOptions options;
    std::string state;
    bool removeAll = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--socket" || arg == "--group" || arg == "--state") && i + 1 < argc) {
            (arg == "--socket" ? options.socketPath : arg == "--group" ? options.group : state) = argv[++i];
        } else if (arg == "--request-timeout" && i + 1 < argc) {
            const std::string value = argv[++i];
            const bool digits = !value.empty() && value.size() <= 7 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoi(value) < 1)
                return Usage("the request time-out is a number of milliseconds from 1 to 9999999");
            options.requestTimeoutMs = std::stoi(value);
        } else if (arg == "--remove-all") {
            removeAll = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage("");
            return 0;
        } else {
            return Usage("unknown or incomplete argument " + arg);
        }
    }
    // By default the record lives beside the socket: /run/quorvane/routed under systemd.
    if (state.empty())
        state = options.socketPath.substr(0, options.socketPath.rfind('/')) + "/routed";
    if (state.empty() || state[0] != '/')
        return Usage("--state needs an absolute folder");
    if (mkdir(state.c_str(), 0700) != 0 && errno != EEXIST) {
        routed::Log("making " + state + ": " + std::strerror(errno));
        return 1;
    }

    if (!noDumps)
        routed::Log("cannot keep this process out of core dumps");

    routed::RouteTable table;
    std::string error;
    if (!table.Open(&error)) {
        routed::Log(error);
        return 1;
    }
    routed::RouteHelper helper(table, state + "/owners");
    if (removeAll) {
        const routed::Outcome removed = helper.RemoveAllOwn();
        routed::Log("removing every route of ours: " + removed.message);
        return removed.code == routed::kOk ? 0 : 1;
    }
    // Owners that still run keep their routes; the routes of those that are gone (and of an
    // earlier run without a record: a reboot) are removed.
    const routed::Outcome started = helper.Start();
    if (started.code != routed::kOk) {
        routed::Log("cannot take up the routes of an earlier run: " + started.message);
        return 1;
    }
    routed::Log(started.message);

    routed::Server server(options, helper, table);
    if (!server.Listen(&error)) {
        routed::Log(error);
        return 1;
    }
    // The clients the record named that are gone may have left their NetworkManager tunnels up.
    for (const routed::OwnerTunnel& gone : helper.GoneAtStart())
        server.EndTunnelOf(gone);
    return server.Run();
}
