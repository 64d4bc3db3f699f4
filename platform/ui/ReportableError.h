#pragma once

// Base of the exceptions that a window's message guard reports to the user. They are raised by
// pointer (throw new ...), caught by the guard, reported and freed with Delete().
#include "platform/Types.h"

#include <QString>

class ReportableError {
public:
    virtual ~ReportableError() = default;

    // Puts the error's text, cut to maxChars - 1 characters, into *text and returns true; returns
    // false with an empty text when there is no text for the error. *helpContext, when given, is 0.
    virtual bool GetErrorMessage(QString* text, int maxChars, UINT* helpContext = nullptr) const = 0;

    // Shows the error's text (at most 511 characters) in a message box of the given type, or the
    // string messageId when there is none (string 61472 "No error message is available." when
    // messageId is 0). The box's caption is the application name. Returns the box's result.
    int ReportError(UINT type = 0, UINT messageId = 0) const;

    void Delete() { delete this; }
};
