#pragma once

// The JSON bodies of the sign-in calls. Every string value is escaped, so a password with a
// double quote or a backslash still gives valid JSON that carries the same password. The
// customer ID goes bare, as a JSON number, only when it is one that any JSON reader holds
// exactly; any other customer ID goes as a string, so the body stays valid JSON either way.
#include <QString>

// A JSON string literal (with its quotes) for the text.
QString JsonQuote(const QString& text);
// The customer ID as the value of "customerId": bare digits, or a quoted string.
QString CustomerIdJson(const QString& customerId);

// {"password":..,"customerId":..,"accountName":.., "support2FA":true}
QString BuildAuthBody(const QString& password, const QString& customerId, const QString& userName);
// {"phoneNumber":..,"customerId":..,"accountName":..}
QString BuildSmsCodeBody(const QString& phoneNumber, const QString& customerId, const QString& userName);
// The authentication body with "verification" added.
QString BuildVerifyBody(const QString& password, const QString& customerId, const QString& userName,
                        const QString& code);
