#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/plugins/tsarc/write/otherreaders.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tsarctest;

// The numbers the writers put in their headers, at the values where their encoding
// changes, each archive read back by other programs.
namespace {

// A file of `size` bytes: random below a few MiB, a hole above, which costs no disk.
void MakeSizedFile(const std::string& path, uint64_t size, uint32_t seed)
{
    if (size <= (4u << 20)) {
        WriteFile(path, PseudoRandom(static_cast<size_t>(size), seed));
        return;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << path;
    close(fd);
}

std::string Numbered(const char* prefix, size_t i)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%05zu", prefix, i);
    return name;
}

// 7z's numbers take one byte below 2^7, two below 2^14, three below 2^21, and so on. A row
// puts one of them at such a value: the files' sizes (every size but the last is listed),
// the folder's packed and unpacked size (equal at level 0, where data is copied), where
// the packed header starts (after the data), the number of entries and of those with data,
// the size of the bit vectors that mark the entries without data and the empty files. The
// other properties' sizes cannot meet a step: the times take 2 + 8 bytes an entry, the
// attributes 2 + 4, the names an odd count.
struct CSevenZipRow
{
    const char* m_pszName;
    std::vector<uint64_t> m_arrSizes;  // files with data, in archive order
    size_t m_nEmpty = 0;               // empty files after them
    bool m_bLevelZeroOnly = false;     // too much to compress, or to compare file by file, in a test
};

const uint64_t k2to21 = uint64_t{1} << 21;
const uint64_t k2to28 = uint64_t{1} << 28;

const CSevenZipRow kSevenZipRows[] = {
    {"sizes-127-128-129", {127, 128, 129, 5}},
    {"folder-of-128-bytes", {123, 5}},
    {"sizes-16383-16384-16385", {16383, 16384, 16385, 5}},
    {"folder-of-16384-bytes", {16379, 5}},
    {"sizes-around-2^21", {k2to21 - 1, k2to21, k2to21 + 1, 5}},
    {"folder-of-2^21-bytes", {k2to21 - 5, 5}},
    {"folder-of-2^28-bytes", {k2to28 - 5, 5}, 0, true},
    {"128-entries-with-data", std::vector<uint64_t>(128, 1)},
    {"128-entries-127-with-data", std::vector<uint64_t>(127, 1), 1},
    {"16384-entries", {1}, 16383},
    {"16384-entries-with-data", std::vector<uint64_t>(16384, 1), 0, true},
    {"bit-vectors-of-128-bytes", std::vector<uint64_t>(7, 1), 1017},
};

// A function of its own, so that a row that fails leaves the next rows to run.
void CheckSevenZipRow(const CSevenZipRow& row)
{
    {
        CTestFolder folder;
        const std::string root = folder.Path().toStdString();
        const std::string source = root + "source/";
        MakeFolder(source);
        for (size_t i = 0; i < row.m_arrSizes.size(); ++i)
            MakeSizedFile(source + Numbered("data-", i), row.m_arrSizes[i], static_cast<uint32_t>(i + 1));
        for (size_t i = 0; i < row.m_nEmpty; ++i)
            WriteFile(source + Numbered("empty-", i), "");
        const std::string expected = row.m_bLevelZeroOnly ? std::string() : DescribeTree(source);

        std::vector<std::string> levels = {"-l 0"};
        if (!row.m_bLevelZeroOnly)
            levels.push_back("");
        for (const std::string& level : levels) {
            SCOPED_TRACE(level.empty() ? "default level" : level);
            const std::string archive = root + "boundary.7z";
            ASSERT_TRUE(Succeeded(Archive(archive, source, level)));
            const CTool tested = RunTool("7z t -bd " + Quote(archive));
            EXPECT_EQ(tested.m_nStatus, 0) << tested.m_strOutput;
            if (row.m_bLevelZeroOnly) {
                // Hundreds of MiB: their bytes in archive order, as bsdtar gives them, against
                // the files' own, without reading them into the test.
                const CTool extracted = RunTool("LC_ALL=C; bsdtar -xOf " + Quote(archive) + " | cksum; cat "
                                                + Quote(source) + "* | cksum");
                const size_t half = extracted.m_strOutput.find('\n') + 1;
                EXPECT_EQ(extracted.m_strOutput.substr(0, half), extracted.m_strOutput.substr(half))
                    << extracted.m_strOutput;
                continue;
            }
            const std::string target = root + "by-bsdtar/";
            const CTool extracted = RunTool("rm -rf " + Quote(target) + " && mkdir " + Quote(target)
                                            + " && bsdtar -xf " + Quote(archive) + " -C " + Quote(target));
            ASSERT_EQ(extracted.m_nStatus, 0) << extracted.m_strOutput;
            EXPECT_EQ(DescribeTree(target), expected);
        }
    }
}

TEST(CBoundariesTest, SevenZipNumbersAtEachEncodingStepAreReadBackByOthers)
{
    for (const CSevenZipRow& row : kSevenZipRows) {
        SCOPED_TRACE(row.m_pszName);
        CheckSevenZipRow(row);
    }
}

} // namespace

