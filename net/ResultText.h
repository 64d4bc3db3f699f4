#pragma once

// The common rule that turns a non-zero result code into the one line a sign-in window shows,
// after each flow has handled its own special codes.
#include "platform/Types.h"

#include <QString>

// 403 or 405: the server text, else "2001 Wrong username or password!"; 12002 or 12029: "2002
// Request time out. ..."; 12007: "2003 Can not resolve server address"; any other code: the
// server text, else "2009 Unknown error code=<code>".
QString ResultText(DWORD resultCode, const QString& serverText);

// A string resource whose "%d" is filled with value, as the C run time prints a 32-bit int.
QString FormatStringResource(UINT id, DWORD value);
