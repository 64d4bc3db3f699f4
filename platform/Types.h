#pragma once

// Integer types with the widths the system's messages, codes and settings are defined in.
#include <cstdint>

using HRESULT = std::int32_t; // a failure code: negative is a failure, 0 or positive success
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;

// The conversion of a POSIX or Win32-style error number into a failure code: 0 and below are kept,
// a positive number v becomes 0x80070000 | (v & 0xFFFF).
constexpr HRESULT HresultFromWin32(std::int64_t v) {
    return v <= 0 ? static_cast<HRESULT>(v)
                  : static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(v) & 0xFFFFu));
}
