// The Log page's list: every record shown by the activity log becomes its last line. Lines are
// never removed and the list does not scroll by itself; the widest line sets how far it scrolls
// sideways.
#include "mainwnd/CMainDlg.h"

#include <QFontMetrics>
#include <QListWidget>

LRESULT CMainDlg::OnLogLine(WPARAM, LPARAM lParam) {
    const auto* record = reinterpret_cast<const QString*>(lParam);
    if (!record || record->isEmpty())
        return 0;
    auto* list = GetDlgItemAs<QListWidget>(IDC_LOG_LIST);
    if (!list)
        return 0;
    // The record ends with its line feed, which a list line does not show.
    QString line = *record;
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    list->addItem(line);
    const int extent = QFontMetrics(list->font()).horizontalAdvance(line);
    if (extent > m_nLogExtent)
        m_nLogExtent = extent;
    return 0;
}
