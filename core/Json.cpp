#include "core/Json.h"

#include <algorithm>

#include <QList>

#include <climits>

namespace {

// Position of the closing quote of the first member named `name`; -1 when the reply has no such
// member. Only an occurrence written as a key
// ("name":) counts, so a name that first appears inside a value or inside a longer member name
// does not capture the reader.
qsizetype FindMember(QStringView reply, QStringView name) {
    if (reply.isEmpty() || name.isEmpty())
        return -1;
    const qsizetype nameLength = name.size();
    qsizetype from = 1;
    for (;;) {
        const qsizetype p = reply.indexOf(name, from);
        if (p < 0)
            return -1;
        const qsizetype end = p + nameLength;
        if (reply[p - 1] == u'"' && end + 1 < reply.size() && reply[end] == u'"' && reply[end + 1] == u':')
            return end;
        from = p + 1;
    }
}

// The rest of the reply from `offset` (clamped: a reply that ends early leaves an empty rest).
QStringView RestFrom(QStringView reply, qsizetype offset) {
    return offset >= reply.size() ? QStringView() : reply.mid(offset);
}

// A double quote at `at` that a backslash escapes: it is preceded by an odd number of backslashes.
bool IsEscaped(QStringView text, qsizetype at) {
    qsizetype backslashes = 0;
    while (at - backslashes - 1 >= 0 && text[at - backslashes - 1] == u'\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

// The first double quote directly followed by `after` that no backslash escapes.
qsizetype FindClosingQuote(QStringView text, QChar after) {
    const char16_t pair[2] = {u'"', after.unicode()};
    const QStringView needle(pair, 2);
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0 || !IsEscaped(text, at))
            return at;
        from = at + 1;
    }
}

// The text of a scalar value: up to the first comma, else the first closing brace; -1 if neither.
qsizetype FindScalarEnd(QStringView rest) {
    const qsizetype comma = rest.indexOf(u',');
    return comma >= 0 ? comma : rest.indexOf(u'}');
}

} // namespace

// The C run time's decimal conversion: leading white space, an optional sign, then digits up to
// the first other character; no digit gives 0. Out-of-range values saturate instead of wrapping.
static std::int32_t ParseLeadingInt(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > std::int64_t(INT_MAX) + 1)
            value = std::int64_t(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<std::int32_t>(value);
}

QString JsonGetString(const QString& reply, const QString& name, const QString& def) {
    const qsizetype quote = FindMember(reply, name);
    if (quote < 0)
        return def;
    // The reply is compact: closing quote of the name, colon and opening quote of the value.
    const QStringView rest = RestFrom(reply, quote + 3);
    qsizetype end = FindClosingQuote(rest, u',');
    if (end < 0)
        end = FindClosingQuote(rest, u'}');
    if (end < 0)
        return def;
    return rest.left(end).toString();
}

std::int32_t JsonGetInt(const QString& reply, const QString& name, std::int32_t def) {
    const qsizetype quote = FindMember(reply, name);
    if (quote < 0)
        return def;
    const QStringView rest = RestFrom(reply, quote + 2);
    const qsizetype end = FindScalarEnd(rest);
    if (end < 0)
        return def;
    return ParseLeadingInt(rest.left(end));
}

bool JsonGetBool(const QString& reply, const QString& name) {
    const qsizetype quote = FindMember(reply, name);
    if (quote < 0)
        return false;
    const QStringView rest = RestFrom(reply, quote + 2);
    const qsizetype end = FindScalarEnd(rest);
    if (end < 0)
        return false;
    return rest.left(end).compare(u"true", Qt::CaseInsensitive) == 0;
}

QString JsonGetList(const QString& reply, const QString& name, const QString& def) {
    const qsizetype quote = FindMember(reply, name);
    if (quote < 0)
        return def;
    // An empty array would make the fixed skip below jump past its own closing bracket and pick
    // up whatever array follows in the reply; it holds no items, so it gives the empty text.
    if (quote + 3 < reply.size() && reply[quote + 2] == u'[' && reply[quote + 3] == u']')
        return QString();
    // Closing quote of the name, colon, opening bracket and opening quote of the first item.
    const QStringView rest = RestFrom(reply, quote + 4);
    const qsizetype end = rest.indexOf(u']');
    if (end < 0)
        return def;
    QString items = rest.left(end).toString();
    items.remove(u'"');
    return items;
}

QString UnescapeText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'n' && i > 0 && text[i - 1] == u'\\')
            result += QStringLiteral("\r\n");
        else if (c != u'\\')
            result += c;
    }
    return result;
}

namespace {
QList<QStringView> VersionParts(QStringView version) {
    return version.split(u'.', Qt::SkipEmptyParts);
}
} // namespace

int CompareVersion(const QString& a, const QString& b) {
    if (a == b)
        return 0;
    const QList<QStringView> partsA = VersionParts(a);
    const QList<QStringView> partsB = VersionParts(b);
    // A text without parts (an unreadable own version, an absent minimum) is older than any
    // version: the service's version is then offered, and an absent minimum forces nothing.
    if (partsA.isEmpty() != partsB.isEmpty())
        return partsA.isEmpty() ? -1 : 1;
    // Part by part, a missing part read as 0: 3.1 is newer than 3.0.64, 3.0.64.0 equals 3.0.64.
    const qsizetype count = std::max(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < count; ++i) {
        const std::int32_t x = i < partsA.size() ? ParseLeadingInt(partsA[i]) : 0;
        const std::int32_t y = i < partsB.size() ? ParseLeadingInt(partsB[i]) : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

QString UrlEncode(const QString& text) {
    // The form encoding the service expects: exactly these characters are escaped; letters,
    // digits, '!', '$' and everything outside ASCII pass unchanged.
    static constexpr char16_t kEscaped[] = u" \"#%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString result;
    result.reserve(text.size() + text.size() / 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bool escape = false;
        for (const char16_t e : kEscaped)
            if (e != 0 && e == u) {
                escape = true;
                break;
            }
        if (escape) {
            result += u'%';
            result += QChar(kHex[u >> 4]);
            result += QChar(kHex[u & 0xF]);
        } else {
            result += c;
        }
    }
    return result;
}
