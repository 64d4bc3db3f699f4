/*
 * Maps a result code from the connect worker or the dial to the notice text and a failure class.
 * Known codes get a string-table text, or a fixed text for two of them. Unlisted codes fall back
 * to the server's text or a numbered message.
 */
#include "mainwnd/ConnectFailure.h"

#include "mainwnd/MainStrings.h"
#include "net/ResultText.h"
#include "net/ServiceStrings.h"
#include "platform/dialup/NetworkManagerProfile.h"
#include "platform/ui/StringTable.h"

ConnectFailure DescribeConnectFailure(DWORD code, const QString& serverText) {
    using enum FailureClass;
    switch (code) {
    case 756:
        return {LoadStringResource(IDS_ALREADY_DIALING), Final};
    case 403:
    case 405:
        // Here the server's own wording, when any came, replaces the stock wrong-credentials text.
        return {serverText.isEmpty() ? LoadStringResource(IDS_WRONG_USERNAME_OR_PASSWORD) : serverText,
                Final};
    case 112:
        return {LoadStringResource(IDS_TOKEN_LOST), Final};
    case 100:
        // Only 100, 12007, 12002, 12029, DIALUP_ERROR_NM_SERVICE_START_TIMEOUT and 12030 are
        // RetryOnce; every other code is Final.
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
    // Refusals and missing pieces of the desktop that trying again cannot mend.
    case 691:
        return {LoadStringResource(IDS_AUTH_REFUSED), Final};
    case DIALUP_ERROR_NM_NOT_RUNNING:
        return {LoadStringResource(IDS_NM_NOT_RUNNING), Final};
    case DIALUP_ERROR_NM_PLUGIN_MISSING:
        return {LoadStringResource(IDS_NM_PLUGIN_MISSING), Final};
    case DIALUP_ERROR_REMOTE_DISCONNECTION:
        return {LoadStringResource(IDS_SETUP_ENDED_BY_GATEWAY), Final};
    case DIALUP_ERROR_SECURITY_NEGOTIATION:
        return {LoadStringResource(IDS_IPSEC_NEGOTIATION_FAILED), Final};
    case DIALUP_ERROR_NM_UNEXPECTED_ANSWER:
        return {LoadStringResource(IDS_NM_UNEXPECTED_ANSWER), Final};
    // A busy machine, not a refusal: one more attempt usually finds the plugin started.
    case DIALUP_ERROR_NM_SERVICE_START_TIMEOUT:
        return {LoadStringResource(IDS_NM_SERVICE_START_TIMEOUT), RetryOnce};
    default:
        // For example, code 12030 with no server text gives the IDS_UNKNOWN_ERROR_CODE text
        // formatted with 12030, classed RetryOnce. Any other unlisted code is Final.
        return {serverText.isEmpty() ? FormatStringResource(IDS_UNKNOWN_ERROR_CODE, code) : serverText,
                code == 12030 ? RetryOnce : Final};
    }
}
