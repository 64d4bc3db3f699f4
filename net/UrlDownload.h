#pragma once

// Downloads an address into a file, the way the system's installer download needs it: the body
// is streamed to a temporary file beside the target (so memory does not grow with the file and
// the rename stays on one file system), checked, and renamed over the target only when it is
// complete and accepted. A failed, cut, oversized or refused download leaves the target as it
// was and removes the temporary file. Synchronous: for worker threads only.
//
// Results are HRESULT-shaped codes, 0 on success, so callers can log them as the platform's
// download function reports them.
#include "platform/Types.h"

#include <QString>

#include <cstdint>
#include <functional>

constexpr DWORD INET_E_CANNOT_CONNECT = 0x800C0004;      // not resolved, refused, unreachable
constexpr DWORD INET_E_RESOURCE_NOT_FOUND = 0x800C0005;  // an HTTP status other than 200
constexpr DWORD INET_E_DOWNLOAD_FAILURE = 0x800C0008;    // cut, shorter than announced, other
constexpr DWORD INET_E_CONNECTION_TIMEOUT = 0x800C000B;  // no byte for the receive time-out
constexpr DWORD INET_E_UNKNOWN_PROTOCOL = 0x800C000D;    // a scheme or redirect the options do not allow
constexpr DWORD INET_E_INVALID_CERTIFICATE = 0x800C0019; // the peer's certificate was refused
constexpr DWORD DOWNLOAD_E_CANNOT_WRITE = 0x80070005;    // the temporary file cannot be made or renamed
constexpr DWORD DOWNLOAD_E_DISK_FULL = 0x80070070;       // a write to the temporary file failed
constexpr DWORD DOWNLOAD_E_TOO_LARGE = 0x800700DF;       // announced or received size above the cap
constexpr DWORD DOWNLOAD_E_REFUSED = 0x800B0003;         // complete, but the accept check said no

struct UrlDownloadOptions {
    // Bytes the body may have at most; larger announced or received sizes stop the transfer.
    std::int64_t maxBytes = 0;
    // Called with the complete temporary file before it is renamed; false refuses it.
    std::function<bool(const QString& tempPath)> accept;
    // Permissions of the temporary file (and so of the target): the owner's only by default.
    int fileMode = 0600;
    // HTTPS only: an address of another scheme is refused before any connection, and a redirect
    // may lead only to another HTTPS address (each hop with the full certificate checks).
    bool httpsOnly = false;
};

DWORD UrlDownloadToFile(const QString& url, const QString& target, const UrlDownloadOptions& options);
