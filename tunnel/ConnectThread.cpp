#include "tunnel/ConnectThread.h"

#include "core/DeviceSerial.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/SecretMask.h"
#include "net/HttpClient.h"
#include "net/OutcomeDelivery.h"
#include "net/ServiceEndpoints.h"
#include "net/ServiceOutcome.h"
#include "platform/files/Profile.h"
#include "platform/time/Clock.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/VpnEntry.h"
#include "tunnel/prefix/PrefixList.h"

#include <QRegularExpression>


namespace {

// The most entries a route list may have (the route helper takes no more).
constexpr std::size_t kMaxRouteListEntries = 100000;

const QString kSettings = QStringLiteral("Settings");
// What a secret shows as in the log (the same mask as MaskSecrets').
const QString kMaskedSecret = QStringLiteral("******");

// The serial as a JSON string's content. A stored serial is normally 32 hexadecimal characters,
// but the settings file is the user's: an edited one must not break the body.
QString JsonEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\', out += c;
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

// A route list as the service sent it. An entry that is not an IPv4 prefix is dropped with a log
// line naming it and the rest of the list stands, written out again ("a.b.c.d/len, ...");
// `dropped` tells whether anything was. A list of prefixes only is kept as it came, unless it
// spreads over lines (a pretty-printed answer): the log shows lists on one line.
QString ReadRouteList(const QString& list, const QString& name, bool& dropped) {
    const QByteArray bytes = list.toUtf8();
    const prefixlist::PrefixListResult parsed =
        prefixlist::ParsePrefixList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                    kMaxRouteListEntries);
    dropped = !parsed.ok();
    static const QRegularExpression kLineBreaks(QStringLiteral("[\\t\\r\\n]"));
    if (!dropped && !list.contains(kLineBreaks))
        return list;
    if (parsed.tooMany) {
        WriteLog(QStringLiteral("%1 ignored: %2").arg(name, QString::fromStdString(parsed.error)));
        return QString();
    }
    for (const prefixlist::BadEntry& bad : parsed.bad)
        WriteLog(QStringLiteral("%1 entry \"%2\" ignored: %3")
                     .arg(name, QString::fromStdString(bad.text), QString::fromLatin1(bad.why.c_str())));
    QString out;
    for (const prefixlist::Prefix& p : parsed.prefixes) {
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QString::fromStdString(prefixlist::FormatPrefix(p));
    }
    return out;
}

// The readers of core/Json.h take whatever follows a member's name; a member of the wrong type
// (a number sent as a text, a text where a number belongs) must give the default instead.
bool MemberIs(const QString& reply, const QString& name, bool number) {
    static const QRegularExpression kNumber(QStringLiteral("^\\s*-?[0-9]"));
    static const QRegularExpression kText(QStringLiteral("^\\s*\""));
    const QString key = u'"' + name + u'"';
    for (qsizetype at = reply.indexOf(key); at >= 0; at = reply.indexOf(key, at + 1)) {
        qsizetype i = at + key.size();
        while (i < reply.size() && reply[i].isSpace())
            ++i;
        if (i >= reply.size() || reply[i] != u':')
            continue;
        return (number ? kNumber : kText).match(QStringView(reply).mid(i + 1)).hasMatch();
    }
    return false;
}

QString TextMember(const QString& reply, const QString& name, const QString& def) {
    return MemberIs(reply, name, false) ? JsonGetString(reply, name, def) : def;
}

std::int32_t IntMember(const QString& reply, const QString& name, std::int32_t def) {
    return MemberIs(reply, name, true) ? JsonGetInt(reply, name, def) : def;
}

QString ModeName(std::int32_t mode) {
    switch (mode) {
    case ROUTE_MODE_WHITELIST:
        return QStringLiteral("whitelist");
    case ROUTE_MODE_BLACKLIST:
        return QStringLiteral("blacklist");
    default:
        return QStringLiteral("whitelist & blacklist");
    }
}

