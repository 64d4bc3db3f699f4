/*
 * Judges a service call and turns a failed one into an outcome: the transport code when the
 * exchange failed, else the HTTP status with the reply's JSON message.
 */
#include "net/ServiceOutcome.h"

#include "core/Json.h"
#include "core/Log.h"

bool CallSucceeded(DWORD transportCode, DWORD status) {
    return transportCode == 0 && status == 200;
}

QString DecodeReplyText(const std::string& reply) {
    return QString::fromLocal8Bit(reply.data(), static_cast<qsizetype>(reply.size()));
}

ServiceOutcome ReadErrorOutcome(DWORD transportCode, DWORD status, const std::string& reply) {
    if (transportCode != 0)
        return {transportCode, QString()};
    // A cheap byte search: a reply without "message" anywhere is never parsed and gives empty
    // text.
    if (reply.empty() || reply.find("message") == std::string::npos)
        return {status, QString()};
    const QString text = DecodeReplyText(reply);
    const QString message = JsonGetString(text, QStringLiteral("message"), QString());
    const std::int32_t code = JsonGetInt(text, QStringLiteral("code"), 0);
    // A code of 0, whether sent or absent, gives the message alone; code 2001 with message "Bad"
    // gives "2001 Bad".
    return {status, code == 0 ? message : QStringLiteral("%1 %2").arg(code).arg(message)};
}

void LogCallFailure(const QString& stepLine, DWORD transportCode, DWORD status, const std::string& reply) {
    WriteLog(stepLine);
    WriteLog(QStringLiteral("Return code %1 statusCode %2")
                 .arg(static_cast<std::int32_t>(transportCode))
                 .arg(static_cast<std::int32_t>(status)));
    if (transportCode == 0 && !reply.empty())
        WriteLog(DecodeReplyText(reply));
}
