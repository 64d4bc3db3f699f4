/*
 * Turns a result code into a sign-in line: the server's own text wins for 403, 405 and unlisted
 * codes, while transport failures always get their resource string.
 */
#include "net/ResultText.h"

#include "net/ServiceStrings.h"
#include "net/TransportCode.h"
#include "platform/ui/StringTable.h"

#include <cstdint>

QString FormatStringResource(UINT id, DWORD value) {
    QString text = LoadStringResource(id);
    // Only the first "%d" is filled, with the value read as a signed 32-bit int, so 4294967295
    // shows as -1.
    const qsizetype at = text.indexOf(QStringLiteral("%d"));
    if (at >= 0)
        text.replace(at, 2, QString::number(static_cast<std::int32_t>(value)));
    return text;
}

QString ResultText(DWORD resultCode, const QString& serverText) {
    switch (resultCode) {
    case 403:
    case 405:
        return serverText.isEmpty() ? LoadStringResource(IDS_WRONG_USERNAME_OR_PASSWORD) : serverText;
    case TRANSPORT_TIMEOUT:
    case TRANSPORT_CANNOT_CONNECT:
        return LoadStringResource(IDS_REQUEST_TIME_OUT);
    case TRANSPORT_NAME_NOT_RESOLVED:
        return LoadStringResource(IDS_CANNOT_RESOLVE_SERVER);
    default:
        return serverText.isEmpty() ? FormatStringResource(IDS_UNKNOWN_ERROR_CODE, resultCode) : serverText;
    }
}
