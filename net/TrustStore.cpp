#include "net/TrustStore.h"

#include "net/CurlLibrary.h"

#include <openssl/x509.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// One bundle file and the store built from it, on the first TLS connection that needs it. Kept
// for the life of the process (never freed, so it is still there for connections of workers
// that outlive the main thread's exit).
struct SharedStore {
    std::string bundlePath;
    std::once_flag loaded;
    X509_STORE* store = nullptr;
};

// The product only ever uses the system's bundle; tests add bundles of their own.
SharedStore* StoreFor(const std::string& bundlePath) {
    static std::mutex lock;
    static auto* stores = new std::map<std::string, SharedStore*>;
    std::lock_guard guard(lock);
    SharedStore*& entry = (*stores)[bundlePath];
    if (!entry) {
        entry = new SharedStore;
        entry->bundlePath = bundlePath;
    }
    return entry;
}

// Called by libcurl for every TLS connection, after its own options are applied and before the
// handshake: the connection's context takes a reference to the shared store.
CURLcode InstallStore(CURL*, void* sslContext, void* userData) {
    SharedStore& shared = *static_cast<SharedStore*>(userData);
    std::call_once(shared.loaded, [&shared] {
        X509_STORE* store = X509_STORE_new();
        if (store && X509_STORE_load_file(store, shared.bundlePath.c_str()) != 1) {
            X509_STORE_free(store);
            store = nullptr;
        }
        shared.store = store;
    });
    // A bundle that cannot be read fails the connection, as libcurl's own loading would.
    if (!shared.store || X509_STORE_up_ref(shared.store) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    Curl().ssl_ctx_set_cert_store(sslContext, shared.store); // frees the empty one
    return CURLE_OK;
}

bool BackendIsOpenSsl() {
    const curl_version_info_data* info = Curl().version_info(CURLVERSION_NOW);
    return info && info->ssl_version && std::strncmp(info->ssl_version, "OpenSSL/", 8) == 0 &&
           Curl().ssl_ctx_set_cert_store;
}

} // namespace

bool UseSharedTrustStore(void* curl, const char* bundlePath) {
    static const bool openSsl = BackendIsOpenSsl();
    if (!openSsl)
        return false;
    std::string path = bundlePath ? bundlePath : "";
    if (path.empty()) {
        const curl_version_info_data* info = Curl().version_info(CURLVERSION_NOW);
        if (!info || !info->cainfo)
            return false;
        path = info->cainfo;
    }
    CURL* handle = static_cast<CURL*>(curl);
    // libcurl must not build a store of its own for the connection: the callback brings one.
    Curl().easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    Curl().easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    Curl().easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &InstallStore);
    Curl().easy_setopt(handle, CURLOPT_SSL_CTX_DATA, StoreFor(path));
    return true;
}
