// Input the simulator must survive: requests it cannot read get a JSON error and a journal
// entry, and scenario files that are not right stop with a message naming the place.

#include "SimTestSupport.h"

#include "core/Json.h"

#include <random>
#include <thread>

using namespace simtest;

class SimBadInput : public SimFixture {};

TEST_F(SimBadInput, UnreadableRequestsGetJsonErrorsAndAreJournaled) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"garbage line", "GARBAGE\r\n\r\n", 400},
        {"binary junk", std::string("\x00\xff\xfe junk\r\n\r\n", 12), 400},
        {"unknown version", "GET / HTTP/2.0\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nA: 1\r\n  folded\r\n\r\n", 400},
        {"letters as length", "POST /api/mobile/v2/auth HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400},
        {"conflicting lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
        {"body too large", "POST / HTTP/1.1\r\nContent-Length: 900000000\r\n\r\n", 413},
        {"bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
         400},
        {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
        {"head too large", "GET / HTTP/1.1\r\nA: " + std::string(70000, 'x') + "\r\n\r\n", 400},
        {"body cut short", "POST /api/mobile/v2/auth HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"a\":", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // RawExchange sends the bytes exactly as given over a raw socket, so malformed requests
        // reach the simulator without a client library repairing them first.
        const std::string reply = RawExchange(m_sim->Port(), c.bytes);
        // Only the oversized body gets 413. The 20-digit length gets 400 instead, so a length that
        // cannot be read as a number is a bad request, not an over-limit one.
        EXPECT_EQ(StatusOf(reply), c.status) << reply;
        const QString body = QString::fromStdString(BodyOf(reply));
        // The JSON body repeats the HTTP status in its "code" member, so a client reading only the
        // body sees the same status.
        EXPECT_EQ(JsonGetInt(body, "code", 0), c.status);
        EXPECT_TRUE(JsonGetString(body, "message", "").startsWith("Bad request")) << reply;
    }
    const auto entries = m_sim->RequestJournal().Entries();
    // Each case leaves exactly one journal entry, so no unreadable request is dropped from the
    // journal or logged twice.
    ASSERT_EQ(entries.size(), std::size(cases));
    for (const auto& e : entries) {
        EXPECT_EQ(e.endpoint, "bad-request");
        EXPECT_FALSE(e.error.empty());
    }
    // The first case never gets as far as a readable request line, so its method stays empty.
    EXPECT_EQ(entries[0].method, "");
    // What arrived of a faulty request is kept.
    EXPECT_EQ(entries[5].url, "http://127.0.0.1:" + std::to_string(m_sim->Port()) + "/api/mobile/v2/auth");

    // Still answering.
    EXPECT_EQ(Get("http://orch.test.example/api/mobile/v2/routes").status, 200);
}

TEST_F(SimBadInput, WellFormedButUnusualRequestsAreRead) {
    // A chunked body, and a large one sent after "Expect: 100-continue", are read whole.
    const std::string chunked = RawExchange(
        m_sim->Port(),
        "POST /api/mobile/v2/auth HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
        "1a\r\n{\"password\":\"pw-ann-1\",\"cu\r\n27\r\nstomerId\":501,\"accountName\":\"ann\"}     \r\n"
        "0\r\n\r\n");
    // The chunk sizes are hex: 1a is 26 bytes, which ends after "cu", and 27 is 39 bytes, with the
    // five trailing spaces padding the second chunk to that count. Both chunks must be joined to
    // form the account JSON that gets 200.
    EXPECT_EQ(StatusOf(chunked), 200) << chunked;
    EXPECT_EQ(JsonGetString(QString::fromStdString(BodyOf(chunked)), "X-LW-AUTH-HEADER", ""), "tok-ann");

    const std::string big = R"({"password":"pw-ann-1","customerId":501,"accountName":"ann","pad":")" +
                            std::string(200000, 'p') + "\"}";
    // The 200000-byte pad makes the body large enough that the client waits for the interim 100
    // Continue answer before it sends the body.
    auto r = Post("http://orch.test.example/api/mobile/v2/auth", big, {"Expect: 100-continue"});
    EXPECT_EQ(r.status, 200);

    // Bytes that are not UTF-8 are journaled in full.
    Post("http://orch.test.example/api/mobile/v2/auth", std::string("\xff\xfe{", 3));
    auto journal = Fetch(Direct("/sim/v1/journal"), {}).body;
    // The journal keeps bodies that are not UTF-8 under "bodyBase64", and the check looks for the
    // encoded form of the three bytes just sent.
    EXPECT_NE(journal.find("\"bodyBase64\":\"//57\""), std::string::npos);

    // Nesting deep enough to exhaust a recursive parser is refused before parsing.
    auto deep = Post("http://orch.test.example/api/mobile/v2/auth", std::string(100000, '['));
    // 100000 opening brackets get 400, and the simulator keeps answering, which is what the
    // nesting limit protects.
    EXPECT_EQ(deep.status, 400);
}

TEST(SimScenarioFile, ErrorsNameTheSourceAndThePlace) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"{\n  \"orchDomain\": \"x\",\n  oops\n}", "demo.json: not valid JSON at line 3, column 3"},
        {"", "demo.json: not valid JSON at line 1, column 1"},
        {"[1]", "demo.json: scenario: expected an object at the top"},
        {R"({"acounts": []})", "demo.json: acounts: unknown member"},
        {R"({"accounts": [{"customerId": 1, "userName": "u"}]})",
         "demo.json: accounts[0]: missing \"password\""},
        {R"({"connect": {"vgwIp": ["a"]}})", "demo.json: connect.vgwIp: expected a text, number"},
        {R"({"failures": {"login": {"status": 500}}})", "demo.json: failures.login: unknown endpoint"},
        {R"({"failures": {"auth": [{"status": 99}]}})",
         "demo.json: failures.auth[0].status: expected a number"},
        {R"({"installer": {"name": "a", "path": "no/such/file"}})", "demo.json: installer.path: cannot read"},
    };
    for (const auto& c : cases) {
        std::string error;
        // "/nonexistent" is the base directory for relative paths, so the installer case fails to
        // read its file. Every other case fails earlier, during parsing or checking.
        EXPECT_EQ(Scenario::Parse(c.text, "demo.json", "/nonexistent", &error), nullptr) << c.text;
        // rfind with position 0 tests only whether the error starts with the expected text, so a
        // message may add detail after it.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
}

