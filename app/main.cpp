// The client program: the application object with the real windows, the login window first and,
// after a successful sign-in, the main window.
#include "app/CQuorvaneApp.h"
#include "mainwnd/CMainDlg.h"
#include "signin/CLoginDlg.h"

int main(int argc, char** argv) {
    CQuorvaneApp::WindowFactory factory;
    factory.createLoginWindow = [] { return std::make_unique<CLoginDlg>(); };
    factory.createMainWindow = []() -> std::unique_ptr<DialogWindow> { return std::make_unique<CMainDlg>(); };
    return RunQuorvaneApp(argc, argv, std::move(factory));
}
