/*
 * Turns a scenario's JSON text into a Scenario that the simulator reads. Parse refuses over-deep
 * nesting, parses the text, then Fill walks each top-level member in turn: it checks the member's
 * type, range and known keys, copies it into the struct and supplies defaults for members left
 * out. A content fault is thrown as Invalid with a dotted path such as "failures.auth[1].status".
 * Parse turns that, or a JSON syntax error located by line and column, into a null result plus an
 * error text. Load reads a file and passes its directory on as the base for relative installer
 * paths.
 */
#include "services/sim/Scenario.h"

#include "services/sim/DebianPackage.h"
#include "services/sim/JsonText.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

// A fault in the scenario's content; the text names the member.
struct Invalid : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every check goes through here, so Fill stops at the first fault. Parse then discards the
// half-filled Scenario, so no partial result ever escapes.
void Require(bool ok, const std::string& where, const std::string& what) {
    if (!ok)
        throw Invalid(where + ": " + what);
}

std::string Text(const ordered_json& v, const std::string& where) {
    Require(v.is_string(), where, "expected a text");
    return v.get<std::string>();
}

// Bounds are inclusive and are compared as long long before narrowing, so no range used below can
// wrap in the int cast. A JSON float such as 5.0 fails the integer test.
int Int(const ordered_json& v, const std::string& where, long long lo, long long hi) {
    Require(v.is_number_integer(), where, "expected a whole number");
    const auto n = v.get<long long>();
    Require(n >= lo && n <= hi, where,
            "expected a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<int>(n);
}

// Customer IDs come as numbers or as texts; both mean the same ID.
std::string IdText(const ordered_json& v, const std::string& where) {
    // dump of an integer gives its decimal digits, so 42 and "42" both become the ID "42".
    if (v.is_number_integer())
        return v.dump();
    return Text(v, where);
}

// Each element's path carries its index, for example hosts[2], so an error names the exact entry.
std::vector<std::string> TextList(const ordered_json& v, const std::string& where) {
    Require(v.is_array(), where, "expected a list of texts");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.size(); ++i)
        out.push_back(Text(v[i], where + "[" + std::to_string(i) + "]"));
    return out;
}

// Answers are read by substring search, which needs flat members: no objects or lists inside.
ordered_json FlatObject(const ordered_json& v, const std::string& where) {
    Require(v.is_object(), where, "expected an object");
    // Nested values are rejected outright, so checking the direct members is enough to keep the
    // whole object one level deep.
    for (const auto& [k, item] : v.items())
        Require(!item.is_structured(), where + "." + k, "expected a text, number, true, false or null");
    return v;
}

// Unknown members are errors rather than being ignored, so a misspelt name is reported instead of
// silently having no effect. With an empty where, as at the top level, the error names the bare
// key.
void CheckKeys(const ordered_json& v, const std::string& where, std::initializer_list<const char*> known) {
    for (const auto& [k, item] : v.items()) {
        const bool ok = std::any_of(known.begin(), known.end(), [&](const char* n) { return k == n; });
        Require(ok, where.empty() ? k : where + "." + k, "unknown member");
    }
}

// "debian": {"package", "version", "fillerBytes"}: a real package made with dpkg-deb.
std::string DebianInstaller(const ordered_json& v, const std::string& where) {
    // Members that are left out keep the defaults of DebianPackageContents.
    Require(v.is_object(), where, "expected an object");
    CheckKeys(v, where, {"package", "version", "fillerBytes"});
    DebianPackageContents contents;
    if (v.contains("package"))
        contents.package = Text(v["package"], where + ".package");
    if (v.contains("version"))
        contents.version = Text(v["version"], where + ".version");
    // 256 << 20 is 268435456, the largest filler size accepted.
    if (v.contains("fillerBytes"))
        contents.fillerBytes =
            static_cast<std::size_t>(Int(v["fillerBytes"], where + ".fillerBytes", 0, 256 << 20));
    std::string error;
    // If building fails, the builder's text becomes the error for this path. Otherwise the package
    // bytes are returned whole and become the installer.
    auto bytes = BuildDebianPackage(contents, &error);
    Require(bytes.has_value(), where, error);
    return std::move(*bytes);
}

