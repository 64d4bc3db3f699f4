// The main window's painting: the border-coloured lines of each page and the Home page's
// picture file, over the skinned background.
#include "mainwnd/CMainDlg.h"

#include "common/DrawContext.h"
#include "common/ScaleLevel.h"
#include "common/winAuto.h"
#include "core/Log.h"

#include <QFileInfo>
#include <QPainter>

#include <cmath>

#ifndef QUORVANE_DATA_DIR
#define QUORVANE_DATA_DIR "/usr/local/share/quorvane"
#endif

QString CMainDlg::HomePictureName() const {
    if (std::fabs(m_scaleX - 2.0) < 0.1)
        return QStringLiteral("res/anim2x.png");
    if (std::fabs(m_scaleX - 1.0) < 0.1 || std::fabs(m_scaleX - 1.25) < 0.1)
        return QStringLiteral("res/anim.png");
    return QStringLiteral("res/anim15.png");
}

void CMainDlg::OnPaint() {
    // Controls are drawn above the window's own painting; the notice bar and the page's button are
    // raised so nothing painted later covers them.
    if (m_btnMessage.isVisible())
        m_btnMessage.raise();

    if (isMinimized())
        return; // the desktop shows the application icon

    QPainter painter(this);
    DrawContext dc;
    CAutoAttach<DrawContext, QPainter*> attach(dc, &painter);
    dc.SelectPen(m_penBorder);
    const int column = Scaled(171 * m_scaleX);
    const int right = width();
    switch (m_nCurPage) {
    case PAGE_HOME: {
        const int y = Scaled(120 * m_scaleY);
        dc.MoveTo(column, y);
        dc.LineTo(right, y);
        // The picture beside the program, else the one installed with the program's data.
        const QString name = HomePictureName();
        QString path = m_strProgramFolder + name;
        if (!QFileInfo::exists(path))
            path = QStringLiteral(QUORVANE_DATA_DIR "/") + name;
        if (path != m_homePicturePath || m_homePicture.isNull()) {
            m_homePicturePath = path;
            m_homePicture = QImage(path);
        }
        if (m_homePicture.isNull()) {
            WriteLog(QStringLiteral("No png loaded"));
            break;
        }
        const int top = Scaled(0.65 * height());
        painter.drawImage(QRect(column, top, right - column, m_homePicture.height()), m_homePicture);
        break;
    }
    case PAGE_SETTING:
    case PAGE_LOG:
    case PAGE_ABOUT: {
        const int y = Scaled(40 * m_scaleY);
        dc.MoveTo(column, y);
        dc.LineTo(right, y);
        if (m_nCurPage == PAGE_ABOUT) {
            const int x = Scaled(270 * m_scaleX);
            const int yy = Scaled(180 * m_scaleY);
            dc.MoveTo(x, yy);
            dc.LineTo(Scaled(250 * m_scaleX) + x, yy);
        }
        break;
    }
    default:
        break; // the sign-out confirmation: nothing more
    }
}
