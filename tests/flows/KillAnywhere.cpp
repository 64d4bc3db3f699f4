// The client killed with SIGKILL at any moment of its run, many times over, each time in a network
// namespace and profile of its own: the settings file must still parse and hold every value
// written before the kill, no route of the route helper may outlive the client, and the next start
// in that profile must connect again.
//
//   kill_anywhere [--iterations N] [--jobs J] [--seed S]      the driver (as root)
//   kill_anywhere --iteration I --seed S --dir D               one kill, inside `unshare -n`
//
// The driver prints its seed; the moment of each kill follows from the seed and the iteration's
// number, so a failing kill is repeated with the same two. Each kill first waits for a step of
// the run chosen at random (start, sign-in, a settings write under way, the token stored, the
// connect request, the routes added, traffic through the tunnel) and then a random few
// milliseconds more (none inside a write), so the kills fall on every step whatever the
// machine's speed.
#include "platform/files/SettingsStore.h"
#include "services/sim/ServiceSimulator.h"
#include "support/RunScenario.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kSkipped = 77; // CTest's SKIP_RETURN_CODE
const QString kSection = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvix Networks\\quorvane\\Settings");
const char* const kToken = "tok-alice"; // the scenario's

// What the profile holds before the first start: a user who agreed and whose password is kept,
// so the client signs in and connects by itself.
const std::vector<std::pair<const char*, const char*>> kSeededTexts = {
    {"CustomerId", "10086"},
    {"Username", "alice@example.com"},
    {"Password", "Alice-2024"},
    {"AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth"},
};

enum class Step { Start, SignIn, SettingsWrite, TokenStored, Connect, Routes, Traffic, Count };

constexpr const char* kStepNames[] = {"start",        "sign-in",         "inside a settings write",
                                      "token stored", "connect request", "routes added",
                                      "traffic"};
static_assert(std::size(kStepNames) == static_cast<std::size_t>(Step::Count));

const char* StepName(Step step) {
    return kStepNames[static_cast<int>(step)];
}

using Clock = std::chrono::steady_clock;

// Polls done() until it holds or `seconds` have passed; the bound only keeps a broken run from
// hanging the test.
bool WaitFor(const std::function<bool()>& done, int seconds,
             std::chrono::microseconds pause = std::chrono::milliseconds(5)) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

