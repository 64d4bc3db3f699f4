#include "platform/ui/ReportableError.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/WindowMessages.h"

int ReportableError::ReportError(UINT type, UINT messageId) const {
    // 512 characters with the terminator: at most 511 of text reach the box.
    QString text;
    if (!GetErrorMessage(&text, 512))
        text = LoadStringResource(messageId != 0 ? messageId : AFX_IDP_NO_ERROR_AVAILABLE);
    return MessageBox(text, type);
}
