#pragma once

// Tests: while one of these exists, it is the message-box seam (platform/Seams.h): message boxes
// are recorded here and answered without being shown. Create it on the user-interface thread
// before the window that opens boxes; captures nest. Answers are taken from the queue set with Answer; when
// it is empty a box gets the id of its first button (IDOK, IDYES, IDABORT or IDRETRY).
#include "platform/Seams.h"
#include "platform/Types.h"

#include <QString>

#include <deque>
#include <vector>

class MessageBoxCapture {
public:
    struct Box {
        QString text;
        QString caption;
        UINT type;
    };

    MessageBoxCapture();
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    void Answer(int id) { m_answers.push_back(id); }
    const std::vector<Box>& Boxes() const { return m_boxes; }

    // Used by MessageBox: records the box and gives the answer.
    int Take(const QString& text, const QString& caption, UINT type);

private:
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
    ScopedSeams m_seam;
};
