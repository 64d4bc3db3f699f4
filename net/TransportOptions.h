#pragma once

#include <curl/curl.h>

// What every exchange of ours sets on a libcurl handle, the service's requests and the
// installer's download alike: no signals (workers are plain threads), the connect limit and the
// limit on silence (from the test seams, else 60 s each), and the peer's certificate and host name checked
// against the shared trust store (net/TrustStore.h).
void SetCommonTransportOptions(CURL* curl);
