/*
 * Looks up a message's handler in a chain of tables, most derived first; command entries also
 * filter on notification code and control id range.
 */
#include "platform/ui/MessageTable.h"

MessageTable::MessageTable(const MessageTable* base, std::initializer_list<MessageEntry> entries)
    : m_base(base), m_entries(entries) {}

const MessageEntry* MessageTable::Find(UINT message, WPARAM wParam) const {
    for (const MessageTable* t = this; t; t = t->m_base) {
        for (const MessageEntry& e : t->m_entries) {
            // A registered id that is not yet set reads as 0, so it never matches.
            const UINT id = e.registeredMessage ? *e.registeredMessage : e.message;
            if (id == 0 || id != message)
                continue;
            if (message == WM_COMMAND && e.commandFilter) {
                const UINT ctrl = LOWORD(wParam);
                if (HIWORD(wParam) != e.code || ctrl < e.idFirst || ctrl > e.idLast)
                    continue;
            }
            return &e;
        }
    }
    return nullptr;
}
