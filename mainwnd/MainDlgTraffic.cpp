// The Home page's rate labels: each sample of the connection monitor becomes the smoothed send
// and receive rates, shown as number and unit.
#include "mainwnd/CMainDlg.h"

#include "platform/time/Clock.h"

void CMainDlg::ResetRateLabels() {
    SetDlgItemText(IDC_SEND_RATE, QStringLiteral("0"));
    SetDlgItemText(IDC_SEND_UNIT, QStringLiteral("Kbps"));
    SetDlgItemText(IDC_RECV_RATE, QStringLiteral("0"));
    SetDlgItemText(IDC_RECV_UNIT, QStringLiteral("Kbps"));
    NameRateLabels();
}

void CMainDlg::NameRateLabels() {
    // Number and unit are two labels and the arrows say which rate is which only to the eye: a
    // screen reader reads each rate whole from its number.
    const struct {
        UINT value;
        UINT unit;
        const char* what;
    } rates[] = {{IDC_RECV_RATE, IDC_RECV_UNIT, "Receive rate"}, {IDC_SEND_RATE, IDC_SEND_UNIT, "Send rate"}};
    for (const auto& r : rates)
        if (QWidget* label = GetDlgItem(r.value))
            label->setAccessibleName(
                QStringLiteral("%1 %2 %3")
                    .arg(QString::fromLatin1(r.what), GetDlgItemText(r.value), GetDlgItemText(r.unit)));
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
    NameRateLabels();
}
