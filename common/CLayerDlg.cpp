#include "common/CLayerDlg.h"

#include "common/DrawContext.h"

#include <QApplication>
#include <QPainter>

CLayerDlg::CLayerDlg() : DialogWindow(IDD_LAYER) {
    // The owner shows through: Qt paints what lies beneath before the sheet.
    setAttribute(Qt::WA_NoSystemBackground);
}

bool CLayerDlg::Create(QWidget* owner) {
    if (!owner)
        owner = QApplication::activeWindow();
    return DialogWindow::Create(owner);
}

const MessageTable* CLayerDlg::GetMessageTable() const {
    static const MessageTable table(DialogWindow::GetMessageTable(),
                                    {
                                        OnMessage(WM_ERASEBKGND, &CLayerDlg::OnEraseBkgnd),
                                    });
    return &table;
}

BOOL CLayerDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    // A translucent child laid over the owner's client area rather than a window of its own made
    // translucent by its opacity: a window's opacity needs a compositing window manager (without
    // one the sheet is opaque black) and a window cannot place itself over another on Wayland.
    // A child dims its owner under any desktop; the prompt, a window of its own, stays above it.
    if (parentWidget()) {
        const QSize size = this->size();
        setWindowFlags(Qt::Widget);
        setFixedSize(size);
        move(0, 0);
        raise();
    } else {
        setWindowOpacity(kLayerAlpha / 255.0);
    }
    const QRect client = rect();
    m_rgn = RoundRectRegion(client.width(), client.height(), 6, 6);
    if (!m_rgn.isEmpty())
        setMask(m_rgn);
    return TRUE;
}

LRESULT CLayerDlg::OnEraseBkgnd(WPARAM wParam, LPARAM) {
    auto* target = reinterpret_cast<QPainter*>(wParam);
    const QSize size = rect().size();
    if (size != m_memDC.m_size) {
        m_memDC.Update(target, size);
        if (m_memDC.m_bValid)
            m_memDC.FillSolidRect(QRect(QPoint(0, 0), size), Qt::black);
    }
    // Qt does not promise that a window keeps its pixels between paints, so the unchanged
    // surface is copied again rather than nothing drawn.
    if (m_memDC.m_bValid && target) {
        target->save();
        if (isWindow()) {
            target->setCompositionMode(QPainter::CompositionMode_Source);
        } else {
            target->setCompositionMode(QPainter::CompositionMode_SourceOver);
            target->setOpacity(kLayerAlpha / 255.0);
        }
        target->drawImage(QPoint(0, 0), m_memDC.GetBitmap(), QRect(QPoint(0, 0), size));
        target->restore();
    }
    return TRUE;
}
