#pragma once

// What the update tests share: a window that records the check's reports (copied during the
// send, as the windows do), scenarios for the simulator's update answer, and a small server for
// downloads the simulator does not make (cut short, without end).
#include "SigninTestSupport.h"
#include "TestCertificates.h"

#include "platform/Seams.h"

#include "platform/ui/WindowWidget.h"
#include "update/UpgradeCheck.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace updatetest {

class ReportWindow : public WindowWidget<QWidget> {
public:
    ReportWindow();
    std::vector<CUpgradeInfo> reports;

protected:
    const MessageTable* GetMessageTable() const override;

private:
    LRESULT OnNewVersion(WPARAM, LPARAM lParam);
};

// The base sign-in scenario with an update answer and a real package of ours as the installer.
nlohmann::ordered_json UpdateScenario(const nlohmann::ordered_json& update,
                                      const std::string& package = "quorvane");

// The test authority's certificates (tests/net/TestCertificates.h), trusted by every client made
// while the object lives, and the simulator's TLS mode with one of them.
class TestAuthority {
public:
    TestAuthority();
    const TestPki& Pki() const { return m_pki; }
    // Starts sim's HTTPS listener with the certificate and key given (default: the good one, for
    // localhost and 127.0.0.1) and returns its port.
    int ServeTls(ServiceSimulator& sim, QString cert = {}, QString key = {}) const;

private:
    TestPki m_pki;
    std::unique_ptr<ScopedSeams> m_trust;
};

// Answers every connection with the head given and then the body bytes, then closes: a download
// cut short when the head announces more than the body, or one that never ends (endless).
class RawHttpServer {
public:
    RawHttpServer(std::string head, std::string body, bool endless = false);
    ~RawHttpServer();
    int Port() const { return m_port; }
    QString Url(const QString& path) const;

private:
    int m_socket = -1;
    int m_port = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace updatetest
