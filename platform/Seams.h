#pragma once

// The seams through which tests replace what the platform would otherwise take from the machine:
// the clock, message boxes, the HTTP transport's time-outs and trust store, and (as they arrive)
// the tray, process start, the dial-up backend and the system bus. They live in one struct, held
// in one place, instead of one global hook per seam. The product never sets them: every member's
// default means "the real thing".
//
// How a test sets a seam:
//   - For a scope (the usual case), with ScopedSeams, which puts the previous seams back when it
//     goes:
//         ManualClock clock;
//         ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
//     MessageBoxCapture and the test helpers (ScopedManualClock and the like) do this for you.
//   - When: before the windows, timers or workers that read the seam are created, and undo it only
//     after they are gone (a window's timer keeps the clock it was created with; a worker reads
//     the clock on each wait and the HTTP settings when it builds a client). Whatever a seam points
//     to must outlive everything that may still read it.
//   - Scopes nest and unwind in reverse order (a ScopedSeams restores the whole struct it found).
//
// Threads: reading (CurrentSeams, and the accessors built on it such as GetClock) is safe from any
// thread and always sees a whole struct; changing the seams is done by the test's own thread while
// no worker is between reading a seam and using it.
//
// Adding a seam: add a member whose default is "the real thing", read it where the platform would
// otherwise reach the machine, and document on the member who reads it and when.
#include <QString>

#include <functional>
#include <memory>

class Clock;
class DialUpBackend;
class Keyring;
class MessageBoxCapture;
class ProcessStartCapture;
class TrayIconCapture;

struct Seams {
    // Every wait, sleep and window timer (platform/time/Clock.h). Null: the real clock.
    Clock* clock = nullptr;

    // Message boxes are recorded and answered here instead of being shown
    // (platform/ui/MessageBoxCapture.h). Null: boxes are shown. Read on the user-interface thread
    // each time a box opens.
    MessageBoxCapture* messageBoxes = nullptr;

    // Tray icons are recorded here instead of being shown, and the test clicks them
    // (platform/desktop/TrayIconCapture.h). Null: the desktop's notification area. Read on the
    // user-interface thread by every tray function.
    TrayIconCapture* trayIcons = nullptr;

    // The HTTP transport, read when a client is constructed (so a test that changes it affects
    // only the clients made after the change).
    struct Http {
        int connectTimeoutMs = 0; // 0: the product's 60000 ms
        int receiveTimeoutMs = 0; // 0: the product's 60000 ms (rounded up to whole seconds)
        QString caBundle;         // a PEM file of trusted issuers; empty: the system's trust store
    } http;

    // The dial-up backend (platform/dialup/DialUp.h) every dial-up call goes to. Null: the one the
    // environment variable QUORVANE_DIALUP names. Read on each call; a dial keeps the backend it
    // began with until it returns.
    std::shared_ptr<DialUpBackend> dialUp;

    // The system bus as the NetworkManager dial-up backend and its interface lookup reach it: a
    // D-Bus address (a test's private bus with a fake NetworkManager). Empty: the system bus (the
    // one DBUS_SYSTEM_BUS_ADDRESS names when set). Read each time they (re)connect.
    QString systemBus;

    // Detached program starts are recorded and answered here instead of being made
    // (platform/desktop/ProcessStart.h). Null: programs really start. Read on each start, from
    // whichever thread starts.
    ProcessStartCapture* processStarts = nullptr;

    // The desktop keyring (platform/desktop/Keyring.h), for a keyring that refuses or breaks on
    // cue. Null: the Secret Service of the session bus. Read on each keyring operation.
    std::shared_ptr<Keyring> keyring;

    // Further seams are added here as members, each null or empty by default.
};

// A copy of the seams in force. Thread-safe.
Seams CurrentSeams();

// Replaces the seams in force. Prefer ScopedSeams, which also puts them back.
void SetSeams(const Seams& seams);

// Changes some seams for the lifetime of this object; the destructor restores the seams found at
// construction.
class ScopedSeams {
public:
    explicit ScopedSeams(const std::function<void(Seams&)>& change);
    ~ScopedSeams();
    ScopedSeams(const ScopedSeams&) = delete;
    ScopedSeams& operator=(const ScopedSeams&) = delete;

private:
    Seams m_previous;
};
