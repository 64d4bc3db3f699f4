/*
 * Builds the privacy consent dialog on the skinned dialog base. CreateControl hands the base this
 * class's own Accept button and policy link for their template ids. OnInitDialog then attaches,
 * styles and fills them along with the title, picture and statement, deriving both fonts from the
 * dialog font scaled by m_scaleY. OnCtlColor paints the title green and the statement and lead-in
 * grey, all on white.
 */
#include "signin/CPrivacyPolicyDlg.h"

#include "common/DrawContext.h"
#include "common/ScaleLevel.h"
#include "common/winImage.h"
#include "platform/ui/StringTable.h"
#include "signin/SigninStrings.h"

#include <QFontMetrics>
#include <QLabel>

const char16_t* const kPrivacyPolicyUrl = u"http://www.quorvane.example/privacy/policy.html";

namespace {
const QColor kGreen(109, 188, 101);
const QColor kGreyText(122, 122, 122);
// One image id per scale level, indexed by ScaleLevelOf(), so that call must return 0, 1 or 2.
const UINT kImageByLevel[3] = {305, 307, 306};
} // namespace

CPrivacyPolicyDlg::CPrivacyPolicyDlg(QWidget* parent)
    : CSkinDialog(IDD_PRIVACY_POLICY, SKIN_LAYOUT_PLAIN_ALT, SKIN_CLOSE | SKIN_ICON, parent) {}

// Returning a member here makes the base use m_btnAccept and m_linkPolicy for these ids instead of
// making its own controls; every other id falls through to the base.
QWidget* CPrivacyPolicyDlg::CreateControl(const DialogItem& item) {
    if (item.id == IDOK)
        return &m_btnAccept;
    if (item.id == IDC_PRIVACY_LINK)
        return &m_linkPolicy;
    return CSkinDialog::CreateControl(item);
}

BOOL CPrivacyPolicyDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    m_fontTitle = FontWithLogHeight(GetDialogFont(), Scaled(16 * m_scaleY));
    m_fontText = FontWithLogHeight(GetDialogFont(), Scaled(15 * m_scaleY));

    // A text that cannot be loaded leaves the template's text in place.
    const QString titleFormat = LoadStringResource(IDS_PRIVACY_TITLE);
    if (!titleFormat.isEmpty())
        SetDlgItemText(IDC_PRIVACY_TITLE,
                       QString(titleFormat).replace(QStringLiteral("%s"), QStringLiteral("Quorvane")));
    if (QWidget* title = GetDlgItem(IDC_PRIVACY_TITLE))
        title->setFont(m_fontTitle);

    if (auto* picture = GetDlgItemAs<QLabel>(IDC_PRIVACY_IMAGE)) {
        QImage image;
        CImageResource::Load(image, m_hResInst, kImageByLevel[ScaleLevelOf()], "PNG");
        if (!image.isNull())
            picture->setPixmap(QPixmap::fromImage(image));
    }

    m_btnAccept.AttachToDialog();
    m_btnAccept.setFont(m_fontTitle);
    const QString accept = LoadStringResource(IDS_ACCEPT);
    if (!accept.isEmpty())
        m_btnAccept.setText(accept);
    // Every state colour is the same green, so the button stays flat and does not change on hover,
    // press or disable; with images off, the colours and rounding are what paints it.
    m_btnAccept.m_clrBorder = m_btnAccept.m_clrBack = m_btnAccept.m_clrPressed = m_btnAccept.m_clrHover =
        m_btnAccept.m_clrDisabled = kGreen;
    m_btnAccept.m_clrText = Qt::white;
    m_btnAccept.m_bCustomTextColor = true;
    m_btnAccept.m_bRound = true;
    m_btnAccept.m_bUseImages = false;

    const QString statement = LoadStringResource(IDS_PRIVACY_STATEMENT);
    if (!statement.isEmpty())
        SetDlgItemText(IDC_PRIVACY_TEXT, statement);
    if (auto* text = GetDlgItemAs<QLabel>(IDC_PRIVACY_TEXT))
        text->setWordWrap(true);
    // The lead-in keeps the dialog font, the link's size, so the two read as one line.
    if (auto* text = GetDlgItemAs<QLabel>(IDC_PRIVACY_TEXT)) {
        // Fonts do not widen exactly with the scale, so at some scales the statement would wrap
        // onto one line more than its box holds: the font then steps down until it fits.
        QFont font = m_fontText;
        // For example, a 15-pixel font whose wrapped text measures taller than the label tries 14,
        // then 13, and so on, stopping at the first size that fits or at 6 pixels, which is kept
        // even if the text still overflows.
        while (font.pixelSize() > 6 &&
               QFontMetrics(font).boundingRect(text->rect(), Qt::TextWordWrap, text->text()).height() >
                   text->height())
            font.setPixelSize(font.pixelSize() - 1);
        text->setFont(font);
    }

    m_linkPolicy.AttachToDialog();
    m_linkPolicy.SetURL(QString::fromUtf16(kPrivacyPolicyUrl));
    m_linkPolicy.setText(QStringLiteral("Privacy Policy"));
    m_linkPolicy.m_clrNormal = m_linkPolicy.m_clrHover = m_linkPolicy.m_clrVisited = kGreen;
    m_linkPolicy.SetLinkFontFace(GetDialogFont().family());
    return TRUE;
}

CtlBrush CPrivacyPolicyDlg::OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) {
    // The image label gets only a transparent background on white and no text colour; pWnd is
    // tested for null so a missing control can never match a null GetDlgItem result.
    if (pWnd && pWnd == GetDlgItem(IDC_PRIVACY_IMAGE)) {
        pDC->SetBkMode(TRANSPARENT);
        return m_brushWhite;
    }
    if (pWnd && pWnd == GetDlgItem(IDC_PRIVACY_TITLE)) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(kGreen);
        return m_brushWhite;
    }
    if (pWnd && (pWnd == GetDlgItem(IDC_PRIVACY_TEXT) || pWnd == GetDlgItem(IDC_PRIVACY_LEAD))) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(kGreyText);
        return m_brushWhite;
    }
    return CSkinDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