QByteArray ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a program with its output in `log`; returns its pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The environment of this process with `changes` (NAME=value) in place of the same names.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& c : changes)
            replaced = replaced || c.substr(0, c.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

// One kill, run inside a network namespace of its own.
class Iteration {
public:
    Iteration(int number, std::uint64_t seed, std::string dir)
        : m_number(number), m_rng(seed ^ (0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(number + 1))),
          m_dir(std::move(dir)) {}

    int Run() {
        if (const std::string error = SetUp(); !error.empty())
            return Fail(error);
        const Step step = static_cast<Step>(m_rng() % static_cast<unsigned>(Step::Count));
        // A short extra delay inside the step; the start and traffic are longer stretches.
        const int extraMs = step == Step::SettingsWrite
                                ? 0
                                : static_cast<int>(m_rng() % (step == Step::Start     ? 400u
                                                              : step == Step::Traffic ? 800u
                                                                                      : 60u));
        std::printf("kill %d: %s + %d ms\n", m_number, StepName(step), extraMs);

        m_client = StartClient();
        if (m_client < 0)
            return Fail("the client could not be started");
        // A write holds the store's lock for a few milliseconds only: look for it often.
        const auto pause =
            step == Step::SettingsWrite ? std::chrono::microseconds(50) : std::chrono::milliseconds(5);
        if (!WaitFor([&] { return Reached(step) || !Alive(m_client); }, 30, pause))
            return Fail(std::string("the client did not reach ") + StepName(step));
        if (!Alive(m_client))
            return Fail(std::string("the client ended before ") + StepName(step));
        std::this_thread::sleep_for(std::chrono::milliseconds(extraMs));

        // What the file holds just before the kill: every value of it must survive.
        const QByteArray before = ReadFile(m_settings);
        Kill(m_client);
        const std::string damage = CheckSettings(before);
        if (!damage.empty())
            return Fail(damage);
        if (!WaitFor([&] { return HelperRoutes().empty() && !TunnelUp(); }, 20))
            return Fail("routes of the helper outlived the client:\n" + HelperRoutes());

        // The next start in the same profile connects again.
        m_client = StartClient();
        if (m_client < 0)
            return Fail("the next start could not be started");
        if (!WaitFor([&] { return RoutesAddedFor(m_client) || !Alive(m_client); }, 30) || !Alive(m_client))
            return Fail("the next start did not connect");
        Kill(m_client);
        if (!WaitFor([&] { return HelperRoutes().empty(); }, 20))
            return Fail("routes of the helper outlived the next start:\n" + HelperRoutes());
        TearDown();
        return 0;
    }

private:
    // Makes the uplink, the profile, the simulator and the route helper; says what failed, if anything.
    std::string SetUp() {
        const std::string net = Shell(netnsrun::kUplinkCommand);
        if (net != "ok\n")
            return "the namespace's links could not be made: " + net;

        m_home = m_dir + "/home";
        for (const std::string& d : {m_home, m_home + "/config", m_home + "/config/Orvix Networks",
                                     m_home + "/state", m_home + "/runtime"})
            mkdir(d.c_str(), 0700);
        m_settings = m_home + "/config/Orvix Networks/quorvane.reg";
        QByteArray seeded = "REGEDIT4\n\n[" + kSection.toUtf8() + "]\n";
        for (const auto& [name, value] : kSeededTexts)
            seeded += SettingsStore::TextLine(name, value) + '\n';
        seeded += SettingsStore::NumberLine("AgreePrivacyPolicy", 1) + '\n';
        QFile file(QString::fromStdString(m_settings));
        if (!file.open(QIODevice::WriteOnly) || file.write(seeded) != seeded.size())
            return "the profile could not be written";
        file.close();

        std::string error;
        const auto scenario = Scenario::Parse(netnsrun::kScenario, "run scenario", ".", &error);
        m_sim = std::make_unique<ServiceSimulator>(scenario);
        if (!scenario || !m_sim->Start("127.0.0.1", 0, &error))
            return "the simulator did not start: " + error;

        m_socket = m_dir + "/routed.sock";
        m_routedLog = m_dir + "/routed.log";
        m_routed = Spawn({QUORVANE_ROUTED_PROGRAM, "--socket", m_socket, "--group", "root"}, Environment({}),
                         m_routedLog);
        struct stat st {};
        if (m_routed < 0 ||
            !WaitFor([&] { return stat(m_socket.c_str(), &st) == 0 || !Alive(m_routed); }, 20) ||
            !Alive(m_routed))
            return "the route helper did not start";
        return {};
    }

    void TearDown() {
        if (m_routed > 0) {
            kill(m_routed, SIGTERM);
            waitpid(m_routed, nullptr, 0);
            m_routed = -1;
        }
        if (m_sim)
            m_sim->Stop();
    }

    pid_t StartClient() {
        return Spawn({QUORVANE_CLIENT_PROGRAM},
                     Environment({"HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/config",
                                  "XDG_STATE_HOME=" + m_home + "/state",
                                  "XDG_RUNTIME_DIR=" + m_home + "/runtime", "QT_QPA_PLATFORM=offscreen",
                                  "http_proxy=http://127.0.0.1:" + std::to_string(m_sim->Port()),
                                  "HTTP_PROXY=", "https_proxy=", "no_proxy=", "NO_PROXY=",
                                  "QUORVANE_DIALUP=simulated", "QUORVANE_ROUTED_SOCKET=" + m_socket,
                                  // never the keyring of the machine's own session
                                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_home + "/runtime/no-session-bus"}),
                     m_dir + "/client.log");
    }

    static bool Alive(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    }

    static void Kill(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    int Journaled(const std::string& endpoint) const {
        int n = 0;
        for (const JournalEntry& e : m_sim->RequestJournal().Entries())
            n += e.endpoint == endpoint;
        return n;
    }

    bool RoutesAddedFor(pid_t pid) const {
        const QByteArray needle = "pid " + QByteArray::number(pid) + " (";
        for (const QByteArray& line : ReadFile(m_routedLog).split('\n'))
            if (line.contains(needle) && line.contains("AddRoute") && line.contains("-> 0x00000000"))
                return true;
        return false;
    }

    bool Reached(Step step) {
        switch (step) {
        case Step::Start:
            return true;
        case Step::SignIn:
            return Journaled("auth") > 0;
        case Step::SettingsWrite:
            return SettingsLockHeld();
        case Step::TokenStored:
            return SettingsStore::Find(ReadFile(m_settings), kSection, "AuthToken").type ==
                   StoredValue::Type::Text;
        case Step::Connect:
            return Journaled("connect") > 0;
        case Step::Routes:
        case Step::Traffic:
            return RoutesAddedFor(m_client);
        case Step::Count:
            break;
        }
        return true;
    }

    // Whether another process (the client, amid a write) holds the store's write lock.
    bool SettingsLockHeld() const {
        const int fd = open((m_settings + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd); // releases the lock if this process got it
        return held;
    }

    static std::string HelperRoutes() { return Shell("ip -4 route show table all proto 213"); }
    static bool TunnelUp() { return Shell("ip -o link show Quorvane_L2TP 2>/dev/null") != ""; }

    // The file must be in the store's format line by line (nothing half-written, nothing the store
    // would not read back), keep the seeded values and every value it held before the kill.
    std::string CheckSettings(const QByteArray& before) const {
        const QByteArray after = ReadFile(m_settings);
        if (!after.endsWith('\n'))
            return "the settings file does not end with a whole line:\n" + after.toStdString();
        const QList<QByteArray> lines = after.chopped(1).split('\n');
        static const QRegularExpression value(
            QStringLiteral(R"re(^"[A-Za-z]+"=("([^"\\]|\\.)*"|dword:[0-9a-f]{8})$)re"));
        const bool framed = lines.size() >= 3 && lines[0] == "REGEDIT4" && lines[1].isEmpty() &&
                            lines[2] == '[' + kSection.toUtf8() + ']';
        bool valuesRead = framed;
        for (qsizetype i = 3; valuesRead && i < lines.size(); ++i)
            valuesRead = value.match(QString::fromUtf8(lines[i])).hasMatch();
        if (!valuesRead)
            return "the settings file is not in the store's format:\n" + after.toStdString();

        for (const auto& [name, text] : kSeededTexts) {
            const StoredValue v = SettingsStore::Find(after, kSection, name);
            if (v.type != StoredValue::Type::Text || v.text != QString::fromUtf8(text))
                return std::string("the seeded ") + name + " was lost:\n" + after.toStdString();
        }
        const QList<QByteArray> old = before.split('\n');
        for (const QByteArray& line : old) {
            const qsizetype close = line.indexOf("\"=");
            if (!line.startsWith('"') || close < 0)
                continue;
            const QString name = QString::fromUtf8(line.mid(1, close - 1));
            const StoredValue was = SettingsStore::Find(before, kSection, name);
            const StoredValue is = SettingsStore::Find(after, kSection, name);
            if (is.type != was.type || is.text != was.text || is.number != was.number)
                return "the value " + name.toStdString() + " changed or was lost by the kill:\nbefore:\n" +
                       before.toStdString() + "after:\n" + after.toStdString();
        }
        const StoredValue token = SettingsStore::Find(after, kSection, "AuthToken");
        if (token.type != StoredValue::Type::Absent && token.text != QString::fromUtf8(kToken))
            return "the token is not the one the service gave:\n" + after.toStdString();
        return {};
    }

    int Fail(const std::string& why) {
        std::printf("kill %d FAILED: %s\n", m_number, why.c_str());
        for (const char* log : {"/client.log", "/routed.log"})
            std::printf("--- %s\n%s\n", log + 1, ReadFile(m_dir + log).toStdString().c_str());
        std::printf("--- the client's log\n%s\n",
                    ReadFile(m_home + "/state/quorvane/log").toStdString().c_str());
        if (m_client > 0)
            Kill(m_client);
        TearDown();
        return 1;
    }

    int m_number;
    std::mt19937_64 m_rng;
    std::string m_dir;
    std::string m_home;
    std::string m_settings;
    std::string m_socket;
    std::string m_routedLog;
    std::unique_ptr<ServiceSimulator> m_sim;
    pid_t m_routed = -1;
    pid_t m_client = -1;
};

int Drive(int iterations, int jobs, std::uint64_t seed, const char* self) {
    if (geteuid() != 0) {
        std::printf("skipped: the kills run in network namespaces of their own, which needs root\n");
        return kSkipped;
    }
    char pattern[] = "/tmp/quorvane-kills-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::printf("no temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string root = pattern;
    std::printf("seed %llu: %d kills, %d at a time, in %s\n", static_cast<unsigned long long>(seed),
                iterations, jobs, root.c_str());
    std::fflush(stdout);

    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::mutex outputLock;
    std::map<std::string, int> steps;
    auto worker = [&] {
        for (int i = next++; i < iterations; i = next++) {
            const std::string dir = root + "/" + std::to_string(i);
            mkdir(dir.c_str(), 0700);
            const std::string out = dir + "/kill.txt";
            const pid_t pid = Spawn({"/usr/bin/unshare", "-n", self, "--iteration", std::to_string(i),
                                     "--seed", std::to_string(seed), "--dir", dir},
                                    Environment({}), out);
            int status = 0;
            const bool ok =
                pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const std::string report = ReadFile(out).toStdString();
            std::lock_guard lock(outputLock);
            const std::string first = report.substr(0, report.find('\n'));
            const std::string step = first.substr(first.find(": ") + 2);
            ++steps[step.substr(0, step.find(" + "))];
            if (!ok) {
                ++failed;
                std::printf("%s(exit status %d)\n", report.c_str(), status);
            } else {
                Shell("rm -rf '" + dir + "'");
            }
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();

    std::printf("kills per step:");
    for (const auto& [step, n] : steps)
        std::printf(" %s %d,", step.c_str(), n);
    std::printf("\n%d kills: %d passed, %d failed (seed %llu)\n", iterations, iterations - failed.load(),
                failed.load(), static_cast<unsigned long long>(seed));
    if (failed == 0)
        Shell("rm -rf '" + root + "'");
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int iterations = 200;
    int jobs = 2;
    int iteration = -1;
    std::uint64_t seed = std::random_device()();
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--iterations")
            iterations = std::atoi(value);
        else if (option == "--jobs")
            jobs = std::max(1, std::atoi(value));
        else if (option == "--seed")
            seed = std::strtoull(value, nullptr, 10);
        else if (option == "--iteration")
            iteration = std::atoi(value);
        else if (option == "--dir")
            dir = value;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (iteration >= 0)
        return Iteration(iteration, seed, dir).Run();
    return Drive(iterations, jobs, seed, argv[0]);
}
