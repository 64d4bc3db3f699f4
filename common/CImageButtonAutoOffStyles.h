#pragma once

// The notice bar: a coloured strip with an icon and one line of text, centred near the top of
// its dialog, in one of four styles. Every style but the error hides itself 4 seconds after it
// was shown (on the platform clock); showing another notice meanwhile starts the count again.
#include "common/CImageButton.h"

#include <QFont>

constexpr int NOTICE_ERROR = 0;
constexpr int NOTICE_WARNING = 1;
constexpr int NOTICE_INFO = 2;
constexpr int NOTICE_SUCCESS = 3;

// The self-hiding button the notice bar is made from.
class CImageButtonAutoOff : public CImageButton {
public:
    using CImageButton::CImageButton;
};

class CImageButtonAutoOffStyles : public CImageButtonAutoOff {
public:
    using CImageButtonAutoOff::CImageButtonAutoOff;

    // Once, from the owning dialog's OnInitDialog, with the dialog's scales.
    void Initialize(double scaleX, double scaleY);
    // Colours and icon of a style; values outside 0 to 3 change nothing.
    void SetNoticeStyle(int type);
    void ShowNotice(UINT stringId, int type);
    void ShowNotice(const QString& text, int type);

    QFont m_font;
    int m_parentWidth = 0;
    double m_scaleY = 1.0;
    double m_scaleX = 1.0;

protected:
    const MessageTable* GetMessageTable() const override;
    void OnTimer(UINT_PTR id);

private:
    void Show(const QString& text, double textWidth, int type);
};
