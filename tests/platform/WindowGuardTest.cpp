// The guard around every handler, and ReportError.
#include "WindowTestSupport.h"

#include "platform/ui/MessageBoxCapture.h"
#include "platform/ui/ReportableError.h"
#include "platform/ui/StringTable.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

// Fallback texts used by the guard and by ReportError: 61704 for a failed message, 61705 for a
// failed menu or accelerator command, and 61472 when ReportError is given id 0.
const StringEntry kStrings[] = {
    {61472, u"No error message is available."},
    {61704, u"Internal application error."},
    {61705, u"Command failed."},
};

// Counts live TestError objects; TearDown requires zero, which shows that the guard deletes errors
// thrown as heap pointers.
int g_liveErrors = 0;

class TestError : public ReportableError {
public:
    explicit TestError(QString text) : m_text(std::move(text)) { ++g_liveErrors; }
    ~TestError() override { --g_liveErrors; }
    // Cuts the text to maxChars - 1 characters, so 512 turns a 600-character text into 511. It
    // returns false for an empty text, and the caller then falls back to the string of the id it
    // was given.
    bool GetErrorMessage(QString* text, int maxChars, UINT* helpContext) const override {
        if (helpContext)
            *helpContext = 0;
        *text = m_text.left(maxChars - 1);
        return !m_text.isEmpty();
    }

private:
    QString m_text;
};

enum class Throw { Nothing, ErrorWithText, ErrorWithoutText, BadAlloc, Other };
// Set by each test before it sends a message, so that one handler can be made to throw in each of
// the ways the guard treats differently.
Throw g_throw = Throw::Nothing;

void MaybeThrow() {
    switch (g_throw) {
    case Throw::Nothing:
        return;
    case Throw::ErrorWithText:
        // Thrown as a pointer, so only the guard's delete brings g_liveErrors back to zero; the
        // newline and CR must reach the message box unchanged.
        throw new TestError("ERROR: 0x8007000e @ Load (unit: 1)\nNot enough memory.\r\n");
    case Throw::ErrorWithoutText:
        throw new TestError("");
    case Throw::BadAlloc:
        throw std::bad_alloc();
    case Throw::Other:
        throw std::runtime_error("not ours");
    }
}

// Routes several messages to one handler that returns 77 when nothing is thrown, so a result of 0
// or TRUE in a test shows the guard's own result after a throw.
class ThrowingWindow : public WindowWidget<QWidget> {
public:
    int commandsRun = 0;

protected:
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(Window::GetMessageTable(),
                                        {
                                            OnMessage(WM_CREATE, &ThrowingWindow::OnAny),
                                            OnMessage(WM_PAINT, &ThrowingWindow::OnAny),
                                            OnMessage(WM_ERASEBKGND, &ThrowingWindow::OnAny),
                                            OnMessage(WM_INITDIALOG, &ThrowingWindow::OnAny),
                                            OnMessage(WM_USER + 3, &ThrowingWindow::OnAny),
                                            OnCommand(1055, &ThrowingWindow::OnCommand1055),
                                        });
        return &table;
    }

private:
    LRESULT OnAny(WPARAM, LPARAM) {
        MaybeThrow();
        return 77;
    }
    // Counts before it may throw, so commandsRun shows that the handler was entered.
    void OnCommand1055() {
        ++commandsRun;
        MaybeThrow();
    }
};

class Guard : public ::testing::Test {
protected:
    // The application name set here is the caption expected on every box; MessageBoxCapture
    // records boxes instead of showing them.
    void SetUp() override {
        SetStringTable(kStrings, 3);
        QCoreApplication::setApplicationName("quorvane");
        g_throw = Throw::Nothing;
    }
    void TearDown() override {
        g_throw = Throw::Nothing;
        EXPECT_EQ(g_liveErrors, 0); // every exception object was freed
    }
    MessageBoxCapture boxes;
};

// A throw during creation leaves no handle and shows no box; the second CreateHandle shows that
// the window can still be created afterwards.
TEST_F(Guard, CreateFailsSilently) {
    ThrowingWindow w;
    g_throw = Throw::ErrorWithText;
    EXPECT_FALSE(w.CreateHandle());
    EXPECT_FALSE(w.GetSafeHwnd());
    EXPECT_TRUE(boxes.Boxes().empty());
    g_throw = Throw::Nothing;
    EXPECT_TRUE(w.CreateHandle());
}