void FetchRouteInfo(CHttpClient& client, const QString& url, ROUTE_INFO& route) {
    std::string reply;
    DWORD status = 0;
    const DWORD rc = client.HttpGet(url, reply, status);
    const QString text = DecodeReplyText(reply);
    if (rc != 0 || status != 200) {
        WriteLog(QStringLiteral("Failed to get route info. result %1 statuscode %2 text %3")
                     .arg(static_cast<std::int32_t>(rc))
                     .arg(static_cast<std::int32_t>(status))
                     .arg(MaskSecrets(text)));
        return;
    }
    WriteLog(QStringLiteral("Get route info successfully. result %1 statuscode %2 text %3")
                 .arg(0)
                 .arg(static_cast<std::int32_t>(status))
                 .arg(MaskSecrets(text)));
    const std::int32_t mode = IntMember(text, QStringLiteral("ipSetMode"), ROUTE_MODE_NONE);
    bool whiteDropped = false, blackDropped = false;
    const QString white =
        ReadRouteList(JsonGetList(text, QStringLiteral("whiteIpSet"), QString()), QStringLiteral("Whitelist"),
                      whiteDropped);
    const QString black =
        ReadRouteList(JsonGetList(text, QStringLiteral("blackIpSet"), QString()), QStringLiteral("Blacklist"),
                      blackDropped);
    route.ipSetMode = mode;
    route.strWhiteList = white;
    route.strBlackList = black;
    if (mode < ROUTE_MODE_BLACKLIST || mode > ROUTE_MODE_WHITELIST)
        return;
    WriteLogAndShow(QStringLiteral("IP Set Mode: %1").arg(ModeName(mode)));
    if (mode == ROUTE_MODE_BOTH || mode == ROUTE_MODE_WHITELIST) {
        WriteLogAndShow(QStringLiteral("Whitelist: %1").arg(ShortenListForDisplay(route.strWhiteList)));
        // A whitelist that lost all its entries must not read as no whitelist at all (a full
        // tunnel): the host routes then go without the leading ", " that marks the service's empty
        // list, and the tunnel stays a split one.
        if (white.isEmpty() && whiteDropped)
            route.strWhiteList = ServiceHostRoutes().mid(2);
        else
            route.strWhiteList += ServiceHostRoutes();
    }
    if (mode == ROUTE_MODE_BOTH || mode == ROUTE_MODE_BLACKLIST)
        WriteLogAndShow(QStringLiteral("Blacklist: %1").arg(ShortenListForDisplay(route.strBlackList)));
}

void Report(const CONNECT_INFO& info, DWORD code) {
    PostMessage(info.hWnd, WM_CONNECT_RESULT, ConnectResultParam(code, info.generation), 0);
}

} // namespace

void CancelConnectAttempt(CONNECT_INFO& info) {
    info.cancelled = true;
    HangUpAttemptDial(info);
}

void HangUpAttemptDial(CONNECT_INFO& info) {
    const DialConnection pending = info.hConn.exchange(0);
    if (pending != 0)
        DialUpHangUp(pending);
}

