// The proxy path, the journal, scenario replacement through the control endpoint, and the
// failures a scenario injects.

#include "SimTestSupport.h"
#include "support/TestEnv.h"

#include "core/Json.h"
#include "services/sim/Journal.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace simtest;
using nlohmann::json;

namespace {

// This is the discovery request the scenario's customer 501 answers. It is sent both through the
// proxy to each discovery host and directly.
const std::string kDiscoveryPath = "/api/mobile/v1/orchinfo?customerId=501&sn=SN-1&model=windows";

} // namespace

// Large bodies cannot make the journal grow without bound: the oldest entries give way by count
// and by recorded bytes, and the newest stays even when it alone is over the limit.
TEST(SimJournal, OldestEntriesGiveWayByCountAndBySize) {
    // The limits are 3 entries and 1000 bytes. A trace, counting body sizes: four 10-byte adds
    // drop one entry. The first two 400-byte adds leave 10, 400 and 400, which is 810 bytes. The
    // third 400-byte add drops the 10 by count and then one 400 by size. The 5000-byte add drops
    // both 400s and stays alone. That makes 7 dropped in all.
    Journal journal(3, 1000);
    auto entry = [](std::size_t bodyBytes) {
        JournalEntry e;
        e.method = "POST";
        e.body.assign(bodyBytes, 'x');
        return e;
    };
    for (int i = 0; i < 4; ++i)
        journal.Add(entry(10));
    EXPECT_EQ(journal.Entries().size(), 3u);
    journal.Add(entry(400));
    journal.Add(entry(400));
    EXPECT_EQ(journal.Entries().size(), 3u) << "two large ones and one small one fit";
    journal.Add(entry(400));
    ASSERT_EQ(journal.Entries().size(), 2u);
    const std::uint64_t last = journal.Add(entry(5000));
    ASSERT_EQ(journal.Entries().size(), 1u);
    EXPECT_EQ(journal.Entries()[0].seq, last);
    EXPECT_EQ(json::parse(journal.ToJson())["dropped"], 7);
    journal.Clear();
    for (int i = 0; i < 3; ++i)
        journal.Add(entry(300));
    // Three 300-byte entries total 900 bytes, which fits only because Clear reset the byte total
    // that the 5000-byte entry had raised.
    EXPECT_EQ(journal.Entries().size(), 3u) << "a clear forgets the bytes it held";
}

class SimControl : public SimFixture {
protected:
    // This reads the journal through the HTTP control endpoint, not the in-process object, and
    // returns only its "entries" array.
    json Journal() {
        auto r = Fetch(Direct("/sim/v1/journal"), {});
        EXPECT_EQ(r.status, 200);
        return json::parse(r.body)["entries"];
    }
};

TEST_F(SimControl, ProxyAnswersOnlyTheHostsTheScenarioNames) {
    struct Case {
        std::string url;
        int status;
    };
    // The second case shows that host matching ignores letter case and the default port 80.
    // example.com is not one of the scenario's hosts, so it gets 502.
    const Case cases[] = {
        {"http://discovery.quorvane.example" + kDiscoveryPath, 200},
        {"http://DISCOVERY-BACKUP.quorvane.example:80" + kDiscoveryPath, 200},
        {"http://orch.test.example/api/mobile/v2/routes", 200},
        {"http://example.com/", 502}, // refused, never fetched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = Get(c.url);
        EXPECT_EQ(r.status, c.status);
        if (c.url.find("orchinfo") != std::string::npos) {
            EXPECT_EQ(JsonGetString(r.Text(), "orchDomain", ""), "orch.test.example");
        }
    }
    // A tunnel through the proxy (https) is refused with a JSON answer, not a hang.
    auto tunnel = RawExchange(m_sim->Port(), "CONNECT orch.test.example:443 HTTP/1.1\r\nHost: x\r\n\r\n");
    // A CONNECT is answered at once with 501, so a client trying https through the proxy does not
    // hang.
    EXPECT_EQ(StatusOf(tunnel), 501);
}