TEST(SimScenarioFile, DemoScenarioHasWhatTheDemoNeeds) {
    std::string error;
    // QUORVANE_SOURCE_DIR is joined to the path by string-literal concatenation, so the real
    // demo.json from the source tree is loaded.
    auto s = Scenario::Load(QUORVANE_SOURCE_DIR "/services/sim/scenarios/demo.json", &error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->accounts.size(), 2u);
    EXPECT_TRUE(s->accounts[0].phoneNumber.empty());
    EXPECT_FALSE(s->accounts[1].phoneNumber.empty());
    EXPECT_EQ((*s->routes)["ipSetMode"], 1);
    EXPECT_EQ(s->notReadyPolls, 2);
    EXPECT_EQ(s->discoveryHosts,
              (std::vector<std::string>{"discovery.quorvane.example", "discovery-backup.quorvane.example"}));
    // The two comparisons expect opposite results, so 3.0.64 must lie strictly between the
    // scenario's minVersion and its version.
    EXPECT_EQ(CompareVersion("3.0.64", QString::fromStdString((*s->update)["version"].get<std::string>())),
              -1);
    EXPECT_EQ(CompareVersion("3.0.64", QString::fromStdString((*s->update)["minVersion"].get<std::string>())),
              1);
    EXPECT_FALSE(s->installerBytes.empty());
}

TEST_F(SimBadInput, RandomBytesNeverStopIt) {
    // A client that stops in the middle of its head holds only its own connection.
    const int port = m_sim->Port();
    // This client sends half a header and never finishes. The loop below must still be answered
    // while that connection is open, so it cannot block the other connections.
    std::thread stalled([port] { RawExchange(port, "POST /api/mobile/v2/auth HTTP/1.1\r\nContent-Le"); });

    // The fixed seed makes every run send the same 150 inputs, so a failure can be repeated.
    std::mt19937 random(20261212);
    const std::string prefixes[] = {
        "", "GET / HTTP/1.1\r\n", "POST /api/mobile/v2/auth HTTP/1.1\r\nContent-Length: ",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "GET http://orch.test.example"};
    for (int i = 0; i < 150; ++i) {
        std::string bytes = prefixes[random() % std::size(prefixes)];
        const auto n = random() % 300;
        for (unsigned k = 0; k < n; ++k) {
            // Mostly line ends, blanks, colons and digits, so the junk reaches deep into the parser.
            static const char alphabet[] = "\r\n\r\n :0123456789abcdefxyz{}\"%/?&=;\t\x01\x80\xff";
            // Subtracting 1 leaves out the terminating NUL of the literal, so only the listed
            // characters are drawn.
            bytes += alphabet[random() % (sizeof alphabet - 1)];
        }
        const std::string reply = RawExchange(port, bytes);
        // A reply, when there is one, is a whole HTTP answer with a JSON body naming its status.
        if (!reply.empty()) {
            // The default of -1 makes a body with no "code" member fail the check, because a real
            // status is never -1.
            EXPECT_EQ(JsonGetInt(QString::fromStdString(BodyOf(reply)), "code", -1), StatusOf(reply))
                << reply;
        }
    }
    EXPECT_EQ(Get("http://orch.test.example/api/mobile/v2/routes").status, 200);
    // Without this Stop, the join below would wait forever on the connection that never finishes.
    m_sim->Stop(); // ends the stalled exchange too
    stalled.join();
}
