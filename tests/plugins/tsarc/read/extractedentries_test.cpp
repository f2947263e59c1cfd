// At the end of x every entry reported as extracted is in the folder as what it was; an
// entry that a later one of the same name replaced is named in a warning.
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace tsarctest;

namespace {

TEST(CExtractedEntries, LaterEntryOfTheSameNameIsNamedInAWarning)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    WriteFile(root + "dup.tar", MakeTar({{"d", 'd', ""},
                                         {"dup.txt", 'f', "first"},
                                         {"d/in.txt", 'f', "in"},
                                         {"./dup.txt", 'f', "second"},
                                         {"d/", 'd', ""}}));

    const CResult result = Extract(root + "dup.tar", root + "target/");
    ASSERT_TRUE(Succeeded(result));
    EXPECT_EQ(ReadFile(root + "target/dup.txt"), "second");
    // One warning: a folder listed again replaces nothing.
    const std::string warning = "warning: dup.txt: replaced by a later entry of the same name\n";
    const size_t at = result.m_strOutput.find("warning: ");
    EXPECT_EQ(result.m_strOutput.substr(at == std::string::npos ? 0 : at, warning.size()), warning) << result.m_strOutput;
    EXPECT_EQ(result.m_strOutput.find("warning: ", at + 1), std::string::npos) << result.m_strOutput;
}

// What happens to the folder while the extraction runs: done from the progress callback
// when the last entry begins, as another program or a file system that merges names
// would do it.
struct CTamperCase
{
    const char* m_pszWhat;
    std::function<void(const std::string& target)> m_tamper;
    const char* m_pszError;
};

void PrintTo(const CTamperCase& c, std::ostream* os)
{
    *os << c.m_pszWhat;
}

struct CTamperContext
{
    const CTamperCase* m_pCase;
    std::string m_strTarget;
    bool m_bDone = false;
};

int32_t TamperAtLastEntry(void* context, const char* entry, uint64_t, uint64_t)
{
    auto* tamper = static_cast<CTamperContext*>(context);
    if (!tamper->m_bDone && std::strcmp(entry, "last.txt") == 0) {
        tamper->m_bDone = true;
        tamper->m_pCase->m_tamper(tamper->m_strTarget);
    }
    return 0;
}

class CTamperTest : public ::testing::TestWithParam<CTamperCase>
{
protected:
    CTestFolder m_folder;
};

TEST_P(CTamperTest, ADifferenceFailsTheCall)
{
    const std::string root = m_folder.Path().toStdString();
    WriteFile(root + "a.tar", MakeTar({{"first.txt", 'f', "12345"}, {"link", 'l', "first.txt"}, {"last.txt", 'f', "last"}}));
    CTamperContext context{&GetParam(), root + "target/"};
    SetProgress(&TamperAtLastEntry, &context);
    const CResult result = Extract(root + "a.tar", root + "target/");
    SetProgress(nullptr, nullptr);

    ASSERT_TRUE(context.m_bDone);
    EXPECT_EQ(result.m_nCode, TSARC_E_WRITE) << result.m_strOutput;
    EXPECT_NE(result.m_strOutput.find(std::string("error: ") + GetParam().m_pszError + "\n"), std::string::npos)
        << result.m_strOutput;
}

INSTANTIATE_TEST_SUITE_P(
    Folder, CTamperTest,
    ::testing::Values(
        CTamperCase{"FileRemoved", [](const std::string& t) { ASSERT_EQ(unlink((t + "first.txt").c_str()), 0); },
                    "first.txt: extracted, but is missing from the folder"},
        CTamperCase{"FileReplacedByAFolder",
                    [](const std::string& t) {
                        ASSERT_EQ(unlink((t + "first.txt").c_str()), 0);
                        ASSERT_EQ(mkdir((t + "first.txt").c_str(), 0755), 0);
                    },
                    "first.txt: extracted, but is a folder in the folder, not a file"},
        CTamperCase{"FileCutShort", [](const std::string& t) { ASSERT_EQ(truncate((t + "first.txt").c_str(), 1), 0); },
                    "first.txt: extracted, but holds 1 bytes in the folder, not 5"},
        CTamperCase{"LinkPointedElsewhere",
                    [](const std::string& t) {
                        ASSERT_EQ(unlink((t + "link").c_str()), 0);
                        ASSERT_EQ(symlink("elsewhere", (t + "link").c_str()), 0);
                    },
                    "link: extracted, but links to \"elsewhere\" in the folder, not to \"first.txt\""},
        // As when a later entry's name is the same file to the file system (one that folds
        // case or Unicode normalization): the size and kind may well agree.
        CTamperCase{"FileReplacedByAnotherOfTheSameSize",
                    [](const std::string& t) {
                        // Made first, so that it cannot take over the freed inode number.
                        WriteFile(t + "other", "other");
                        ASSERT_EQ(rename((t + "other").c_str(), (t + "first.txt").c_str()), 0);
                    },
                    "first.txt: extracted, but was replaced in the folder after it was extracted"}),
    [](const ::testing::TestParamInfo<CTamperCase>& info) { return std::string(info.param.m_pszWhat); });

} // namespace
