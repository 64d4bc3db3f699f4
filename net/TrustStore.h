#pragma once

// The trust store for TLS connections, loaded once per process and shared by every client.
//
// Building a store from the system's CA bundle (about 150 certificates) costs tens of
// milliseconds. libcurl keeps the store it built in the handle that built it, so a worker's
// fresh CHttpClient would pay for it again on its first TLS request; instead the clients hand
// libcurl this one store for every connection (through CURLOPT_SSL_CTX_FUNCTION, which exists
// for the OpenSSL back-end only). OpenSSL's stores are reference-counted and safe to share
// between threads.

// Prepares libcurl handle curl to verify peers against the shared store built from bundlePath
// (empty: libcurl's built-in CA bundle) on the first TLS connection of the process. False when
// that is not possible (another TLS back-end, no built-in bundle); the handle is then left to
// load the bundle itself. A bundle that cannot be read fails each TLS connection.
bool UseSharedTrustStore(void* curl, const char* bundlePath);
