// The connect worker against the simulator: the requests on the wire (from the simulator's
// journal), the route record, the log, and every result code; the dial itself is scripted.
#include "TunnelTestSupport.h"

#include "core/DeviceSerial.h"
#include "platform/Seams.h"
#include "platform/time/ManualClock.h"
#include "platform/time/WorkerThread.h"
#include "tunnel/ConnectThread.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/VpnEntry.h"

#include <QCoreApplication>

using namespace tunneltest;

namespace {

// Adds a manual clock and a scripted dial to the simulator fixture, installed through the seams
// for each test, so the worker neither waits in real time nor dials anything.
class ConnectWorkerTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // Auto-advance lets the worker's pauses pass at once. The readiness test measures them on
        // this clock.
        m_clock.SetAutoAdvance(true);
        m_dial = std::make_shared<FakeDialUp>();
        // Lasts until TearDown resets it, which happens before the base tear-down stops the
        // simulator.
        m_seams = std::make_unique<ScopedSeams>([this](Seams& s) {
            s.clock = &m_clock;
            s.dialUp = m_dial;
        });
    }
    void TearDown() override {
        m_seams.reset();
        SimFixture::TearDown();
    }

    // Runs one attempt to its end; returns the codes the window received, in order.
    std::vector<Received> Attempt() {
        // Shared because both the worker thread and the test hold the attempt's information.
        auto info = std::make_shared<CONNECT_INFO>();
        info->hWnd = m_window.GetSafeHwnd();
        // The route record goes in and comes back by value, as the main window hands it over.
        info->route = g_routeInfo;
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
        // value.
        auto worker = WorkerThread::Start([info] { ConnectThreadProc(info); });
        EXPECT_TRUE(worker);
        EXPECT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
        // The worker's copy becomes the window's record only here, on the test's thread.
        g_routeInfo = info->route;
        // Posted results still in the queue arrive now.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Only connect results, in the order they arrived.
        return m_window.Of(WM_CONNECT_RESULT);
    }

    static std::vector<WPARAM> Codes(const std::vector<Received>& r) {
        std::vector<WPARAM> out;
        for (const auto& x : r)
            out.push_back(x.code);
        return out;
    }

    void WithConnect(const nlohmann::ordered_json& patch) {
        // Each helper starts again from the base scenario, so a patch from an earlier row never
        // carries over into the next.
        auto s = BaseScenario();
        s["connect"].merge_patch(patch);
        UseScenario(s);
    }
    void WithRoutes(const nlohmann::ordered_json& routes) {
        auto s = BaseScenario();
        s["routes"] = routes;
        UseScenario(s);
    }
    void WithFailure(const std::string& endpoint, const nlohmann::ordered_json& rule) {
        auto s = BaseScenario();
        s["failures"][endpoint] = rule;
        UseScenario(s);
    }

    ManualClock m_clock;
    TunnelWindow m_window;
    std::shared_ptr<FakeDialUp> m_dial;
    std::unique_ptr<ScopedSeams> m_seams;
};

