#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/plugins/tsarc/write/otherreaders.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsarctest;

// What each format can hold of a file's modification time: a time beyond it is stored as
// the nearest one it holds, with a warning naming the entry, never wrapped; a time it
// holds, sub-second part included, comes back as it was. Read back by other programs.
namespace {

constexpr int64_t k2200 = 7258118400;      // 2200-01-01 00:00:00 UTC
constexpr int64_t k1960 = -302443200;      // 1960-06-01 12:00:00 UTC
constexpr int64_t k2150 = 5693371200;      // 2150-06-01 12:00:00 UTC
constexpr int64_t k2020 = 1577836800;      // 2020-01-01 00:00:00 UTC
constexpr int64_t kLastUnsigned32 = 0xFFFFFFFF;  // 2106-02-07 06:28:15 UTC

// ISO 9660 keeps a byte of years since 1900, in local time: in UTC here (see below).
constexpr int64_t kIsoLast = 5869583999;   // 2155-12-31 23:59:59 UTC

// `a` in UTC, in a process of its own: ISO's times are local, and libarchive records the
// zone's offset in quarter hours, which not every zone's offset is.
CResult ArchiveInUtc(const std::string& archive, const std::string& folder)
{
    const CTool tool = RunTool("TZ=UTC " TSARC_CALL_PATH " none '" + TemplateCommand('a', archive, folder) + "'");
    CResult result;
    const size_t lineEnd = tool.m_strOutput.find('\n');
    if (tool.m_nStatus != 0 || lineEnd == std::string::npos) {
        result.m_strOutput = tool.m_strOutput;
        return result;
    }
    result.m_nCode = std::stoi(tool.m_strOutput.substr(0, lineEnd));
    result.m_strOutput = tool.m_strOutput.substr(lineEnd + 1);
    return result;
}

enum class EReader { SevenZip, Tarfile, Bsdtar };

struct CTimeCase
{
    const char* m_pszName;  // the entry's name: what the row shows
    CTime m_in;
    CTime m_out;
    bool m_bWarned;
};

struct CFormatCases
{
    const char* m_pszEnding;
    EReader m_eReader;
    std::vector<CTimeCase> m_arrCases;
};

std::vector<CFormatCases> TimeTable()
{
    return {
        {".iso", EReader::Bsdtar,
         {{"after-2155-is-its-last-second", {k2200, 0}, {kIsoLast, 0}, true},
          {"in-2150-is-kept", {k2150, 0}, {k2150, 0}, false},
          {"before-1970-is-kept", {k1960, 0}, {k1960, 0}, false}}},
        {".cpio", EReader::Bsdtar,
         {{"before-1970-is-1970", {k1960, 0}, {0, 0}, true},
          {"one-second-before-1970-is-1970", {-1, 0}, {0, 0}, true},
          {"its-last-second-is-kept", {kLastUnsigned32, 0}, {kLastUnsigned32, 0}, false},
          {"after-2106-is-its-last-second", {k2200, 0}, {kLastUnsigned32, 0}, true}}},
        {".zip", EReader::Bsdtar,
         {{"before-1970-is-1970", {k1960, 0}, {0, 0}, true},
          {"its-last-second-is-kept", {kLastUnsigned32, 0}, {kLastUnsigned32, 0}, false},
          {"after-2106-is-its-last-second", {kLastUnsigned32 + 1, 0}, {kLastUnsigned32, 0}, true}}},
        {".tar", EReader::Tarfile,
         {{"after-2106-is-kept", {k2200, 0}, {k2200, 0}, false},
          {"before-1970-is-kept", {k1960, 0}, {k1960, 0}, false},
          {"nanoseconds-are-kept", {k2020, 123456789}, {k2020, 123456789}, false},
          {"nanoseconds-before-1970-are-kept", {k1960, 5}, {k1960, 5}, false}}},
        {".7z", EReader::SevenZip,
         {{"after-2155-is-kept", {k2200, 0}, {k2200, 0}, false},
          {"hundreds-of-nanoseconds-are-kept", {k2020, 123456700}, {k2020, 123456700}, false}}},
    };
}

std::string ShowTime(const CTime& time)
{
    return std::to_string(time.m_nSeconds) + "." + std::to_string(time.m_nNanoseconds);
}

TEST(CFormatLimitsTest, TimesBeyondAFormatAreClampedWithAWarningAndOthersKept)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    for (const CFormatCases& format : TimeTable()) {
        SCOPED_TRACE(format.m_pszEnding);
        const std::string source = root + "source" + format.m_pszEnding + "/";
        MakeFolder(source);
        for (const CTimeCase& row : format.m_arrCases) {
            const std::string path = source + row.m_pszName;
            WriteFile(path, row.m_pszName);
            // The access time stays as it is: only the modification time is at stake.
            const timespec times[2] = {{0, UTIME_OMIT}, {row.m_in.m_nSeconds, row.m_in.m_nNanoseconds}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            ASSERT_EQ(st.st_mtim.tv_sec, row.m_in.m_nSeconds) << "the test's file system cannot hold " << path;
        }
        const std::string archive = root + "times" + format.m_pszEnding;
        const CResult result = ArchiveInUtc(archive, source);
        ASSERT_TRUE(Succeeded(result));

        std::string listing;
        std::map<std::string, CTime> found;
        switch (format.m_eReader) {
        case EReader::SevenZip: found = SevenZipTimes(archive, listing); break;
        case EReader::Tarfile: found = TarfileTimes(archive, listing); break;
        case EReader::Bsdtar: found = BsdtarExtractedTimes(archive, root + "by-bsdtar" + format.m_pszEnding, listing); break;
        }
        for (const CTimeCase& row : format.m_arrCases) {
            SCOPED_TRACE(row.m_pszName);
            ASSERT_TRUE(found.count(row.m_pszName)) << listing;
            EXPECT_EQ(ShowTime(found[row.m_pszName]), ShowTime(row.m_out)) << listing;
            const bool warned = result.m_strOutput.find(std::string("warning: ") + row.m_pszName
                                                        + ": the modification time")
                != std::string::npos;
            EXPECT_EQ(warned, row.m_bWarned) << result.m_strOutput;
        }
    }
}

} // namespace
