// The client program: the application object with the real windows, the login window first and,
// after a successful sign-in, the main window; at start, the dial-up ends what a killed earlier
// copy left up.
#include "app/CQuorvaneApp.h"
#include "mainwnd/CMainDlg.h"
#include "platform/dialup/DialUp.h"
#include "platform/process/CoreDumps.h"
#include "signin/CLoginDlg.h"
#include "tunnel/RouteRecord.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Before any password or token is read: no core file may hold them.
    if (!DisableCoreDumps())
        std::fputs("quorvane: cannot keep this process out of core dumps\n", stderr);
    CQuorvaneApp::WindowFactory factory;
    factory.createLoginWindow = [] { return std::make_unique<CLoginDlg>(); };
    factory.createMainWindow = []() -> std::unique_ptr<DialogWindow> { return std::make_unique<CMainDlg>(); };
    // A tunnel an earlier copy left up when it was killed ends now, whether or not this copy dials.
    factory.atStart = [] { DialUpEndLeftBehind(g_routeInfo.strEntryName); };
    return RunQuorvaneApp(argc, argv, std::move(factory));
}
