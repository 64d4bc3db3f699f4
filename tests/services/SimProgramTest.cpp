// The quorvane-sim program as the demo starts it: a free port printed on start, answers through
// the proxy, a clean end on SIGTERM, and a scenario that is not JSON stopping the start-up.

#include "SimTestSupport.h"

#include "core/Json.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

using namespace simtest;

namespace {

// Joins the build directory macro and the program name into one string literal at compile time.
const QString kProgram = QUORVANE_BINARY_DIR "/quorvane-sim";

} // namespace

TEST(SimProgram, StartsOnAFreePortAndAnswersThroughTheProxy) {
    QProcess sim;
    // Port 0 lets the system choose a free port; the program prints the port it actually bound.
    sim.start(kProgram, {"--scenario", QUORVANE_SOURCE_DIR "/services/sim/scenarios/demo.json", "--listen",
                         "127.0.0.1:0"});
    ASSERT_TRUE(sim.waitForStarted());
    QString line;
    // Reads output until a full line arrives, or until 10 seconds pass with no output.
    while (!line.contains('\n') && sim.waitForReadyRead(10000))
        line += QString::fromUtf8(sim.readAllStandardOutput());
    const auto match = QRegularExpression(R"(listening on 127\.0\.0\.1:(\d+))").match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    const int port = match.captured(1).toInt();
    EXPECT_GT(port, 0);

    // Routes the discovery request through the printed port as a proxy, so the program answers for
    // the discovery host from demo.json.
    auto r =
        Fetch("http://discovery.quorvane.example/api/mobile/v1/orchinfo?customerId=10086&sn=S&model=windows",
              {.method = {},
               .body = std::nullopt,
               .headers = {},
               .proxy = "http://127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(JsonGetString(r.Text(), "orchDomain", ""), "orch.quorvane.example");

    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(SimProgram, ScenarioThatIsNotJsonStopsTheStart) {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\n  \"accounts\": [\n    {\"customerId\": 1,}\n  ]\n}\n");
    f.close();

    QProcess sim;
    sim.start(kProgram, {"--scenario", path, "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(sim.waitForFinished(10000));
    // Exit code 2 means the start was refused because of the scenario.
    EXPECT_EQ(sim.exitCode(), 2);
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    EXPECT_TRUE(err.contains(path + ": not valid JSON at line 3, column 22")) << err.toStdString();
}