void ConnectThreadProc(std::shared_ptr<CONNECT_INFO> info) {
    if (info->cancelled)
        return;
    g_bDialTimedOut = false;
    const QString authUrl = GetProfileString(kSettings, QStringLiteral("AuthUrl"), QString());
    const QString token = GetProfileString(kSettings, QStringLiteral("AuthToken"), QString());
    const QString serial = GetDeviceSerial();
    const QString url = ConnectUrl(authUrl);
    const QString body = QStringLiteral("{\"deviceModel\":\"windows\",\"sn\":\"%1\",\"needIpsecKey\":true,"
                                        "\"supportHttps\":true,\"connectMode\":2}")
                             .arg(JsonEscaped(serial));
    if (token.isEmpty()) {
        Report(*info, CONNECT_NO_TOKEN);
        return;
    }

    CHttpClient client;
    std::string reply;
    DWORD status = 0;
    const QString tokenLine = QStringLiteral("X-LW-AUTH-HEADER:") + token + QStringLiteral("\r\n");
    const DWORD rc = client.HttpPost(url, body, reply, status, true, tokenLine, QString());
    if (rc != 0 || status != 200) {
        WriteLog(QStringLiteral("Connect orch failed, flag: %1, responseText %2 statusCode %3")
                     .arg(static_cast<std::int32_t>(rc))
                     .arg(MaskSecrets(DecodeReplyText(reply)))
                     .arg(static_cast<std::int32_t>(status)));
        if (!info->cancelled)
            DeliverOutcome(info->hWnd, WM_CONNECT_RESULT, ReadErrorOutcome(rc, status, reply), info->generation);
        return;
    }

    const QString text = DecodeReplyText(reply);
    WriteLog(QStringLiteral("Orch post return:"));
    // The answer carries the tunnel password and the pre-shared key: the log shows them masked.
    WriteLog(MaskSecrets(text));

    const QString vgwIp = TextMember(text, QStringLiteral("vgwIp"), QString());
    const QString checkStatusUrl = TextMember(text, QStringLiteral("checkStatusUrl"), QString());
    const std::int32_t checkRepeatTimes = IntMember(text, QStringLiteral("checkRepeatTimes"), 8);
    const std::int32_t specialCaseCode = IntMember(text, QStringLiteral("specialCaseCode"), 0);
    const QString publicIp = TextMember(text, QStringLiteral("publicIp"), QString());
    const QString ipsecName = TextMember(text, QStringLiteral("ipsecName"), QStringLiteral("test"));
    const QString ipsecPassword = TextMember(text, QStringLiteral("ipsecPassword"), QStringLiteral("wuzo"));
    const QString psk = TextMember(text, QStringLiteral("psk"), QStringLiteral("brimvoster"));
    const QString routeUrl = TextMember(text, QStringLiteral("mobileTrafficDownloadUrl"), QString());

    if (!routeUrl.isEmpty())
        FetchRouteInfo(client, routeUrl, info->route);
    if (info->cancelled)
        return;

    if (specialCaseCode == 1)
        Report(*info, CONNECT_JUST_DISCONNECTED);

    WriteLog(
        QStringLiteral("Get gateway %1, publicIp %2 and checkurl %3").arg(vgwIp, publicIp, checkStatusUrl));
    if (vgwIp.isEmpty()) {
        WriteLogAndShow(QStringLiteral("Invalid gateway"));
        Report(*info, CONNECT_BAD_ANSWER);
        return;
    }
    if (checkStatusUrl.isEmpty()) {
        WriteLogAndShow(QStringLiteral("Gateway url error"));
        Report(*info, CONNECT_BAD_ANSWER);
        return;
    }

    bool ready = false;
    for (std::int32_t poll = 0; poll < checkRepeatTimes && !ready && !info->cancelled; ++poll) {
        std::string answer;
        DWORD pollStatus = 0;
        const DWORD pollRc = client.HttpGet(checkStatusUrl, answer, pollStatus);
        ready = pollRc == 0 && pollStatus == 200 && answer.find("true") != std::string::npos;
        if (!ready)
            SleepMs(READINESS_POLL_PAUSE_MS);
    }
    if (info->cancelled)
        return;
    if (!ready) {
        Report(*info, CONNECT_GATEWAY_NOT_READY);
        return;
    }

    WriteLogAndShow(QStringLiteral("Assign server ") + vgwIp);
    // The sentence keeps its words; the secrets in it never reach the log.
    WriteLog(QStringLiteral("Username ") + ipsecName + QStringLiteral(" Password ") + kMaskedSecret +
             QStringLiteral(" PSK ") + kMaskedSecret);
    WriteLogAndShow(QStringLiteral("Connect using L2TP"));
    CreateVpnEntry(*info, info->route.strEntryName, vgwIp, ipsecName, ipsecPassword, psk);
    DialVpnEntry(*info, info->route.strEntryName, ipsecName, ipsecPassword);
}
