/*
 * Simulates the mobile service's HTTP endpoints and acts as a restricted plain-http proxy, with
 * behaviour taken from the current Scenario. Handle works out each request's host and origin and
 * sends local /sim/v1/ paths to Control, outside the journal. It refuses tunnels, non-http schemes
 * and unnamed hosts, and otherwise dispatches through Route's suffix table to one handler per
 * endpoint. Each handler first asks InjectedFailure whether a scenario rule delays or replaces its
 * answer. Per-scenario state (rule use counts, readiness polls per connect session, changed
 * passwords) sits behind m_mutex and is cleared by ReplaceScenario, while each request keeps the
 * scenario snapshot it started with.
 */
#include "services/sim/ServiceSimulator.h"

#include "services/sim/JsonText.h"
#include "services/sim/UrlText.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

using nlohmann::ordered_json;

namespace {

// Connect reads the token from this request header, and Authenticate returns the token under the
// same name as a JSON member.
const char* const kTokenHeader = "X-LW-AUTH-HEADER";

using jsontext::Dump;

// status is the HTTP status and code goes into the body. For example, a wrong password sends HTTP
// 403 with code 1001.
HttpResponse Error(int status, int code, const std::string& message) {
    return HttpResponse::Json(status, Dump(ordered_json{{"code", code}, {"message", message}}));
}

HttpResponse Reply(const ordered_json& v) {
    return HttpResponse::Json(200, Dump(v));
}

bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The request body as a JSON object; nullopt with the reason when it is not one.
std::optional<ordered_json> ParseObject(const std::string& body, std::string& why) {
    // Depth is checked before parsing. Parsing with exceptions disabled yields a discarded value
    // for bad text instead of throwing.
    if (jsontext::NestedDeeperThan(body, 32)) {
        why = "nested too deeply";
        return std::nullopt;
    }
    ordered_json v = ordered_json::parse(body, nullptr, false);
    if (v.is_discarded()) {
        why = body.empty() ? "empty" : "not valid JSON";
        return std::nullopt;
    }
    if (!v.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    return v;
}

// A member the client sends as a text; customer IDs may also come as numbers.
std::optional<std::string> Member(const ordered_json& obj, const char* name, bool numberToo = false) {
    // A member of any other type counts as absent. With numberToo, the integer 42 becomes "42",
    // matching how Scenario stores customer IDs.
    const auto it = obj.find(name);
    if (it == obj.end())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    if (numberToo && it->is_number_integer())
        return it->dump();
    return std::nullopt;
}

long long SessionOf(const std::string& query) {
    const auto value = urltext::Find(urltext::ParseQuery(query, false), "session");
    long long n = 0;
    if (value)
        std::from_chars(value->data(), value->data() + value->size(), n);
    return n;
}

} // namespace

// Built per request. It holds a reference to the request and pins the scenario snapshot for the
// request's whole handling. endpoint names the journal outcome and selects failure rules, and
// session is filled only by Connect.
struct ServiceSimulator::Context {
    const HttpRequest& req;
    std::shared_ptr<const Scenario> scenario;
    urltext::Target target;
    std::string host;   // the host the request was meant for, lower case
    std::string origin; // scheme and authority the client used, for the addresses handed out
    std::string endpoint = "unknown";
    std::string session;
};

// Both listeners call the same Handle, which tells them apart by req.secure.
ServiceSimulator::ServiceSimulator(std::shared_ptr<const Scenario> scenario)
    : m_server([this](const HttpRequest& r) { return Handle(r); }),
      m_tlsServer([this](const HttpRequest& r) { return Handle(r); }), m_scenario(std::move(scenario)) {}

ServiceSimulator::~ServiceSimulator() {
    Stop();
}

namespace {
SimGateway::Behaviour BehaviourOf(const Scenario& s) {
    return {s.gateway.refuse, s.gateway.silent, s.gateway.keepaliveMs, s.gateway.trafficBytesPerSecond};
}
} // namespace

bool ServiceSimulator::Start(const std::string& host, int port, std::string* error) {
    const auto scenario = CurrentScenario();
    m_gates.Restart();
    m_gateway.SetBehaviour(BehaviourOf(*scenario));
    if (!m_gateway.Start(host.empty() ? "127.0.0.1" : host, scenario->gateway.port, error))
        return false;
    if (!m_server.Start(host, port, error)) {
        m_gateway.Stop();
        return false;
    }
    return true;
}

bool ServiceSimulator::StartTls(const std::string& host, int port, const std::string& certFile,
                                const std::string& keyFile, std::string* error) {
    // The TLS listener is configured and started on its own; loading the certificate and key must
    // succeed before it is touched.
    auto context = TlsContext::Load(certFile, keyFile, error);
    if (!context)
        return false;
    m_tlsServer.UseTls(std::move(context));
    return m_tlsServer.Start(host, port, error);
}

std::string ServiceSimulator::TlsAddress() const {
    // An empty result means no TLS listener is serving. Upgrade relies on that to decide where to
    // hand out the installer.
    return m_tlsServer.IsTls() && m_tlsServer.Port() > 0 ? m_tlsServer.Address() : std::string();
}

void ServiceSimulator::Stop() {
    m_gates.Shutdown(); // a request held at a gate would keep its connection's thread
    m_tlsServer.Stop();
    m_server.Stop();
    m_gateway.Stop();
}

void ServiceSimulator::ReplaceScenario(std::shared_ptr<const Scenario> scenario) {
    // Requests already running keep their own pointer to the old scenario. The cleared counters
    // are keyed by rule index and session, which would not fit the new rule lists.
    std::lock_guard lock(m_mutex);
    m_scenario = std::move(scenario);
    m_ruleUses.clear();
    m_readinessPolls.clear();
    m_changedPasswords.clear();
    m_gates.CloseAll();
    m_gateway.SetBehaviour(BehaviourOf(*m_scenario));
}

std::shared_ptr<const Scenario> ServiceSimulator::CurrentScenario() const {
    std::lock_guard lock(m_mutex);
    return m_scenario;
}

std::string ServiceSimulator::Substitute(const std::string& text, const Context& c) const {
    // Text without "${" is returned unchanged, so most strings skip the replacement loop.
    if (text.find("${") == std::string::npos)
        return text;
    std::string out = text;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"${origin}", c.origin},
                                     {"${listen}", Address()},
                                     {"${tls}", TlsAddress()},
                                     {"${gateway}", m_gateway.Address()},
                                     {"${session}", c.session}}) {
        // The search resumes after the inserted value, so a value that is empty or contains the
        // key itself is never expanded again. For example, "a${session}b${session}" with session 7
        // gives "a7b7".
        for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
            out.replace(at, key.size(), value);
    }
    return out;
}

