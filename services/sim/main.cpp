// quorvane-sim: the simulated service for the demo and the tests.
//   quorvane-sim --scenario FILE [--listen HOST:PORT] [--port-file FILE]
// Port 0 picks a free port; the address is printed once the simulator answers.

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

int Usage(const char* why) {
    if (why)
        std::cerr << "quorvane-sim: " << why << "\n";
    std::cerr << "usage: quorvane-sim --scenario FILE [--listen HOST:PORT] [--port-file FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string scenarioPath, listen = "127.0.0.1:0", portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
        } else if (arg == "--help" || arg == "-h") {
            Usage(nullptr);
            return 0;
        } else {
            return Usage(("unknown argument " + arg).c_str());
        }
    }
    if (scenarioPath.empty())
        return Usage("--scenario is required");
    const auto colon = listen.rfind(':');
    int port = -1;
    if (colon != std::string::npos) {
        try {
            std::size_t used = 0;
            port = std::stoi(listen.substr(colon + 1), &used);
            if (used != listen.size() - colon - 1)
                port = -1;
        } catch (...) {
            port = -1;
        }
    }
    if (port < 0 || port > 65535)
        return Usage("--listen needs HOST:PORT with a port from 0 to 65535");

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
    if (!sim.Start(listen.substr(0, colon), port, &error)) {
        std::cerr << "quorvane-sim: " << error << "\n";
        return 1;
    }
    if (!portFile.empty()) {
        std::ofstream(portFile) << sim.Port() << "\n";
    }
    std::cout << "quorvane-sim listening on " << sim.Address() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    sim.Stop();
    return 0;
}
