/*
 * Shows the upgrade prompt as a skinned dialog that only its buttons or a close can end: both
 * upgrade buttons end it with IDOK, and "Later" or closing ends it with IDCANCEL. CreateControl
 * hands the dialog its three member buttons for their items. OnInitDialog attaches them, sets the
 * fonts, title, release note, scale-dependent picture and button looks, and shows either the
 * Later/Upgrade pair or the single wide button. An event filter on the dialog and its children
 * swallows Enter and Escape through PreTranslateMessage, and OnCtlColor makes the title, picture
 * and note transparent on white.
 */
#include "update/CCheckUpgradeDlg.h"

#include "common/DrawContext.h"
#include "common/ScaleLevel.h"
#include "common/winImage.h"

#include <QKeyEvent>
#include <QLabel>

namespace {
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
const QColor kButtonText(31, 37, 46);

// By scale level 0, 1, 2.
const UINT kPicture[3] = {197, 284, 204};
// One look per scale level, holding the button's size and the resource of its icon. OnInitDialog
// picks it with the same index as the picture, so that index must be 0, 1 or 2.
struct ButtonLook {
    QSize size[3];
    UINT icon[3];
};
const ButtonLook kLater = {{{74, 28}, {111, 42}, {148, 56}}, {200, 274, 207}};
const ButtonLook kUpgrade = {{{82, 36}, {123, 54}, {164, 72}}, {201, 277, 276}};
const ButtonLook kForce = {{{133, 36}, {200, 54}, {256, 69}}, {202, 279, 281}};
} // namespace

CCheckUpgradeDlg::CCheckUpgradeDlg(CUpgradeInfo info)
    : CSkinDialog(IDD_CHECK_UPGRADE, SKIN_LAYOUT_PLAIN, 0, nullptr), m_info(std::move(info)),
      m_strNewVersion(m_info.m_strNewVersion) {}

const MessageTable* CCheckUpgradeDlg::GetMessageTable() const {
    // The table is built once and chained to the base table. IDOK and the mandatory button share
    // OnUpgrade, so the caller gets IDOK either way and cannot tell them apart by the result.
    static const MessageTable table(CSkinDialog::GetMessageTable(),
                                    {
                                        OnCommand(IDOK, &CCheckUpgradeDlg::OnUpgrade),
                                        OnCommand(IDC_UPGRADE_FORCE, &CCheckUpgradeDlg::OnUpgrade),
                                        OnCommand(IDCANCEL, &CCheckUpgradeDlg::OnLater),
                                        OnMessage(WM_CLOSE, &CCheckUpgradeDlg::OnClose),
                                        OnMessage(WM_PAINT, &CCheckUpgradeDlg::OnPaint),
                                    });
    return &table;
}

// The three buttons are the dialog's own members, returned in place of new controls, so the
// styling in OnInitDialog reaches these items. The base makes every other item.
QWidget* CCheckUpgradeDlg::CreateControl(const DialogItem& item) {
    switch (item.id) {
    case IDCANCEL:
        return &m_btnLater;
    case IDOK:
        return &m_btnUpgrade;
    case IDC_UPGRADE_FORCE:
        return &m_btnForce;
    default:
        return CSkinDialog::CreateControl(item);
    }
}

void CCheckUpgradeDlg::DoDataExchange() {
    m_btnLater.AttachToDialog();
    m_btnUpgrade.AttachToDialog();
    m_btnForce.AttachToDialog();
}

