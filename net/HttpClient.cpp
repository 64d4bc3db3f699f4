#include "net/HttpClient.h"

#include "core/Log.h"
#include "net/CurlLibrary.h"
#include "net/TransportCode.h"
#include "net/TransportOptions.h"

#include <QUrl>

#include <algorithm>
#include <mutex>

namespace {

// The session's agent: what a GET carries. A POST asks for the browser line below first, and
// since nothing has named a User-Agent before it, that line is the one a POST carries.
constexpr char kSessionAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";
const QString kPostAgentLine = QStringLiteral(
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/75.0.3770.80 Safari/537.36\r\n");
const QString kJsonTypeLine = QStringLiteral("Content-Type:application/json\r\n");
const QString kFormTypeLine = QStringLiteral("Content-Type:application/x-www-form-urlencoded\r\n");

CURL* Handle(void* session) {
    return static_cast<CURL*>(session);
}

// Where a URL goes: plain HTTP only for the scheme "http"; every other scheme travels over TLS
// to the same host, on the port given or the scheme's default. The object is the path together
// with the query; a fragment never goes on the wire.
std::string EffectiveUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString host = parsed.host(QUrl::FullyEncoded);
    if (!parsed.isValid() || host.isEmpty())
        return std::string(); // libcurl then fails the request as a malformed URL
    const QString scheme = parsed.scheme().toLower();
    const bool secure = scheme != QLatin1String("http");
    int port = parsed.port(-1);
    if (port < 0) {
        if (!secure)
            port = 80;
        else if (scheme == QLatin1String("ftp"))
            port = 21;
        else if (scheme == QLatin1String("gopher"))
            port = 70;
        else
            port = 443;
    }
    QString object = parsed.path(QUrl::FullyEncoded);
    if (object.isEmpty())
        object = QStringLiteral("/");
    if (parsed.hasQuery())
        object += QLatin1Char('?') + parsed.query(QUrl::FullyEncoded);
    const QString hostPart =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return (QString::fromLatin1(secure ? "https://" : "http://") + hostPart + QLatin1Char(':') +
            QString::number(port) + object)
        .toStdString();
}

constexpr int kMaxRedirects = 10;

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int PortOf(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443);
}