namespace {

// What python's zipfile reads of a zip: per entry its name, size, compressed size and
// the offset of its local header, and "read" once its data came back with the right CRC
// (entries of 4 GiB are only opened: their local header is read and their data starts);
// then where the central directory starts and the number of entries. Readers take a 32-bit 0xFFFFFFFF or a count of 0xFFFF at
// its face value when no Zip64 field follows, so the script also names each value that
// stands at such a mark without the Zip64 field the format asks for there ("missing").
CTool PythonZipCheck(const std::string& archive)
{
    return RunTool(kPython + " -c 'import sys, struct, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "for i in z.infolist():\n"
                             "    with z.open(i) as f:\n"
                             "        f.read(1 << 16) if i.file_size >= (1 << 32) - 1 else f.read()\n"
                             "    print(i.filename, i.file_size, i.compress_size, i.header_offset, \"read\")\n"
                             "    ids, p = set(), 0\n"
                             "    while p + 4 <= len(i.extra):\n"
                             "        kind, size = struct.unpack(\"<HH\", i.extra[p:p + 4])\n"
                             "        ids.add(kind)\n"
                             "        p += 4 + size\n"
                             "    if max(i.file_size, i.compress_size, i.header_offset) >= 0xFFFFFFFF and 1 not in ids:\n"
                             "        print(\"missing Zip64 field:\", i.filename)\n"
                             "f = open(sys.argv[1], \"rb\")\n"
                             "f.seek(-22, 2)\n"
                             "end = f.read(22)\n"
                             "count, size, start = struct.unpack(\"<HII\", end[10:20])\n"
                             "f.seek(-42, 2)\n"
                             "if (count == 0xFFFF or 0xFFFFFFFF in (size, start)) and f.read(4) != b\"PK\\x06\\x07\":\n"
                             "    print(\"missing Zip64 end record\")\n"
                             "print(\"directory at\", z.start_dir)\n"
                             "print(\"entries\", len(z.infolist()))' "
                   + Quote(archive));
}

// unzip and 7-Zip test the small entries: finding them takes the central directory's
// sizes and offsets, and the local headers of those that follow a large one.
void ExpectSmallEntriesTestWell(const std::string& archive, const std::vector<std::string>& small)
{
    std::string names;
    for (const std::string& name : small)
        names += " " + Quote(name);
    const CTool unzip = RunTool("unzip -tq " + Quote(archive) + names);
    EXPECT_EQ(unzip.m_nStatus, 0) << unzip.m_strOutput;
    const CTool sevenZip = RunTool("7z t -bd -bb1 " + Quote(archive) + names);
    EXPECT_EQ(sevenZip.m_nStatus, 0) << sevenZip.m_strOutput;
    for (const std::string& name : small)
        EXPECT_NE(sevenZip.m_strOutput.find("\nT " + name + "\n"), std::string::npos) << sevenZip.m_strOutput;
}

constexpr uint64_t kMax32 = 0xFFFFFFFF;

// Zip keeps sizes in 32 bits unless a Zip64 field holds them: at 0xFFFFFFFF the 32-bit
// field may only say "see the Zip64 field". A deflated hole makes the data cheap.
TEST(CBoundariesTest, ZipSizesAtTheZip64SwitchAreReadBackByOthers)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string source = root + "source/";
    MakeFolder(source);
    MakeSizedFile(source + "size-ffffffff", kMax32, 2);
    WriteFile(source + "small-after", "after the large ones");
    const std::string archive = root + "sizes.zip";
    ASSERT_TRUE(Succeeded(Archive(archive, source)));

    const CTool python = PythonZipCheck(archive);
    ASSERT_EQ(python.m_nStatus, 0) << python.m_strOutput;
    EXPECT_NE(python.m_strOutput.find("size-ffffffff 4294967295 "), std::string::npos) << python.m_strOutput;
    EXPECT_NE(python.m_strOutput.find("small-after 20 "), std::string::npos) << python.m_strOutput;
    EXPECT_EQ(python.m_strOutput.find("missing"), std::string::npos) << python.m_strOutput;
    ExpectSmallEntriesTestWell(archive, {"small-after"});
    const CTool listing = RunTool("7z l " + Quote(archive));
    EXPECT_NE(listing.m_strOutput.find("4294967295  "), std::string::npos) << listing.m_strOutput;
}

