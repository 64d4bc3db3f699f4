#include "net/CurlLibrary.h"

#include "core/Log.h"

#include <QString>

#include <dlfcn.h>

#include <mutex>

namespace {

// Never destroyed: a worker that outlives the main thread's exit may still be in a request.
CurlLibrary* g_library = nullptr;

template <typename Function>
bool Resolve(void* handle, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(dlsym(handle, name));
    return entry != nullptr;
}

CurlLibrary* Load() {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        WriteLog(QStringLiteral("Failed to load libcurl: %1").arg(QString::fromLocal8Bit(dlerror())));
        return nullptr;
    }
    auto* library = new CurlLibrary{};
    CURLcode (*globalInit)(long) = nullptr;
    const bool complete = Resolve(handle, "curl_global_init", globalInit) &&
                          Resolve(handle, "curl_easy_init", library->easy_init) &&
                          Resolve(handle, "curl_easy_setopt", library->easy_setopt) &&
                          Resolve(handle, "curl_easy_perform", library->easy_perform) &&
                          Resolve(handle, "curl_easy_getinfo", library->easy_getinfo) &&
                          Resolve(handle, "curl_easy_cleanup", library->easy_cleanup) &&
                          Resolve(handle, "curl_slist_append", library->slist_append) &&
                          Resolve(handle, "curl_slist_free_all", library->slist_free_all) &&
                          Resolve(handle, "curl_version_info", library->version_info);
    if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        WriteLog(QStringLiteral("Failed to set up libcurl"));
        delete library;
        return nullptr; // the handle stays open: libcurl may have started its set-up
    }
    // Looked up in libcurl's own dependencies, so it is the TLS library libcurl really uses.
    Resolve(handle, "SSL_CTX_set_cert_store", library->ssl_ctx_set_cert_store);
    return library;
}

} // namespace

bool LoadCurlLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { g_library = Load(); });
    return g_library != nullptr;
}

const CurlLibrary& Curl() {
    return *g_library;
}
