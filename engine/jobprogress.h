#pragma once

#include "engine/repackjob.h"

#include <QString>
#include <QtGlobal>

// What a running job is doing, as a host that shows it keeps it: the stage from
// IRepackHost::StageStarted and the library's figures from LibraryProgress.
class CJobProgress
{
public:
    // `nowMs`: a monotonic clock in milliseconds, the same for every call.
    void StartStage(JobStage stage, int index, int count, const QString& path, bool reportsProgress, qint64 nowMs);
    // `entry` as the library names it: a checked entry has ARCHIVER_ENTRY_CHECKING before it.
    void Update(const QString& entry, quint64 done, quint64 total);

    bool HasStage() const { return m_bStarted; }
    JobStage Stage() const { return m_eStage; }
    // Without the checking mark.
    const QString& Entry() const { return m_strEntry; }
    // The step in words: "a.zip を展開しています（1/3）" and so on, with the file name only;
    // "a.zip を検査しています" once the library checks the archive it wrote.
    QString StageText() const;
    // 0 to 100; -1 when the library tells nothing.
    int Percent() const;
    // Bytes per second since the stage began; 0 when not known yet.
    double Rate(qint64 nowMs) const;
    // Seconds left at that rate; -1 when not known.
    qint64 SecondsLeft(qint64 nowMs) const;

private:
    bool m_bStarted = false;
    JobStage m_eStage = JobStage::Copy;
    int m_nIndex = 0;
    int m_nCount = 0;
    QString m_strPath;
    bool m_bReportsProgress = false;
    QString m_strEntry;
    bool m_bChecking = false;  // the library reads its new archive back (ARCHIVER_ENTRY_CHECKING)
    quint64 m_nDone = 0;
    quint64 m_nTotal = 0;
    qint64 m_nStageStartMs = 0;
};

// "0:05", "12:34", "1:02:03".
QString FormatDuration(qint64 seconds);
// "512 B/s", "12.3 MB/s" (powers of 1000, as disk sizes are given).
QString FormatRate(double bytesPerSecond);