TEST_F(SimControl, JournalRecordsExactlyWhatWasSent) {
    Post("http://orch.test.example/api/mobile/v2/auth",
         R"({"password":"p","customerId":501,"accountName":"ann"})",
         {"Content-Type:application/json", "sn:SN-1", "X-LW-AUTH-HEADER:tok-old"});
    Fetch(Direct(kDiscoveryPath), {});
    // Duplicate header names and their order survive.
    RawExchange(m_sim->Port(), "GET /api/mobile/v2/routes HTTP/1.1\r\nHost: h\r\nX-A: 1\r\nx-a: 2\r\n"
                               "Connection: close\r\n\r\n");
    Fetch(Direct("/sim/v1/health"), {}); // control requests stay out

    const json entries = Journal();
    // There are three entries: auth, direct discovery and routes. The health check is a control
    // request and is not journaled.
    ASSERT_EQ(entries.size(), 3u);
    const auto& auth = entries[0];
    EXPECT_EQ(auth["method"], "POST");
    EXPECT_EQ(auth["url"], "http://orch.test.example/api/mobile/v2/auth");
    EXPECT_EQ(auth["body"], R"({"password":"p","customerId":501,"accountName":"ann"})");
    EXPECT_EQ(auth["endpoint"], "auth");
    // The password "p" does not match ann's, so the answer is 403, yet the request is still
    // recorded in full.
    EXPECT_EQ(auth["status"], 403);
    const json& h = auth["headers"];
    EXPECT_NE(std::find(h.begin(), h.end(), json::array({"sn", "SN-1"})), h.end()) << h.dump();
    EXPECT_NE(std::find(h.begin(), h.end(), json::array({"X-LW-AUTH-HEADER", "tok-old"})), h.end());

    EXPECT_EQ(entries[1]["url"], Direct(kDiscoveryPath)); // a direct request's URL from its Host header
    // headers[0] is "Host: h". Both X-A headers follow it, each keeping its own letter case and
    // order.
    EXPECT_EQ(entries[2]["headers"][1], json::array({"X-A", "1"}));
    EXPECT_EQ(entries[2]["headers"][2], json::array({"x-a", "2"}));
    EXPECT_LT(entries[0]["seq"], entries[1]["seq"]);

    auto cleared =
        Fetch(Direct("/sim/v1/journal/clear"), {.method = {}, .body = "", .headers = {}, .proxy = {}});
    // "cleared" reports how many entries were removed, here the three above.
    EXPECT_EQ(JsonGetInt(QString::fromStdString(cleared.body), "cleared", -1), 3);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(SimControl, ScenarioIsReplacedAtRunTimeAndABadOneIsRefused) {
    const std::string url = "http://orch.test.example/api/mobile/v2/auth";
    const std::string body = R"({"password":"pw","customerId":7,"accountName":"zoe", "support2FA":true})";
    // zoe is not an account in the starting scenario, so this login is refused.
    EXPECT_EQ(Post(url, body).status, 403);

    auto bad = Fetch(Direct("/sim/v1/scenario"),
                     {.method = {}, .body = "{\"accounts\": [\n  {,}]}", .headers = {}, .proxy = {}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("line 2, column 4"), std::string::npos) << bad.body;
    auto invalid =
        Fetch(Direct("/sim/v1/scenario"),
              {.method = "PUT", .body = R"({"accounts":[{"userName":"x"}]})", .headers = {}, .proxy = {}});
    EXPECT_EQ(invalid.status, 400);
    // JSON that parses but lacks required account members is refused by the check step, and the
    // message names accounts[0].
    EXPECT_NE(invalid.body.find("accounts[0]"), std::string::npos) << invalid.body;

    auto ok = Fetch(
        Direct("/sim/v1/scenario"),
        {.method = {},
         .body =
             R"({"orchDomain":"orch.test.example","accounts":[{"customerId":7,"userName":"zoe","password":"pw"}]})",
         .headers = {},
         .proxy = {}});
    EXPECT_EQ(ok.status, 200);
    auto r = Post(url, body);
    EXPECT_EQ(r.status, 200);
    // This account has no token given, and the answer carries "token-7-zoe", built from customer
    // id and user name.
    EXPECT_EQ(JsonGetString(r.Text(), "X-LW-AUTH-HEADER", ""), "token-7-zoe");
    EXPECT_NE(Fetch(Direct("/sim/v1/scenario"), {}).body.find("zoe"), std::string::npos);
}

TEST_F(SimControl, InjectedStatusBodyAndHostFilter) {
    // The last closing brace of kScenario is replaced, so the "failures" member is added inside
    // the top-level object.
    UseScenario(std::string(kScenario).replace(std::string(kScenario).rfind('}'), 1,
                                               R"(, "failures": {
              "auth": {"status": 500, "body": {"code": 1007, "message": "Locked out"}},
              "discovery": [{"host": "discovery.quorvane.example", "status": 503, "times": 1}]}})"));
    auto locked = Post("http://orch.test.example/api/mobile/v2/auth",
                       R"({"password":"pw-ann-1","customerId":501,"accountName":"ann"})");
    EXPECT_EQ(locked.status, 500);
    EXPECT_EQ(JsonGetInt(locked.Text(), "code", 0), 1007);
    EXPECT_EQ(JsonGetString(locked.Text(), "message", ""), "Locked out");

    // The primary discovery host fails once; the backup host, and the primary afterwards, answer.
    EXPECT_EQ(Get("http://discovery.quorvane.example" + kDiscoveryPath).status, 503);
    EXPECT_EQ(Get("http://discovery-backup.quorvane.example" + kDiscoveryPath).status, 200);
    EXPECT_EQ(Get("http://discovery.quorvane.example" + kDiscoveryPath).status, 200);
}

TEST_F(SimControl, InjectedCloseAndDelay) {
    UseScenario(std::string(kScenario).replace(
        std::string(kScenario).rfind('}'), 1,
        R"(, "failures": {"connect": {"close": true}, "routes": {"delayMs": 600000}}})"));
    auto closed = Post("http://orch.test.example/api/mobile/v2/connect", "{}", {"X-LW-AUTH-HEADER:tok-ann"});
    // With "close", the connection is dropped with no answer, which curl reports as
    // CURLE_GOT_NOTHING.
    EXPECT_EQ(closed.rc, CURLE_GOT_NOTHING);

    // A client with a short timeout gives up on the delayed endpoint ...
    auto slow =
        Fetch("http://orch.test.example/api/mobile/v2/routes",
              {.method = {}, .body = std::nullopt, .headers = {}, .proxy = Proxy(), .timeoutMs = 300});
    // The 300 ms client timeout is far shorter than the 600000 ms delay, so the client gives up
    // first.
    EXPECT_EQ(slow.rc, CURLE_OPERATION_TIMEDOUT);
    // ... and stopping the simulator does not wait for the delay to run out.
    std::thread waiting([&] { Get("http://orch.test.example/api/mobile/v2/routes"); });
    // The three entries are connect, the timed-out routes request and this one. An entry appears
    // while its request is still delayed, so this waits until the delayed request has reached the
    // simulator.
    EXPECT_TRUE(SpinUntil([&] { return Journal().size() >= 3; }));
    m_sim->Stop();
    waiting.join();

    const auto entries = m_sim->RequestJournal().Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].endpoint, "connect");
    // An entry for a closed connection keeps status 0, because no answer was sent.
    EXPECT_EQ(entries[0].status, 0); // closed without an answer
}

