// One POST of 1 KiB answered with 1 KiB on loopback, made the way the workers make it (a fresh
// CHttpClient per call) and, side by side, with plain libcurl calls doing the same exchange.
// Over TLS the trust store is the system's bundle with the benchmark's own authority added, so
// loading it costs what loading the system's store costs.
#include "core/Log.h"
#include "net/CurlLibrary.h"
#include "net/HttpClient.h"
#include "platform/Seams.h"

#include "LoopbackServer.h"
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace {

const std::string kReply(1024, 'r');
const std::string kBody = "{\"payload\":\"" + std::string(1024 - 14, 'b') + "\"}";

struct Servers {
    QTemporaryDir dir;
    TestPki pki;
    QString bundle; // the system's trust store plus the benchmark's authority
    std::unique_ptr<LoopbackServer> plain, tls;

    Servers() {
        pki = MakeTestPki(dir.path());
        bundle = dir.path() + "/bundle.pem";
        QFile out(bundle), system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt")), ca(pki.caFile);
        out.open(QIODevice::WriteOnly);
        if (system.open(QIODevice::ReadOnly))
            out.write(system.readAll());
        ca.open(QIODevice::ReadOnly);
        out.write(ca.readAll());
        out.close();
        plain = std::make_unique<LoopbackServer>();
        tls = std::make_unique<LoopbackServer>(pki.goodCert, pki.goodKey);
        for (LoopbackServer* server : {plain.get(), tls.get()}) {
            server->http().Post("/api/mobile/v2/connect",
                                [](const httplib::Request&, httplib::Response& res) {
                                    res.set_content(kReply, "application/json");
                                });
            server->Start();
        }
        // QUORVANE_BENCH_LOG=1: the activity log is on, as in the product, where a POST writes six
        // records, each opening, appending to and closing the log file.
        if (qEnvironmentVariableIntValue("QUORVANE_BENCH_LOG") == 1) {
            setenv("XDG_STATE_HOME", qPrintable(dir.path()), 1);
            InitLog();
        }
        Seams seams = CurrentSeams();
        seams.http.caBundle = bundle;
        SetSeams(seams);
        LoadCurlLibrary();
    }
};

Servers& TheServers() {
    static Servers servers;
    return servers;
}

size_t Append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same exchange with libcurl alone: a fresh handle, the same headers and checks.
void PlainLibcurlPost(const std::string& url, const std::string& caBundle, std::string& reply, long& status) {
    CURL* curl = curl_easy_init();
    curl_slist* headers =
        curl_slist_append(nullptr, "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) "
                                   "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/75.0.3770.80 "
                                   "Safari/537.36");
    headers = curl_slist_append(headers, "Content-Type:application/json");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kBody.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kBody.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str());
    reply.clear();
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

void Check(benchmark::State& state, const std::string& reply, long status) {
    if (status != 200 || reply != kReply)
        state.SkipWithError("the exchange failed");
}

void BM_PlainLibcurl(benchmark::State& state, bool tls) {
    Servers& servers = TheServers();
    const QString url =
        (tls ? servers.tls : servers.plain)->Url("/api/mobile/v2/connect", tls ? "https" : "http");
    const std::string target = url.toStdString(), bundle = servers.bundle.toStdString();
    for (auto _ : state) {
        std::string reply;
        long status = 0;
        PlainLibcurlPost(target, bundle, reply, status);
        Check(state, reply, status);
    }
}

void BM_CHttpClientFresh(benchmark::State& state, bool tls) {
    Servers& servers = TheServers();
    const QString url =
        (tls ? servers.tls : servers.plain)->Url("/api/mobile/v2/connect", tls ? "https" : "http");
    const QString body = QString::fromStdString(kBody);
    for (auto _ : state) {
        CHttpClient client;
        std::string reply;
        DWORD status = 0;
        client.HttpPost(url, body, reply, status, true);
        Check(state, reply, static_cast<long>(status));
    }
}

// Several requests through one client, as discovery and authentication share one.
void BM_CHttpClientReused(benchmark::State& state, bool tls) {
    Servers& servers = TheServers();
    const QString url =
        (tls ? servers.tls : servers.plain)->Url("/api/mobile/v2/connect", tls ? "https" : "http");
    const QString body = QString::fromStdString(kBody);
    CHttpClient client;
    for (auto _ : state) {
        std::string reply;
        DWORD status = 0;
        client.HttpPost(url, body, reply, status, true);
        Check(state, reply, static_cast<long>(status));
    }
}

BENCHMARK_CAPTURE(BM_PlainLibcurl, http, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CHttpClientFresh, http, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainLibcurl, https, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CHttpClientFresh, https, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CHttpClientReused, https, true)->Unit(benchmark::kMicrosecond);

} // namespace
