/*
 * Turns the connection monitor's "sent,received" counter text into a sample, folds successive
 * samples into smoothed per-second rates kept in a RateState, and formats a rate as a one-decimal
 * number with a unit. ApplyTrafficSample depends on being called once per sample in arrival order,
 * because the state holds the previous counters and the time they were taken.
 */
#include "mainwnd/TrafficRate.h"

#include <algorithm>
#include <limits>

namespace {

// Surrounding whitespace is allowed; an empty field, a sign-only field or any non-decimal
// character gives nullopt.
std::optional<std::int64_t> ReadDecimal(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// ((now - previous) * 8 / elapsed) / 8 + (rate * 7) / 8, computed wide so no counter value can
// overflow, and kept within 64 bits.
std::int64_t Smooth(std::int64_t now, std::int64_t previous, std::int64_t elapsed, std::int64_t rate) {
    // The *8 and /8 cancel, leaving the counter difference per second. For example, now 5000,
    // previous 1000, elapsed 2 and rate 800 give 16000/8 = 2000 plus 5600/8 = 700, so the result
    // is 2700.
    const __int128 bits = static_cast<__int128>(now - static_cast<__int128>(previous)) * 8 / elapsed;
    const __int128 value = bits / 8 + static_cast<__int128>(rate) * 7 / 8;
    return static_cast<std::int64_t>(
        std::min<__int128>(value, static_cast<__int128>(std::numeric_limits<std::int64_t>::max())));
}

} // namespace

std::optional<TrafficSample> ParseTrafficSample(const QString& text) {
    // Splitting happens at the first comma, so "12, 34" gives {12, 34}, "12" fails, and a second
    // comma makes the received field fail.
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    const std::optional<std::int64_t> sent = ReadDecimal(text.left(comma));
    const std::optional<std::int64_t> received = ReadDecimal(text.mid(comma + 1));
    if (!sent || !received)
        return std::nullopt;
    return TrafficSample{*sent, *received};
}

bool ApplyTrafficSample(RateState& state, const TrafficSample& sample, std::int64_t nowMs) {
    const std::int64_t elapsed = (nowMs - state.sampleTimeMs) / 1000;
    // A clock that went backwards gives a negative span: treated like a span under a second.
    const bool computed = sample.received >= state.prevIn && sample.sent >= state.prevOut &&
                          state.sampleTimeMs != 0 && elapsed > 0;
    if (computed) {
        state.outRate = Smooth(sample.sent, state.prevOut, elapsed, state.outRate);
        state.inRate = Smooth(sample.received, state.prevIn, elapsed, state.inRate);
    } else {
        state.outRate = 0;
        state.inRate = 0;
    }
    // The previous counters and time are stored even when no rate was computed, so the next sample
    // is measured from this one.
    state.prevIn = sample.received;
    state.prevOut = sample.sent;
    state.sampleTimeMs = nowMs;
    return computed;
}

QString FormatRate(std::int64_t rate, QString& unit) {
    const double k = static_cast<double>(rate) / 1000.0;
    double number = k;
    unit = QStringLiteral("Kbps");
    // The thresholds are strict: k exactly 1000 stays "1000.0 Kbps", while a rate of 2,500,000
    // gives k = 2500 and "2.5 Mbps".
    if (k / 1000000 > 1) {
        number = k / 1000000;
        unit = QStringLiteral("Gbps");
    } else if (k / 1000 > 1) {
        number = k / 1000;
        unit = QStringLiteral("Mbps");
    }
    return QString::asprintf("%.1f", number);
}
