// CHttpClient against real servers on loopback: what goes on the wire, which out-parameters an
// exchange touches, the transport codes of the failures callers tell apart, and TLS.
#include "net/HttpClient.h"

#include "LoopbackServer.h"
#include "TestCertificates.h"
#include "core/Log.h"
#include "net/TransportCode.h"
#include "platform/Seams.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A status value no exchange writes, used to show that a failure left the out-parameter alone.
constexpr DWORD kUntouched = 777;
// The fixed agent string every POST is expected to carry.
const char kChromeAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/75.0.3770.80 Safari/537.36";

// What the server saw of the last request.
struct Seen {
    // Server handlers run on the server's threads, so the captured request is read and written
    // under this lock.
    std::mutex lock;
    httplib::Request request;
    void Keep(const httplib::Request& r) {
        std::lock_guard guard(lock);
        request = r;
    }
};

// Bytes that include zeros, so a reply assembled wrongly or cut at a zero byte shows.
std::string Pattern(size_t size) {
    // Byte i is (7i + i/1000) mod 256. For example, i=0 gives 0 and i=1000 gives 7001 mod 256 =
    // 89. Zero bytes recur, and the i/1000 term shifts the 256-byte cycle every thousand bytes, so
    // a misplaced chunk does not match.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 1000) % 256);
    return bytes;
}

// Routes shared by most tests: an echo that records the request, a 401 with a JSON body, a 404,
// 302 redirects for GET and POST to /target, and a chunked 100 KiB reply.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.http().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            m_seen.Keep(req);
            res.set_content("{\"result\":\"ok\"}", "application/json");
        });
        m_server.http().Post("/denied", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content("{\"code\":1001,\"message\":\"Bad token\"}", "application/json");
        });
        m_server.http().Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
            m_seen.Keep(req);
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        m_server.http().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/target", 302);
        });
        m_server.http().Post("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/target", 302);
        });
        m_server.http().Get("/target", [this](const httplib::Request& req, httplib::Response& res) {
            m_seen.Keep(req);
            res.set_content("here", "text/plain");
        });
        m_server.http().Get("/chunks", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                    // Built once. Each call writes up to 3001 bytes from offset, so 102400 bytes
                    // go out as 34 full pieces and a final 366-byte piece, after which done() ends
                    // the stream.
                    static const std::string all = Pattern(100 * 1024);
                    const size_t piece = std::min<size_t>(3001, all.size() - offset);
                    sink.write(all.data() + offset, piece);
                    if (offset + piece == all.size())
                        sink.done();
                    return true;
                });
        });
        m_server.Start();
    }

    LoopbackServer m_server;
    Seen m_seen;
};

TEST_F(HttpClientTest, PostSendsBodyAsUtf8WithTheAgentAndTheContentTypeOfItsKind) {
    const struct {
        bool isJson;
        QString body;
        const char* contentType;
    } cases[] = {
        {true, QStringLiteral("{\"name\":\"Grüße 日本\"}"), "application/json"},
        {false, QStringLiteral("a=1&b=%2B"), "application/x-www-form-urlencoded"},
        {true, QString(), "application/json"}, // an empty body still says what it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        CHttpClient client;
        // Starts non-empty so a successful POST must replace it, not append to it.
        std::string reply = "old";
        DWORD status = kUntouched;
        ASSERT_EQ(client.HttpPost(m_server.Url("/echo"), c.body, reply, status, c.isJson), 0u);
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(reply, "{\"result\":\"ok\"}");
        const QByteArray utf8 = c.body.toUtf8();
        std::lock_guard guard(m_seen.lock);
        EXPECT_EQ(m_seen.request.body, utf8.toStdString());
        // Non-ASCII text counts in bytes, not characters.
        EXPECT_EQ(m_seen.request.get_header_value("Content-Length"), std::to_string(utf8.size()));
        EXPECT_EQ(m_seen.request.get_header_value("Content-Type"), c.contentType);
        EXPECT_EQ(m_seen.request.get_header_value("User-Agent"), kChromeAgent);
    }
}