std::string ServiceSimulator::CurrentPassword(const Scenario::Account& a) const {
    std::lock_guard lock(m_mutex);
    // Changed passwords are keyed by ID and name joined with a newline. Otherwise the scenario's
    // password applies, so ReplaceScenario, which clears the map, restores it.
    const auto it = m_changedPasswords.find(a.customerId + "\n" + a.userName);
    return it == m_changedPasswords.end() ? a.password : it->second;
}

bool ServiceSimulator::ServesHost(const Scenario& s, const std::string& host) const {
    // The loopback names are served whatever the scenario says.
    if (host == "127.0.0.1" || host == "localhost")
        return true;
    for (const auto& h : s.discoveryHosts) {
        if (h == host)
            return true;
    }
    for (const auto& h : s.hosts) {
        if (h == host)
            return true;
    }
    // This placeholder context has no origin or session, so those substitute as empty. Only
    // ${listen}, ${tls} and ${gateway} give real values, so an orchDomain of "${listen}" matches
    // the simulator's own host.
    static const HttpRequest noRequest;
    const Context none{noRequest, nullptr, {}, {}, {}, {}, {}};
    if (urltext::HostOf(Substitute(s.orchDomain, none)) == host)
        return true;
    // The update url's host is served as well, so an installer address on that host can be fetched
    // through the proxy.
    if (s.update && s.update->contains("url") && (*s.update)["url"].is_string())
        return urltext::HostOf(Substitute((*s.update)["url"].get<std::string>(), none)) == host;
    return false;
}

