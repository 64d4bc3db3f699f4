// The pure pieces of the Home page's figures: reading a sample, the smoothed rates, the rate
// format, the chronometer's text, and the chronometer counting on the platform clock.
#include "support/TestEnv.h"

#include "mainwnd/CChronometer.h"
#include "mainwnd/TrafficRate.h"
#include "platform/Seams.h"
#include "platform/time/ManualClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(TrafficSampleText, ReadsTwoTrimmedDecimalsAndIgnoresAnythingElse) {
    // Each row gives the text, whether it parses, and the sent and received values; each side is
    // trimmed and read as a signed 64-bit decimal, and anything but one number on each side of a
    // single comma fails.
    const struct {
        const char* text;
        bool valid;
        std::int64_t sent;
        std::int64_t received;
    } rows[] = {
        {"1,2", true, 1, 2},
        {" 12 , 34 ", true, 12, 34},
        {"-5,3", true, -5, 3},
        {"9000000000,4294967296", true, 9000000000LL, 4294967296LL},
        {"12", false, 0, 0}, // no comma
        {"", false, 0, 0},
        {",1", false, 0, 0},    // empty side
        {"abc,1", false, 0, 0}, // letters
        {"1,2x", false, 0, 0},
        {"1,2,3", false, 0, 0},                  // the right side is not one number
        {"99999999999999999999,1", false, 0, 0}, // beyond 64 bits
    };
    for (const auto& row : rows) {
        const std::optional<TrafficSample> s = ParseTrafficSample(QString::fromLatin1(row.text));
        ASSERT_EQ(s.has_value(), row.valid) << row.text;
        if (s) {
            EXPECT_EQ(s->sent, row.sent) << row.text;
            EXPECT_EQ(s->received, row.received) << row.text;
        }
    }
}