Scenario::FailureRule Rule(const ordered_json& v, const std::string& where) {
    Require(v.is_object(), where, "expected an object");
    CheckKeys(v, where, {"host", "status", "body", "location", "delayMs", "gate", "close", "cut", "times"});
    Scenario::FailureRule r;
    if (v.contains("host"))
        r.host = Text(v["host"], where + ".host");
    // The host is lower-cased, even when it is empty, so InjectedFailure can compare it with the
    // request's host by plain equality.
    std::transform(r.host.begin(), r.host.end(), r.host.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (v.contains("status"))
        r.status = Int(v["status"], where + ".status", 100, 599);
    if (v.contains("body")) {
        const auto& b = v["body"];
        // A body given as JSON rather than text is stored in its serialized form. For example,
        // {"code":7} becomes the text {"code":7} that is sent as the reply body.
        r.body = b.is_string() ? b.get<std::string>() : b.dump();
    }
    if (v.contains("location"))
        r.location = Text(v["location"], where + ".location");
    if (v.contains("delayMs"))
        r.delayMs = Int(v["delayMs"], where + ".delayMs", 0, 600000);
    if (v.contains("gate")) {
        r.gate = Text(v["gate"], where + ".gate");
        Require(!r.gate.empty(), where + ".gate", "expected a name");
    }
    if (v.contains("close")) {
        Require(v["close"].is_boolean(), where + ".close", "expected true or false");
        r.close = v["close"].get<bool>();
    }
    if (v.contains("cut")) {
        r.cut = Text(v["cut"], where + ".cut");
        Require(r.cut == "reset" || r.cut == "midAnswer", where + ".cut", "expected reset or midAnswer");
    }
    if (v.contains("times"))
        r.times = Int(v["times"], where + ".times", 0, 1000000);
    // These cross-checks run after all members are read. InjectedFailure builds a reply, with its
    // body and Location header, only when status is non-zero, so a body or location without a
    // status would never be sent. midAnswer also needs a non-empty body to stop inside.
    Require(r.status != 0 || !v.contains("body"), where, "a body needs a status");
    Require(r.cut != "midAnswer" || (r.status != 0 && !r.body.empty()), where,
            "cutting an answer needs a status and a body");
    Require(r.status != 0 || !v.contains("location"), where, "a location needs a status");
    return r;
}

void Fill(Scenario& s, const ordered_json& doc) {
    Require(doc.is_object(), "scenario", "expected an object at the top");
    CheckKeys(doc, "",
              {"discoveryHosts", "orchDomain", "hosts", "accounts", "connect", "routes", "readiness",
               "passwordChange", "update", "installer", "failures", "gateway", "comment"});

    // Without this member, two fixed discovery host names are used. All host lists are lower-cased
    // so ServesHost can match them by equality.
    s.discoveryHosts =
        doc.contains("discoveryHosts")
            ? TextList(doc["discoveryHosts"], "discoveryHosts")
            : std::vector<std::string>{"discovery.quorvane.example", "discovery-backup.quorvane.example"};
    for (auto& h : s.discoveryHosts)
        std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
    s.orchDomain =
        doc.contains("orchDomain") ? Text(doc["orchDomain"], "orchDomain") : "orch.quorvane.example";
    if (doc.contains("hosts"))
        s.hosts = TextList(doc["hosts"], "hosts");
    for (auto& h : s.hosts)
        std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });

    if (doc.contains("accounts")) {
        const auto& list = doc["accounts"];
        Require(list.is_array(), "accounts", "expected a list");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "accounts[" + std::to_string(i) + "]";
            const auto& a = list[i];
            Require(a.is_object(), where, "expected an object");
            CheckKeys(a, where,
                      {"customerId", "userName", "password", "phoneNumber", "verificationCode", "token"});
            // All three required members are checked before any is read, so the error says
            // "missing" rather than "expected a text".
            for (const char* k : {"customerId", "userName", "password"})
                Require(a.contains(k), where, std::string("missing \"") + k + "\"");
            Scenario::Account acc;
            acc.customerId = IdText(a["customerId"], where + ".customerId");
            acc.userName = Text(a["userName"], where + ".userName");
            acc.password = Text(a["password"], where + ".password");
            if (a.contains("phoneNumber"))
                acc.phoneNumber = Text(a["phoneNumber"], where + ".phoneNumber");
            acc.verificationCode = a.contains("verificationCode")
                                       ? Text(a["verificationCode"], where + ".verificationCode")
                                       : "123456";
            // The default token joins ID and name: customerId 7 and userName ann give
            // "token-7-ann". An explicit empty token is refused, because Connect never accepts an
            // empty token header.
            acc.token = a.contains("token") ? Text(a["token"], where + ".token")
                                            : "token-" + acc.customerId + "-" + acc.userName;
            Require(!acc.token.empty(), where + ".token", "must not be empty");
            s.accounts.push_back(std::move(acc));
        }
    }

    if (doc.contains("connect"))
        s.connect = FlatObject(doc["connect"], "connect");

    if (doc.contains("routes")) {
        const auto& r = doc["routes"];
        Require(r.is_object(), "routes", "expected an object");
        CheckKeys(r, "routes", {"ipSetMode", "whiteIpSet", "blackIpSet"});
        // The object is rebuilt member by member, so RouteInfo's reply holds only the three
        // checked members. ipSetMode may be any 32-bit integer.
        ordered_json out = ordered_json::object();
        if (r.contains("ipSetMode"))
            out["ipSetMode"] = Int(r["ipSetMode"], "routes.ipSetMode", INT32_MIN, INT32_MAX);
        for (const char* k : {"whiteIpSet", "blackIpSet"}) {
            if (r.contains(k))
                out[k] = TextList(r[k], std::string("routes.") + k);
        }
        s.routes = out;
    }

    if (doc.contains("readiness")) {
        const auto& r = doc["readiness"];
        Require(r.is_object(), "readiness", "expected an object");
        CheckKeys(r, "readiness", {"notReadyPolls"});
        if (r.contains("notReadyPolls"))
            s.notReadyPolls = Int(r["notReadyPolls"], "readiness.notReadyPolls", -1, 1000000);
    }

    if (doc.contains("gateway")) {
        const auto& g = doc["gateway"];
        Require(g.is_object(), "gateway", "expected an object");
        CheckKeys(g, "gateway", {"port", "refuse", "silent", "keepaliveMs", "trafficBytesPerSecond"});
        if (g.contains("port"))
            s.gateway.port = Int(g["port"], "gateway.port", 0, 65535);
        for (const char* k : {"refuse", "silent"}) {
            if (!g.contains(k))
                continue;
            Require(g[k].is_boolean(), std::string("gateway.") + k, "expected true or false");
            (std::string(k) == "refuse" ? s.gateway.refuse : s.gateway.silent) = g[k].get<bool>();
        }
        if (g.contains("keepaliveMs"))
            s.gateway.keepaliveMs = Int(g["keepaliveMs"], "gateway.keepaliveMs", 100, 60000);
        if (g.contains("trafficBytesPerSecond"))
            s.gateway.trafficBytesPerSecond =
                Int(g["trafficBytesPerSecond"], "gateway.trafficBytesPerSecond", 0, 1000000000);
    }

    if (doc.contains("passwordChange")) {
        const auto& p = doc["passwordChange"];
        Require(p.is_object(), "passwordChange", "expected an object");
        CheckKeys(p, "passwordChange", {"status", "i18nKey", "message"});
        Scenario::PasswordOutcome o;
        // A status that is left out keeps PasswordOutcome's default of 400.
        if (p.contains("status"))
            o.status = Int(p["status"], "passwordChange.status", 100, 599);
        if (p.contains("i18nKey"))
            o.i18nKey = Text(p["i18nKey"], "passwordChange.i18nKey");
        if (p.contains("message"))
            o.message = Text(p["message"], "passwordChange.message");
        s.passwordChange = o;
    }

    if (doc.contains("update"))
        s.update = FlatObject(doc["update"], "update");

    if (doc.contains("installer")) {
        const auto& i = doc["installer"];
        Require(i.is_object(), "installer", "expected an object");
        CheckKeys(i, "installer", {"name", "text", "path", "debian"});
        Require(i.contains("name"), "installer", "missing \"name\"");
        const std::string name = Text(i["name"], "installer.name");
        // The name becomes the last segment of the /download/ address. Characters that would end
        // or split a URL path segment, and spaces, are refused.
        Require(!name.empty() && name.find_first_of("/?#% ") == std::string::npos, "installer.name",
                "must be a plain file name");
        s.installerName = name;
        // Adding the presence flags as ints enforces exactly one source. Having none of them and
        // having two give the same error.
        Require(int(i.contains("text")) + int(i.contains("path")) + int(i.contains("debian")) == 1,
                "installer", "needs exactly one of \"text\", \"path\" and \"debian\"");
        if (i.contains("debian")) {
            s.installerBytes = DebianInstaller(i["debian"], "installer.debian");
        } else if (i.contains("text")) {
            s.installerBytes = Text(i["text"], "installer.text");
        } else {
            std::string path = Text(i["path"], "installer.path");
            // A relative path is joined to baseDir, which Load sets to the scenario file's
            // directory. Absolute paths, and any path when baseDir is empty, are used as given.
            // For example, baseDir "conf" with path "app.deb" reads "conf/app.deb".
            if (!path.empty() && path[0] != '/' && !s.baseDir.empty())
                path = s.baseDir + "/" + path;
            std::ifstream f(path, std::ios::binary);
            Require(f.good(), "installer.path", "cannot read " + path);
            std::ostringstream bytes;
            // The file is opened in binary mode and copied through its stream buffer, so the
            // installer bytes arrive unaltered.
            bytes << f.rdbuf();
            s.installerBytes = bytes.str();
        }
    }

    if (doc.contains("failures")) {
        const auto& f = doc["failures"];
        Require(f.is_object(), "failures", "expected an object");
        for (const auto& [name, v] : f.items()) {
            const auto& known = Scenario::EndpointNames();
            // Endpoint names are checked, so a misspelt name is an error rather than a rule that
            // is never consulted.
            Require(std::find(known.begin(), known.end(), name) != known.end(), "failures." + name,
                    "unknown endpoint");
            // The list's order matters: InjectedFailure tries the rules in this order and counts
            // uses by index.
            auto& rules = s.failures[name];
            if (v.is_array()) {
                for (std::size_t i = 0; i < v.size(); ++i)
                    rules.push_back(Rule(v[i], "failures." + name + "[" + std::to_string(i) + "]"));
            } else {
                rules.push_back(Rule(v, "failures." + name));
            }
        }
    }
}

} // namespace

