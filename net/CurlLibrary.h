#pragma once

// libcurl, loaded when the first request needs it instead of when the program starts. With the
// libraries it brings (TLS, Kerberos, LDAP, SSH, IDN, compression) it is about thirty of the
// shared libraries the program would otherwise load before its first window, and the login
// window needs none of them to appear: the first request runs on a worker anyway.
//
// The transport calls libcurl only through these entry points; its types and constants still
// come from <curl/curl.h>.
#include <curl/curl.h>

struct CurlLibrary {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    curl_version_info_data* (*version_info)(CURLversion);
    // OpenSSL's SSL_CTX_set_cert_store, from the TLS library libcurl brought; null when libcurl
    // uses another TLS library.
    void (*ssl_ctx_set_cert_store)(void* sslContext, void* store);
};

// Loads libcurl and runs its process-wide set-up, once, from whichever thread comes first; false
// (each time) when the library or one of its entry points cannot be loaded.
bool LoadCurlLibrary();

// The entry points; only after LoadCurlLibrary() returned true.
const CurlLibrary& Curl();
