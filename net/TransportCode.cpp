#include "net/TransportCode.h"

#include <curl/curl.h>

// The mapping from libcurl's failures to transport codes:
//
//   CURLE_OK                     -> 0
//   CURLE_OPERATION_TIMEDOUT     -> 12002  both the connect time-out (which includes the TLS
//                                          handshake) and the receive time-out (the low-speed
//                                          limit that CHttpClient sets) end this way
//   CURLE_COULDNT_RESOLVE_HOST   -> 12007
//   CURLE_COULDNT_RESOLVE_PROXY  -> 12007  the request cannot leave either way, and the user is
//                                          told the same thing
//   CURLE_COULDNT_CONNECT        -> 12029  refused, network or host unreachable
//   CURLE_RECV_ERROR             -> 12030  the connection was reset or aborted while the request
//   CURLE_SEND_ERROR                       went out or the answer came in, closed before any
//   CURLE_GOT_NOTHING                      answer, or closed in the middle of the body; a
//   CURLE_PARTIAL_FILE                     transient fault that the state machine retries once
//   any other code c             -> 13000 + c  (TLS and certificate failures, a malformed URL,
//                                          ...)
//
// The reply-size limit is not a libcurl failure: CHttpClient reports it as 14000 itself.
DWORD TransportCodeFromCurl(int curlCode) {
    switch (curlCode) {
    case CURLE_OK:
        return TRANSPORT_OK;
    case CURLE_OPERATION_TIMEDOUT:
        return TRANSPORT_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TRANSPORT_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return TRANSPORT_CANNOT_CONNECT;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return TRANSPORT_CONNECTION_ABORTED;
    default:
        // libcurl's codes are small positive numbers; a negative one would be a libcurl bug, but
        // it still must not come out as 0 or as something inside the HTTP range.
        return TRANSPORT_OTHER_BASE + static_cast<DWORD>(curlCode > 0 && curlCode < 1000 ? curlCode : 999);
    }
}
