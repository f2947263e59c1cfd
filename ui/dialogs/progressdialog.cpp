/*
 * Shows a job's progress by polling: a timer calls Refresh, which takes the job's state and
 * rewrites the labels and the bar. OnCancel passes the request to the job and leaves the window
 * open. Once Refresh has seen a cancel request, m_bCancelShown stays set and the display keeps to
 * its cancelling form.
 */
#include "ui/dialogs/progressdialog.h"

#include "engine/jobthread.h"
#include "resources/resourceids.h"
#include "resources/stringtable.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {

constexpr int REFRESH_INTERVAL_MS = 200;

} // namespace

CProgressDlg::CProgressDlg(CRepackJobThread& job, QWidget* pOwner) : CDialogBase(IDD_PROGRESS_DIALOG, pOwner), m_job(job)
{
}

bool CProgressDlg::OnInitDialog()
{
    GetDlgItemAs<QLabel>(IDC_PROGRESS_ENTRY)->setWordWrap(true);
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, [this] { Refresh(); });
    m_pTimer->start(REFRESH_INTERVAL_MS);
    Refresh();
    return true;
}

void CProgressDlg::SetElided(int nId, const QString& text)
{
    // The middle is cut out, so a long path keeps its start and its end; the label's present width
    // decides how much fits.
    auto* label = GetDlgItemAs<QLabel>(nId);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width()));
}

void CProgressDlg::Refresh()
{
    const CJobProgress progress = m_job.Progress();
    const qint64 now = m_job.ElapsedMs();
    // The request may have come from the main window as well.
    if (!m_bCancelShown && m_job.CancelWasRequested()) {
        m_bCancelShown = true;
        GetDlgItem(IDCANCEL)->setEnabled(false);
    }
    auto* bar = GetDlgItemAs<QProgressBar>(IDC_PROGRESS_BAR);
    if (m_bCancelShown) {
        GetDlgItemAs<QLabel>(IDC_PROGRESS_STEP)->setText(LoadResString(IDS_PROGRESS_CANCELLING));
        QString waiting;
        if (m_job.IsStuck()) {
            const bool copying = progress.HasStage() && progress.Stage() == JobStage::Copy;
            waiting = LoadResString(copying ? IDS_PROGRESS_WAITING_COPY : IDS_PROGRESS_WAITING_LIBRARY);
        }
        GetDlgItemAs<QLabel>(IDC_PROGRESS_ENTRY)->setText(waiting);
        bar->setRange(0, 0);
    } else {
        SetElided(IDC_PROGRESS_STEP, progress.HasStage() ? progress.StageText() : QString());
        SetElided(IDC_PROGRESS_ENTRY, progress.Entry());
        const int percent = progress.Percent();
        if (percent < 0) {
            // An empty range makes Qt draw a busy bar; a negative percentage means there is no
            // figure to show.
            bar->setRange(0, 0);
        } else {
            bar->setRange(0, 100);
            bar->setValue(percent);
        }
    }
    QString time = FormatResString(IDS_PROGRESS_ELAPSED, {FormatDuration(now / 1000)});
    if (const qint64 left = progress.SecondsLeft(now); left >= 0 && !m_bCancelShown)
        time += QStringLiteral("　") + FormatResString(IDS_PROGRESS_REMAINING, {FormatDuration(left)});
    GetDlgItemAs<QLabel>(IDC_PROGRESS_TIME)->setText(time);
}

void CProgressDlg::OnCancel()
{
    // The base handler is not called, since ending the dialog is left to the owner. Refresh runs
    // here so that the window need not wait for the next tick.
    m_job.RequestCancel();
    Refresh();
}
