#pragma once

// The program's string table: user-visible texts by numeric id. The entries themselves live in
// res/ (one file of entries per subsystem); the platform only looks them up.
#include "platform/Types.h"

#include <QString>

struct StringEntry {
    UINT id;
    const char16_t* text;
};

// The text of string id, or the empty text when the table has no such entry.
QString LoadStringResource(UINT id);

// Installs the table that LoadStringResource searches; res/ calls it once with all entries.
void SetStringTable(const StringEntry* entries, int count);