BOOL CCheckUpgradeDlg::OnInitDialog() {
    // The base's initialization comes first; the buttons are attached only after it.
    CSkinDialog::OnInitDialog();
    DoDataExchange();

    // Sizes are logical heights scaled by the vertical factor. The buttons get 15, while title and
    // note both get 13 and are told apart by weight, 500 against 200.
    m_fontButton = FontWithLogHeight(GetDialogFont(), Scaled(15 * m_scaleY));
    m_fontTitle = FontWithLogHeight(GetDialogFont(), Scaled(13 * m_scaleY));
    m_fontTitle.setWeight(QFont::Weight(500));
    m_fontNote = FontWithLogHeight(GetDialogFont(), Scaled(13 * m_scaleY));
    m_fontNote.setWeight(QFont::Weight(200));

    SetDlgItemText(IDC_UPGRADE_TITLE, QStringLiteral("Discover A New Version V%1").arg(m_strNewVersion));
    // The window has no title of its own: a screen reader names it by the one it shows.
    setAccessibleName(GetDlgItemText(IDC_UPGRADE_TITLE));
    if (QWidget* title = GetDlgItem(IDC_UPGRADE_TITLE))
        title->setFont(m_fontTitle);
    // Plain text: the note comes from the service and is shown as it is, its line breaks as lines.
    if (auto* note = GetDlgItemAs<QLabel>(IDC_UPGRADE_NOTE)) {
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        note->setText(m_info.m_strReleaseNote);
        note->setFont(m_fontNote);
    }

    const int level = ScaleLevelOf();
    if (auto* picture = GetDlgItemAs<QLabel>(IDC_UPGRADE_PICTURE)) {
        QImage image;
        // When no image loads, the label is left without a pixmap.
        CImageResource::Load(image, m_hResInst, kPicture[level], "PNG");
        if (!image.isNull())
            picture->setPixmap(QPixmap::fromImage(image));
    }

    const struct {
        CImageButton* button;
        const char* text;
        const ButtonLook* look;
    } buttons[] = {{&m_btnLater, "Later", &kLater},
                   {&m_btnUpgrade, "Upgrade", &kUpgrade},
                   {&m_btnForce, "Upgrade", &kForce}};
    for (const auto& b : buttons) {
        b.button->m_clrText = kButtonText;
        b.button->m_bCustomTextColor = true;
        b.button->setText(QString::fromLatin1(b.text));
        b.button->setFont(m_fontButton);
        // Size and icon come from the same level as the picture. Both upgrade buttons read
        // "Upgrade" and differ only in their look.
        b.button->SetSizeCentered(b.look->size[level]);
        b.button->AddIcon(m_hResInst, b.look->icon[level]);
    }

    // A mandatory version leaves one button. With "Later" hidden, only closing the window gives
    // IDCANCEL.
    const bool mandatory = m_info.m_bForceUpgrade;
    m_btnForce.ShowWindow(mandatory ? SW_SHOW : SW_HIDE);
    m_btnUpgrade.ShowWindow(mandatory ? SW_HIDE : SW_SHOW);
    m_btnLater.ShowWindow(mandatory ? SW_HIDE : SW_SHOW);

    // Keys reach the focused control first: the filter sees them before any button or the
    // dialog's own Enter and Escape handling.
    installEventFilter(this);
    // Only children that exist at this point get the filter; a control added later would see Enter
    // and Escape unfiltered.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    return TRUE;
}

bool CCheckUpgradeDlg::PreTranslateMessage(UINT message, WPARAM key) const {
    return message == WM_KEYDOWN && (key == VK_RETURN || key == VK_ESCAPE);
}

bool CCheckUpgradeDlg::eventFilter(QObject* watched, QEvent* e) {
    // ShortcutOverride is caught as well as KeyPress, so Enter or Escape is not taken up as a
    // shortcut before the press arrives.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        const WPARAM key = (k == Qt::Key_Return || k == Qt::Key_Enter) ? VK_RETURN
                           : k == Qt::Key_Escape                       ? VK_ESCAPE
                                                                       : 0;
        // A true from PreTranslateMessage ends the event here. Every other key, and every other
        // event, goes on to the base filter.
        if (key != 0 && PreTranslateMessage(WM_KEYDOWN, key))
            return true;
    }
    return CSkinDialog::eventFilter(watched, e);
}

void CCheckUpgradeDlg::OnUpgrade() {
    EndDialog(IDOK);
}

void CCheckUpgradeDlg::OnLater() {
    EndDialog(IDCANCEL);
}

void CCheckUpgradeDlg::OnClose() {
    EndDialog(IDCANCEL);
}

void CCheckUpgradeDlg::OnPaint() {
    // The skin has painted the background; the dialog draws nothing of its own.
}

CtlBrush CCheckUpgradeDlg::OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) {
    // The dialog's own background is left to the default. Only the three display items get the
    // transparent mode and the white brush; all other controls get the base's colours.
    if (nCtlColor == CTLCOLOR_DLG)
        return std::nullopt;
    if (pWnd && (pWnd == GetDlgItem(IDC_UPGRADE_TITLE) || pWnd == GetDlgItem(IDC_UPGRADE_PICTURE) ||
                 pWnd == GetDlgItem(IDC_UPGRADE_NOTE))) {
        pDC->SetBkMode(TRANSPARENT);
        return m_brushWhite;
    }
    return CSkinDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
