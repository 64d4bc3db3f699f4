#include "platform/Seams.h"
#include "platform/time/Clock.h"
#include "platform/time/ManualClock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageBoxCapture.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Scopes nest and unwind: each puts back exactly the seams it found, so a capture made inside a
// clock's scope leaves the clock in place, and leaving the clock's scope brings back the real one.
TEST(SeamsTest, ScopesNestAndRestoreWhatTheyFound) {
    Clock& real = GetClock();
    ManualClock clock;
    {
        const ScopedSeams clockSeam([&](Seams& s) { s.clock = &clock; });
        EXPECT_EQ(&GetClock(), &clock);
        {
            const ScopedSeams http([](Seams& s) { s.http.connectTimeoutMs = 1000; });
            MessageBoxCapture boxes;
            EXPECT_EQ(CurrentSeams().messageBoxes, &boxes);
            EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_YESNO), IDYES);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(&GetClock(), &clock);
        }
        EXPECT_EQ(CurrentSeams().messageBoxes, nullptr);
        EXPECT_EQ(CurrentSeams().http.connectTimeoutMs, 0);
        EXPECT_EQ(&GetClock(), &clock);
    }
    EXPECT_EQ(&GetClock(), &real);
}

// Workers read the seams while the test's thread changes them; each read sees a whole struct
// (run under ThreadSanitizer too).
TEST(SeamsTest, WorkersReadWholeSeamsWhileTheTestChangesThem) {
    ManualClock clock;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const Seams s = CurrentSeams();
            // The test sets the two together: a read that sees one without the other is torn.
            if ((s.clock == nullptr) != s.http.caBundle.isEmpty())
                ++torn;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const ScopedSeams seams([&](Seams& s) {
            s.clock = &clock;
            s.http.caBundle = QStringLiteral("/ca.pem");
        });
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}
