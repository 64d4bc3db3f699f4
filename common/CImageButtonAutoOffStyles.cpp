/*
 * Sets up, styles, shows and hides a notice strip. Initialize must run first: it turns on manual
 * layout, builds the fixed-size icon list, hides the strip, adds the first icon and records the
 * parent's width. Show then sets the text, centres the strip in that recorded width, applies a
 * style row and shows it. For every style but the error, Show also starts a timer, and OnTimer
 * hides the strip when it fires.
 */
#include "common/CImageButtonAutoOffStyles.h"

#include "common/ScaleLevel.h"
#include "common/ToolkitAccessible.h"
#include "platform/ui/StringTable.h"

#include <QFontMetrics>

namespace {

constexpr UINT_PTR kHideTimer = 1;
constexpr UINT kHideAfterMs = 4000;

struct NoticeStyle {
    QColor back;
    QColor border;
    QColor text;
    // Picked by ScaleLevel(m_scaleX), the same level Initialize uses to size the icon cell.
    UINT icons[3]; // by scale level
};

// Rows follow the NOTICE_ values: error, warning, info, success.
const NoticeStyle kStyles[] = {
    {QColor(244, 232, 235), QColor(242, 161, 154), QColor(239, 72, 54), {185, 292, 291}},
    {QColor(246, 242, 229), QColor(250, 210, 127), QColor(255, 170, 0), {189, 294, 293}},
    {QColor(220, 237, 255), QColor(122, 186, 255), QColor(0, 123, 255), {186, 296, 295}},
    {QColor(231, 244, 239), QColor(109, 188, 101), QColor(109, 188, 101), {188, 290, 289}},
};

} // namespace

const MessageTable* CImageButtonAutoOffStyles::GetMessageTable() const {
    static const MessageTable table(CImageButton::GetMessageTable(),
                                    {
                                        OnTimerMessage(&CImageButtonAutoOffStyles::OnTimer),
                                    });
    return &table;
}

void CImageButtonAutoOffStyles::Initialize(double scaleX, double scaleY) {
    m_size = QSize(0, 0);
    m_bTabStop = (focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    m_scaleX = scaleX;
    m_scaleY = scaleY;

    m_font = FontWithLogHeight(font(), Scaled(14 * m_scaleY));

    m_bUseImages = true;
    // Set before SetSize, so SetSize only rebuilds the icon list and leaves the window's geometry
    // alone.
    m_bManualLayout = true;

    const int level = ScaleLevel(m_scaleX);
    // For example, level 1 gives f = 1.5, so the cell is Scaled(30).
    const double f = level == 2 ? 2.0 : level == 0 ? 1.0 : 1.5;
    const int cell = Scaled(20 * f);
    SetSize(QSize(cell, cell));

    m_bRound = false;
    setFont(m_font);
    hide();

    SetIconPos(Scaled(10 * m_scaleX), Scaled(6 * m_scaleY));
    m_bCenterText = false;
    m_ptText = QPoint(Scaled(40 * m_scaleX), Scaled(2 * m_scaleY));

    // Becomes image 0, which replaceIcon later swaps for the style's icon.
    AddIcon(GetResourceModule(), 185);

    // Read only once here; Show centres in this width even if the parent resizes later.
    if (QWidget* parent = parentWidget())
        m_parentWidth = parent->width();
}

void CImageButtonAutoOffStyles::SetNoticeStyle(int type) {
    // Keeps the kStyles index in range.
    if (type < NOTICE_ERROR || type > NOTICE_SUCCESS)
        return;
    const NoticeStyle& s = kStyles[type];
    replaceIcon(GetResourceModule(), s.icons[ScaleLevel(m_scaleX)]);
    // All four state colours are the same, so hovering, pressing or disabling never changes the
    // look.
    m_clrBack = m_clrHover = m_clrPressed = m_clrDisabled = s.back;
    m_clrBorder = s.border;
    m_clrText = s.text;
    m_bCustomTextColor = true;
    update();
}

void CImageButtonAutoOffStyles::ShowNotice(UINT stringId, int type) {
    const QString text = LoadStringResource(stringId);
    // The string form scales the measured width; the text form does not.
    Show(text, QFontMetrics(m_font).horizontalAdvance(text) * m_scaleX, type);
}

void CImageButtonAutoOffStyles::ShowNotice(const QString& text, int type) {
    Show(text, QFontMetrics(m_font).horizontalAdvance(text), type);
}

void CImageButtonAutoOffStyles::Show(const QString& text, double tw, int type) {
    setText(text);
    // The strip is the text width plus 55 scaled units, and left is half of what remains of the
    // parent's width.
    const int left = Scaled(m_parentWidth - tw - 55 * m_scaleX) / 2;
    setGeometry(left, Scaled(8 * m_scaleY), Scaled(tw + 55 * m_scaleX), Scaled(30 * m_scaleY));
    SetNoticeStyle(type);
    show();
    // Said at once by a screen reader wherever the focus is, also when the same text comes again.
    AnnounceNameChange(this);
    if (type >= NOTICE_WARNING && type <= NOTICE_SUCCESS)
        SetTimer(kHideTimer, kHideAfterMs);
}

void CImageButtonAutoOffStyles::OnTimer(UINT_PTR id) {
    if (id == kHideTimer) {
        // Killed first, so the timer cannot fire again while the strip is hidden.
        KillTimer(kHideTimer);
        ShowWindow(SW_HIDE);
    }
}