// Whether a redirect from `from` (an address made by EffectiveUrl) to `to` may be followed: to
// the same host and port with the same scheme, or from http up to https on the same host. Every
// hop carries the caller's header lines (the device serial, the token) and, after a 307 or 308,
// the body with the password again, so they never go to another host or down to plain HTTP.
bool MayFollow(const std::string& from, const char* to) {
    const QUrl a(QString::fromStdString(from));
    const QUrl b(QString::fromUtf8(to), QUrl::StrictMode);
    if (!b.isValid() || b.host().isEmpty() || a.host().compare(b.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString fromScheme = a.scheme().toLower();
    const QString toScheme = b.scheme().toLower();
    if (fromScheme == QLatin1String("http") && toScheme == QLatin1String("https"))
        return true;
    return fromScheme == toScheme &&
           (toScheme == QLatin1String("http") || toScheme == QLatin1String("https")) &&
           PortOf(a) == PortOf(b);
}

} // namespace

// The request object of one operation: what libcurl reads from and writes into while the
// exchange runs. It lives from the start of HttpPost or HttpGet to their CloseRequest.
struct CHttpClient::Request {
    CURL* pCurl = nullptr;
    bool bPost = false;
    std::string body;
    curl_slist* pHeaders = nullptr;
    QStringList names; // lower-case names of the headers added so far, for add-if-new

    std::string received;
    bool bHeadersDone = false; // a final status and all its headers have arrived
    long nStatus = 0;
    bool bBodyUnwanted = false; // a GET whose status is not 200: its body is not read
    bool bTooLarge = false;

    ~Request() { Curl().slist_free_all(pHeaders); }

    // Adds one header line unless a header of its name is present. A line is cut at its first
    // line break, so one argument can never smuggle in a second header.
    void AddHeaderIfNew(const QString& line) {
        QString text = line;
        const auto lineEnd =
            std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
        text.truncate(lineEnd - text.cbegin());
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return;
        const QString name = text.left(colon).trimmed().toLower();
        if (name.isEmpty() || names.contains(name))
            return;
        names.append(name);
        // libcurl reads "Name:" with nothing after it as "remove this header" and needs "Name;"
        // to send a header with an empty value.
        if (text.mid(colon + 1).trimmed().isEmpty())
            text = text.left(colon) + QLatin1Char(';');
        pHeaders = Curl().slist_append(pHeaders, text.toUtf8().constData());
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Request*>(user);
        const size_t length = size * count;
        const bool blank =
            (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
        if (blank) {
            long code = 0;
            Curl().easy_getinfo(self->pCurl, CURLINFO_RESPONSE_CODE, &code);
            // An interim reply (100 Continue) is followed by the real one.
            if (code >= 200) {
                self->bHeadersDone = true;
                self->nStatus = code;
            }
        }
        return length;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Request*>(user);
        const size_t length = size * count;
        if (!self->bPost && self->nStatus != 200) {
            // Returning short ends the transfer; the exchange still counts as completed.
            self->bBodyUnwanted = true;
            return 0;
        }
        curl_off_t announced = -1;
        Curl().easy_getinfo(self->pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > kMaxReplyBytes ||
            static_cast<long long>(self->received.size() + length) > kMaxReplyBytes) {
            self->bTooLarge = true;
            return 0;
        }
        self->received.append(data, length);
        return length;
    }
};

CHttpClient::CHttpClient() {
    if (!LoadCurlLibrary())
        return; // every request then fails as libcurl's failed initialisation
    CURL* curl = Curl().easy_init();
    m_pSession = curl;
    if (!curl)
        return;
    SetCommonTransportOptions(curl);
    Curl().easy_setopt(curl, CURLOPT_USERAGENT, kSessionAgent);
    // One connection per request, closed when the request ends.
    Curl().easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    // HTTP/1.1 over TLS as well (libcurl would offer HTTP/2), so header lines go out exactly as
    // written and every server the service runs behind sees the same requests.
    Curl().easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Only the service's replies reach the header callback, not a proxy's answer to CONNECT.
    Curl().easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by Exchange itself (libcurl would follow them to any host), as
    // MayFollow allows.
    Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    Curl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Request::OnBody);
    // Proxies: libcurl reads http_proxy, https_proxy and no_proxy for every request, which is
    // the system's proxy configuration on Linux. Nothing is cached: libcurl has no HTTP cache.
}

CHttpClient::~CHttpClient() {
    CloseRequest();
    if (m_pSession)
        Curl().easy_cleanup(Handle(m_pSession));
}

void CHttpClient::CloseRequest() {
    if (m_pSession) {
        // The handle must not keep pointers into the request that is about to go.
        CURL* curl = Handle(m_pSession);
        Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        Curl().easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
        Curl().easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
        Curl().easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    }
    m_pFile.reset();
}

DWORD CHttpClient::HttpPost(const QString& url, const QString& body, std::string& reply, DWORD& status,
                            bool isJson, QString header1, QString header2) {
    // The body is logged as sent, and again as its UTF-8 bytes read back in the locale's character
    // set. WriteLog passes every record through MaskSecrets before it reaches the file (a test
    // holds it to that), so passwords, keys and codes never appear in clear; masking here as well
    // would scan each body twice more per request, a third of the client's own cost on loopback.
    WriteLog(QStringLiteral("Before AfxParseURL"));
    WriteLog(url);
    WriteLog(body);
    WriteLog(QStringLiteral("After AfxParseURL"));
    const std::string bytes = UnicodeToUtf8(body);
    WriteLog(QStringLiteral("Convert Unicode To UTF8"));
    WriteLog(QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size())));

    QStringList headers{kPostAgentLine, isJson ? kJsonTypeLine : kFormTypeLine};
    if (!header1.isEmpty())
        headers.append(header1);
    if (!header2.isEmpty())
        headers.append(header2);
    return Exchange(url, &bytes, headers, reply, status);
}

