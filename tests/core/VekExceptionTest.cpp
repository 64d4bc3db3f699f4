/*
 * Tests the text that CVekException, SystemErrorText and ComErrorText build from an HRESULT. The
 * exception's message is "ERROR: 0x" and the lowercase hex code, then the function, file and line,
 * a newline and the system text for the code. GetErrorMessage returns false and empties the text
 * when the code has no system text. ComErrorText tries the system text without its newline, then
 * two fallback forms.
 */
#include "core/VekException.h"

#include "core/FailureCodes.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// An explicit cast lets unsigned literals with the top bit set be written as HRESULT values.
constexpr HRESULT Code(std::uint32_t v) {
    return static_cast<HRESULT>(v);
}

TEST(CVekException, TextNamesCodePlaceAndSystemText) {
    const CVekException e(Code(0x8007000E), 47, "common/winWidget", "CImageButton::Create");
    QString text = "stale";
    UINT help = 99;
    ASSERT_TRUE(e.GetErrorMessage(&text, 512, &help));
    // The help context is reset to 0 even though it held 99 before.
    EXPECT_EQ(help, 0u);
    EXPECT_EQ(text, "ERROR: 0x8007000e @ CImageButton::Create (common/winWidget: 47)\n" +
                        SystemErrorText(Code(0x8007000E)));
    EXPECT_TRUE(text.endsWith(u'\n'));

    ASSERT_TRUE(e.GetErrorMessage(&text, 10));
    // A limit of 10 keeps 9 characters and leaves one place for a terminator.
    EXPECT_EQ(text, "ERROR: 0x") << "cut to the buffer, leaving room for the terminator";
    // A null buffer is still accepted and reported as success.
    EXPECT_TRUE(e.GetErrorMessage(nullptr, 0));
}

TEST(CVekException, NoTextForAnUnknownCode) {
    const CVekException e(Code(0x8FFF0001), 1, "common/winImage", "CImageResource::Load");
    QString text = "stale";
    UINT help = 99;
    EXPECT_FALSE(e.GetErrorMessage(&text, 512, &help));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(help, 0u);
}

// The codes come from the one list the code raises them from, so a new code without a text fails here.
TEST(SystemErrorText, EveryCodeTheSystemCanMeetHasOurText) {
    // Every code in the shared list must have text that is not blank and ends with a newline.
    for (const HRESULT hr : failure::kKnownFailureCodes) {
        const auto code = static_cast<std::uint32_t>(hr);
        const QString text = SystemErrorText(hr);
        EXPECT_FALSE(text.trimmed().isEmpty()) << std::hex << code;
        EXPECT_TRUE(text.endsWith(u'\n')) << std::hex << code;
    }
}

TEST(ComErrorText, SystemTextThenTheTwoFallbacks) {
    const struct {
        std::uint32_t code;
        QString expected;
    } cases[] = {
        {0x80040154, SystemErrorText(Code(0x80040154)).chopped(1)},
        {0x80040201, "IDispatch error #1"},
        {0x8004FFFF, "IDispatch error #65023"},
        {0x80040200, "Unknown error 0x80040200"},
        {0x8FFF0001, "Unknown error 0x8FFF0001"},
        {0x00000001, "Unknown error 0x1"},
        {0xFFFFFFFF, "Unknown error 0xFFFFFFFF"},
    };
    for (const auto& c : cases) {
        const QString text = ComErrorText(Code(c.code));
        EXPECT_EQ(text, c.expected) << std::hex << c.code;
        EXPECT_FALSE(text.endsWith(u'\n') || text.endsWith(u'\r'));
        // Text without a final period is taken as a fallback; the longest, "Unknown error
        // 0xFFFFFFFF", is 24 characters.
        if (!text.endsWith(u'.')) {
            EXPECT_LE(text.size(), 31) << "both fallback forms fit the 31-character limit";
        }
    }
}

} // namespace
