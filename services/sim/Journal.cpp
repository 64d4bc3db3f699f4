/*
 * Keeps a bounded, ordered log of requests behind one mutex. Add assigns consecutive sequence
 * numbers and evicts from the front, which keeps the numbers contiguous across the deque. That
 * contiguity lets SetOutcome find an entry by subtracting. ToJson copies the entries under the
 * lock, then builds the JSON outside it.
 */
#include "services/sim/Journal.h"

#include <nlohmann/json.hpp>

namespace {

bool IsUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The count of continuation bytes comes from the lead byte's high bits: 110xxxxx gives 1,
        // 1110xxxx gives 2, 11110xxx gives 3. Any other lead byte gives 99, which means invalid.
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
        // The continuation bytes must all lie inside the string. For example, a lone 0xC3 as the
        // final byte fails because i+1 reaches the size.
        if (n == 99 || (n > 0 && i + n >= s.size()))
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
                return false;
        }
        i += n + 1;
    }
    return true;
}

// Standard Base64: each 3 input bytes become 4 characters.
std::string Base64(const std::string& in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // A leftover of 1 byte yields two characters plus "=="; a leftover of 2 bytes yields three
    // characters plus "=".
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < in.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Counts only the text fields, not the struct or container overhead, so maxBytes bounds recorded
// text, not total memory.
std::size_t RecordedBytes(const JournalEntry& e) {
    std::size_t n = e.method.size() + e.url.size() + e.body.size() + e.error.size();
    for (const auto& [name, value] : e.headers)
        n += name.size() + value.size();
    return n;
}

} // namespace

Journal::Journal(std::size_t capacity, std::size_t maxBytes)
    : m_capacity(capacity == 0 ? 1 : capacity), m_maxBytes(maxBytes) {}

std::uint64_t Journal::Add(JournalEntry entry) {
    std::lock_guard lock(m_mutex);
    entry.seq = m_nextSeq++;
    m_bytes += RecordedBytes(entry);
    m_entries.push_back(std::move(entry));
    // The size > 1 guard keeps the newest entry even when it alone exceeds maxBytes. For example,
    // with capacity 2, a third Add drops seq 1 and raises dropped to 1.
    while (m_entries.size() > 1 && (m_entries.size() > m_capacity || m_bytes > m_maxBytes)) {
        m_bytes -= RecordedBytes(m_entries.front());
        m_entries.pop_front();
        ++m_dropped;
    }
    return m_entries.back().seq;
}

void Journal::SetOutcome(std::uint64_t seq, int status, const std::string& endpoint) {
    std::lock_guard lock(m_mutex);
    if (m_entries.empty() || seq < m_entries.front().seq)
        return;
    // Because sequence numbers are contiguous from the front, an entry's index is its offset from
    // the front. For example, front seq 5 and seq 7 give index 2. An already evicted seq lies
    // below the front and is ignored.
    const auto index = seq - m_entries.front().seq;
    if (index < m_entries.size()) {
        m_entries[index].status = status;
        m_entries[index].endpoint = endpoint;
    }
}

std::vector<JournalEntry> Journal::Entries() const {
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

std::size_t Journal::Clear() {
    std::lock_guard lock(m_mutex);
    const auto n = m_entries.size();
    m_entries.clear();
    m_bytes = 0;
    // The dropped count is reset but m_nextSeq is not, so numbering continues after a clear.
    m_dropped = 0;
    return n;
}

std::string Journal::ToJson() const {
    const auto entries = Entries();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& e : entries) {
        nlohmann::ordered_json headers = nlohmann::ordered_json::array();
        for (const auto& [n, v] : e.headers)
            headers.push_back({n, v});
        nlohmann::ordered_json item = {{"seq", e.seq},       {"method", e.method}, {"url", e.url},
                                       {"headers", headers}, {"body", e.body},     {"endpoint", e.endpoint},
                                       {"status", e.status}};
        // The "body" string is still emitted; the replace error handler substitutes invalid bytes,
        // and bodyBase64 preserves the exact bytes.
        if (!IsUtf8(e.body))
            item["bodyBase64"] = Base64(e.body);
        if (!e.error.empty())
            item["error"] = e.error;
        list.push_back(std::move(item));
    }
    std::uint64_t dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped = m_dropped;
    }
    nlohmann::ordered_json doc = {{"dropped", dropped}, {"entries", std::move(list)}};
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