DWORD CHttpClient::HttpGet(const QString& url, std::string& reply, DWORD& status) {
    return Exchange(url, nullptr, QStringList(), reply, status);
}

DWORD CHttpClient::Exchange(const QString& url, const std::string* body, const QStringList& headers,
                            std::string& reply, DWORD& status) {
    CloseRequest();
    CURL* curl = Handle(m_pSession);
    if (!curl)
        return TransportCodeFromCurl(CURLE_FAILED_INIT);

    m_pFile = std::make_unique<Request>();
    Request& request = *m_pFile;
    request.pCurl = curl;
    request.bPost = body != nullptr;
    for (const QString& line : headers)
        request.AddHeaderIfNew(line);

    // libcurl adds "Accept: */*" to every request; the service's requests carry only the header
    // lines given here.
    if (!request.names.contains(QLatin1String("accept")))
        request.pHeaders = Curl().slist_append(request.pHeaders, "Accept:");
    if (request.bPost) {
        request.body = *body;
        // libcurl would otherwise ask larger bodies to wait for "100 Continue", which a server
        // may never send; the request goes out whole, as it would from any plain client.
        request.pHeaders = Curl().slist_append(request.pHeaders, "Expect:");
    }
    Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, request.pHeaders);
    Curl().easy_setopt(curl, CURLOPT_HEADERDATA, &request);
    Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &request);

    // Redirects, as the platform's HTTP stack follows them: a POST answered with 301, 302 or 303
    // goes on as a GET, as browsers do, and with 307 or 308 as the same POST. Only the hops
    // MayFollow allows are taken; any other redirect ends the request with its own status and
    // reply, which callers treat as any answer that is not 200. The status and reply are those
    // of the last answer.
    std::string target = EffectiveUrl(url);
    bool postHop = request.bPost;
    CURLcode code = CURLE_OK;
    for (int hop = 0;; ++hop) {
        Curl().easy_setopt(curl, CURLOPT_URL, target.c_str());
        if (postHop) {
            Curl().easy_setopt(curl, CURLOPT_POST, 1L);
            Curl().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(request.body.size()));
            Curl().easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        } else {
            Curl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        request.received.clear();
        request.bHeadersDone = false;
        request.nStatus = 0;
        request.bBodyUnwanted = false;
        code = Curl().easy_perform(curl);
        const bool completed = code == CURLE_OK || (code == CURLE_WRITE_ERROR && request.bBodyUnwanted);
        if (!completed || request.bTooLarge || !request.bHeadersDone || !IsRedirect(request.nStatus))
            break;
        char* location = nullptr;
        Curl().easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (!location || !MayFollow(target, location))
            break;
        if (hop == kMaxRedirects) {
            code = CURLE_TOO_MANY_REDIRECTS;
            request.bHeadersDone = false; // a failed exchange leaves status and reply untouched
            break;
        }
        const std::string next = EffectiveUrl(QString::fromUtf8(location));
        if (next.empty())
            break;
        target = next;
        if (request.nStatus != 307 && request.nStatus != 308)
            postHop = false;
    }

    // The status counts once the reply's headers are complete, even when the body then fails;
    // the reply is replaced whenever its body was being read (for a POST whatever the status,
    // for a GET only with 200), so a failure in the middle of the body leaves what had arrived.
    if (request.bHeadersDone) {
        status = static_cast<DWORD>(request.nStatus);
        if (request.bPost || request.nStatus == 200)
            reply = std::move(request.received);
    }
    DWORD result;
    if (request.bTooLarge)
        result = TRANSPORT_REPLY_TOO_LARGE;
    else if (code == CURLE_WRITE_ERROR && request.bBodyUnwanted)
        result = TRANSPORT_OK;
    else
        result = TransportCodeFromCurl(code);
    CloseRequest();
    return result;
}

std::string CHttpClient::UnicodeToUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString CHttpClient::Utf8ToUnicode(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
