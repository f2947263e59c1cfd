#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/plugins/tsarc/write/otherreaders.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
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

namespace {

// One 512-byte ustar header; `type` '0' a file, 'x' the pax header of the next entry.
std::string TarHeader(const std::string& name, char type, size_t size)
{
    std::string block(512, '\0');
    auto put = [&block](size_t at, const std::string& text) { block.replace(at, text.size(), text); };
    char number[16];
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    std::snprintf(number, sizeof number, "%011zo", size);
    put(124, number);
    put(136, "14000000000");
    block[156] = type;
    put(257, std::string("ustar\0" "00", 8));
    put(148, "        ");
    unsigned sum = 0;
    for (const char c : block)
        sum += static_cast<unsigned char>(c);
    std::snprintf(number, sizeof number, "%06o", sum);
    put(148, std::string(number, 7));
    return block;
}

std::string Padded(std::string data)
{
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

// A pax record: its length, counting itself, then "key=value\n".
std::string PaxRecord(const std::string& key, const std::string& value)
{
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}

// Two files, each with a second name elsewhere, whose inode numbers differ only above 32
// bits (as a file system with 64-bit inodes gives them). cpio keeps 32 bits of an inode
// number, and readers take entries with the same number for names of one file.
TEST(CFormatLimitsTest, CpioTellsApartFilesWhoseInodesDifferAbove32Bits)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::vector<std::pair<std::string, std::string>> files = {{"first.txt", "the first file"},
                                                                    {"second.txt", "the second file"}};
    const std::string inodes[] = {"7", std::to_string((uint64_t{1} << 32) + 7)};
    std::string tar;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string pax = PaxRecord("SCHILY.dev", "1") + PaxRecord("SCHILY.ino", inodes[i])
            + PaxRecord("SCHILY.nlink", "2");
        tar += TarHeader("PaxHeader", 'x', pax.size()) + Padded(pax);
        tar += TarHeader(files[i].first, '0', files[i].second.size()) + Padded(files[i].second);
    }
    tar += std::string(1024, '\0');
    // u reads the old archive whatever its format and writes the one the name gives.
    const std::string archive = root + "kept.cpio";
    WriteFile(archive, tar);
    MakeFolder(root + "nothing-new");
    ASSERT_TRUE(Succeeded(Update(archive, root + "nothing-new/")));

    const std::string target = root + "by-bsdtar/";
    const CTool extracted = RunTool("mkdir " + Quote(target) + " && bsdtar -xf " + Quote(archive) + " -C " + Quote(target));
    ASSERT_EQ(extracted.m_nStatus, 0) << extracted.m_strOutput;
    for (const auto& [name, content] : files)
        EXPECT_EQ(ReadFile(target + name), content) << name;
}

} // namespace
