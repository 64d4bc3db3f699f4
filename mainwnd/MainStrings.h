#pragma once

// String ids of the main window (the entries are in res/strings/mainwnd.inc; 205 "Sign out" is in
// res/strings/common.inc).
#include "platform/Types.h"

constexpr UINT IDS_HOME = 160;              // "Home"
constexpr UINT IDS_SETTING = 161;           // "Setting"
constexpr UINT IDS_CONNECTED_NOTICE = 162;  // "%s is connected"
constexpr UINT IDS_COMPANY_NAME = 166;      // "Orvix Networks"
constexpr UINT IDS_SAVE_CHANGES = 171;      // "Save Changes"
constexpr UINT IDS_CONNECT = 176;           // "Connect"
constexpr UINT IDS_CONNECTING = 177;        // "Connecting"
constexpr UINT IDS_OPEN_PRODUCT = 178;      // "Open %s" (the tray menu's first item)
constexpr UINT IDS_USER_LOGIN = 179;        // "User %s login"
constexpr UINT IDS_CHANGE_PASSWORD = 180;   // "Change Password"
constexpr UINT IDS_LOG = 181;               // "Log"
constexpr UINT IDS_PASSWORD_CHANGED = 187;  // "Password changed"
constexpr UINT IDS_JUST_DISCONNECTED = 189; // "Just disconnected, may need to wait ..."
constexpr UINT IDS_COPYRIGHT = 191;         // "Copyright ... %s ..." with the company name
constexpr UINT IDS_ABOUT = 195;             // "About"
constexpr UINT IDS_STOP = 200;              // "Stop"
constexpr UINT IDS_SIGN_OUT = 205;          // "Sign out"
constexpr UINT IDS_VERSION = 230;           // "Version %s"
constexpr UINT IDS_GATEWAY_NOT_FOUND = 299; // dial error 868: the gateway's name did not resolve
constexpr UINT IDS_AUTH_REFUSED = 400;      // dial error 691: credentials or key refused
constexpr UINT IDS_NM_NOT_RUNNING = 401;    // NetworkManager is not on the system bus
constexpr UINT IDS_NM_PLUGIN_MISSING = 402; // NetworkManager has no L2TP plugin
// Dial error 629 while the tunnel was being set up. NetworkManager's L2TP plugin reports a
// refused PPP login and an IPsec proposal the gateway refused alike ("connect-failed", reason
// unknown), so the text names what to check rather than a cause it cannot know.
constexpr UINT IDS_SETUP_ENDED_BY_GATEWAY = 440;
constexpr UINT IDS_NM_UNEXPECTED_ANSWER = 441; // a NetworkManager answer the backend's table does not name
constexpr UINT IDS_NM_SERVICE_START_TIMEOUT = 442; // the plugin did not start in NetworkManager's time
constexpr UINT IDS_IPSEC_NEGOTIATION_FAILED = 443; // dial error 789

// The product name that fills "%s is connected".
inline constexpr const char16_t* kProductName = u"Quorvane";
