/*
 * Builds the sign-out prompt on top of CSkinDialog. CreateControl hands the template's IDOK and
 * IDCANCEL items the two member buttons, OnInitDialog styles them once the base has set the
 * scales, OnPaint draws the separator under the title band, and OnCtlColor gives the prompt text
 * its colours.
 */
#include "common/CPromptDlg.h"

#include "common/DrawContext.h"
#include "common/ScaleLevel.h"
#include "platform/ui/StringTable.h"

#include <QPainter>

namespace {
// String resource ids of the title and the two button captions.
constexpr UINT IDS_SIGN_OUT = 205;
constexpr UINT IDS_CONFIRM = 190;
constexpr UINT IDS_CANCEL = 192;
const QColor kGreen(109, 188, 101);
const QColor kDarkText(31, 37, 46);
} // namespace

CPromptDlg::CPromptDlg(QWidget* parent)
    : CSkinDialog(IDD_PROMPT, SKIN_LAYOUT_TITLED, SKIN_CLOSE | SKIN_ICON, parent, GetResourceModule()) {}

const MessageTable* CPromptDlg::GetMessageTable() const {
    static const MessageTable table(CSkinDialog::GetMessageTable(),
                                    {
                                        OnMessage(WM_PAINT, &CPromptDlg::OnPaint),
                                    });
    return &table;
}

// These items become the member buttons instead of base-made controls, so the styling done in
// OnInitDialog reaches the buttons the template places.
QWidget* CPromptDlg::CreateControl(const DialogItem& item) {
    if (item.id == IDOK)
        return &m_btnOK;
    if (item.id == IDCANCEL)
        return &m_btnCancel;
    return CSkinDialog::CreateControl(item);
}

int CPromptDlg::LineY() const {
    // Truncated twice: with m_scaleY 1.1, 40 × 1.1 = 44, then 44 × 2.4 = 105.6 gives 105.
    return Scaled(Scaled(40 * m_scaleY) * 2.4);
}

BOOL CPromptDlg::OnInitDialog() {
    // The base must run first: it sets m_scaleY, which the font height below uses.
    CSkinDialog::OnInitDialog();

    setWindowTitle(LoadStringResource(IDS_SIGN_OUT));

    // A positive height is a cell height, so at m_scaleY 1.5 the font is the largest size whose
    // line fits in 24 pixels.
    m_font = FontWithLogHeight(GetDialogFont(), Scaled(16 * m_scaleY));
    if (QWidget* text = GetDlgItem(IDC_PROMPT_TEXT))
        text->setFont(m_font);

    m_penLine = QPen(QColor(235, 244, 249), 1);

    m_btnOK.setText(LoadStringResource(IDS_CONFIRM));
    m_btnOK.AttachToDialog();
    m_btnOK.m_bRound = true;
    m_btnOK.m_bManualLayout = false;
    // Back, hover and pressed share one green, so the confirm button keeps its colour under the
    // mouse and when pressed.
    m_btnOK.m_clrBack = m_btnOK.m_clrHover = m_btnOK.m_clrPressed = kGreen;
    m_btnOK.m_clrDisabled = QColor(245, 250, 255);
    m_btnOK.m_clrText = Qt::white;
    m_btnOK.m_bCustomTextColor = true;
    m_btnOK.setFont(m_font);
    m_btnOK.m_clrBorder = kGreen;

    m_btnCancel.setText(LoadStringResource(IDS_CANCEL));
    m_btnCancel.AttachToDialog();
    m_btnCancel.m_bRound = true;
    m_btnCancel.m_bManualLayout = false;
    m_btnCancel.m_clrBack = m_btnCancel.m_clrHover = m_btnCancel.m_clrPressed = m_btnCancel.m_clrDisabled =
        QColor(245, 246, 247);
    m_btnCancel.m_clrText = kDarkText;
    m_btnCancel.m_bCustomTextColor = true;
    m_btnCancel.setFont(m_font);
    m_btnCancel.m_clrBorder = QColor(178, 184, 187);

    // The background OnCtlColor returns for the prompt text.
    m_hbrWhite = Qt::white;
    return TRUE;
}

void CPromptDlg::OnPaint() {
    QPainter painter(this);
    DrawContext dc;
    dc.Attach(&painter);
    dc.SelectPen(m_penLine);
    const int y = LineY();
    dc.MoveTo(0, y);
    // LineTo leaves out its end point, so on a 400-wide dialog the line covers x 0 to 399.
    dc.LineTo(rect().left() + rect().width(), y);
    // Detached while the painter is still alive.
    dc.Detach();
}

CtlBrush CPromptDlg::OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) {
    // Only the prompt text gets colours from here: transparent background, dark text and the white
    // brush.
    if (pWnd && pWnd == GetDlgItem(IDC_PROMPT_TEXT)) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(kDarkText);
        return m_hbrWhite;
    }
    // Other kinds except the dialog's own still pass to the base for what it sets on pDC; no brush
    // is returned for them.
    if (nCtlColor != CTLCOLOR_DLG)
        CSkinDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    return std::nullopt;
}
