#pragma once

// What every call to the orchestrator has in common once CHttpClient has answered: the success
// rule, the reading of an error reply, the decoding of reply bytes, the log lines of a failed
// call. OutcomeDelivery.h hands the outcome to the window.
#include "platform/Types.h"

#include <QString>

#include <string>

// The result of a service call as a window sees it: 0 for success, else the transport code when
// there was one, else the HTTP status, else a code of the flow's own; and a server-supplied text,
// empty when none came.
struct ServiceOutcome {
    DWORD code = 0;
    QString text;
};

// A call succeeded only when the exchange completed and the status is exactly 200 (a 201 or 204
// is a failure too). A 200 with an error body is still a success here: the flow reads the body.
bool CallSucceeded(DWORD transportCode, DWORD status);

// Reply bytes as text for the sign-in, connect and password flows: the locale's character set
// (UTF-8 in practice). The update check decodes as UTF-8 itself (CHttpClient::Utf8ToUnicode).
QString DecodeReplyText(const std::string& reply);

// The outcome of a failed call: the transport code without text; else, when the body's bytes hold
// "message", the status with the text "message" (or "code message" when "code" reads as a
// number other than 0), no text when that is empty; else the bare status.
ServiceOutcome ReadErrorOutcome(DWORD transportCode, DWORD status, const std::string& reply);

// The log lines of a failed call: stepLine, then "Return code %d statusCode %d", then the decoded
// body when the exchange completed with one (secrets masked).
void LogCallFailure(const QString& stepLine, DWORD transportCode, DWORD status, const std::string& reply);
