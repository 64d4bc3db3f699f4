#pragma once

// What the main window tells the user about a failed connect attempt: the text for the result
// code of the connect worker or the dial, and whether the window tries once more by itself.
#include "platform/Types.h"

#include <QString>

enum class FailureClass {
    Final,     // show the text; the window stays disconnected
    RetryOnce, // start one new attempt when the retry guard is clear, else show the text
};

struct ConnectFailure {
    QString text;
    FailureClass failureClass = FailureClass::Final;
};

// The failure for code (never 0 or 111, which are not failures); serverText is the text that came
// with the result (empty when none): it stands for the account refusal and for codes no one
// words, where it says more than a number.
ConnectFailure DescribeConnectFailure(DWORD code, const QString& serverText);
