#include "mainwnd/ConnectFailure.h"

#include "mainwnd/MainStrings.h"
#include "net/ResultText.h"
#include "net/ServiceStrings.h"
#include "platform/ui/StringTable.h"

ConnectFailure DescribeConnectFailure(DWORD code, const QString& serverText) {
    using enum FailureClass;
    switch (code) {
    case 756:
        return {LoadStringResource(IDS_ALREADY_DIALING), Final};
    case 403:
    case 405:
        return {serverText.isEmpty() ? LoadStringResource(IDS_WRONG_USERNAME_OR_PASSWORD) : serverText,
                Final};
    case 112:
        return {LoadStringResource(IDS_TOKEN_LOST), Final};
    case 100:
        return {LoadStringResource(IDS_SERVER_UNREACHABLE), RetryOnce};
    case 12007:
        return {LoadStringResource(IDS_CANNOT_RESOLVE_SERVER), RetryOnce};
    case 12002:
    case 12029:
        return {LoadStringResource(IDS_REQUEST_TIME_OUT), RetryOnce};
    case 800:
        return {LoadStringResource(IDS_DIAL_TIMED_OUT), Final};
    case 619:
        return {QStringLiteral("Request time out"), Final};
    case 868:
        return {LoadStringResource(IDS_GATEWAY_NOT_FOUND), Final};
    case 5:
        return {QStringLiteral("Please run as an administrator"), Final};
    default:
        return {serverText.isEmpty() ? FormatStringResource(IDS_UNKNOWN_ERROR_CODE, code) : serverText,
                code == 12030 ? RetryOnce : Final};
    }
}
