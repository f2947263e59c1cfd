#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/plugins/tsarc/write/otherreaders.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
// the packed header starts (after the data), the number of entries and of those with data.
struct CSevenZipRow
{
    const char* m_pszName;
    std::vector<uint64_t> m_arrSizes;  // files with data, in archive order
    size_t m_nEmpty = 0;               // empty files after them
    bool m_bLevelZeroOnly = false;     // too much data to compress in a test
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
        const std::string expected = DescribeTree(source);

        std::vector<std::string> levels = {"-l 0"};
        if (!row.m_bLevelZeroOnly)
            levels.push_back("");
        for (const std::string& level : levels) {
            SCOPED_TRACE(level.empty() ? "default level" : level);
            const std::string archive = root + "boundary.7z";
            ASSERT_TRUE(Succeeded(Archive(archive, source, level)));
            const CTool tested = RunTool("7z t -bd " + Quote(archive));
            EXPECT_EQ(tested.m_nStatus, 0) << tested.m_strOutput;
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
