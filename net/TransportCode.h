#pragma once

// Transport codes: what CHttpClient returns when an exchange did not complete. 0 means the
// exchange completed, whatever its HTTP status. The three numbers callers look for by value are
// fixed by the service conventions (12030 is the one the state machine retries); every other failure is a number of 13000 and above, outside
// the HTTP status range, so a result code never reads as a status. The mapping from libcurl's
// failures is made (and documented) in TransportCode.cpp.
#include "platform/Types.h"

constexpr DWORD TRANSPORT_OK = 0;
constexpr DWORD TRANSPORT_TIMEOUT = 12002;           // connect or receive time-out
constexpr DWORD TRANSPORT_NAME_NOT_RESOLVED = 12007; // the host (or the proxy) has no address
constexpr DWORD TRANSPORT_CANNOT_CONNECT = 12029;    // nobody accepts on the address and port
constexpr DWORD TRANSPORT_CONNECTION_ABORTED = 12030; // reset or closed before the answer was whole
// Any other libcurl failure c is reported as TRANSPORT_OTHER_BASE + c, so a user who reads
// "2009 Unknown error code=13060" can be told which libcurl failure it was (60: peer certificate).
constexpr DWORD TRANSPORT_OTHER_BASE = 13000;
// The reply grew past kMaxReplyBytes; the exchange is cut off rather than exhausting memory.
constexpr DWORD TRANSPORT_REPLY_TOO_LARGE = 14000;

// The largest reply body the client accepts: far above anything the service sends.
constexpr long long kMaxReplyBytes = 64LL * 1024 * 1024;

// The transport code for a libcurl result (a CURLcode, passed as int so that callers need not
// include libcurl).
DWORD TransportCodeFromCurl(int curlCode);