// Names are compared without regard to case, so "content-type" counts as the existing Content-Type
// and is dropped. Text from a line break on never becomes a header of its own, and sn still reads
// ABC123.
TEST_F(HttpClientTest, CallerHeadersAreAddedOnlyIfTheirNameIsNew) {
    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    // The second Content-Type and User-Agent are dropped; a line break cannot add a header.
    ASSERT_EQ(client.HttpPost(m_server.Url("/echo"), QStringLiteral("{}"), reply, status, true,
                              QStringLiteral("content-type: text/plain"),
                              QStringLiteral("sn:ABC123\r\nX-Injected: yes")),
              0u);
    {
        std::lock_guard guard(m_seen.lock);
        EXPECT_EQ(m_seen.request.get_header_value_count("Content-Type"), 1u);
        EXPECT_EQ(m_seen.request.get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(m_seen.request.get_header_value("sn"), "ABC123");
        EXPECT_FALSE(m_seen.request.has_header("X-Injected"));
    }
    ASSERT_EQ(client.HttpPost(m_server.Url("/echo"), QStringLiteral("{}"), reply, status, true,
                              QStringLiteral("X-LW-AUTH-HEADER:tok-1"), QStringLiteral("User-Agent: other")),
              0u);
    std::lock_guard guard(m_seen.lock);
    EXPECT_EQ(m_seen.request.get_header_value("X-LW-AUTH-HEADER"), "tok-1");
    EXPECT_EQ(m_seen.request.get_header_value_count("User-Agent"), 1u);
    EXPECT_EQ(m_seen.request.get_header_value("User-Agent"), kChromeAgent);
}

// The raw capture shows the exact request bytes. The client's User-Agent and Content-Type come
// first, then the caller's headers in the order given, each written as name, colon and value with
// no space added.
TEST(HttpClientWireTest, PostHeadersGoOutInOrderAndExactSpelling) {
    RawCaptureServer server;
    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    ASSERT_EQ(client.HttpPost(QStringLiteral("http://127.0.0.1:%1/api/mobile/v2/auth").arg(server.Port()),
                              QStringLiteral("{}"), reply, status, true, QStringLiteral("sn:"),
                              QStringLiteral("X-LW-AUTH-HEADER:tok-1")),
              0u);
    const std::string request = server.Request();
    // An empty value still goes out; no blank is added after a colon.
    EXPECT_NE(request.find(std::string("\r\nUser-Agent: ") + kChromeAgent +
                           "\r\nContent-Type:application/json\r\nsn:\r\nX-LW-AUTH-HEADER:tok-1\r\n"),
              std::string::npos)
        << request;
    EXPECT_EQ(request.find("Expect:"), std::string::npos) << request;
    // The body ends the request with nothing after it.
    EXPECT_EQ(request.substr(request.size() - 2), "{}");
    // libcurl's own "Accept: */*" is not among the lines the service's requests carry.
    EXPECT_EQ(request.find("Accept"), std::string::npos) << request;

    RawCaptureServer getServer;
    ASSERT_EQ(client.HttpGet(QStringLiteral("http://127.0.0.1:%1/x").arg(getServer.Port()), reply, status),
              0u);
    EXPECT_EQ(getServer.Request().find("Accept"), std::string::npos) << getServer.Request();
}

// An HTTP error status is still a completed exchange: the return is 0, and the error body replaces
// the reply.
TEST_F(HttpClientTest, PostWithAnErrorStatusCompletesWithTheErrorBody) {
    CHttpClient client;
    std::string reply = "old";
    DWORD status = 0;
    EXPECT_EQ(client.HttpPost(m_server.Url("/denied"), QStringLiteral("{}"), reply, status, true), 0u);
    EXPECT_EQ(status, 401u);
    EXPECT_EQ(reply, "{\"code\":1001,\"message\":\"Bad token\"}");
}

// A 404 leaves both an empty and a non-empty reply as they were, while the status is still set.
TEST_F(HttpClientTest, GetReplacesTheReplyOnlyOn200AndCarriesTheSessionAgent) {
    CHttpClient client;
    for (const std::string& before : {std::string(), std::string("kept")}) {
        std::string reply = before;
        DWORD status = 0;
        EXPECT_EQ(client.HttpGet(m_server.Url("/missing"), reply, status), 0u);
        EXPECT_EQ(status, 404u);
        EXPECT_EQ(reply, before);
    }
    {
        std::lock_guard guard(m_seen.lock);
        // GET uses a different agent string from POST.
        EXPECT_EQ(m_seen.request.get_header_value("User-Agent"),
                  "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)");
    }
    std::string reply = "kept";
    DWORD status = 0;
    // The chunked reply arrives in many pieces, and any reply already held is replaced.
    EXPECT_EQ(client.HttpGet(m_server.Url("/chunks"), reply, status), 0u);
    EXPECT_EQ(status, 200u);
    // Many reads, assembled in arrival order, zero bytes and all.
    EXPECT_EQ(reply, Pattern(100 * 1024));
}

TEST_F(HttpClientTest, RedirectsAreFollowedToTheLastAnswer) {
    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    EXPECT_EQ(client.HttpGet(m_server.Url("/moved"), reply, status), 0u);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(reply, "here");
    // A POST answered with 302 goes on as a GET, as a browser's would.
    reply.clear();
    status = 0;
    EXPECT_EQ(client.HttpPost(m_server.Url("/moved"), QStringLiteral("{}"), reply, status, true), 0u);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(reply, "here");
    std::lock_guard guard(m_seen.lock);
    // The last request seen at /target is the redirected POST, which the server received as a GET.
    EXPECT_EQ(m_seen.request.method, "GET");
}

// Three servers on 127.0.0.1: plain HTTP, plain HTTP on another port, and HTTPS. "/go" answers
// with the redirect named by its query ("to", "code"); "/target" records who reached it.
class HttpClientRedirectTest : public ::testing::Test {
protected:
    // Each server registers the same routes. The TLS server presents the good certificate, and the
    // seams set 5 s limits and trust the test CA.
    void SetUp() override {
        m_pki = MakeTestPki(testenv::MakeDir("pki"));
        m_seams = std::make_unique<ScopedSeams>([this](Seams& s) { s.http = {5000, 5000, m_pki.caFile}; });
        m_tls = std::make_unique<LoopbackServer>(m_pki.goodCert, m_pki.goodKey);
        for (auto [server, name] :
             {std::pair{&m_plain, "plain"}, std::pair{&m_other, "other"}, std::pair{m_tls.get(), "tls"}}) {
            // Reads the redirect target and status from the query, so each table row picks its own
            // hop.
            const auto go = [](const httplib::Request& req, httplib::Response& res) {
                res.set_redirect(req.get_param_value("to"), std::stoi(req.get_param_value("code")));
            };
            // A hit records server name, method, body and the sn header. A GET has an empty body,
            // which gives the double space in "plain GET  sn=".
            const auto target = [this, name](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard guard(m_lock);
                m_hits.push_back(std::string(name) + " " + req.method + " " + req.body +
                                 " sn=" + req.get_header_value("sn"));
                res.set_content("here", "text/plain");
            };
            server->http().Get("/go", go);
            // Redirects to itself forever, for the hop-limit test.
            server->http().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
                res.set_redirect("/loop", 302);
            });
            server->http().Post("/go", go);
            server->http().Get("/target", target);
            server->http().Post("/target", target);
            server->Start();
        }
    }

    // Returns a copy taken under the lock, since targets are recorded on server threads.
    std::vector<std::string> Hits() {
        std::lock_guard guard(m_lock);
        return m_hits;
    }

    TestPki m_pki;
    std::unique_ptr<ScopedSeams> m_seams;
    LoopbackServer m_plain, m_other;
    std::unique_ptr<LoopbackServer> m_tls;
    std::mutex m_lock;
    std::vector<std::string> m_hits;
};

