// The Home page's rate labels: each sample of the connection monitor becomes the smoothed send
// and receive rates, shown as number and unit.
#include "mainwnd/CMainDlg.h"

#include "platform/time/Clock.h"

void CMainDlg::ResetRateLabels() {
    SetDlgItemText(IDC_SEND_RATE, QStringLiteral("0"));
    SetDlgItemText(IDC_SEND_UNIT, QStringLiteral("Kbps"));
    SetDlgItemText(IDC_RECV_RATE, QStringLiteral("0"));
    SetDlgItemText(IDC_RECV_UNIT, QStringLiteral("Kbps"));
}

void CMainDlg::OnTrafficSample(const TrafficSample& sample) {
    if (!ApplyTrafficSample(m_rates, sample, GetClock().NowMs())) {
        ResetRateLabels();
        return;
    }
    QString unit;
    SetDlgItemText(IDC_RECV_RATE, FormatRate(m_rates.inRate, unit));
    SetDlgItemText(IDC_RECV_UNIT, unit);
    SetDlgItemText(IDC_SEND_RATE, FormatRate(m_rates.outRate, unit));
    SetDlgItemText(IDC_SEND_UNIT, unit);
}
