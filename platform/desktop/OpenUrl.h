#pragma once

// Opens an address with the user's default browser (the desktop's URL handler). Tests install a
// hook that records the address instead of starting a browser.
#include <QString>

#include <functional>

// True when the address was handed to the desktop (or to the hook, which gives the answer).
bool OpenUrlInBrowser(const QString& url);

// Tests: called instead of the desktop's handler; empty = the desktop's handler again.
void SetOpenUrlHookForTest(std::function<bool(const QString& url)> hook);