// Followed hops end at /target with a 200. A 307 or 308 re-sends the POST body and the caller's sn
// header; a 303 continues as a GET but keeps sn. A refused hop returns 0 with the 3xx as the final
// status, and no target is reached.
TEST_F(HttpClientRedirectTest, OnlyTheSameHostAndPortOrUpToHttpsAreFollowed) {
    const QString plainTarget = m_plain.Url("/target");
    const QString otherTarget = m_other.Url("/target");
    const QString tlsTarget = m_tls->Url("/target", "https");
    const QString localhostTarget = QStringLiteral("http://localhost:%1/target").arg(m_plain.Port());
    const struct {
        const char* what;
        QString from; // the server answering "/go"
        bool post;
        int code;
        QString to;
        DWORD status;    // of the last answer
        const char* hit; // what reached a target, or nothing
    } cases[] = {
        {"same host and port", m_plain.Url("/go"), false, 302, plainTarget, 200, "plain GET  sn="},
        {"a relative location", m_plain.Url("/go"), false, 301, "/target", 200, "plain GET  sn="},
        {"307 posts again on the same host", m_plain.Url("/go"), true, 307, plainTarget, 200,
         "plain POST pw sn=S1"},
        {"303 goes on as a GET", m_plain.Url("/go"), true, 303, plainTarget, 200, "plain GET  sn=S1"},
        {"up to https on the same host", m_plain.Url("/go"), true, 308, tlsTarget, 200, "tls POST pw sn=S1"},
        {"another port", m_plain.Url("/go"), true, 307, otherTarget, 307, nullptr},
        {"another host name", m_plain.Url("/go"), false, 302, localhostTarget, 302, nullptr},
        {"down from https to http", m_tls->Url("/go", "https"), true, 308, plainTarget, 308, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard guard(m_lock);
            m_hits.clear();
        }
        // The target is percent-encoded so its own '?', ':' and '/' survive as one query value.
        const QString url = c.from + "?to=" + QString::fromLatin1(QUrl::toPercentEncoding(c.to)) +
                            "&code=" + QString::number(c.code);
        CHttpClient client;
        std::string reply = "old";
        DWORD status = 0;
        const DWORD rc =
            c.post ? client.HttpPost(url, QStringLiteral("pw"), reply, status, false, QStringLiteral("sn:S1"))
                   : client.HttpGet(url, reply, status);
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(status, c.status);
        const std::vector<std::string> hits = Hits();
        if (c.hit) {
            EXPECT_EQ(reply, "here");
            EXPECT_EQ(hits, std::vector<std::string>{c.hit});
        } else {
            EXPECT_TRUE(hits.empty()) << hits.front();
            // Only the GET case checks the reply; the POST rows leave it unchecked.
            if (!c.post) {
                EXPECT_EQ(reply, "old") << "a GET's reply is replaced only by a 200";
            }
        }
    }
}

