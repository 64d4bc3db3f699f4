#pragma once

// String ids of the texts that the service calls share (the entries are in res/strings/net.inc).
// The numbered texts carry their number at the start; 168 and 183 take the result code for %d
// (FormatStringResource).
#include "platform/Types.h"

constexpr UINT IDS_WRONG_USERNAME_OR_PASSWORD = 167; // "2001 Wrong username or password!"
constexpr UINT IDS_REQUEST_TIME_OUT = 175;           // "2002 Request time out. ..."
constexpr UINT IDS_CANNOT_RESOLVE_SERVER = 188;      // "2003 Can not resolve server address"
constexpr UINT IDS_SERVER_UNREACHABLE = 193;         // "2004 Server may be unreachable!"
constexpr UINT IDS_ALREADY_DIALING = 185;            // "2005 The connection is already being dialed!"
constexpr UINT IDS_DIAL_TIMED_OUT = 298;             // "2007 Server may be unreachable!" (the dial's 120 s)
constexpr UINT IDS_UNKNOWN_ERROR_CODE = 168;         // "2009 Unknown error code=%d"
constexpr UINT IDS_TOKEN_LOST = 201;                 // "2011 The token is lost, ..."
constexpr UINT IDS_CANNOT_START_THREAD = 169;        // "Can not start thread"
constexpr UINT IDS_WRONG_CUSTOMER_ID = 182;          // "Wrong customer ID!"
constexpr UINT IDS_AUTHENTICATION_FAILED_CODE = 183; // "Authentication failed code=%d "
