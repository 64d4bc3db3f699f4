#pragma once

// The record of every request the simulator received, in arrival order, for tests and the demo
// to read back through the control endpoint. Thread-safe: requests arrive on many connections.
#include "services/sim/JournalEntry.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class Journal {
public:
    // The oldest entries give way beyond `capacity` entries or `maxBytes` of recorded text, so
    // neither a long load run nor a client sending large bodies can exhaust memory. The newest
    // entry always stays, whatever its size.
    explicit Journal(std::size_t capacity = 100000, std::size_t maxBytes = 256u << 20);

    // Records a request as it arrives and returns its sequence number.
    std::uint64_t Add(JournalEntry entry);
    // Completes an entry once its answer is known.
    void SetOutcome(std::uint64_t seq, int status, const std::string& endpoint);

    std::vector<JournalEntry> Entries() const;
    // Empties the journal; returns how many entries it held.
    std::size_t Clear();

    // {"dropped":N,"entries":[{"seq":..,"method":..,"url":..,"headers":[[name,value],..],"body":..,
    //  "endpoint":..,"status":..[,"error":..]}]} as compact JSON. A body that is not UTF-8 is shown
    // with replacement characters and given in full as "bodyBase64".
    std::string ToJson() const;

private:
    mutable std::mutex m_mutex;
    std::deque<JournalEntry> m_entries;
    std::size_t m_capacity;
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0; // recorded text of the entries held
    std::uint64_t m_nextSeq = 1;
    std::uint64_t m_dropped = 0;
};