TEST_F(HttpClientRedirectTest, ALoopEndsAfterTenHopsAsATransportFailure) {
    CHttpClient client;
    std::string reply = "old";
    DWORD status = kUntouched;
    // A failure reported by libcurl comes back as TRANSPORT_OTHER_BASE plus its code.
    EXPECT_EQ(client.HttpGet(m_plain.Url("/loop"), reply, status),
              TRANSPORT_OTHER_BASE + CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(status, kUntouched);
    EXPECT_EQ(reply, "old");
}

// A different remote port for the second echo shows a new connection. The refused connection in
// between must not leave the client unusable.
TEST_F(HttpClientTest, EachRequestHasItsOwnConnectionAndAClientOutlivesAFailure) {
    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    ASSERT_EQ(client.HttpPost(m_server.Url("/echo"), QStringLiteral("1"), reply, status, true), 0u);
    int firstPort = 0;
    {
        std::lock_guard guard(m_seen.lock);
        firstPort = m_seen.request.remote_port;
    }
    EXPECT_EQ(client.HttpGet(QStringLiteral("http://127.0.0.1:%1/x").arg(ClosedPort()), reply, status),
              TRANSPORT_CANNOT_CONNECT);
    status = 0;
    ASSERT_EQ(client.HttpPost(m_server.Url("/echo"), QStringLiteral("2"), reply, status, true), 0u);
    EXPECT_EQ(status, 200u);
    std::lock_guard guard(m_seen.lock);
    EXPECT_EQ(m_seen.request.body, "2");
    EXPECT_NE(m_seen.request.remote_port, firstPort);
}

TEST(HttpClientFailureTest, TransportFailuresLeaveStatusAndReplyUntouched) {
    // One-second limits keep the silent-server cases short.
    const ScopedSeams seams([](Seams& s) { s.http = {1000, 1000, QString()}; });
    SilentServer silent;
    const struct {
        QString url;
        DWORD code;
    } cases[] = {
        {QStringLiteral("http://quorvane-no-such-host.invalid/api/mobile/v2/auth"),
         TRANSPORT_NAME_NOT_RESOLVED},
        {QStringLiteral("http://127.0.0.1:%1/api").arg(ClosedPort()), TRANSPORT_CANNOT_CONNECT},
        {QStringLiteral("http://127.0.0.1:%1/api").arg(silent.Port()), TRANSPORT_TIMEOUT},
        // A TLS handshake that never comes is a time-out as well.
        {QStringLiteral("https://127.0.0.1:%1/api").arg(silent.Port()), TRANSPORT_TIMEOUT},
        {QStringLiteral("not a url"), TRANSPORT_OTHER_BASE + 3}, // libcurl: malformed URL
    };
    // Both POST and GET must return the same code, and neither may touch status or reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        CHttpClient client;
        std::string reply = "before";
        DWORD status = kUntouched;
        EXPECT_EQ(client.HttpPost(c.url, QStringLiteral("{}"), reply, status, true), c.code);
        EXPECT_EQ(status, kUntouched);
        EXPECT_EQ(reply, "before");
        reply = "before";
        EXPECT_EQ(client.HttpGet(c.url, reply, status), c.code);
        EXPECT_EQ(status, kUntouched);
        EXPECT_EQ(reply, "before");
    }
}

