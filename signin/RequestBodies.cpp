/*
 * Writes the sign-in request bodies as JSON text by hand. JsonQuote escapes strings,
 * CustomerIdJson chooses a bare number or a quoted string, and each Build function fills a fixed
 * template with these using QString::arg.
 */
#include "signin/RequestBodies.h"

QString JsonQuote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += u"\\\"";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        case u'\b':
            out += u"\\b";
            break;
        case u'\f':
            out += u"\\f";
            break;
        default:
            if (u < 0x20)
                out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(u), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString CustomerIdJson(const QString& customerId) {
    // Up to 15 digits without a leading zero: a valid JSON number that a reader working in
    // doubles still holds exactly, so the service sees the very ID that was typed.
    const qsizetype n = customerId.size();
    // Example: 42 and 0 go bare, while 007, a 16-digit ID, an empty ID or 12a go quoted.
    bool plain = n >= 1 && n <= 15 && (n == 1 || customerId[0] != u'0');
    for (const QChar c : customerId)
        plain = plain && c >= u'0' && c <= u'9';
    return plain ? customerId : JsonQuote(customerId);
}

QString BuildAuthBody(const QString& password, const QString& customerId, const QString& userName) {
    // The multi-argument arg replaces all markers in one pass, so a password or name containing
    // text like %2 is not itself substituted.
    return QStringLiteral("{\"password\":%1,\"customerId\":%2,\"accountName\":%3, \"support2FA\":true}")
        .arg(JsonQuote(password), CustomerIdJson(customerId), JsonQuote(userName));
}

QString BuildSmsCodeBody(const QString& phoneNumber, const QString& customerId, const QString& userName) {
    return QStringLiteral("{\"phoneNumber\":%1,\"customerId\":%2,\"accountName\":%3}")
        .arg(JsonQuote(phoneNumber), CustomerIdJson(customerId), JsonQuote(userName));
}

QString BuildVerifyBody(const QString& password, const QString& customerId, const QString& userName,
                        const QString& code) {
    return QStringLiteral("{\"password\":%1,\"customerId\":%2,\"accountName\":%3, \"support2FA\":true, "
                          "\"verification\":%4}")
        .arg(JsonQuote(password), CustomerIdJson(customerId), JsonQuote(userName), JsonQuote(code));
}
