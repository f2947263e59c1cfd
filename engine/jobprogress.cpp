/*
 * Turns a job's stage and raw byte counts into the words and figures shown to the user. A new
 * stage clears the previous one's figures, each update overwrites the counts, and percentage, rate
 * and time left are computed from them on demand. Nothing here locks, so an object shared between
 * threads needs its caller's lock, as CRepackJobThread provides.
 */
#include "engine/jobprogress.h"

#include "archivers/archiverapi.h"

#include "platform/paths.h"
#include "resources/stringtable.h"

#include <algorithm>

namespace {

// A rate over less time than this jumps about too much to be worth showing.
constexpr qint64 MIN_RATE_WINDOW_MS = 500;

} // namespace

void CJobProgress::StartStage(JobStage stage, int index, int count, const QString& path, bool reportsProgress,
                              qint64 nowMs)
{
    m_bStarted = true;
    m_eStage = stage;
    m_nIndex = index;
    m_nCount = count;
    m_strPath = path;
    m_bReportsProgress = reportsProgress;
    m_strEntry.clear();
    m_bChecking = false;
    m_nDone = 0;
    m_nTotal = 0;
    m_nStageStartMs = nowMs;
}

void CJobProgress::Update(const QString& entry, quint64 done, quint64 total)
{
    static const QString checking = QStringLiteral(ARCHIVER_ENTRY_CHECKING);
    m_bChecking = entry.startsWith(checking);
    m_strEntry = m_bChecking ? entry.mid(checking.size()) : entry;
    m_nDone = done;
    m_nTotal = total;
}

QString CJobProgress::StageText() const
{
    const QString name = platform::FileNameOf(m_strPath);
    switch (m_eStage) {
    case JobStage::Bind:
        return FormatResString(IDS_PROGRESS_LOAD_LIBRARY, {name});
    case JobStage::List:
        // The index counts from 0 but is shown from 1: index 0 of 3 reads 1/3.
        return FormatResString(IDS_PROGRESS_LIST, {name, m_nIndex + 1, m_nCount});
    case JobStage::Extract:
        return FormatResString(IDS_PROGRESS_EXTRACT, {name, m_nIndex + 1, m_nCount});
    case JobStage::Copy:
        return FormatResString(IDS_PROGRESS_COPY, {name, m_nIndex + 1, m_nCount});
    case JobStage::Archive:
        return FormatResString(m_bChecking ? IDS_PROGRESS_CHECK : IDS_PROGRESS_ARCHIVE, {name});
    }
    return QString();
}

int CJobProgress::Percent() const
{
    if (!m_bReportsProgress || m_nTotal == 0)
        return -1;
    // Division rounds down, so 199 of 200 gives 99 and 100 appears only once `done` reaches the
    // total. A count past the total is capped at 100.
    return int(std::min<quint64>(100, m_nDone * 100 / m_nTotal));
}

double CJobProgress::Rate(qint64 nowMs) const
{
    const qint64 elapsed = nowMs - m_nStageStartMs;
    if (elapsed < MIN_RATE_WINDOW_MS || m_nDone == 0)
        return 0;
    // An average over the whole stage, not the current speed: 3,000,000 bytes after 1500 ms give
    // 2,000,000 per second.
    return double(m_nDone) * 1000.0 / double(elapsed);
}

qint64 CJobProgress::SecondsLeft(qint64 nowMs) const
{
    const double rate = Rate(nowMs);
    if (rate <= 0 || m_nTotal == 0 || Percent() < 0)
        return -1;
    // Both counts are unsigned, so subtracting a larger `done` would wrap to a huge remainder.
    const quint64 left = m_nTotal > m_nDone ? m_nTotal - m_nDone : 0;
    return qint64(double(left) / rate + 0.5);
}

QString FormatDuration(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    // 3723 seconds give h = 1, m = 62 % 60 = 2 and s = 3, shown as 1:02:03.
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar(u'0'));
}

QString FormatRate(double bytesPerSecond)
{
    static const char* const units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
    int unit = 0;
    // Stops at the last unit, so 5e12 shows as 5000.0 GB/s.
    while (bytesPerSecond >= 1000.0 && unit < 3) {
        bytesPerSecond /= 1000.0;
        ++unit;
    }
    return unit == 0 ? QStringLiteral("%1 %2").arg(qint64(bytesPerSecond)).arg(QLatin1String(units[unit]))
                     : QStringLiteral("%1 %2").arg(bytesPerSecond, 0, 'f', 1).arg(QLatin1String(units[unit]));
}
