/*
 * Records each box a test triggers and answers it from the queued answers, oldest first, or else
 * with the first button of its type.
 */
#include "platform/ui/MessageBoxCapture.h"

#include "platform/ui/WindowMessages.h"

// The scoped seam member installs this capture as the message-box seam.
MessageBoxCapture::MessageBoxCapture() : m_seam([this](Seams& s) { s.messageBoxes = this; }) {}

MessageBoxCapture::~MessageBoxCapture() = default;

int MessageBoxCapture::Take(const QString& text, const QString& caption, UINT type) {
    m_boxes.push_back(Box{text, caption, type});
    if (!m_answers.empty()) {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}
