/*
 * Extracts zips whose entry names are raw bytes without the UTF-8 flag and checks the path each
 * file arrives at. Every case packs one entry, extracts it with its own options, then looks for
 * the content on disk and the name in the output. A last test covers a charset name that does not
 * exist.
 */
#include "tests/plugins/tsarc/handmade.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsarctest;

namespace {

struct CLegacyNameCase
{
    const char* m_pszWhat;
    std::string m_strRawName;   // the bytes the zip holds, no UTF-8 flag
    // Empty means the encoding must be recognised without help from the command line.
    const char* m_pszOptions;
    std::string m_strExpected;  // the path the file must arrive at
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const CLegacyNameCase& c, std::ostream* os)
{
    *os << c.m_pszWhat;
}

class CLegacyNameTest : public ::testing::TestWithParam<CLegacyNameCase>
{
protected:
    CTestFolder m_folder;
};

TEST_P(CLegacyNameTest, ArrivesAsTheRightName)
{
    const std::string root = m_folder.Path().toStdString();
    const std::string archive = root + "legacy.zip";
    WriteFile(archive, MakeLegacyZip({{GetParam().m_strRawName, "content"}}));

    const CResult result = Extract(archive, root + "target/", GetParam().m_pszOptions);
    ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
    EXPECT_EQ(ReadFile(root + "target/" + GetParam().m_strExpected), "content");
    // The closing newline keeps a longer name from matching.
    EXPECT_NE(result.m_strOutput.find("x " + GetParam().m_strExpected + "\n"), std::string::npos) << result.m_strOutput;
}

// B6 C5 is two one-byte katakana in CP932 but a single two-byte character in EUC-JP. The labels
// become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Zip, CLegacyNameTest,
    ::testing::Values(
        CLegacyNameCase{"Cp932Kanji", "\x93\xfa\x96\x7b\x8c\xea.txt", "", "日本語.txt"},
        // 表 is 95 5C in CP932: its second byte is the backslash.
        CLegacyNameCase{"Cp932SecondByteBackslash", "\x95\x5c.txt", "", "表.txt"},
        CLegacyNameCase{"Cp932HalfWidthKatakana", "\xb6\xc5.txt", "", "ｶﾅ.txt"},
        CLegacyNameCase{"Cp932InAFolder", "\x83\x74\x83\x48\x83\x8b\x83\x5f/\x83\x74\x83\x40\x83\x43\x83\x8b.txt", "",
                        "フォルダ/ファイル.txt"},
        CLegacyNameCase{"Utf8WithoutTheFlagStaysUtf8", "日本語.txt", "", "日本語.txt"},
        CLegacyNameCase{"EucJpWhenNamed", "\xc6\xfc\xcb\xdc.txt", "-c EUC-JP", "日本.txt"}),
    [](const ::testing::TestParamInfo<CLegacyNameCase>& info) { return std::string(info.param.m_pszWhat); });

TEST(CLegacyNames, UnknownCharsetIsACommandLineError)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    // The name is plain ASCII, so the charset must be refused even where no name needs converting.
    WriteFile(root + "legacy.zip", MakeLegacyZip({{"a.txt", "a"}}));
    const CResult result = Extract(root + "legacy.zip", root + "target/", "-c NO-SUCH-CHARSET");
    EXPECT_EQ(result.m_nCode, TSARC_E_CMDLINE) << result.m_strOutput;
    EXPECT_NE(result.m_strOutput.find("NO-SUCH-CHARSET"), std::string::npos);
}

} // namespace
