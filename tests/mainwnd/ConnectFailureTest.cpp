// The connect result table: every code the table names, a server text where it counts, and
// codes nobody names.
#include "mainwnd/ConnectFailure.h"
#include "res/Resources.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a result code and a server text with the text and failure class
// DescribeConnectFailure must return. A code listed twice shows how the server text is treated:
// for 403, 405, 12030 and 500 a non-empty server text replaces the table's own text, while for 756
// the text "ignored" is passed over. Codes such as 502 and 777777-like ones that the table does
// not name fall back to "2009 Unknown error code=" followed by the code.
TEST(ConnectFailureTable, TextAndClassForEveryCode) {
    InstallResources();
    using enum FailureClass;
    const struct {
        DWORD code;
        const char* serverText;
        const char* text;
        FailureClass failureClass;
    } rows[] = {
        {756, "", "2005 The connection is already being dialed!", Final},
        {756, "ignored", "2005 The connection is already being dialed!", Final},
        {403, "", "2001 Wrong username or password!", Final},
        {403, "Account locked", "Account locked", Final},
        {405, "", "2001 Wrong username or password!", Final},
        {405, "Not allowed here", "Not allowed here", Final},
        {112, "", "2011 The token is lost, please sign out and log in again", Final},
        {100, "", "2004 Server may be unreachable!", RetryOnce},
        {12007, "", "2003 Can not resolve server address", RetryOnce},
        {12002, "", "2002 Request time out. The network might be unavailable", RetryOnce},
        {12029, "", "2002 Request time out. The network might be unavailable", RetryOnce},
        {800, "", "2007 Server may be unreachable!", Final},
        {619, "", "Request time out", Final},
        {868, "", "Can not find the gateway: its name could not be resolved", Final},
        {5, "", "Please run as an administrator", Final},
        {691, "", "The gateway refused the user name, the password or the key", Final},
        {20001, "", "NetworkManager is not running", Final},
        {20002, "", "The L2TP plugin of NetworkManager is not installed", Final},
        {20003, "", "NetworkManager ended the dial with an answer this program does not know (see the log)",
         Final},
        {20004, "", "NetworkManager's L2TP service did not start in time; the machine may be busy", RetryOnce},
        {789, "",
         "The IPsec negotiation with the gateway failed: check the pre-shared key and the gateway's IPsec "
         "settings",
         Final},
        {629, "",
         "The gateway ended the connection while it was being set up: check the user name, the password and "
         "the gateway's IPsec settings",
         Final},
        {12030, "", "2009 Unknown error code=12030", RetryOnce},
        {12030, "Connection aborted", "Connection aborted", RetryOnce},
        {502, "", "2009 Unknown error code=502", Final},
        {500, "Internal trouble", "Internal trouble", Final},
        {4294967295u, "", "2009 Unknown error code=-1", Final}, // printed as the 32-bit int it is
    };
    for (const auto& row : rows) {
        // An empty literal here means no server text. It still reaches DescribeConnectFailure as
        // an empty QString, not as an absent one.
        const ConnectFailure f = DescribeConnectFailure(row.code, QString::fromUtf8(row.serverText));
        // The code is streamed into the failure message because several rows share a code. Only
        // the row's code, not its index, identifies which expectation broke.
        EXPECT_EQ(f.text.toStdString(), row.text) << row.code;
        EXPECT_EQ(f.failureClass, row.failureClass) << row.code;
    }
}

} // namespace
