// The dial-up backend named by QUORVANE_DIALUP: a name this build has no backend for.
#include "platform/dialup/DialUp.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The backend is chosen once per process, on the first call (every test runs in a process of its
// own under ctest; run whole, the program's earlier tests may have chosen already).
TEST(DialUpChoice, AnUnknownBackendFailsEveryDialWith711AndSaysWhyOnce) {
    setenv("QUORVANE_DIALUP", "carrier-pigeon", 1);
    testing::internal::CaptureStderr();
    DialUpEntry entry;
    entry.name = QStringLiteral("Quorvane_L2TP");
    entry.phoneNumber = QStringLiteral("198.51.100.7");
    const DWORD setEntry = DialUpSetEntry(entry);
    std::atomic<DialConnection> connection{0};
    const DWORD dial = DialUpDial({entry.name, "", "u", "p"}, connection);
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("QUORVANE_DIALUP");
    EXPECT_EQ(setEntry, 711u);
    EXPECT_EQ(dial, 711u);
    EXPECT_EQ(DialUpHangUp(connection), DIALUP_ERROR_INVALID_HANDLE) << "there is no connection to end";
    EXPECT_EQ(said, "dial-up: the backend \"carrier-pigeon\" (QUORVANE_DIALUP) is not part of this build; "
                    "dials fail with code 711\n");
}

} // namespace