TEST(HttpClientLimitTest, AReplyOver64MiBEndsTheExchangeWithItsOwnCode) {
    LoopbackServer server;
    // Announced in advance, and streamed without a length.
    server.http().Get("/announced", [](const httplib::Request&, httplib::Response& res) {
        // The first route declares one byte over the limit in advance, then sends up to 64 KiB per
        // call.
        res.set_content_provider(kMaxReplyBytes + 1, "application/octet-stream",
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                     const std::string block(std::min<size_t>(length, 65536), 'x');
                                     return sink.write(block.data(), block.size());
                                 });
    });
    server.http().Post("/streamed", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                static const std::string block(1024 * 1024, 'x');
                // If the client keeps reading past the limit plus one block, the stream ends, so a
                // missing limit shows as a failed expectation instead of a hang.
                if (offset > static_cast<size_t>(kMaxReplyBytes) + block.size())
                    sink.done(); // the client has not stopped: let the test fail, not hang
                return sink.write(block.data(), block.size());
            });
    });
    server.Start();
    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    // Neither case may keep more than the limit. The streamed case sets status to 200, because the
    // headers arrived before the limit was crossed.
    EXPECT_EQ(client.HttpGet(server.Url("/announced"), reply, status), TRANSPORT_REPLY_TOO_LARGE);
    EXPECT_LE(reply.size(), static_cast<size_t>(kMaxReplyBytes));
    EXPECT_EQ(client.HttpPost(server.Url("/streamed"), QString(), reply, status, false),
              TRANSPORT_REPLY_TOO_LARGE);
    EXPECT_EQ(status, 200u);
    EXPECT_LE(reply.size(), static_cast<size_t>(kMaxReplyBytes));
}

TEST(HttpClientProxyTest, TheProxyVariableIsHonoured) {
    LoopbackServer proxy;
    Seen seen;
    // The ".*" pattern makes the proxy answer any path it is asked for.
    proxy.http().Post(".*", [&seen](const httplib::Request& req, httplib::Response& res) {
        seen.Keep(req);
        res.set_content("via proxy", "text/plain");
    });
    proxy.Start();
    setenv("http_proxy", qPrintable(QStringLiteral("http://127.0.0.1:%1").arg(proxy.Port())), 1);
    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    // A host that no resolver knows: only the proxy can have answered.
    const DWORD code =
        client.HttpPost(QStringLiteral("http://orchestrator.quorvane-proxied.invalid/api/mobile/v2/auth"),
                        QStringLiteral("{}"), reply, status, true);
    // Unset before the checks so a failing expectation does not leave later tests proxied.
    unsetenv("http_proxy");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(reply, "via proxy");
    std::lock_guard guard(seen.lock);
    // The Host header still names the original server, which shows the request went through the
    // proxy and was meant for that host.
    EXPECT_EQ(seen.request.get_header_value("Host"), "orchestrator.quorvane-proxied.invalid");
}

TEST(HttpClientTlsTest, PeerCertificateMustChainToATrustedIssuerAndNameTheHost) {
    const TestPki pki = MakeTestPki(testenv::MakeDir("pki"));
    const ScopedSeams seams([&](Seams& s) { s.http = {5000, 5000, pki.caFile}; });
    const struct {
        const char* name;
        QString cert, key, scheme, host;
        bool accepted;
    } cases[] = {
        {"right name", pki.goodCert, pki.goodKey, "https", kTestCertHostName, true},
        {"address entry", pki.goodCert, pki.goodKey, "https", kTestCertAddress, true},
        // Any scheme but plain http travels over TLS, with the same checks.
        {"other scheme", pki.goodCert, pki.goodKey, "ftp", kTestCertAddress, true},
        {"wrong name by name", pki.wrongNameCert, pki.wrongNameKey, "https", kTestCertHostName, false},
        {"wrong name by address", pki.wrongNameCert, pki.wrongNameKey, "https", kTestCertAddress, false},
        {"expired", pki.expiredCert, pki.expiredKey, "https", kTestCertHostName, false},
        {"unknown authority", pki.strangerCert, pki.strangerKey, "https", kTestCertHostName, false},
        {"self-signed", pki.selfSignedCert, pki.selfSignedKey, "https", kTestCertHostName, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.cert, c.key);
        server.http().Post("/api/mobile/v2/auth", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("{\"echo\":\"" + req.body + "\"}", "application/json");
        });
        server.Start();
        CHttpClient client;
        std::string reply;
        DWORD status = kUntouched;
        const QString url =
            QStringLiteral("%1://%2:%3/api/mobile/v2/auth").arg(c.scheme, c.host).arg(server.Port());
        const DWORD code = client.HttpPost(url, QStringLiteral("hi"), reply, status, true);
        if (c.accepted) {
            EXPECT_EQ(code, 0u);
            EXPECT_EQ(status, 200u);
            EXPECT_EQ(reply, "{\"echo\":\"hi\"}");
        } else {
            // A certificate failure is none of the three codes callers treat specially.
            EXPECT_GE(code, TRANSPORT_OTHER_BASE);
            EXPECT_EQ(status, kUntouched);
            EXPECT_TRUE(reply.empty());
        }
    }
}