HttpResponse ServiceSimulator::Handle(const HttpRequest& req) {
    // The scenario is read once, so the whole request uses one snapshot even if it is replaced
    // meanwhile.
    Context c{req, CurrentScenario(), {}, {}, {}, {}, {}};

    JournalEntry entry;
    entry.method = req.method;
    entry.headers = req.headers;
    entry.body = req.body;
    // The parse error is journalled too, so malformed requests still appear with what arrived of
    // them.
    entry.error = req.parseError;

    const auto target = urltext::SplitTarget(req.target);
    if (target) {
        c.target = *target;
        if (target->absolute) {
            c.host = target->host;
            c.origin = target->scheme + "://" + target->authority;
        } else {
            const std::string hostHeader = req.Header("Host");
            c.host = urltext::HostOf(hostHeader.empty() ? req.localAddress : hostHeader);
            c.origin =
                (req.secure ? "https://" : "http://") + (hostHeader.empty() ? req.localAddress : hostHeader);
        }
        entry.url = target->absolute ? req.target : c.origin + req.target;
    } else {
        entry.url = req.target;
    }

    // Control requests reach the simulator itself and stay out of the journal they read.
    const bool own = !c.target.absolute || c.host == "127.0.0.1" || c.host == "localhost";
    // Malformed requests never reach Control; they are journalled as bad-request. Control paths
    // count only when the target is relative or names a loopback host.
    if (req.parseError.empty() && target && own && c.target.path.rfind("/sim/v1/", 0) == 0)
        return Control(c);

    // The entry is added before handling and completed afterwards through its sequence number, so
    // a request that is slow or held at a gate already shows in the journal.
    const auto seq = m_journal.Add(std::move(entry));
    HttpResponse res;
    if (!req.parseError.empty()) {
        c.endpoint = "bad-request";
        res = Error(req.parseStatus, req.parseStatus, "Bad request: " + req.parseError);
    } else if (req.method == "CONNECT") {
        c.endpoint = "proxy-refused";
        res = Error(501, 501, "The simulator does not open tunnels; use plain http through it");
    } else if (!target) {
        c.endpoint = "bad-request";
        res = Error(400, 400, "Bad request: malformed request target");
    } else if (c.target.absolute && c.target.scheme != "http") {
        c.endpoint = "proxy-refused";
        res = Error(501, 501, "The simulator forwards plain http only");
    } else if (c.target.absolute && !ServesHost(*c.scenario, c.host)) {
        // Nothing leaves the machine: a host the scenario does not name is refused, not fetched.
        c.endpoint = "proxy-refused";
        res = Error(502, 502, "The simulator does not serve the host " + c.host);
    } else {
        res = Route(c);
    }
    // 0 records that no status went out, for a close without reply or a reset. A midAnswer cut
    // records its status, since the head was sent.
    m_journal.SetOutcome(seq, res.closeWithoutReply || res.cut == HttpResponse::Cut::Reset ? 0 : res.status,
                         c.endpoint);
    return res;
}

