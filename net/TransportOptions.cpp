#include "net/TransportOptions.h"

#include "net/CurlLibrary.h"
#include "net/TrustStore.h"
#include "platform/Seams.h"

#include <QByteArray>

#include <algorithm>

namespace {

constexpr long kDefaultTimeoutMs = 60000;

} // namespace

void SetCommonTransportOptions(CURL* curl) {
    const Seams::Http overrides = CurrentSeams().http;
    const long connectMs = overrides.connectTimeoutMs > 0 ? overrides.connectTimeoutMs : kDefaultTimeoutMs;
    const long receiveMs = overrides.receiveTimeoutMs > 0 ? overrides.receiveTimeoutMs : kDefaultTimeoutMs;

    // libcurl must not use signals (alarm() for resolver time-outs) on a worker's thread.
    Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    // The receive time-out is a limit on silence, not on the whole exchange (a large installer
    // may take long): libcurl has no per-read time-out, so "less than one byte per second for the
    // whole period" stands in for it, in whole seconds.
    Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (receiveMs + 999) / 1000));
    // The peer's certificate must chain to a trusted issuer, be in its validity period and name
    // the host the address names: a DNS entry for a host name, an address entry for an
    // orchestrator reached by its IP address.
    Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's trust store is the CA bundle file, loaded once per process and shared. Where
    // that cannot be done, libcurl loads the bundle itself; without the hashed folder beside it
    // (which holds the same certificates) libcurl then keeps the store in this handle, so a
    // client still loads it only once.
    const QByteArray bundle = overrides.caBundle.toLocal8Bit();
    if (!UseSharedTrustStore(curl, bundle.constData())) {
        if (!bundle.isEmpty())
            Curl().easy_setopt(curl, CURLOPT_CAINFO, bundle.constData());
        Curl().easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
}