TEST(HttpClientTlsTest, WorkersOnSeveralThreadsVerifyAgainstTheSharedStore) {
    const TestPki pki = MakeTestPki(testenv::MakeDir("pki"));
    const ScopedSeams seams([&](Seams& s) { s.http = {5000, 5000, pki.caFile}; });
    LoopbackServer good(pki.goodCert, pki.goodKey), stranger(pki.strangerCert, pki.strangerKey);
    for (LoopbackServer* server : {&good, &stranger}) {
        server->http().Post("/connect", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        server->Start();
    }
    // Each thread is a worker with its own client; all of them load and share one store.
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> workers;
    // Even-numbered workers reach the good server and odd-numbered ones reach the stranger, so two
    // must be accepted and two refused.
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&, i] {
            CHttpClient client;
            std::string reply;
            DWORD status = 0;
            LoopbackServer& server = i % 2 ? stranger : good;
            const DWORD code = client.HttpPost(server.Url("/connect", QStringLiteral("https")), QString(),
                                               reply, status, true);
            (code == 0 && status == 200 ? accepted : refused)++;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(refused, 2);
}

TEST(HttpClientLogTest, PostLogsItsStepsWithSecretsMasked) {
    InitLog();
    LoopbackServer server;
    server.http().Post("/api/mobile/v2/auth", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.Start();
    // Only what this test appends counts (other tests of the process may have logged).
    const qint64 logStart = QFileInfo(g_strLogFile).size();
    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    const QString body =
        QStringLiteral("{\"username\":\"alice\",\"password\":\"s3cr3t-Pw\",\"customerId\":42}");
    ASSERT_EQ(client.HttpPost(server.Url("/api/mobile/v2/auth"), body, reply, status, true), 0u);
    QFile file(g_strLogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(logStart);
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr3t-Pw")));
    QStringList messages;
    for (const QString& record : log.split(u'\n', Qt::SkipEmptyParts))
        messages.append(record.mid(20)); // after "YYYY-MM-DD HH:MM:SS "
    const QString masked =
        QStringLiteral("{\"username\":\"alice\",\"password\":\"******\",\"customerId\":42}");
    // The URL and the body are each logged, with the password value replaced by six asterisks. The
    // masked body appears twice, once before and once after the UTF-8 conversion step.
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Before AfxParseURL"), server.Url("/api/mobile/v2/auth"),
                                     masked, QStringLiteral("After AfxParseURL"),
                                     QStringLiteral("Convert Unicode To UTF8"), masked}));
}

TEST(HttpClientTextTest, Utf8ConversionsRoundTripAndKeepEmptyEmpty) {
    // The last character lies outside the basic plane: two UTF-16 units in QString, and four bytes
    // in UTF-8.
    const QString text = QStringLiteral("Grüße, 日本, \U0001F600");
    const std::string bytes = CHttpClient::UnicodeToUtf8(text);
    EXPECT_EQ(bytes, std::string("Gr\xC3\xBC\xC3\x9F"
                                 "e, \xE6\x97\xA5\xE6\x9C\xAC, \xF0\x9F\x98\x80"));
    EXPECT_EQ(CHttpClient::Utf8ToUnicode(bytes), text);
    // Empty input gives empty output in both directions.
    EXPECT_TRUE(CHttpClient::UnicodeToUtf8(QString()).empty());
    EXPECT_TRUE(CHttpClient::Utf8ToUnicode(std::string()).isEmpty());
}

} // namespace
