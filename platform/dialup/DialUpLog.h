#pragma once

// Lines a dial-up backend writes for the program's log: a failure in the system's own words, which
// the codes alone do not carry. The program installs its log writer; until it does, lines go to
// standard error. A backend never passes a secret.
#include <QString>

#include <functional>

void SetDialUpLogSink(std::function<void(const QString&)> sink);
void DialUpLog(const QString& line);
