#include "core/SecretMask.h"

namespace {

constexpr QStringView kSecretNames[] = {u"password",      u"oldPassword",  u"newPassword",     u"psk",
                                        u"ipsecPassword", u"verification", u"X-LW-AUTH-HEADER"};
// The bearer token also travels as a header line ("X-LW-AUTH-HEADER:token"), which a log line may
// quote.
constexpr QStringView kTokenHeader = u"X-LW-AUTH-HEADER";
constexpr QStringView kMask = u"******";

qsizetype SkipBlanks(QStringView text, qsizetype i) {
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    return i;
}

// Whether what follows a closing quote ending at `after` can follow a member's value: a comma and
// the next member's name, the end of the object or array, or the end of the text. A quote that a
// text carried unescaped inside the value is followed by anything else, so it does not end the
// value and no part of the secret stays in clear.
bool EndsValue(QStringView text, qsizetype after, bool nested) {
    qsizetype i = SkipBlanks(text, after);
    if (i >= text.size() || text[i] == u'}' || text[i] == u']')
        return true;
    if (text[i] != u',')
        return false;
    i = SkipBlanks(text, i + 1);
    if (nested)
        return i + 1 < text.size() && text[i] == u'\\' && text[i + 1] == u'"';
    return i < text.size() && text[i] == u'"';
}

// Where copying resumes after a quoted value whose opening quote stands at `open`: its closing
// quote, or for a JSON text nested in a JSON string (quotes written \") the backslash before
// it; the end of the text when the value is cut off, so a truncated secret is still hidden.
qsizetype QuotedValueEnd(QStringView text, qsizetype open, bool nested) {
    const qsizetype valueStart = open + (nested ? 2 : 1);
    for (qsizetype i = valueStart; i < text.size(); ++i) {
        if (text[i] != u'"')
            continue;
        qsizetype backslashes = 0;
        while (i - backslashes - 1 >= valueStart && text[i - backslashes - 1] == u'\\')
            ++backslashes;
        // Nested, the closing quote is \" and an escaped quote of the value \\\"; plain, any odd
        // run of backslashes escapes the quote.
        if (!nested && backslashes % 2 == 0 && EndsValue(text, i + 1, false))
            return i;
        if (nested && backslashes % 4 == 1 && EndsValue(text, i + 1, true))
            return i - 1;
    }
    return text.size();
}

// Masks a JSON member `name` whose name ends at `after` (just past the name's closing quote).
// Returns the position where scanning goes on, with `out` holding everything up to there.
qsizetype MaskJsonValue(QStringView text, qsizetype after, QString& out) {
    qsizetype i = SkipBlanks(text, after);
    if (i >= text.size() || text[i] != u':')
        return -1;
    i = SkipBlanks(text, i + 1);
    if (i < text.size() && text[i] == u'"') {
        const qsizetype close = QuotedValueEnd(text, i, false);
        out += text.mid(after, i + 1 - after);
        out += kMask;
        return close;
    }
    if (i + 1 < text.size() && text[i] == u'\\' && text[i + 1] == u'"') {
        const qsizetype close = QuotedValueEnd(text, i, true);
        out += text.mid(after, i + 2 - after);
        out += kMask;
        return close;
    }
    // A number, literal or anything else: up to the next delimiter.
    qsizetype end = i;
    while (end < text.size() && text[end] != u',' && text[end] != u'}' && text[end] != u']' &&
           !text[end].isSpace())
        ++end;
    if (end == i)
        return -1;
    out += text.mid(after, i - after);
    out += kMask;
    return end;
}

} // namespace

QString MaskSecrets(const QString& text) {
    QString out;
    qsizetype copied = 0; // text before this index is already in `out`
    for (qsizetype i = 0; i < text.size(); ++i) {
        for (const QStringView name : kSecretNames) {
            if (text.size() - i < name.size() || QStringView(text).mid(i, name.size()) != name)
                continue;
            const qsizetype end = i + name.size();
            const QChar before = i > 0 ? text[i - 1] : QChar();
            // A JSON member: "name" (or \"name\" inside an escaped JSON text) followed by a colon.
            if (before == u'"' && end < text.size()) {
                qsizetype after = -1;
                if (text[end] == u'"')
                    after = end + 1;
                else if (text[end] == u'\\' && end + 1 < text.size() && text[end + 1] == u'"')
                    after = end + 2;
                if (after >= 0) {
                    out += QStringView(text).mid(copied, after - copied);
                    const qsizetype resume = MaskJsonValue(text, after, out);
                    if (resume >= 0) {
                        copied = resume;
                        i = resume - 1;
                        break;
                    }
                    copied = after;
                    i = after - 1;
                    break;
                }
            }
            // A form field: name=value, starting the text or after '&', '?' or a blank; the token
            // also as a header line, name:value.
            const bool separator =
                end < text.size() && (text[end] == u'=' || (name == kTokenHeader && text[end] == u':'));
            if ((i == 0 || before == u'&' || before == u'?' || before.isSpace()) && separator) {
                qsizetype valueEnd = end + 1;
                while (valueEnd < text.size() && text[valueEnd] != u'&' && !text[valueEnd].isSpace())
                    ++valueEnd;
                out += QStringView(text).mid(copied, end + 1 - copied);
                out += kMask;
                copied = valueEnd;
                i = valueEnd - 1;
                break;
            }
        }
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}
