#pragma once

// The handle of a window: a number that names one window from its creation until it is
// destroyed, and never another window afterwards (numbers are not reused). Workers hold
// handles, never pointers: a message to a handle whose window is gone is dropped, so a late
// worker can never reach freed memory. Copyable and safe to pass between threads.
#include <cstdint>
#include <functional>

struct WindowHandle {
    std::uint64_t value = 0;

    constexpr explicit operator bool() const { return value != 0; }
    friend constexpr bool operator==(WindowHandle a, WindowHandle b) { return a.value == b.value; }
};

// The null handle, and the address that reaches every top-level window of the process.
constexpr WindowHandle kNoWindow{0};
constexpr WindowHandle HWND_BROADCAST{0xFFFF};

template <> struct std::hash<WindowHandle> {
    std::size_t operator()(WindowHandle h) const noexcept { return std::hash<std::uint64_t>()(h.value); }
};