// A failed paint returns 0, is only counted, and shows no box.
TEST_F(Guard, PaintCountsAsDoneAndShowsNothing) {
    ThrowingWindow w;
    ASSERT_TRUE(w.CreateHandle());
    g_throw = Throw::ErrorWithText;
    EXPECT_EQ(w.WindowProc(WM_PAINT, 0, 0), 0);
    EXPECT_EQ(w.GuardedPaintFailures(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Guard, OtherMessagesAndCommandsAreReportedWithAStopIcon) {
    struct Case {
        Throw what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        QString text;
        UINT type;
    };
    const QString errorText = "ERROR: 0x8007000e @ Load (unit: 1)\nNot enough memory.\r\n";
    // Only bad_alloc gets an exclamation icon and a system-modal box. An error with its own text
    // shows that text. Otherwise a command with lParam 0 shows "Command failed.", and a command
    // from a control (nonzero lParam) or any other message shows the generic text.
    const Case cases[] = {
        {Throw::ErrorWithText, WM_INITDIALOG, 0, 0, 0, errorText, MB_ICONSTOP},
        {Throw::ErrorWithoutText, WM_USER + 3, 0, 0, 0, "Internal application error.", MB_ICONSTOP},
        // A menu or accelerator command (lParam 0) says "Command failed."; both count as handled.
        {Throw::ErrorWithoutText, WM_COMMAND, MAKEWPARAM(1055, 0), 0, TRUE, "Command failed.", MB_ICONSTOP},
        {Throw::ErrorWithoutText, WM_COMMAND, MAKEWPARAM(1055, 0), 0x1234, TRUE,
         "Internal application error.", MB_ICONSTOP},
        {Throw::ErrorWithText, WM_COMMAND, MAKEWPARAM(1055, 0), 0, TRUE, errorText, MB_ICONSTOP},
        {Throw::BadAlloc, WM_USER + 3, 0, 0, 0, "Internal application error.",
         MB_ICONEXCLAMATION | MB_SYSTEMMODAL},
        {Throw::Other, WM_USER + 3, 0, 0, 0, "Internal application error.", MB_ICONSTOP},
        {Throw::Other, WM_COMMAND, MAKEWPARAM(1055, 0), 0, TRUE, "Command failed.", MB_ICONSTOP},
    };
    ThrowingWindow w;
    ASSERT_TRUE(w.CreateHandle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / message " + std::to_string(c.message));
        g_throw = c.what;
        const size_t before = boxes.Boxes().size();
        EXPECT_EQ(w.WindowProc(c.message, c.wParam, c.lParam), c.result);
        ASSERT_EQ(boxes.Boxes().size(), before + 1);
        EXPECT_EQ(boxes.Boxes().back().text, c.text);
        EXPECT_EQ(boxes.Boxes().back().type, c.type);
        EXPECT_EQ(boxes.Boxes().back().caption, "quorvane");
        // Checked inside the loop, so each error must be freed when its message ends and not only
        // at TearDown.
        EXPECT_EQ(g_liveErrors, 0);
    }
    // The window goes on: the next command runs normally.
    g_throw = Throw::Nothing;
    const int before = w.commandsRun;
    EXPECT_EQ(w.WindowProc(WM_COMMAND, MAKEWPARAM(1055, 0), 0), TRUE);
    EXPECT_EQ(w.commandsRun, before + 1);
}

TEST_F(Guard, EachFailingBackgroundEraseShowsOneBox) {
    ThrowingWindow w;
    ASSERT_TRUE(w.CreateHandle());
    w.resize(40, 30);
    w.show();
    QCoreApplication::processEvents();
    // The erase runs inside repaint, and the box appears only at the next processEvents, one box
    // for each erase.
    g_throw = Throw::ErrorWithoutText;
    const size_t before = boxes.Boxes().size();
    for (int i = 1; i <= 2; ++i) {
        w.repaint();
        // The box waits until the paint is over; then exactly one per erase.
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.Boxes().size(), before + static_cast<size_t>(i));
    }
    EXPECT_EQ(boxes.Boxes().back().text, "Internal application error.");
    g_throw = Throw::Nothing;
}

// Calls ReportError directly, with no window in between.
TEST_F(Guard, ReportErrorCutsLongTextsAndFallsBackToTheIdsText) {
    TestError longError(QString(600, 'x'));
    longError.ReportError(MB_ICONSTOP, 61704);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.size(), 511);

    TestError noText("");
    noText.ReportError(MB_OK, 61705);
    // With an empty text and id 0, the 61472 string is shown.
    noText.ReportError(MB_OK, 0);
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Command failed.");
    EXPECT_EQ(boxes.Boxes()[2].text, "No error message is available.");
}

} // namespace