const std::vector<std::string>& Scenario::EndpointNames() {
    // This function-local static is built once, on the first call, and every caller shares it
    // afterwards.
    static const std::vector<std::string> names = {"discovery", "auth",      "smsSend", "smsVerify",
                                                   "connect",   "readiness", "routes",  "setPassword",
                                                   "upgrade",   "download"};
    return names;
}

std::shared_ptr<const Scenario> Scenario::Parse(const std::string& text, const std::string& sourceName,
                                                const std::string& baseDir, std::string* error) {
    // baseDir is set before Fill runs, because installer.path resolution reads it.
    auto s = std::make_shared<Scenario>();
    s->baseDir = baseDir;
    // The raw text is checked for depth before parsing, so a deeply nested document is refused
    // without ever being parsed.
    if (jsontext::NestedDeeperThan(text, 64)) {
        if (error)
            *error = sourceName + ": nested too deeply";
        return nullptr;
    }
    try {
        s->source = ordered_json::parse(text);
    } catch (const ordered_json::parse_error& e) {
        // The library counts the byte that failed from 1; a line and column find it in an editor.
        const std::size_t at = e.byte == 0 ? 0 : std::min<std::size_t>(e.byte - 1, text.size());
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        if (error) {
            *error = sourceName + ": not valid JSON at line " + std::to_string(line) + ", column " +
                     std::to_string(column) + " (byte " + std::to_string(e.byte) + ")";
            // The library's own wording of what it expected, without its prefix and position.
            const std::string what = e.what();
            // Only the text after the first ": " of the library's message is appended.
            if (const auto colon = what.find(": "); colon != std::string::npos)
                *error += ": " + what.substr(colon + 2);
        }
        return nullptr;
    }
    try {
        Fill(*s, s->source);
    } catch (const Invalid& e) {
        if (error)
            *error = sourceName + ": " + e.what();
        return nullptr;
    } catch (const nlohmann::json::exception& e) {
        if (error)
            *error = sourceName + ": " + e.what();
        return nullptr;
    }
    // The Scenario is handed out as a pointer to const, so every holder shares one snapshot that
    // nothing changes.
    return s;
}

std::shared_ptr<const Scenario> Scenario::Load(const std::string& path, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error)
            *error = path + ": cannot be read";
        return nullptr;
    }
    std::ostringstream text;
    text << f.rdbuf();
    // "conf/a.json" gives the base "conf", while a bare "a.json" gives ".".
    const auto slash = path.rfind('/');
    return Parse(text.str(), path, slash == std::string::npos ? "." : path.substr(0, slash), error);
}
