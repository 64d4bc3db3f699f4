/*
 * Helpers shared by the simulator tests. SimFixture keeps at most one ServiceSimulator: SetUp
 * loads kScenario, and UseScenario stops any running simulator before it parses and starts a
 * replacement on a port the system chooses. Get and Post build FetchOptions that send each request
 * through Proxy(), so m_sim must have started. Fetch runs one libcurl request and returns the
 * status, body and curl result, while RawExchange, StatusOf and BodyOf handle byte-level exchanges
 * that an HTTP library would not produce.
 */
#include "SimTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simtest {

// The second account's customer ID is a string, so the tests cover IDs given both as text and as
// numbers; notReadyPolls of 2 sets the readiness sequence the connect test expects.
const char* const kScenario = R"({
  "orchDomain": "orch.test.example",
  "accounts": [
    {"customerId": 501, "userName": "ann", "password": "pw-ann-1", "token": "tok-ann"},
    {"customerId": "501", "userName": "ben", "password": "pw-ben-1", "phoneNumber": "13800000001",
     "verificationCode": "424242", "token": "tok-ben"}
  ],
  "connect": {"vgwIp": "198.51.100.7", "checkRepeatTimes": 5, "specialCaseCode": 1, "publicIp": "203.0.113.5",
              "ipsecName": "tn", "ipsecPassword": "tp", "psk": "k1"},
  "routes": {"ipSetMode": 0, "whiteIpSet": ["10.0.0.0/8", "192.168.1.0/24"], "blackIpSet": ["172.16.0.0/12"]},
  "readiness": {"notReadyPolls": 2},
  "update": {"releaseNote": "The url check knows the version now\nLine two", "version": "3.0.65",
             "minVersion": "3.0.60", "checkingPeriod": 45, "ignore": true},
  "installer": {"name": "setup-test.bin", "text": "INSTALLER-BYTES"}
})";

namespace {

// Returning the full size tells libcurl every byte was taken; any other count would abort the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

} // namespace

Fetched Fetch(const std::string& url, const FetchOptions& options) {
    Fetched f;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& h : options.headers)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // An empty proxy string makes libcurl send directly, even when proxy environment variables are
    // set.
    curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.c_str());
    // An empty no-proxy list means no host bypasses the proxy, whatever no_proxy says in the
    // environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
    if (options.body) {
        // Setting a body makes the request a POST. The explicit size means the body is sent by
        // length rather than up to the first zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.body->size()));
    }
    if (!options.method.empty())
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    // On a transport failure rc holds the error and status stays 0, because no response code was
    // received.
    f.rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return f;
}

std::string RawExchange(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // If the connection fails, an empty string is returned.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // Stops when 10 seconds pass without data, when an error occurs, or when the peer
            // closes the connection.
            if (::poll(&p, 1, 10000) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

int StatusOf(const std::string& raw) {
    // Needs the exact "HTTP/1.1 " prefix and at least three digits after it. "HTTP/1.1 404 Not
    // Found" yields substr(9, 3) = "404", and any other version string yields 0.
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || raw.size() < 12)
        return 0;
    return std::stoi(raw.substr(9, 3));
}

std::string BodyOf(const std::string& raw) {
    const auto end = raw.find("\r\n\r\n");
    // Everything after the first blank line, or empty when the headers never end.
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

void SimFixture::SetUp() {
    UseScenario(kScenario);
}

void SimFixture::TearDown() {
    if (m_sim)
        m_sim->Stop();
}

// Stopping first releases the old simulator before its replacement starts. A failed ASSERT here
// returns only from UseScenario, leaving m_sim null when parsing fails.
void SimFixture::UseScenario(const std::string& json) {
    if (m_sim)
        m_sim->Stop();
    std::string error;
    auto scenario = Scenario::Parse(json, "test scenario", ".", &error);
    ASSERT_TRUE(scenario) << error;
    m_sim = std::make_unique<ServiceSimulator>(scenario);
    ASSERT_TRUE(m_sim->Start("127.0.0.1", 0, &error)) << error;
}

Fetched SimFixture::Get(const std::string& url, std::vector<std::string> headers) {
    // An empty method with no body makes libcurl send a GET; Post passes a body and so sends a
    // POST.
    return Fetch(url, {.method = {}, .body = std::nullopt, .headers = std::move(headers), .proxy = Proxy()});
}

Fetched SimFixture::Post(const std::string& url, const std::string& body, std::vector<std::string> headers) {
    return Fetch(url, {.method = {}, .body = body, .headers = std::move(headers), .proxy = Proxy()});
}

} // namespace simtest