// A gate holds its requests until the control endpoint opens it; then they, and later ones, are
// answered normally. Stopping the simulator releases a request held at a closed gate.
TEST_F(SimControl, GateHoldsRequestsUntilOpenedThroughTheControlEndpoint) {
    UseScenario(std::string(kScenario).replace(std::string(kScenario).rfind('}'), 1,
                                               R"(, "failures": {"routes": {"gate": "routes"}}})"));
    const std::string routes = "http://orch.test.example/api/mobile/v2/routes";
    Fetched held;
    std::thread client([&] { held = Get(routes); });
    // Waiting counts the requests held at the named gate, so the client thread is known to be
    // blocked before the gate is opened.
    EXPECT_TRUE(SpinUntil([&] { return m_sim->RequestGates().Waiting("routes") > 0; }));
    const Fetched state = Get(Direct("/sim/v1/gates/routes"));
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(JsonGetInt(state.Text(), "waiting", -1), 1) << state.body;
    EXPECT_EQ(Post(Direct("/sim/v1/gates/routes/open"), "").status, 200);
    client.join();
    EXPECT_EQ(held.status, 200);
    EXPECT_EQ(Get(routes).status, 200) << "an open gate stays open";
    // Opening a gate needs a POST, and a GET to the same path gets 405. A gate path with no name
    // gets 404.
    EXPECT_EQ(Get(Direct("/sim/v1/gates/routes/open")).status, 405);
    EXPECT_EQ(Get(Direct("/sim/v1/gates/")).status, 404);

    // Another run starts with the gate closed; stopping releases what waits there.
    UseScenario(std::string(kScenario).replace(std::string(kScenario).rfind('}'), 1,
                                               R"(, "failures": {"routes": {"gate": "routes"}}})"));
    Fetched released;
    std::thread waiting([&] { released = Get(routes); });
    EXPECT_TRUE(SpinUntil([&] { return m_sim->RequestGates().Waiting("routes") > 0; }));
    m_sim->Stop();
    waiting.join();
    // Stop drops the held request without answering it, so the client sees no reply at all.
    EXPECT_EQ(released.rc, CURLE_GOT_NOTHING);
}

TEST_F(SimControl, ConcurrentClientsWhileTheScenarioIsReplaced) {
    const std::string url = "http://orch.test.example/api/mobile/v2/auth";
    const std::string body =
        R"({"password":"pw-ann-1","customerId":501,"accountName":"ann", "support2FA":true})";
    // There are 160 logins in all, each of which must succeed.
    constexpr int kClients = 4, kEach = 40;
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            for (int k = 0; k < kEach; ++k)
                ok += Post(url, body).status == 200;
        });
    }
    // The scenario is replaced ten times while the clients are still posting. kScenario keeps
    // ann's account each time, so no login can fail during a swap.
    for (int k = 0; k < 10; ++k) {
        auto r = Fetch(Direct("/sim/v1/scenario"),
                       {.method = "PUT", .body = kScenario, .headers = {}, .proxy = {}});
        EXPECT_EQ(r.status, 200);
        Fetch(Direct("/sim/v1/journal"), {});
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(ok, kClients * kEach);
    // The journal holds exactly the 160 logins. Replacing the scenario does not clear it, and the
    // PUT and journal reads are control requests, so they are not counted.
    EXPECT_EQ(Journal().size(), static_cast<size_t>(kClients * kEach));
}