TEST_F(ConnectWorkerTest, ConnectAndRouteRequestsGoOutAsTheServiceExpectsAndTheEntryIsDialed) {
    SignIn();
    const auto results = Attempt();
    EXPECT_EQ(Codes(results), std::vector<WPARAM>{0});

    const auto connect = JournalOf("connect");
    ASSERT_EQ(connect.size(), 1u);
    EXPECT_EQ(connect[0].method, "POST");
    EXPECT_EQ(connect[0].url, "http://orch.quorvane.example/api/mobile/v2/connect");
    // The exact body, including this machine's device serial.
    EXPECT_EQ(connect[0].body, "{\"deviceModel\":\"windows\",\"sn\":\"" + GetDeviceSerial().toStdString() +
                                   "\",\"needIpsecKey\":true,\"supportHttps\":true,\"connectMode\":2}");
    EXPECT_EQ(Header(connect[0], "X-LW-AUTH-HEADER"), "tok-alice");
    // Only the first 16 characters are compared, so a charset suffix after the media type still
    // passes.
    EXPECT_EQ(Header(connect[0], "Content-Type").value_or("").substr(0, 16), "application/json");

    const auto routes = JournalOf("routes");
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].method, "GET");
    EXPECT_EQ(routes[0].url, "http://orch.quorvane.example/api/mobile/v2/routes");
    const auto polls = JournalOf("readiness");
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].url, "http://orch.quorvane.example/api/mobile/v2/gateway/status?session=1");

    // The route record, with the service host routes after the server's whitelist.
    EXPECT_EQ(g_routeInfo.ipSetMode, 1);
    // The server's list first, then ", " and each service host as a /32 route.
    EXPECT_EQ(g_routeInfo.strWhiteList, "192.0.2.0/24,203.0.113.0/24, 192.0.2.10/32, 192.0.2.11/32");
    EXPECT_EQ(g_routeInfo.strBlackList, "");

    // The entry, its key and the dial: user name and password only with the dial.
    const QString gateway = QString::fromStdString(m_sim->Gateway().Address());
    ASSERT_EQ(m_dial->entries.size(), 1u);
    EXPECT_EQ(m_dial->entries[0].name, "Quorvane_L2TP");
    EXPECT_EQ(m_dial->entries[0].phoneNumber, gateway);
    ASSERT_EQ(m_dial->keys.size(), 1u);
    EXPECT_EQ(m_dial->keys[0],
              std::make_pair(QStringLiteral("Quorvane_L2TP"), QStringLiteral("Shared-Key-1")));
    ASSERT_EQ(m_dial->dials.size(), 1u);
    EXPECT_EQ(m_dial->dials[0].entryName, "Quorvane_L2TP");
    // The dial passes no number, because the gateway address is already in the entry.
    EXPECT_EQ(m_dial->dials[0].phoneNumber, "");
    EXPECT_EQ(m_dial->dials[0].userName, "tun-alice");
    EXPECT_EQ(m_dial->dials[0].password, "Tunnel-Pass-1");

    const QStringList log = LogMessages();
    // The line that follows this one holds the connect answer, with its secrets masked.
    const qsizetype orch = log.indexOf("Orch post return:");
    ASSERT_GE(orch, 0);
    ASSERT_LT(orch + 1, log.size());
    EXPECT_TRUE(log[orch + 1].contains("\"ipsecName\":\"tun-alice\"")) << log[orch + 1].toStdString();
    EXPECT_TRUE(log[orch + 1].contains("\"psk\":\"******\"")) << log[orch + 1].toStdString();
    EXPECT_TRUE(log[orch + 1].contains("\"ipsecPassword\":\"******\"")) << log[orch + 1].toStdString();
    for (const QString& line :
         {QStringLiteral("IP Set Mode: whitelist"), QStringLiteral("Whitelist: 192.0.2.0/24,203.0.1..."),
          QStringLiteral("Get gateway %1, publicIp 203.0.113.10 and checkurl "
                         "http://orch.quorvane.example/api/mobile/v2/gateway/status?session=1")
              .arg(gateway),
          QStringLiteral("Assign server ") + gateway,
          QStringLiteral("Username tun-alice Password ****** PSK ******"),
          QStringLiteral("Connect using L2TP")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.join('\n').toStdString();
    EXPECT_FALSE(log.join('\n').contains("Tunnel-Pass-1")) << "the tunnel password never reaches the log";
    EXPECT_FALSE(log.join('\n').contains("Shared-Key-1")) << "the pre-shared key never reaches the log";
    EXPECT_FALSE(log.join('\n').contains("Blacklist")) << "whitelist mode shows no blacklist";
}

TEST_F(ConnectWorkerTest, FailedConnectRequestsReportTheirCodesAndTexts) {
    struct Row {
        const char* name;
        nlohmann::ordered_json rule; // null: no rule
        bool token;
        bool unreachable;
        WPARAM code;
        const char* text;
    };
    // One row per kind of failure, each with the code and text the window must receive. Only the
    // first row has no token, and only the second cuts off the network.
    const Row rows[] = {
        {"no token", nullptr, false, false, 112, ""},
        {"unreachable", nullptr, true, true, 12029, ""},
        {"403 with code and message",
         {{"status", 403}, {"body", {{"code", 2}, {"message", "Account paused"}}}},
         true,
         false,
         403,
         "2 Account paused"},
        {"403 with code 0",
         {{"status", 403}, {"body", {{"code", 0}, {"message", "Account paused"}}}},
         true,
         false,
         403,
         "Account paused"},
        {"500 without message", {{"status", 500}, {"body", "internal trouble"}}, true, false, 500, ""},
        {"401 with an empty message", {{"status", 401}, {"body", {{"message", ""}}}}, true, false, 401, ""},
        // A connection that ends before the answer is whole is the one fault the window retries.
        {"closed before any answer", {{"close", true}}, true, false, 12030, ""},
        {"reset before any answer", {{"cut", "reset"}}, true, false, 12030, ""},
        {"cut in the middle of the answer",
         {{"status", 200}, {"body", {{"vgwIp", "192.0.2.7"}, {"checkStatusUrl", "http://x/"}}}, {"cut", "midAnswer"}},
         true,
         false,
         12030,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_window.received.clear();
        // The journal is cleared for each row, so the no-token check below sees only this row's
        // requests.
        m_sim->RequestJournal().Clear();
        if (row.rule.is_null())
            UseScenario(BaseScenario());
        else
            WithFailure("connect", row.rule);
        // An empty token stands for a sign-in that gave none.
        SignIn(row.token ? QStringLiteral("tok-alice") : QString());
        if (row.unreachable)
            MakeNetworkUnreachable();
        const auto results = Attempt();
        if (row.unreachable)
            setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(m_sim->Port())).c_str(), 1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].code, row.code);
        EXPECT_EQ(results[0].text, QString::fromUtf8(row.text));
        EXPECT_TRUE(m_dial->dials.empty());
        if (!row.token) {
            EXPECT_TRUE(m_sim->RequestJournal().Entries().empty()) << "no request without a token";
        }
    }
    // The log is not cleared between rows, so lines from the 500 row and the unreachable row can
    // both be checked after the loop.
    const QStringList log = LogMessages();
    EXPECT_TRUE(log.contains("Connect orch failed, flag: 0, responseText internal trouble statusCode 500"))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Connect orch failed, flag: 12029, responseText  statusCode 0"))
        << log.join('\n').toStdString();
}

