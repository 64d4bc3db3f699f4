// quorvane-sim: the simulated service for the demo and the tests.
//   quorvane-sim --scenario FILE [--listen HOST:PORT] [--port-file FILE]
//                [--tls-cert PEM --tls-key PEM [--tls-listen HOST:PORT] [--tls-port-file FILE]]
// Port 0 picks a free port; the address is printed once the simulator answers. With a certificate
// and key the simulator also answers HTTPS on the TLS listener (default 127.0.0.1:0).

#include "services/sim/Scenario.h"
#include "services/sim/ServiceSimulator.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <string>

namespace {

// Prints the optional reason and the usage to stderr and returns 2, the exit status for bad
// arguments. Callers return its result directly, except --help, which exits 0.
int Usage(const char* why) {
    if (why)
        std::cerr << "quorvane-sim: " << why << "\n";
    std::cerr << "usage: quorvane-sim --scenario FILE [--listen HOST:PORT] [--port-file FILE]\n"
                 "       [--tls-cert PEM --tls-key PEM [--tls-listen HOST:PORT] [--tls-port-file FILE]]\n";
    return 2;
}

// The port of "HOST:PORT", or -1 when there is none from 0 to 65535.
int PortOf(const std::string& address) {
    // The last colon splits off the port, so "[::1]:8080" yields 8080 and its host keeps the
    // brackets.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos)
        return -1;
    try {
        std::size_t used = 0;
        const int port = std::stoi(address.substr(colon + 1), &used);
        // The parse must use every character after the colon. For "80x", three characters are
        // parsed only as far as two, so the result is -1. An empty or overflowing port makes stoi
        // throw and lands in the catch.
        return used == address.size() - colon - 1 && port >= 0 && port <= 65535 ? port : -1;
    } catch (...) {
        return -1;
    }
}

// Called only after PortOf has accepted the address, so a colon is always there; without one the
// whole text would come back.
std::string HostOf(const std::string& address) {
    return address.substr(0, address.rfind(':'));
}

} // namespace

int main(int argc, char** argv) {
    std::string scenarioPath, listen = "127.0.0.1:0", portFile;
    std::string tlsListen = "127.0.0.1:0", tlsCert, tlsKey, tlsPortFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and advances i past it, so the loop does not read that
        // value as a flag. It fails when the flag is the last argument.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--scenario") {
            if (!value(scenarioPath))
                return Usage("--scenario needs a file");
        } else if (arg == "--listen") {
            if (!value(listen))
                return Usage("--listen needs HOST:PORT");
        } else if (arg == "--port-file") {
            if (!value(portFile))
                return Usage("--port-file needs a file");
        } else if (arg == "--tls-listen") {
            if (!value(tlsListen))
                return Usage("--tls-listen needs HOST:PORT");
        } else if (arg == "--tls-cert") {
            if (!value(tlsCert))
                return Usage("--tls-cert needs a file");
        } else if (arg == "--tls-key") {
            if (!value(tlsKey))
                return Usage("--tls-key needs a file");
        } else if (arg == "--tls-port-file") {
            if (!value(tlsPortFile))
                return Usage("--tls-port-file needs a file");
        } else if (arg == "--help" || arg == "-h") {
            Usage(nullptr);
            return 0;
        } else {
            // The temporary string lives until the end of the full expression, so the pointer
            // stays valid while Usage prints it.
            return Usage(("unknown argument " + arg).c_str());
        }
    }
    if (scenarioPath.empty())
        return Usage("--scenario is required");
    const int port = PortOf(listen);
    if (port < 0)
        return Usage("--listen needs HOST:PORT with a port from 0 to 65535");
    // The TLS address is checked even when no certificate is given, though only its default is
    // then in use.
    const int tlsPort = PortOf(tlsListen);
    if (tlsPort < 0)
        return Usage("--tls-listen needs HOST:PORT with a port from 0 to 65535");
    // A certificate without a key, or a key without a certificate, is refused; with neither, HTTPS
    // stays off.
    if (tlsCert.empty() != tlsKey.empty())
        return Usage("--tls-cert and --tls-key go together");

    std::string error;
    auto scenario = Scenario::Load(scenarioPath, &error);
    if (!scenario) {
        std::cerr << "quorvane-sim: " << error << "\n";
        return 2;
    }

    // The signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ServiceSimulator sim(scenario);
    // StartTls runs only when a certificate was given, and only after plain HTTP has started.
    if (!sim.Start(HostOf(listen), port, &error) ||
        (!tlsCert.empty() && !sim.StartTls(HostOf(tlsListen), tlsPort, tlsCert, tlsKey, &error))) {
        std::cerr << "quorvane-sim: " << error << "\n";
        return 1;
    }
    // The port is read back from the bound address, so a requested port 0 becomes the port
    // actually chosen.
    if (!tlsPortFile.empty() && !sim.TlsAddress().empty()) {
        std::ofstream(tlsPortFile) << PortOf(sim.TlsAddress()) << "\n";
    }
    if (!portFile.empty()) {
        std::ofstream(portFile) << sim.Port() << "\n";
    }
    // Both port files are written before these lines are printed, so anyone who waits for the
    // "listening" line finds the files already complete.
    if (!sim.TlsAddress().empty())
        std::cout << "quorvane-sim answers HTTPS on " << sim.TlsAddress() << std::endl;
    std::cout << "quorvane-sim listening on " << sim.Address() << std::endl;

    int received = 0;
    // The signals are blocked, so SIGINT or SIGTERM wakes this call instead of killing the
    // process, and Stop still runs before exit.
    sigwait(&signals, &received);
    sim.Stop();
    return 0;
}
