#pragma once

// The Home page's rate figures: reading a traffic sample of the connection monitor, the smoothed
// send and receive bit rates, and the number-and-unit text the rate labels show. Pure functions,
// so the arithmetic is tested by tables.
#include <QString>

#include <cstdint>
#include <optional>

// One sample of the tunnel interface's octet counters.
struct TrafficSample {
    std::int64_t sent = 0;
    std::int64_t received = 0;
};

// "sent,received": split at the first comma, each side trimmed and read as a signed decimal.
// Nothing when there is no comma or a side is not a whole decimal number (letters, an empty side,
// a value beyond 64 bits): such a text is ignored rather than read as 0, since a 0 would end
// the averages and make the next real sample look like a burst.
std::optional<TrafficSample> ParseTrafficSample(const QString& text);

// The rate state of the window: the previous sample, when it came (0: there is none) and the two
// smoothed rates in bit/s.
struct RateState {
    std::int64_t prevOut = 0;
    std::int64_t prevIn = 0;
    std::int64_t sampleTimeMs = 0;
    std::int64_t outRate = 0;
    std::int64_t inRate = 0;
};

// Takes one sample taken at nowMs. When there is a previous sample at least one whole second
// earlier and neither counter went backwards, each rate becomes an exponential average of the
// bit rate with weight 1/8 for the new value (integer arithmetic, truncating) and the result is
// true; otherwise both rates restart from 0 and the result is false (the labels show "0" and
// "Kbps"). Either way the sample becomes the previous one.
bool ApplyTrafficSample(RateState& state, const TrafficSample& sample, std::int64_t nowMs);

// A rate in bit/s as the labels show it: the number with one decimal, and its unit "Kbps",
// "Mbps" or "Gbps" in unit (steps of 1000, a unit only when the value is strictly above 1 of it).
QString FormatRate(std::int64_t rate, QString& unit);