TEST(TrafficRates, FirstSamplePrimesThenSteadyTrafficConvergesToTheIntegerAverage) {
    RateState state;
    std::int64_t now = 1'000'000;
    std::int64_t counter = 5'000'000;
    // The first sample only stores the counters and the time, so there is no rate yet and it
    // returns false.
    EXPECT_FALSE(ApplyTrafficSample(state, {counter, counter}, now)); // primes only
    EXPECT_EQ(state.outRate, 0);

    counter += 1'000'000;
    now += 2000;
    // The numbers fit an average that moves one eighth of the way toward the steady rate each
    // sample: from 0 toward 4,000,000 it gives 500,000, shown as 500.0 Kbps.
    ASSERT_TRUE(ApplyTrafficSample(state, {counter, counter}, now));
    EXPECT_EQ(state.outRate, 500'000);
    EXPECT_EQ(state.inRate, 500'000);
    QString unit;
    EXPECT_EQ(FormatRate(state.inRate, unit), "500.0");
    EXPECT_EQ(unit, "Kbps");

    for (int i = 0; i < 300; ++i) {
        counter += 1'000'000;
        now += 2000;
        ASSERT_TRUE(ApplyTrafficSample(state, {counter, counter}, now));
    }
    // Integer truncation stops the climb short: at 3,999,993 an eighth of the remaining 7 rounds
    // to 0, so the value stays there.
    EXPECT_EQ(state.outRate, 3'999'993);
    EXPECT_EQ(state.inRate, 3'999'993);
    // 3,999,993 is above 1,000,000, so it shows in Mbps, rounded to one decimal as 4.0.
    EXPECT_EQ(FormatRate(state.outRate, unit), "4.0");
    EXPECT_EQ(unit, "Mbps");
}

TEST(TrafficRates, SamplesThatCannotGiveARateRestartBothAveragesFromZero) {
    const struct {
        const char* what;
        std::int64_t sent;
        std::int64_t received;
        // Milliseconds after the second sample; 999 falls in the same second and counts as no
        // rate, like a clock that went back.
        std::int64_t afterMs;
    } rows[] = {
        {"sent counter went backwards", 999, 5000, 2000},
        {"received counter went backwards", 5000, 999, 2000},
        {"counter turned negative", -2147483000, 5000, 2000},
        {"same second", 6000, 6000, 999},
        {"clock went backwards", 6000, 6000, -3000},
    };
    // Two good samples first make the rate positive, so that the reset to 0 is visible.
    for (const auto& row : rows) {
        RateState state;
        ApplyTrafficSample(state, {1000, 1000}, 1'000'000);
        ApplyTrafficSample(state, {3000, 3000}, 1'002'000);
        ASSERT_GT(state.outRate, 0) << row.what;
        EXPECT_FALSE(ApplyTrafficSample(state, {row.sent, row.received}, 1'002'000 + row.afterMs))
            << row.what;
        EXPECT_EQ(state.outRate, 0) << row.what;
        EXPECT_EQ(state.inRate, 0) << row.what;
        // The sample still becomes the previous one.
        EXPECT_EQ(state.prevOut, row.sent) << row.what;
        EXPECT_EQ(state.prevIn, row.received) << row.what;
    }
}

TEST(TrafficRates, HugeCountersNeitherOverflowNorGoNegative) {
    RateState state;
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    ApplyTrafficSample(state, {0, 0}, 1'000'000);
    // A jump from 0 to the 64-bit maximum in 1000 ms must still give a positive rate when turned
    // into a per-second figure.
    ASSERT_TRUE(ApplyTrafficSample(state, {max, max}, 1'001'000));
    EXPECT_GT(state.outRate, 0);
    // A repeat of the maximum is a rise of zero, yet the average must stay above 0.
    ASSERT_TRUE(ApplyTrafficSample(state, {max, max}, 1'002'000));
    EXPECT_GT(state.outRate, 0);
}

TEST(RateFormat, UnitStepsAreStrict) {
    const struct {
        std::int64_t rate;
        const char* number;
        const char* unit;
    } rows[] = {
        {0, "0.0", "Kbps"},
        {1, "0.0", "Kbps"},
        {999'999, "1000.0", "Kbps"},
        {1'000'000, "1000.0", "Kbps"}, // k / 1000 is exactly 1, not more
        {1'000'001, "1.0", "Mbps"},
        {999'999'999, "1000.0", "Mbps"},
        {1'000'000'001, "1.0", "Gbps"},
        {2'500'000'000, "2.5", "Gbps"},
        {-5000, "-5.0", "Kbps"},
    };
    for (const auto& row : rows) {
        QString unit;
        EXPECT_EQ(FormatRate(row.rate, unit), row.number) << row.rate;
        EXPECT_EQ(unit, row.unit) << row.rate;
    }
}

TEST(ChronometerText, HoursBelowADayThenDays) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } rows[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3600 + 60 + 1, "01:01:01"},
        {86'399, "23:59:59"},
        {86'400, "1 Day 00:00:00"},
        {2 * 86'400 + 3 * 3600 + 4 * 60 + 5, "2 Day 03:04:05"},
        {123 * 86'400, "123 Day 00:00:00"},
        {-5, "00:00:00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FormatElapsed(row.seconds), row.text) << row.seconds;
}

// The control counts from Start on the platform clock, one tick a second.
TEST(Chronometer, CountsOnThePlatformClock) {
    ManualClock clock;
    {
        // The seam points the platform clock at the manual clock for this block only, and the
        // chronometer is destroyed inside it.
        ScopedSeams seams([&](Seams& s) { s.clock = &clock; });
        CChronometer chronometer;
        chronometer.AttachToDialog();
        // Start must replace any earlier text with 00:00:00 and show the control.
        chronometer.setText("12:00:00");
        chronometer.Start();
        EXPECT_EQ(chronometer.text(), "00:00:00");
        EXPECT_TRUE(chronometer.isVisible());

        // Advancing the manual clock drives the one-second timer; m_elapsed counts the whole
        // seconds since m_startMs.
        clock.Advance(59'000);
        EXPECT_EQ(chronometer.text(), "00:00:59");
        EXPECT_EQ(chronometer.m_elapsed, 59);

        // Long spans: the timer stands still while the clock moves, then one tick shows the span.
        for (std::int64_t target : {86'399, 86'400, 2 * 86'400 + 3 * 3600 + 4 * 60 + 5}) {
            chronometer.KillTimer(TIMER_CHRONOMETER);
            // With the timer stopped, the clock moves to one second before the target: for 86,399
            // that is 86,398,000 ms minus the time already elapsed since the start, so the next
            // tick reads the whole span.
            clock.Advance((target - 1) * 1000 - (clock.NowMs() - chronometer.m_startMs));
            chronometer.SetTimer(TIMER_CHRONOMETER, 1000);
            clock.Advance(1000);
            EXPECT_EQ(chronometer.m_elapsed, target);
        }
        EXPECT_EQ(chronometer.text(), "2 Day 03:04:05");

        // A new start counts from 0 again.
        chronometer.Start();
        clock.Advance(1000);
        EXPECT_EQ(chronometer.text(), "00:00:01");
        chronometer.DestroyHandle();
    }
}

} // namespace
