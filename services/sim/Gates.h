#pragma once

// Gates: named points where a request waits until a test opens the gate through the control
// endpoint. A failure rule with "gate": "NAME" holds its request there, so a test can act while
// the client is provably inside that request (close a window, cancel) and then let the answer go,
// instead of guessing with a delay.
//
// A gate is closed until opened and stays open until the scenario is replaced. Stopping the
// simulator releases every waiting request (answered by closing the connection).
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

class Gates {
public:
    // Waits until the gate is open; false when the simulator stops first.
    bool Pass(const std::string& name);

    void Open(const std::string& name);
    // Requests waiting at the gate now.
    int Waiting(const std::string& name) const;
    bool IsOpen(const std::string& name) const;

    // Closes every gate (a new scenario); requests waiting stay waiting.
    void CloseAll();
    // Releases every waiting request for good (the simulator is stopping).
    void Shutdown();
    // Undoes Shutdown for a restart.
    void Restart();

private:
    struct Gate {
        bool open = false;
        int waiting = 0;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::string, Gate> m_gates;
    bool m_shutdown = false;
};
