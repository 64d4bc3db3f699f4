/*
 * Builds the shared sign-in test pieces: the scenario the simulator starts with, a window that
 * records the messages posted to it, and the fixture steps. SetUp installs the resources, opens
 * the log and starts the simulator with BaseScenario. FailWith swaps in a fresh copy of that
 * scenario carrying one failure rule. OpenGate releases a request held at a gate over HTTP,
 * through the simulator's control endpoint.
 */
#include "SigninTestSupport.h"

#include "core/Log.h"
#include "res/Resources.h"

#include <QCoreApplication>
#include <QFile>

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace signintest {

nlohmann::ordered_json BaseScenario() {
    // The text is parsed on every call, so each caller gets its own copy to edit.
    return nlohmann::ordered_json::parse(R"({
      "discoveryHosts": ["discovery.quorvane.example", "discovery-backup.quorvane.example"],
      "orchDomain": "orch.quorvane.example",
      "accounts": [
        {"customerId": "10086", "userName": "alice", "password": "Alice-2024", "token": "tok-alice"},
        {"customerId": "10086", "userName": "bob", "password": "Bob-2024", "phoneNumber": "13812345678",
         "verificationCode": "246810", "token": "tok-bob"},
        {"customerId": "10086", "userName": "quinn", "password": "a\"b\\c %1", "token": "tok-quinn"},
        {"customerId": "acme 7&x", "userName": "carol", "password": "Carol-2024", "token": "tok-carol"}
      ]
    })");
}

OutcomeWindow::OutcomeWindow() {
    // The handle is made at construction so messages can be posted to the window at once.
    CreateHandle();
}

const MessageTable* OutcomeWindow::GetMessageTable() const {
    // Built once and chained to Window's table; each of the five messages goes to a handler that
    // calls Record with its own number.
    static const MessageTable table(Window::GetMessageTable(),
                                    {
                                        OnMessage(WM_USER + 2, &OutcomeWindow::On2),
                                        OnMessage(WM_USER + 4, &OutcomeWindow::On4),
                                        OnMessage(WM_USER + 10, &OutcomeWindow::On10),
                                        OnMessage(WM_USER + 11, &OutcomeWindow::On11),
                                        OnMessage(WM_USER + 12, &OutcomeWindow::On12),
                                    });
    return &table;
}

LRESULT OutcomeWindow::Record(UINT message, WPARAM wParam, LPARAM lParam) {
    // A non-null lParam must point at a QString that is alive during the handler; the text is
    // copied here, and a null lParam gives empty text.
    outcomes.push_back({message, wParam, lParam ? *reinterpret_cast<const QString*>(lParam) : QString()});
    return 0;
}

void SimFixture::SetUp() {
    InstallResources();
    InitLog();
    StartSimulator(BaseScenario());
}

void SimFixture::FailWith(const std::string& endpoint, const nlohmann::ordered_json& rule) {
    auto s = BaseScenario();
    // The rule is added to the base scenario, so each call replaces any earlier rule rather than
    // adding to it.
    s["failures"][endpoint] = rule;
    UseScenario(s);
}

void SimFixture::OpenGate(const std::string& name) {
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(m_sim->Port()) + "/sim/v1/gates/" + name + "/open";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // the control endpoint directly, not through http_proxy
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    // The write callback drops the body and reports every byte taken, so curl does not abort the
    // transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle is cleaned up before the assertions, since a failed ASSERT returns from the
    // function.
    curl_easy_cleanup(curl);
    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    ASSERT_EQ(status, 200) << "opening the gate " << name;
}

} // namespace signintest
