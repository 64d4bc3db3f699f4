// The platform's message texts for failure codes, in our own wording: every code that the
// toolkit, the route helper's client and the component calls of this system can produce.
#include "core/VekException.h"

#include <cstdint>

namespace {

// One table row: the failure code as its unsigned 32-bit pattern, so negative HRESULTs compare
// without sign trouble.
struct ErrorText {
    std::uint32_t code;
    const char16_t* text;
};

// Searched linearly from the top, so the first row with a matching code wins; a code with no row
// gets no text at all.
constexpr ErrorText kErrorTexts[] = {
    {0x00000000, u"The operation succeeded."},
    // General failures.
    {0x8000FFFF, u"An unexpected failure occurred."},
    {0x80004001, u"The operation is not implemented."},
    {0x80004002, u"The component does not offer the requested interface."},
    {0x80004003, u"A required pointer was missing or not valid."},
    {0x80004004, u"The operation was cancelled."},
    {0x80004005, u"The operation failed for an unspecified reason."},
    {0x80070057, u"One or more arguments are not valid."},
    {0x8007139F, u"The object is not in a state that allows this operation."},
    // Memory, files and handles.
    {0x80070008, u"Not enough memory could be reserved for the operation."},
    {0x8007000E, u"There is not enough memory to complete the operation."},
    {0x80070002, u"The file could not be found."},
    {0x80070003, u"The folder could not be found."},
    {0x80070005, u"Permission to carry out the operation was refused."},
    {0x80070006, u"A handle given to the operation is not valid."},
    {0x8007000D, u"The data is not valid."},
    {0x80070032, u"The request is not supported."},
    // Program resources, windows and pictures (the toolkit).
    {0x80070714, u"The resource data could not be found in the program."},
    {0x80070715, u"The resource type could not be found in the program."},
    {0x80070716, u"The resource could not be found in the program."},
    {0x80070578, u"The window handle is not valid."},
    {0x8007057F, u"The window class could not be found."},
    // Components and the route helper.
    {0x80040154, u"The requested component is not registered on this computer."},
    {0x80080005, u"The program that serves the component could not be started."},
    {0x800401F0, u"The component library has not been initialised."},
    {0x800401F3, u"The component's class identifier is not valid."},
    {0x80010105, u"The server program failed while handling the call."},
    {0x80010108, u"The connection to the server program was lost."},
    {0x800706BA, u"The server program is not available."},
    {0x800706BE, u"The call to the server program failed."},
    {0x80070490, u"The requested element was not found."},
    {0x800700B7, u"The item already exists."},
    {0x80070718, u"Not enough quota is available to process this command."},
    {0x80071392, u"The object already exists."},
    {0x80070015, u"The device is not ready."},
    {0x8007001F, u"A device attached to the computer is not working."},
    {0x8007048F, u"The device is not connected."},
    {0x80070426, u"The service has not been started."},
    {0x800704C9, u"The remote system refused the connection."},
    {0x800704CF, u"The network cannot be reached."},
    {0x800705B4, u"The operation did not finish in the time allowed."},
};

} // namespace

// The text comes back with a trailing line feed, e.g. 0x80070002 gives "The file could not be
// found.\n". An unknown code gives an empty QString, which callers treat as "no text".
QString SystemErrorText(HRESULT hr) {
    const auto code = static_cast<std::uint32_t>(hr);
    for (const ErrorText& entry : kErrorTexts)
        if (entry.code == code)
            return QString::fromUtf16(entry.text) + u'\n';
    return QString();
}

// Prefers the table text; only codes without a row fall back to the generated forms below.
QString ComErrorText(HRESULT hr) {
    QString text = SystemErrorText(hr);
    if (!text.isEmpty()) {
        // Strips the line feed first and then a carriage return, so both a "\n" and a "\r\n"
        // ending are removed entirely.
        if (text.endsWith(u'\n'))
            text.chop(1);
        if (text.endsWith(u'\r'))
            text.chop(1);
        return text;
    }
    const auto code = static_cast<std::uint32_t>(hr);
    // Interface-defined codes above 0x200 are numbered from the dispatch interface's base.
    if (code >= 0x80040201u && code <= 0x8004FFFFu)
        return QStringLiteral("IDispatch error #%1").arg(code - 0x80040200u);
    // The code is printed as unpadded hex, upper-cased after QString::number: 0x8007FFFF gives
    // "Unknown error 0x8007FFFF", and 1 gives "Unknown error 0x1".
    return QStringLiteral("Unknown error 0x") + QString::number(code, 16).toUpper();
}