HttpResponse ServiceSimulator::Route(Context& c) {
    const std::string& path = c.target.path;
    const std::string& m = c.req.method;
    // HEAD is accepted wherever GET is.
    const bool get = m == "GET" || m == "HEAD";
    const bool post = m == "POST";

    struct Entry {
        std::string_view suffix;
        const char* endpoint;
        bool wantsPost;
        HttpResponse (ServiceSimulator::*handler)(Context&);
    };
    static const Entry table[] = {
        {"/api/mobile/v1/orchinfo", "discovery", false, &ServiceSimulator::Discovery},
        {"/api/mobile/v2/auth", "auth", true, &ServiceSimulator::Authenticate},
        {"/api/mobile/v2/verification/send", "smsSend", true, &ServiceSimulator::SendCode},
        {"/api/mobile/v2/connect", "connect", true, &ServiceSimulator::Connect},
        {"/api/mobile/v2/gateway/status", "readiness", false, &ServiceSimulator::Readiness},
        {"/api/mobile/v2/routes", "routes", false, &ServiceSimulator::RouteInfo},
        {"/api/mobile/v1/setpassword", "setPassword", true, &ServiceSimulator::SetPassword},
        {"/s/mobile/v1/upgrade", "upgrade", false, &ServiceSimulator::Upgrade},
    };
    // Paths are matched by suffix, so any prefix such as "/x/api/mobile/v2/auth" reaches the same
    // handler, and the first matching entry wins. The endpoint is set before the method check, so
    // a 405 is journalled under that endpoint.
    for (const auto& e : table) {
        if (!EndsWith(path, e.suffix))
            continue;
        c.endpoint = e.endpoint;
        if (e.wantsPost ? !post : !get)
            return Error(405, 405, std::string("Method ") + m + " is not allowed here");
        return (this->*e.handler)(c);
    }
    // Downloads are matched by prefix instead, since the file name follows the prefix.
    if (path.rfind("/download/", 0) == 0) {
        c.endpoint = "download";
        if (!get)
            return Error(405, 405, std::string("Method ") + m + " is not allowed here");
        return Download(c);
    }
    return Error(404, 404, "No such endpoint");
}

