#pragma once

#include "ui/common/dialogbase.h"

class CRepackJobThread;
class QTimer;

// The progress window of a running job: its step, the entry being worked on, a bar (busy
// when the library tells no figures), the elapsed time with the time left where it is
// known, and 中止. It reads the job's progress several times a second. 中止, Escape and
// its close box ask the job to stop; the window then says so, and what it waits for (the
// library, or a copy) when the job does not stop. It closes when its owner ends it (EndDialog)
// after the job has ended.
class CProgressDlg : public CDialogBase
{
public:
    CProgressDlg(CRepackJobThread& job, QWidget* pOwner);

    // Reads the job's progress and shows it; its timer calls it.
    void Refresh();

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void SetElided(int nId, const QString& text);

    CRepackJobThread& m_job;
    QTimer* m_pTimer = nullptr;
    bool m_bCancelShown = false;
};
