// The client program: the application object with the real windows. The login window runs
// first; the main window joins the factory once it exists, and until then a successful sign-in
// ends the run as the application object does when no main window is made.
#include "app/CQuorvaneApp.h"
#include "signin/CLoginDlg.h"

int main(int argc, char** argv) {
    CQuorvaneApp::WindowFactory factory;
    factory.createLoginWindow = [] { return std::make_unique<CLoginDlg>(); };
    factory.createMainWindow = []() -> std::unique_ptr<DialogWindow> { return nullptr; };
    return RunQuorvaneApp(argc, argv, std::move(factory));
}
