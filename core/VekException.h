#pragma once

// The skinned toolkit's exception: a failure code and the place of the failure. Raised by
// pointer; the window message guard reports it and deletes it.
#include "platform/ui/ReportableError.h"

class CVekException : public ReportableError {
public:
    CVekException(HRESULT hr, unsigned line, const char* file, const char* function)
        : m_hr(hr), m_nLine(line), m_pszFile(file), m_pszFunction(function) {}

    // "ERROR: 0x%08x @ function (file: line)\n" followed by the system text of m_hr; false
    // (empty text) when the code has no system text.
    bool GetErrorMessage(QString* text, int maxChars, UINT* helpContext = nullptr) const override;

    HRESULT m_hr;
    unsigned m_nLine;
    const char* m_pszFile;
    const char* m_pszFunction;
};

// The system text of a failure code, ending with its line break, or empty when there is none.
QString SystemErrorText(HRESULT hr);

// The text for a failure code in route-service log records: the system text without its
// trailing line break; else "IDispatch error #n" for 0x80040201..0x8004FFFF; else
// "Unknown error 0x%0lX".
QString ComErrorText(HRESULT hr);
