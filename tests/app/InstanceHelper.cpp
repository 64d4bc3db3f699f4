// Runs the application object with two plain windows in place of the login and main windows, so
// the single-instance tests can start real copies of "the program". It reports on stdout, one
// line per event, and takes commands on stdin:
//   ok | cancel      end the open window with IDOK / IDCANCEL
// Reports: "login-shown", "main-shown", "<window>-activated visible=<0|1>".
#include "app/CQuorvaneApp.h"

#include "platform/ui/WindowStyles.h"
#include "res/AppMessages.h"

#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

const DialogItem kItems[] = {{1040, ControlKind::ListBox, {10, 10, 100, 50}, WS_VSCROLL, nullptr}};
const DialogTemplate kTemplate = {7001,  {0, 0, 200, 100}, WS_POPUP | WS_SYSMENU, 0, u"", u"MS Shell Dlg", 8,
                                  kItems};
const DialogTemplate* const kTemplates[] = {&kTemplate};

void Report(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class HelperWindow;
HelperWindow* g_open = nullptr;

class HelperWindow : public DialogWindow {
public:
    HelperWindow(QString name, bool startsHidden)
        : DialogWindow(7001), m_name(std::move(name)), m_startsHidden(startsHidden) {}
    ~HelperWindow() override {
        if (g_open == this)
            g_open = nullptr;
    }

    void Command(const QByteArray& line) {
        if (line == "ok")
            EndDialog(IDOK);
        else if (line == "cancel")
            EndDialog(IDCANCEL);
    }

protected:
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(
            DialogWindow::GetMessageTable(),
            {
                OnRegisteredMessage(&WM_ACTIVATE_INSTANCE, &HelperWindow::OnActivateInstance),
                OnMessage(WM_USER + 1, &HelperWindow::OnShown),
            });
        return &table;
    }
    BOOL OnInitDialog() override {
        g_open = this;
        PostMessage(WM_USER + 1); // after the modal run has shown the window
        return TRUE;
    }

private:
    void OnShown() {
        // The main window may sit hidden in the notification area, as the real one can.
        if (m_startsHidden)
            ShowWindow(SW_HIDE);
        Report(m_name + "-shown");
    }
    LRESULT OnActivateInstance(WPARAM, LPARAM) {
        ShowWindow(SW_SHOW);
        SetForegroundWindow();
        Report(m_name + "-activated visible=" + (isVisible() ? "1" : "0"));
        return 0;
    }

    QString m_name;
    bool m_startsHidden;
};

} // namespace

int main(int argc, char** argv) {
    SetDialogTemplates(kTemplates);
    CQuorvaneApp::WindowFactory factory;
    factory.createMainWindow = [] { return std::make_unique<HelperWindow>("main", true); };

    // Commands arrive on stdin whichever window is open.
    std::unique_ptr<QSocketNotifier> input;
    QByteArray pending;
    factory.createLoginWindow = [&input, &pending] {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&input, &pending] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input->setEnabled(false); // the test went away
                return;
            }
            pending.append(buffer, n);
            for (qsizetype eol; (eol = pending.indexOf('\n')) >= 0;) {
                const QByteArray line = pending.left(eol).trimmed();
                pending.remove(0, eol + 1);
                if (g_open)
                    g_open->Command(line);
            }
        });
        return std::make_unique<HelperWindow>("login", false);
    };
    const int code = RunQuorvaneApp(argc, argv, factory);
    input.reset();
    return code;
}
