// Downloading the installer from the simulator on loopback HTTPS: the client's DownloadNewVersion
// (certificate and host name checked, streamed to a temporary file, synced, checked with
// dpkg-deb, renamed) side by side with `curl -s -o` on the same address, and the client's peak
// resident memory during a download of 5 MiB and of 50 MiB (it should not grow with the file).
#include "core/Log.h"
#include "platform/Seams.h"
#include "update/UpgradeCheck.h"

#include "TestCertificates.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The simulator serving one package of ours with the given filler over HTTPS, as a process of
// its own, with a certificate for 127.0.0.1 from a test authority the client trusts.
struct Sim {
    QTemporaryDir dir;
    TestPki pki;
    QProcess process;
    QString url;

    explicit Sim(std::size_t fillerBytes) {
        const QString scenario = dir.filePath("scenario.json");
        std::ofstream(scenario.toStdString())
            << R"({"installer": {"name": "setup.deb", "debian": {"package": "quorvane", "fillerBytes": )"
            << fillerBytes << R"(}}, "update": {"version": "3.0.65"}})";
        pki = MakeTestPki(dir.path());
        Seams seams = CurrentSeams();
        seams.http.caBundle = pki.caFile;
        SetSeams(seams);
        const QString portFile = dir.filePath("port");
        process.start(QUORVANE_SIM_PROGRAM,
                      {"--scenario", scenario, "--listen", "127.0.0.1:0", "--tls-cert", pki.goodCert,
                       "--tls-key", pki.goodKey, "--tls-port-file", portFile});
        for (int i = 0; i < 600 && QFileInfo(portFile).size() == 0; ++i)
            QThread::msleep(50);
        QFile f(portFile);
        f.open(QIODevice::ReadOnly);
        url = "https://127.0.0.1:" + QString::fromLatin1(f.readAll().trimmed()) + "/download/setup.deb";
    }
    ~Sim() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// Resets the kernel's peak-RSS mark of this process (VmHWM), so each run measures its own peak.
void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}
double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

void Prepare() {
    static bool done = false;
    if (!done) {
        InitLog();
        done = true;
    }
}

void BM_DownloadNewVersion(benchmark::State& state) {
    Prepare();
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    Sim sim(bytes);
    double peakGrowth = 0;
    for (auto _ : state) {
        ResetPeakRss();
        const double before = RssMiB();
        if (DownloadNewVersion(sim.url))
            state.SkipWithError("download failed");
        peakGrowth = std::max(peakGrowth, PeakRssMiB() - before);
    }
    state.counters["peak_rss_growth_MiB"] = peakGrowth;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_CurlDashO(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    Sim sim(bytes);
    const QString out = sim.dir.filePath("curl.deb");
    for (auto _ : state) {
        if (QProcess::execute("curl", {"-s", "--cacert", sim.pki.caFile, "-o", out, sim.url}) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_DownloadNewVersion)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlDashO)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