// Rules are tried in list order. A rule for another host, or one whose times are used up, is
// skipped, and the first remaining rule is counted and chosen under the lock. For example,
// [{times:2,status:503},{status:500}] answers 503 twice, then 500 from then on. The rule is copied
// so the lock is released before any sleep or gate wait.
std::optional<HttpResponse> ServiceSimulator::InjectedFailure(Context& c) {
    std::optional<Scenario::FailureRule> chosen;
    {
        std::lock_guard lock(m_mutex);
        const auto it = c.scenario->failures.find(c.endpoint);
        if (it == c.scenario->failures.end())
            return std::nullopt;
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            const auto& rule = it->second[i];
            if (!rule.host.empty() && rule.host != c.host)
                continue;
            // Uses are counted per endpoint and rule index, such as "auth#0", and reset only by
            // ReplaceScenario.
            int& uses = m_ruleUses[c.endpoint + "#" + std::to_string(i)];
            if (rule.times > 0 && uses >= rule.times)
                continue;
            ++uses;
            chosen = rule;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;
    // When Sleep reports failure, the connection is closed without an answer instead of
    // continuing.
    if (chosen->delayMs > 0 && !m_server.Sleep(std::chrono::milliseconds(chosen->delayMs))) {
        HttpResponse closed;
        closed.closeWithoutReply = true;
        return closed;
    }
    if (!chosen->gate.empty() && !m_gates.Pass(chosen->gate)) {
        HttpResponse closed;
        closed.closeWithoutReply = true;
        return closed;
    }
    // Steps run in this order: delay, gate, close, reset, then a status reply. A delay or gate can
    // therefore precede any of the outcomes.
    if (chosen->close) {
        HttpResponse closed;
        closed.closeWithoutReply = true;
        return closed;
    }
    if (chosen->cut == "reset") {
        HttpResponse reset;
        reset.cut = HttpResponse::Cut::Reset;
        return reset;
    }
    if (chosen->status != 0) {
        HttpResponse res = HttpResponse::Json(chosen->status, chosen->body);
        if (chosen->cut == "midAnswer")
            res.cut = HttpResponse::Cut::MidAnswer;
        if (!chosen->location.empty())
            res.headers.emplace_back("Location", Substitute(chosen->location, c));
        return res;
    }
    return std::nullopt; // a delay alone: the normal answer follows
}

HttpResponse ServiceSimulator::Discovery(Context& c) {
    if (auto f = InjectedFailure(c))
        return *f;
    const auto query = urltext::ParseQuery(c.target.query, false);
    const auto customerId = urltext::Find(query, "customerId");
    const auto sn = urltext::Find(query, "sn");
    // Both customerId and sn must be present and non-empty. The customer is known when any account
    // has that ID.
    if (!customerId || customerId->empty())
        return Error(400, 400, "Missing customerId");
    if (!sn || sn->empty())
        return Error(400, 400, "Missing sn");
    bool known = false;
    for (const auto& a : c.scenario->accounts)
        known = known || a.customerId == *customerId;
    if (!known)
        return Error(404, 404, "Unknown customer");
    // orchDomain may hold placeholders such as "${listen}", which are filled per request.
    return Reply({{"orchDomain", Substitute(c.scenario->orchDomain, c)}});
}

HttpResponse ServiceSimulator::Authenticate(Context& c) {
    std::string why;
    // The body is parsed before failure rules are consulted, because a "verification" member makes
    // this the smsVerify endpoint. smsVerify has its own rules, its own counts and its own journal
    // name. A body that fails to parse still gets auth's rules.
    const auto body = ParseObject(c.req.body, why);
    if (body && body->contains("verification"))
        c.endpoint = "smsVerify";
    if (auto f = InjectedFailure(c))
        return *f;
    if (!body)
        return Error(400, 400, "Request body is " + why);
    const auto password = Member(*body, "password");
    const auto customerId = Member(*body, "customerId", true);
    const auto accountName = Member(*body, "accountName");
    if (!password || !customerId || !accountName)
        return Error(400, 400, "Request body needs password, customerId and accountName");

    const Scenario::Account* account = nullptr;
    // With duplicate ID and name, the last matching account is used.
    for (const auto& a : c.scenario->accounts) {
        if (a.customerId == *customerId && a.userName == *accountName)
            account = &a;
    }
    // An unknown account and a wrong password give the same error.
    if (!account || CurrentPassword(*account) != *password)
        return Error(403, 1001, "Wrong username or password");

    // The second step checks the code only when the account has a phone number. A phone account
    // without "verification" gets its phone number back instead of a token and must call again
    // with the code.
    if (c.endpoint == "smsVerify") {
        const auto code = Member(*body, "verification");
        if (!code)
            return Error(400, 400, "verification must be a text");
        if (!account->phoneNumber.empty() && *code != account->verificationCode)
            return Error(403, 1003, "Wrong verification code");
    } else if (!account->phoneNumber.empty()) {
        return Reply({{"phoneNumber", account->phoneNumber}});
    }
    return Reply({{kTokenHeader, account->token}});
}

HttpResponse ServiceSimulator::SendCode(Context& c) {
    if (auto f = InjectedFailure(c))
        return *f;
    std::string why;
    const auto body = ParseObject(c.req.body, why);
    if (!body)
        return Error(400, 400, "Request body is " + why);
    const auto phone = Member(*body, "phoneNumber");
    const auto customerId = Member(*body, "customerId", true);
    const auto accountName = Member(*body, "accountName");
    if (!phone || !customerId || !accountName)
        return Error(400, 400, "Request body needs phoneNumber, customerId and accountName");
    // Accounts are matched by ID and name, then the phone number must match. The reply only
    // reports success.
    for (const auto& a : c.scenario->accounts) {
        if (a.customerId != *customerId || a.userName != *accountName)
            continue;
        if (a.phoneNumber.empty())
            return Error(400, 1004, "The account has no second factor");
        if (a.phoneNumber != *phone)
            return Error(400, 1005, "The phone number does not match the account");
        return Reply({{"code", 0}, {"message", "Verification code sent"}});
    }
    return Error(400, 1002, "Unknown account");
}

HttpResponse ServiceSimulator::Connect(Context& c) {
    if (auto f = InjectedFailure(c))
        return *f;
    const std::string token = c.req.Header(kTokenHeader);
    bool valid = false;
    // The token is valid if any account has it, independent of the sn in the body.
    for (const auto& a : c.scenario->accounts)
        valid = valid || (!token.empty() && a.token == token);
    if (!valid)
        return Error(401, 1011, "Invalid or missing token");
    std::string why;
    const auto body = ParseObject(c.req.body, why);
    if (!body)
        return Error(400, 400, "Request body is " + why);
    if (!Member(*body, "sn"))
        return Error(400, 400, "Request body needs sn");

    // Each connect gets a new session number with a fresh poll count. The shared count 0 is reset
    // as well.
    long long session;
    {
        std::lock_guard lock(m_mutex);
        session = m_nextSession++;
        m_readinessPolls[session] = 0;
        m_readinessPolls[0] = 0; // a readiness address without a session counts per attempt too
        // Old attempts are forgotten so that a long run keeps a bounded table.
        while (m_readinessPolls.size() > 10000)
            m_readinessPolls.erase(m_readinessPolls.begin());
    }
    c.session = std::to_string(session);

    // Members are written in a fixed order first, then the scenario's other members in their file
    // order. put skips nulls, so a null in the scenario removes even a defaulted member.
    const ordered_json source = c.scenario->connect.value_or(ordered_json::object());
    ordered_json out = ordered_json::object();
    auto put = [&](const std::string& key, const ordered_json& value) {
        if (value.is_null())
            return;
        out[key] = value.is_string() ? ordered_json(Substitute(value.get<std::string>(), c)) : value;
    };
    static const char* const order[] = {"vgwIp",
                                        "checkStatusUrl",
                                        "checkRepeatTimes",
                                        "specialCaseCode",
                                        "publicIp",
                                        "ipsecName",
                                        "ipsecPassword",
                                        "psk",
                                        "mobileTrafficDownloadUrl"};
    for (const char* key : order) {
        if (source.contains(key))
            put(key, source[key]);
        else if (std::string_view(key) == "checkStatusUrl")
            put(key, "${origin}/api/mobile/v2/gateway/status?session=${session}");
        else if (std::string_view(key) == "mobileTrafficDownloadUrl")
            put(key, "${origin}/api/mobile/v2/routes");
    }
    for (const auto& [key, value] : source.items()) {
        if (!out.contains(key))
            put(key, value);
    }
    // The gateway takes the tunnel credentials of this answer, or the client's defaults for the
    // members the answer leaves out (which is what the client will then dial with).
    auto text = [&](const char* key, const char* def) {
        return out.contains(key) && out[key].is_string() ? out[key].get<std::string>() : std::string(def);
    };
    m_gateway.Authorize(text("ipsecName", "test"), text("ipsecPassword", "wuzo"), text("psk", "brimvoster"));
    return Reply(out);
}

HttpResponse ServiceSimulator::Readiness(Context& c) {
    if (auto f = InjectedFailure(c))
        return *f;
    const long long session = SessionOf(c.target.query);
    int polls;
    {
        std::lock_guard lock(m_mutex);
        // A session this run never handed out counts as an address without one, so made-up
        // numbers cannot grow the table.
        polls = ++m_readinessPolls[m_readinessPolls.contains(session) ? session : 0];
    }
    const int notReady = c.scenario->notReadyPolls;
    return Reply({{"status", notReady >= 0 && polls > notReady}});
}

HttpResponse ServiceSimulator::RouteInfo(Context& c) {
    if (auto f = InjectedFailure(c))
        return *f;
    if (!c.scenario->routes)
        return Error(404, 404, "No route information");
    return Reply(*c.scenario->routes);
}

HttpResponse ServiceSimulator::SetPassword(Context& c) {
    if (auto f = InjectedFailure(c))
        return *f;
    auto fail = [](int status, int code, const std::string& message, const std::string& key) {
        return HttpResponse::Json(status,
                                  Dump(ordered_json{{"code", code}, {"message", message}, {"i18nKey", key}}));
    };
    // A forced outcome skips every check and changes no password. Its code is 0 for status 200 and
    // the status itself otherwise.
    if (const auto& forced = c.scenario->passwordChange) {
        ordered_json out = {{"code", forced->status == 200 ? 0 : forced->status}};
        if (forced->message)
            out["message"] = *forced->message;
        if (forced->i18nKey)
            out["i18nKey"] = *forced->i18nKey;
        return HttpResponse::Json(forced->status, Dump(out));
    }
    // The body is read as a URL-encoded form, not JSON.
    const auto form = urltext::ParseQuery(c.req.body, true);
    const auto customerId = urltext::Find(form, "customerId");
    const auto userName = urltext::Find(form, "userName");
    const auto oldPassword = urltext::Find(form, "oldPassword");
    const auto newPassword = urltext::Find(form, "newPassword");
    if (!customerId || !userName || !oldPassword || !newPassword)
        return fail(400, 400, "The form needs customerId, userName, oldPassword and newPassword",
                    "error.request.invalid");
    const Scenario::Account* account = nullptr;
    for (const auto& a : c.scenario->accounts) {
        if (a.customerId == *customerId && a.userName == *userName)
            account = &a;
    }
    if (!account || CurrentPassword(*account) != *oldPassword)
        return fail(400, 1006, "The old password is wrong", "error.password.old.wrong");
    std::size_t characters = 0;
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so "héllo1" has 7
    // bytes but 6 characters.
    for (const char ch : *newPassword)
        characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    if (characters < 6 || characters > 16)
        return fail(400, 1007, "The new password must have 6 to 16 characters", "error.password.new.invalid");
    {
        std::lock_guard lock(m_mutex);
        // The new password replaces the current one for later auth and setPassword calls until
        // ReplaceScenario.
        m_changedPasswords[account->customerId + "\n" + account->userName] = *newPassword;
    }
    return Reply({{"code", 0}, {"message", "Password changed"}});
}

HttpResponse ServiceSimulator::Upgrade(Context& c) {
    if (auto f = InjectedFailure(c))
        return *f;
    if (!c.scenario->update)
        return Error(404, 404, "No update information");
    const ordered_json& source = *c.scenario->update;
    ordered_json out = ordered_json::object();
    auto put = [&](const std::string& key, const ordered_json& value) {
        if (value.is_null())
            return;
        out[key] = value.is_string() ? ordered_json(Substitute(value.get<std::string>(), c)) : value;
    };
    // The release note goes last: the client finds members by searching for their names, and a
    // note that mentions "version" or "url" would otherwise be searched before those members.
    static const char* const order[] = {"version", "minVersion", "checkingPeriod", "url", "ignore"};
    for (const char* key : order) {
        if (source.contains(key))
            put(key, source[key]);
        else if (std::string_view(key) == "url" && c.scenario->installerName)
            // In TLS mode the installer is handed out on the HTTPS listener, whichever way the
            // check itself came.
            put(key, (TlsAddress().empty() ? std::string("${origin}") : "https://${tls}") + "/download/" +
                         *c.scenario->installerName);
    }
    for (const auto& [key, value] : source.items()) {
        // Members outside the fixed order follow in file order, except releaseNote, which is
        // written last.
        if (key != "releaseNote" && !out.contains(key))
            put(key, value);
    }
    if (source.contains("releaseNote"))
        put("releaseNote", source["releaseNote"]);
    return Reply(out);
}

HttpResponse ServiceSimulator::Download(Context& c) {
    if (auto f = InjectedFailure(c))
        return *f;
    // The name after /download/ is percent-decoded before it is compared with installerName.
    const std::string name =
        urltext::PercentDecode(c.target.path.substr(std::string("/download/").size()), false);
    if (!c.scenario->installerName || name != *c.scenario->installerName)
        return Error(404, 404, "No such file");
    HttpResponse res;
    res.contentType = "application/octet-stream";
    res.body = c.scenario->installerBytes;
    return res;
}

HttpResponse ServiceSimulator::Control(Context& c) {
    const std::string& path = c.target.path;
    const std::string& m = c.req.method;
    if (path == "/sim/v1/health" && (m == "GET" || m == "HEAD"))
        return Reply({{"status", "ok"}, {"listen", Address()}});
    if (path == "/sim/v1/journal" && (m == "GET" || m == "HEAD"))
        return HttpResponse::Json(200, m_journal.ToJson());
    if ((path == "/sim/v1/journal" && m == "DELETE") || (path == "/sim/v1/journal/clear" && m == "POST"))
        return Reply({{"cleared", m_journal.Clear()}});
    if (path == "/sim/v1/scenario" && (m == "GET" || m == "HEAD"))
        return HttpResponse::Json(200, Dump(c.scenario->source));
    // The new scenario resolves relative paths against the current baseDir. If parsing fails, the
    // current scenario stays in place and the error is returned.
    if (path == "/sim/v1/scenario" && (m == "POST" || m == "PUT")) {
        std::string error;
        auto next = Scenario::Parse(c.req.body, "scenario", c.scenario->baseDir, &error);
        if (!next)
            return Error(400, 400, error);
        ReplaceScenario(std::move(next));
        return Reply({{"status", "replaced"}});
    }
    if (path == "/sim/v1/gateway")
        return GatewayControl(c);
    static const std::string gatesPrefix = "/sim/v1/gates/";
    if (path.rfind(gatesPrefix, 0) == 0) {
        std::string name = urltext::PercentDecode(path.substr(gatesPrefix.size()), false);
        // A trailing "/open" marks the open action and is stripped from the name.
        const bool open = name.size() > 5 && name.compare(name.size() - 5, 5, "/open") == 0;
        if (open)
            name.resize(name.size() - 5);
        if (name.empty() || name.find('/') != std::string::npos)
            return Error(404, 404, "No such gate");
        // POST /sim/v1/gates/g1/open opens g1, and GET or HEAD /sim/v1/gates/g1 reports it. Any
        // other pairing, such as POST without /open, gets 405. Both replies report the gate's
        // state.
        if (open && m == "POST")
            m_gates.Open(name);
        else if (open || (m != "GET" && m != "HEAD"))
            return Error(405, 405, std::string("Method ") + m + " is not allowed here");
        return Reply({{"name", name}, {"open", m_gates.IsOpen(name)}, {"waiting", m_gates.Waiting(name)}});
    }
    return Error(404, 404, "No such control request");
}

HttpResponse ServiceSimulator::GatewayControl(Context& c) {
    const std::string& m = c.req.method;
    if (m == "GET" || m == "HEAD")
        return HttpResponse::Json(200, m_gateway.StateJson());
    if (m != "POST")
        return Error(405, 405, std::string("Method ") + m + " is not allowed here");
    std::string why;
    const auto body = ParseObject(c.req.body, why);
    if (!body)
        return Error(400, 400, "Request body is " + why);
    // Changes start from the current behaviour and are collected in a copy. They are applied only
    // after every member has passed, so one bad member changes nothing.
    SimGateway::Behaviour b = m_gateway.CurrentBehaviour();
    for (const auto& [key, value] : body->items()) {
        if ((key == "refuse" || key == "silent" || key == "drop") && !value.is_boolean())
            return Error(400, 400, key + " must be true or false");
        if ((key == "keepaliveMs" || key == "trafficBytesPerSecond") && !value.is_number_integer())
            return Error(400, 400, key + " must be a whole number");
        if (key == "refuse")
            b.refuse = value.get<bool>();
        else if (key == "silent")
            b.silent = value.get<bool>();
        else if (key == "keepaliveMs")
            b.keepaliveMs = std::clamp(value.get<int>(), 100, 60000);
        else if (key == "trafficBytesPerSecond")
            b.trafficBytesPerSecond = std::clamp<long long>(value.get<long long>(), 0, 1000000000);
        else if (key != "drop")
            return Error(400, 400, "Unknown member " + key);
    }
    m_gateway.SetBehaviour(b);
    int dropped = 0;
    // Dropping happens after the new behaviour is set, and the reply reports how many were
    // dropped.
    if (body->contains("drop") && (*body)["drop"].get<bool>())
        dropped = m_gateway.DropAll();
    return Reply({{"status", "ok"}, {"dropped", dropped}});
}
