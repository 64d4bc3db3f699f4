/*
 * Implements the update tests' helpers: a window that keeps a copy of each new-version report sent
 * to it, a test authority whose CA file clients trust while it lives, a scenario builder, and a
 * raw HTTP server on loopback that runs its own thread. The authority installs its seam in the
 * constructor and keeps it until it is destroyed. The server's thread polls its listening socket
 * in 50 ms steps, so it sees the stop flag the destructor sets before joining it.
 */
#include "UpdateTestSupport.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace updatetest {

ReportWindow::ReportWindow() {
    CreateHandle();
}

const MessageTable* ReportWindow::GetMessageTable() const {
    static const MessageTable table(Window::GetMessageTable(),
                                    {OnMessage(WM_NEW_VERSION, &ReportWindow::OnNewVersion)});
    return &table;
}

LRESULT ReportWindow::OnNewVersion(WPARAM, LPARAM lParam) {
    // The report is copied while the handler runs, because lParam points at the sender's object; a
    // null lParam is skipped.
    if (lParam)
        reports.push_back(*reinterpret_cast<const CUpgradeInfo*>(lParam));
    return 0;
}

TestAuthority::TestAuthority() {
    m_pki = MakeTestPki(testenv::MakeDir("pki"));
    // m_pki is filled before the seam is installed, so the CA path the seam hands to clients is
    // already set.
    m_trust = std::make_unique<ScopedSeams>([this](Seams& s) { s.http.caBundle = m_pki.caFile; });
}

int TestAuthority::ServeTls(ServiceSimulator& sim, QString cert, QString key) const {
    // An empty certificate selects the good pair, and the key given is then replaced as well.
    if (cert.isEmpty()) {
        cert = m_pki.goodCert;
        key = m_pki.goodKey;
    }
    std::string error;
    EXPECT_TRUE(sim.StartTls("127.0.0.1", 0, cert.toStdString(), key.toStdString(), &error)) << error;
    const std::string address = sim.TlsAddress();
    return address.empty() ? -1 : std::stoi(address.substr(address.rfind(':') + 1));
}

nlohmann::ordered_json UpdateScenario(const nlohmann::ordered_json& update, const std::string& package) {
    auto s = signintest::BaseScenario();
    s["update"] = update;
    // The installer's file name and version are fixed; only its Debian package name varies.
    s["installer"] = {{"name", "quorvane_3.0.65_all.deb"},
                      {"debian", {{"package", package}, {"version", "3.0.65"}}}};
    return s;
}

RawHttpServer::RawHttpServer(std::string head, std::string body, bool endless) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_socket, 8);
    // Binding to port 0 lets the system pick a port, and getsockname reads back the one it chose.
    socklen_t len = sizeof a;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this, head = std::move(head), body = std::move(body), endless] {
        while (!m_stop) {
            pollfd p{m_socket, POLLIN, 0};
            // The 50 ms timeout lets the loop recheck m_stop even when no client comes.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(m_socket, nullptr, nullptr);
            if (c < 0)
                continue;
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0); // the request; its content does not matter
            (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
            // The head goes out once. The body goes out once, or when endless is set, repeatedly
            // until a send fails or stop is set. MSG_NOSIGNAL turns a closed peer into a send
            // error instead of SIGPIPE.
            do {
                if (::send(c, body.data(), body.size(), MSG_NOSIGNAL) < 0)
                    break;
            } while (endless && !m_stop);
            ::close(c);
        }
    });
}

RawHttpServer::~RawHttpServer() {
    // The flag is set before the join; the thread then leaves within one poll interval, or once
    // its current connection's sends end.
    m_stop = true;
    m_thread.join();
    ::close(m_socket);
}

QString RawHttpServer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

} // namespace updatetest