TEST_F(ConnectWorkerTest, SpecialCaseNoticeComesFirstAndTheAttemptStillDials) {
    SignIn();
    WithConnect({{"specialCaseCode", 1}});
    // The special-case notice arrives first, then success from the same attempt.
    EXPECT_EQ(Codes(Attempt()), (std::vector<WPARAM>{CONNECT_JUST_DISCONNECTED, 0}));
    EXPECT_EQ(m_dial->dials.size(), 1u);
}

TEST_F(ConnectWorkerTest, AnswerWithoutGatewayOrReadinessAddressReports502) {
    SignIn();
    struct Row {
        nlohmann::ordered_json patch;
        const char* line;
    };
    for (const Row& row :
         {Row{{{"vgwIp", nullptr}}, "Invalid gateway"}, Row{{{"vgwIp", ""}}, "Invalid gateway"},
          Row{{{"checkStatusUrl", ""}}, "Gateway url error"}}) {
        SCOPED_TRACE(row.patch.dump());
        m_window.received.clear();
        // Each row reads a log holding only its own lines.
        QFile::remove(g_strLogFile); // each row finds its own line
        WithConnect(row.patch);
        EXPECT_EQ(Codes(Attempt()), std::vector<WPARAM>{CONNECT_BAD_ANSWER});
        EXPECT_TRUE(LogMessages().contains(row.line));
    }
    EXPECT_TRUE(m_dial->dials.empty());
}

TEST_F(ConnectWorkerTest, AnswerWithoutTunnelCredentialsOrRouteAddressDialsWithTheDefaults) {
    SignIn();
    auto s = BaseScenario();
    for (const char* member : {"ipsecName", "ipsecPassword", "psk"})
        s["connect"].erase(member);
    // A null member is left out of the answer.
    s["connect"]["mobileTrafficDownloadUrl"] = nullptr; // left out of the answer
    UseScenario(s);
    // The record from before the attempt. With no route address in the answer, it must come back
    // unchanged.
    g_routeInfo.ipSetMode = ROUTE_MODE_WHITELIST;
    g_routeInfo.strWhiteList = "192.0.2.0/24";
    EXPECT_EQ(Codes(Attempt()), std::vector<WPARAM>{0});
    ASSERT_EQ(m_dial->keys.size(), 1u);
    // The defaults used when the answer carries no tunnel credentials.
    EXPECT_EQ(m_dial->keys[0].second, "brimvoster");
    ASSERT_EQ(m_dial->dials.size(), 1u);
    EXPECT_EQ(m_dial->dials[0].userName, "test");
    EXPECT_EQ(m_dial->dials[0].password, "wuzo");
    EXPECT_TRUE(JournalOf("routes").empty()) << "no route address, no route request";
    EXPECT_EQ(g_routeInfo.ipSetMode, ROUTE_MODE_WHITELIST) << "the earlier route record stands";
    EXPECT_EQ(g_routeInfo.strWhiteList, "192.0.2.0/24");
}