// Offsets of local headers and of the central directory at 0xFFFFFFFF and past it: a
// stored file puts the next entry's header exactly there, and in a second archive, smaller
// by what follows it, the central directory.
TEST(CBoundariesTest, ZipOffsetsAtTheZip64SwitchAreReadBackByOthers)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string source = root + "source/";
    MakeFolder(source);
    WriteFile(source + "a-large", "0123456789");
    WriteFile(source + "b-at-the-switch", "b");
    WriteFile(source + "c-after-it", "c");
    const std::string archive = root + "offsets.zip";
    // The size of the first header, from a small archive of the same names: its data is
    // what stands before the second header. A large file adds a 20-byte Zip64 field.
    ASSERT_TRUE(Succeeded(Archive(archive, source, "-l 0")));
    const CTool probe = PythonZipCheck(archive);
    const size_t at = probe.m_strOutput.find("b-at-the-switch 1 1 ");
    ASSERT_NE(at, std::string::npos) << probe.m_strOutput;
    const uint64_t firstHeader = std::stoull(probe.m_strOutput.substr(at + 20)) - 10 + 20;
    const size_t directory = probe.m_strOutput.find("directory at ");
    ASSERT_NE(directory, std::string::npos) << probe.m_strOutput;
    const uint64_t afterFirst = std::stoull(probe.m_strOutput.substr(directory + 13)) - (firstHeader - 20 + 10);

    struct CLayout
    {
        const char* m_pszName;
        uint64_t m_nFirstSize;
        std::string m_strExpected;
    };
    const CLayout layouts[] = {
        {"the second header at the switch", kMax32 - firstHeader, "b-at-the-switch 1 1 4294967295 read"},
        {"the central directory at the switch", kMax32 - firstHeader - afterFirst, "directory at 4294967295\n"},
    };
    for (const CLayout& layout : layouts) {
        SCOPED_TRACE(layout.m_pszName);
        MakeSizedFile(source + "a-large", layout.m_nFirstSize, 1);
        // Not replaced: a replacement is made durable first, 4 GiB of it, and both would
        // take disk space at once.
        ASSERT_EQ(unlink(archive.c_str()), 0);
        ASSERT_TRUE(Succeeded(Archive(archive, source, "-l 0")));
        const CTool python = PythonZipCheck(archive);
        ASSERT_EQ(python.m_nStatus, 0) << python.m_strOutput;
        EXPECT_NE(python.m_strOutput.find(layout.m_strExpected), std::string::npos) << python.m_strOutput;
        EXPECT_NE(python.m_strOutput.find("c-after-it 1 1 "), std::string::npos) << python.m_strOutput;
        EXPECT_EQ(python.m_strOutput.find("missing"), std::string::npos) << python.m_strOutput;
        ExpectSmallEntriesTestWell(archive, {"b-at-the-switch", "c-after-it"});
    }
}

// The end record counts entries in 16 bits; from 0xFFFF on the Zip64 end record holds the
// count. Empty files keep it cheap.
TEST(CBoundariesTest, ZipEntryCountsAtTheZip64SwitchAreReadBackByOthers)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string source = root + "source/";
    MakeFolder(source);
    for (size_t count = 1; count < 0xFFFF; ++count)
        WriteFile(source + Numbered("e", count), "");
    for (const size_t count : {size_t{0xFFFF}, size_t{0x10000}}) {
        SCOPED_TRACE(count);
        WriteFile(source + Numbered("e", count), "");
        const std::string archive = root + "count.zip";
        ASSERT_TRUE(Succeeded(Archive(archive, source)));
        const CTool python = PythonZipCheck(archive);
        EXPECT_EQ(python.m_nStatus, 0) << python.m_strOutput;
        EXPECT_TRUE(python.m_strOutput.ends_with("\nentries " + std::to_string(count) + "\n"))
            << python.m_strOutput.substr(python.m_strOutput.size() - std::min<size_t>(python.m_strOutput.size(), 500));
        EXPECT_EQ(python.m_strOutput.find("missing"), std::string::npos);
        const CTool unzip = RunTool("unzip -tq " + Quote(archive));
        EXPECT_EQ(unzip.m_nStatus, 0) << unzip.m_strOutput;
        const CTool sevenZip = RunTool("7z t -bd " + Quote(archive));
        EXPECT_NE(sevenZip.m_strOutput.find("Files: " + std::to_string(count) + "\n"), std::string::npos)
            << sevenZip.m_strOutput;
    }
}

} // namespace
