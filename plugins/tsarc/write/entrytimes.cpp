#include "plugins/tsarc/write/entrytimes.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <ctime>
#include <limits>

namespace tsarc {

namespace {

// The first and the last whole second a format holds.
struct CTimeRange
{
    int64_t m_nLow;
    int64_t m_nHigh;
};

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// A local time as seconds since 1970; glibc's mktime takes any year a 64-bit time_t holds.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// False when the format holds any time.
bool RangeOf(int format, CTimeRange& range)
{
    switch (format & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_CPIO:
    case ARCHIVE_FORMAT_ZIP:
        // cpio's eight hex digits and zip's "UT" field: unsigned 32-bit seconds.
        range = {0, 0xFFFFFFFF};
        return true;
    case ARCHIVE_FORMAT_ISO9660:
        // A byte of years since 1900, in local time, whole seconds.
        range = {LocalTime(1900, 1, 1, 0, 0, 0), LocalTime(2155, 12, 31, 23, 59, 59)};
        return true;
    case ARCHIVE_FORMAT_7ZIP:
        // 100 ns units since 1601 in 64 bits; the upper bound is far beyond any file.
        range = {-11644473600, kNoLimit};
        return true;
    default:
        return false;
    }
}

std::string UtcText(int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    char text[64];
    if (!gmtime_r(&t, &tm) || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
        return std::to_string(seconds) + " s";
    return text;
}

struct CTimeField
{
    const char* m_pszWhat;
    int (*m_pfnIsSet)(struct archive_entry*);
    time_t (*m_pfnSeconds)(struct archive_entry*);
    void (*m_pfnSet)(struct archive_entry*, time_t, long);
};

const CTimeField kTimeFields[] = {
    {"modification time", archive_entry_mtime_is_set, archive_entry_mtime,
     archive_entry_set_mtime},
    {"access time", archive_entry_atime_is_set, archive_entry_atime,
     archive_entry_set_atime},
    {"status change time", archive_entry_ctime_is_set, archive_entry_ctime,
     archive_entry_set_ctime},
    {"creation time", archive_entry_birthtime_is_set, archive_entry_birthtime,
     archive_entry_set_birthtime},
};

} // namespace

std::vector<std::string> FitEntryTimes(struct archive_entry* entry, int format)
{
    std::vector<std::string> warnings;
    if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR) {
        archive_entry_unset_atime(entry);
        archive_entry_unset_ctime(entry);
        return warnings;
    }
    CTimeRange range;
    if (!RangeOf(format, range))
        return warnings;
    for (const CTimeField& field : kTimeFields) {
        if (!field.m_pfnIsSet(entry))
            continue;
        const int64_t seconds = field.m_pfnSeconds(entry);
        if (seconds >= range.m_nLow && seconds <= range.m_nHigh)
            continue;
        const int64_t fitted = seconds < range.m_nLow ? range.m_nLow : range.m_nHigh;
        field.m_pfnSet(entry, static_cast<time_t>(fitted), 0);
        warnings.push_back(std::string("the ") + field.m_pszWhat + " " + UtcText(seconds)
                           + " is outside what the format holds; stored as " + UtcText(fitted));
    }
    return warnings;
}

} // namespace tsarc