TEST_F(ConnectWorkerTest, GatewayNeverReadyReports100AfterEveryPollWithItsPauseOnTheClock) {
    SignIn();
    auto s = BaseScenario();
    // -1 makes every poll answer "not ready".
    s["readiness"]["notReadyPolls"] = -1;
    UseScenario(s);
    const std::int64_t before = m_clock.NowMs();
    EXPECT_EQ(Codes(Attempt()), std::vector<WPARAM>{CONNECT_GATEWAY_NOT_READY});
    // Eight failed polls and eight pauses: a pause follows each failed poll, the last one
    // included.
    EXPECT_EQ(JournalOf("readiness").size(), 8u);
    EXPECT_EQ(m_clock.NowMs() - before, 8 * READINESS_POLL_PAUSE_MS) << "a pause after each failed poll";
    EXPECT_TRUE(m_dial->dials.empty());

    // No polls at all when the answer asks for none.
    m_window.received.clear();
    m_sim->RequestJournal().Clear();
    // With checkRepeatTimes at 0 there is no poll and no pause, so the clock does not move.
    WithConnect({{"checkRepeatTimes", 0}});
    const std::int64_t again = m_clock.NowMs();
    EXPECT_EQ(Codes(Attempt()), std::vector<WPARAM>{CONNECT_GATEWAY_NOT_READY});
    EXPECT_TRUE(JournalOf("readiness").empty());
    EXPECT_EQ(m_clock.NowMs(), again);
}

TEST_F(ConnectWorkerTest, ReadinessNeedsStatus200AndTheWordTrue) {
    SignIn();
    auto s = BaseScenario();
    // Each rule answers once: a 500 with "true", then a 200 whose body has no true status. The
    // third poll gets the default ready answer, which makes three polls.
    s["failures"]["readiness"] =
        nlohmann::ordered_json::array({{{"status", 500}, {"body", "true"}, {"times", 1}},
                                       {{"status", 200}, {"body", "{\"status\":false}"}, {"times", 1}}});
    UseScenario(s);
    EXPECT_EQ(Codes(Attempt()), std::vector<WPARAM>{0});
    EXPECT_EQ(JournalOf("readiness").size(), 3u);
}

TEST_F(ConnectWorkerTest, RouteModesDecideWhatIsLoggedAndAppended) {
    SignIn();
    struct Row {
        const char* name;
        nlohmann::ordered_json routes;
        std::int32_t mode;
        const char* white;
        const char* black;
        std::vector<const char*> shown;
        std::vector<const char*> notShown;
    };
    const Row rows[] = {
        {"mode 99 logs nothing and appends nothing",
         {{"ipSetMode", 99}, {"whiteIpSet", {"192.0.2.0/24"}}, {"blackIpSet", {"198.51.100.0/24"}}},
         99,
         "192.0.2.0/24",
         "198.51.100.0/24",
         {},
         {"IP Set Mode", "Whitelist", "Blacklist"}},
        {"mode 0 shows both, short lists as they are, an empty one as []",
         {{"ipSetMode", 0},
          {"whiteIpSet", {"192.0.2.0/24"}},
          {"blackIpSet", nlohmann::ordered_json::array()}},
         0,
         "192.0.2.0/24, 192.0.2.10/32, 192.0.2.11/32",
         "",
         {"IP Set Mode: whitelist & blacklist", "Whitelist: 192.0.2.0/24", "Blacklist: []"},
         {}},
        {"mode 1 with an empty whitelist leaves the host routes alone",
         {{"ipSetMode", 1}, {"whiteIpSet", nlohmann::ordered_json::array()}},
         1,
         ", 192.0.2.10/32, 192.0.2.11/32",
         "",
         {"IP Set Mode: whitelist", "Whitelist: []"},
         {"Blacklist"}},
        {"mode -1 shows the blacklist cut at 20 characters and appends nothing",
         {{"ipSetMode", -1}, {"blackIpSet", {"198.51.100.0/24", "203.0.113.0/24"}}},
         -1,
         "",
         "198.51.100.0/24,203.0.113.0/24",
         {"IP Set Mode: blacklist", "Blacklist: 198.51.100.0/24,203...."},
         {"Whitelist"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(g_strLogFile);
        WithRoutes(row.routes);
        // The result codes are not checked here, only the route record and the log.
        Attempt();
        EXPECT_EQ(g_routeInfo.ipSetMode, row.mode);
        EXPECT_EQ(g_routeInfo.strWhiteList, QString::fromUtf8(row.white));
        EXPECT_EQ(g_routeInfo.strBlackList, QString::fromUtf8(row.black));
        const QStringList log = LogMessages();
        for (const char* line : row.shown)
            EXPECT_TRUE(log.contains(line)) << line << "\n" << log.join('\n').toStdString();
        for (const char* word : row.notShown)
            EXPECT_FALSE(log.join('\n').contains(word)) << word;
    }
}

TEST_F(ConnectWorkerTest, BadRepliesGiveTheDefaultsNeverACrash) {
    SignIn();
    // A connect answer that is not JSON: no gateway.
    WithFailure("connect", {{"status", 200}, {"body", "<html>gateway of last resort</html>"}});
    // An answer that is not JSON has no gateway in it.
    EXPECT_EQ(Codes(Attempt()), std::vector<WPARAM>{CONNECT_BAD_ANSWER});

    // Route answers that are not JSON, have members of the wrong type or lists of something else
    // than prefixes: the defaults, and the tunnel is still dialed.
    struct Row {
        const char* name;
        std::string body;
        std::int32_t mode;
        const char* white;
    };
    const Row rows[] = {
        {"not JSON", "route table follows", 99, ""},
        {"wrong types", R"({"ipSetMode":"1","whiteIpSet":"192.0.2.0/24","blackIpSet":7})", 99, ""},
        // What cannot be read is dropped, the rest stands; a whitelist never becomes a full tunnel
        // for entries that could not be read.
        {"not prefixes",
         R"({"ipSetMode":1,"whiteIpSet":["192.0.2.0/24","example.com","2001:db8::/32"],"blackIpSet":["1.2.3.4/40"]})",
         1, "192.0.2.0/24, 192.0.2.10/32, 192.0.2.11/32"},
        {"no whitelist entry readable",
         R"({"ipSetMode":1,"whiteIpSet":["vpn.example.com","0.0.0.0/0"],"blackIpSet":[]})", 1,
         "192.0.2.10/32, 192.0.2.11/32"},
        {"pretty-printed", "{\n  \"ipSetMode\": 1,\n  \"whiteIpSet\": [\n    \"192.0.2.0/24\",\n    \"198.51.100.0/24\"\n  ]\n}",
         1, "192.0.2.0/24, 198.51.100.0/24, 192.0.2.10/32, 192.0.2.11/32"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_window.received.clear();
        // A fresh record for each row, so the defaults show instead of the previous row's values.
        g_routeInfo = ROUTE_INFO{};
        WithFailure("routes", {{"status", 200}, {"body", row.body}});
        EXPECT_EQ(Codes(Attempt()), std::vector<WPARAM>{0});
        EXPECT_EQ(g_routeInfo.ipSetMode, row.mode);
        EXPECT_EQ(g_routeInfo.strWhiteList, QString::fromUtf8(row.white));
        EXPECT_EQ(g_routeInfo.strBlackList, "");
    }
    // Each dropped entry is named in the log.
    const QString log = LogMessages().join('\n');
    // Each dropped entry appears in the log in quotes.
    for (const char* entry : {"\"example.com\"", "\"2001:db8::/32\"", "\"1.2.3.4/40\"", "\"0.0.0.0/0\""})
        EXPECT_TRUE(log.contains(QLatin1String(entry))) << entry;
}

TEST_F(ConnectWorkerTest, FailedRouteRequestKeepsTheEarlierRecord) {
    SignIn();
    // The first attempt fills the record that the failed route request must then keep.
    Attempt();
    const QString white = g_routeInfo.strWhiteList;
    ASSERT_FALSE(white.isEmpty());
    m_window.received.clear();
    WithFailure("routes", {{"status", 503}, {"body", "busy"}});
    EXPECT_EQ(Codes(Attempt()), std::vector<WPARAM>{0});
    EXPECT_EQ(g_routeInfo.ipSetMode, 1);
    EXPECT_EQ(g_routeInfo.strWhiteList, white);
    EXPECT_TRUE(LogMessages().contains("Failed to get route info. result 0 statuscode 503 text "));
}

} // namespace

// An abandoned attempt (Exit, close, sign-out, or a newer attempt) must leave nothing behind: no
// entry, no dial, no tunnel, and no message for the window.
TEST_F(ConnectWorkerTest, CancelledAttemptWritesNothingDialsNothingAndReportsNothing) {
    // The three moments at which an attempt is abandoned.
    enum class When { BeforeTheEntry, WhileDialing, DialUpBeforeItsHandleWasSeen };
    for (const When when : {When::BeforeTheEntry, When::WhileDialing, When::DialUpBeforeItsHandleWasSeen}) {
        SCOPED_TRACE(static_cast<int>(when));
        m_window.received.clear();
        // A fresh fake for each moment, so the counts start at zero, and the seams are replaced so
        // the worker uses it.
        m_dial = std::make_shared<FakeDialUp>();
        // With no result set, a dial blocks until Finish is called.
        m_dial->dialResult.reset(); // a dial waits until the test ends it
        m_seams.reset();
        m_seams = std::make_unique<ScopedSeams>([this](Seams& s) {
            s.clock = &m_clock;
            s.dialUp = m_dial;
        });
        if (when == When::BeforeTheEntry)
            WithFailure("readiness", {{"gate", "hold"}});
        else
            UseScenario(BaseScenario());
        SignIn();
        auto info = std::make_shared<CONNECT_INFO>();
        info->hWnd = m_window.GetSafeHwnd();
        auto worker = WorkerThread::Start([info] { ConnectThreadProc(info); });
        ASSERT_TRUE(worker);
        switch (when) {
        case When::BeforeTheEntry:
            // Waits until the held request has reached the simulator.
            ASSERT_TRUE(RunUntil([&] { return m_sim->RequestGates().Waiting("hold") == 1; }));
            CancelConnectAttempt(*info);
            // Opened only after the cancel, so the worker resumes and finds its attempt already
            // cancelled.
            m_sim->RequestGates().Open("hold");
            break;
        case When::WhileDialing:
            // A nonzero handle means the dial has begun.
            ASSERT_TRUE(RunUntil([&] { return info->hConn.load() != 0; }));
            CancelConnectAttempt(*info);
            break;
        case When::DialUpBeforeItsHandleWasSeen:
            // The window cancelled before the dial had written its handle; the dial comes up.
            ASSERT_TRUE(RunUntil([&] { return info->hConn.load() != 0; }));
            // Sets the flag directly and then lets the dial succeed, so the worker finds a tunnel
            // up after its attempt was cancelled.
            info->cancelled = true;
            m_dial->Finish(0);
            break;
        }
        ASSERT_TRUE(RunUntil([&] { return worker->IsFinished(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(m_window.Of(WM_CONNECT_RESULT).empty());
        // The fake's counters are read under its mutex.
        std::lock_guard lock(m_dial->mutex);
        EXPECT_EQ(m_dial->live, 0u) << "no tunnel outlives its attempt";
        EXPECT_EQ(g_hDialConn.load(), 0u);
        if (when == When::BeforeTheEntry) {
            EXPECT_TRUE(m_dial->entries.empty());
            EXPECT_TRUE(m_dial->keys.empty());
            EXPECT_TRUE(m_dial->dials.empty());
        } else {
            // The dial was made, so it must have been hung up exactly once.
            EXPECT_EQ(m_dial->hungUp.size(), 1u);
        }
    }
}

// The window reads its route record (Exit, close and sign-out remove the blacklist routes) while
// a worker takes in a route answer: the worker works on its own copy, so the two never share
// memory (ThreadSanitizer runs this test too).
TEST_F(ConnectWorkerTest, WindowReadsItsRouteRecordWhileAWorkerTakesInRoutes) {
    // Holding the route request keeps the worker in the middle of taking in routes while the loop
    // below reads the record.
    WithFailure("routes", {{"gate", "hold"}});
    SignIn();
    auto info = std::make_shared<CONNECT_INFO>();
    info->hWnd = m_window.GetSafeHwnd();
    // The worker gets a copy; nothing copies it back here.
    info->route = g_routeInfo;
    auto worker = WorkerThread::Start([info] { ConnectThreadProc(info); });
    ASSERT_TRUE(RunUntil([&] { return m_sim->RequestGates().Waiting("hold") == 1; }));
    m_sim->RequestGates().Open("hold");
    int reads = 0;
    while (!worker->IsFinished()) {
        // The sum is kept, so the reads are checked to have happened.
        reads += g_routeInfo.strBlackList.size() + g_routeInfo.ipSetMode;
        QCoreApplication::processEvents();
    }
    // No copy-back, so the window's record keeps its earlier mode while the worker's copy has the
    // new one.
    EXPECT_EQ(g_routeInfo.ipSetMode, ROUTE_MODE_NONE) << "the window's record changes only on its thread";
    EXPECT_EQ(info->route.ipSetMode, ROUTE_MODE_WHITELIST);
    EXPECT_GT(reads, 0);
}
