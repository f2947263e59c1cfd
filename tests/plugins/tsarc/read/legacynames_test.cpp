#include "tests/plugins/tsarc/handmade.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tsarctest;

namespace {

// Names as Japanese Windows stores them. Each folder holds a character whose second byte
// is 0x5C, the backslash: 表 95 5C, ソ 83 5C, 予 97 5C, 能 94 5C.
const std::vector<CHandEntry> g_arrCp932Entries = {
    {"\x95\x5c\x82\xbe\x82\xe6/\x8a\xbf\x8e\x9a.txt", "kanji"},        // 表だよ/漢字.txt
    {"\x83\x5c\x83\x74\x83\x67/\x97\x5c\x92\xe8/\x94\x5c", "nested"},  // ソフト/予定/能
    {"ascii/plain.txt", "plain"},
    {"\x95\x5c", "", true},                                           // 表/
};

// What the CP932 entries must become: folders end with "/", files are followed by "=" and
// their content.
const std::vector<std::string> g_arrCp932Tree = {
    "ascii/", "ascii/plain.txt=plain",
    "ソフト/", "ソフト/予定/", "ソフト/予定/能=nested",
    "表/",
    "表だよ/", "表だよ/漢字.txt=kanji",
};

std::vector<std::string> WithoutEmptyFolder(std::vector<std::string> tree)
{
    tree.erase(std::find(tree.begin(), tree.end(), "表/"));
    return tree;
}

std::vector<std::pair<std::string, std::string>> ZipEntries(const std::vector<CHandEntry>& entries)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const CHandEntry& entry : entries)
        pairs.emplace_back(entry.m_strName + (entry.m_bFolder ? "/" : ""), entry.m_strContent);
    return pairs;
}

// Some tools mark a zip folder by the "/" that ends its name alone, not by its attributes.
std::string WithoutFolderAttributes(std::string zip)
{
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 1))
        zip[at + 38] = '\0';
    return zip;
}

// Every folder and file under `root`, sorted, in the form of g_arrCp932Tree.
void CollectTree(const std::string& root, const std::string& relative, std::vector<std::string>& tree)
{
    for (const std::string& name : ListNames(root + relative)) {
        const std::string path = relative + name;
        struct stat st;
        if (lstat((root + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            tree.push_back(path + "/");
            CollectTree(root, path + "/", tree);
        } else {
            tree.push_back(path + "=" + ReadFile(root + path));
        }
    }
}

std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> tree;
    CollectTree(root, "", tree);
    std::sort(tree.begin(), tree.end());
    return tree;
}

std::vector<std::string> Sorted(std::vector<std::string> tree)
{
    std::sort(tree.begin(), tree.end());
    return tree;
}

struct CArchiveCase
{
    const char* m_pszWhat;
    std::string m_strArchive;             // the archive's bytes
    const char* m_pszOptions;
    std::vector<std::string> m_arrTree;   // what the target folder must hold
};

void PrintTo(const CArchiveCase& c, std::ostream* os)
{
    *os << c.m_pszWhat;
}

class CLegacyArchiveTest : public ::testing::TestWithParam<CArchiveCase>
{
protected:
    CTestFolder m_folder;
};

TEST_P(CLegacyArchiveTest, ExtractsUnderTheRightNames)
{
    const std::string root = m_folder.Path().toStdString();
    const std::string archive = root + "legacy.bin";
    WriteFile(archive, GetParam().m_strArchive);

    const CResult result = Extract(archive, root + "target/", GetParam().m_pszOptions);
    ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
    EXPECT_EQ(Tree(root + "target/"), Sorted(GetParam().m_arrTree)) << result.m_strOutput;
    // The names were read, not guessed at: libarchive's complaints about them are not passed on.
    EXPECT_EQ(result.m_strOutput.find("warning:"), std::string::npos) << result.m_strOutput;
}

INSTANTIATE_TEST_SUITE_P(
    Cp932, CLegacyArchiveTest,
    ::testing::Values(
        CArchiveCase{"LzhLevel0", MakeLzh(0, g_arrCp932Entries), "", g_arrCp932Tree},
        CArchiveCase{"LzhLevel2", MakeLzh(2, g_arrCp932Entries), "", g_arrCp932Tree},
        CArchiveCase{"Rar4WithoutUnicodeFlag", MakeRar4(g_arrCp932Entries), "", g_arrCp932Tree},
        CArchiveCase{"Cab", MakeCab(g_arrCp932Entries), "", WithoutEmptyFolder(g_arrCp932Tree)},
        CArchiveCase{"ZipFlaggedUtf8", MakeLegacyZip(ZipEntries(g_arrCp932Entries), kZipUtf8Flag), "",
                     g_arrCp932Tree},
        CArchiveCase{"ZipFlaggedUtf8FolderBySlashOnly",
                     WithoutFolderAttributes(MakeLegacyZip(ZipEntries(g_arrCp932Entries), kZipUtf8Flag)), "",
                     g_arrCp932Tree},
        // A name that is UTF-8 beside CP932 ones under the same flag stays as it is.
        CArchiveCase{"ZipFlaggedUtf8Mixed",
                     MakeLegacyZip({{"\x95\x5c.txt", "legacy"}, {"日本語.txt", "utf8"}}, kZipUtf8Flag), "",
                     {"表.txt=legacy", "日本語.txt=utf8"}}),
    [](const ::testing::TestParamInfo<CArchiveCase>& info) { return std::string(info.param.m_pszWhat); });

// LZH names are bytes of whatever code page the packer ran in, unless an extension names
// it; the extension wins, and bytes that are UTF-8 stay UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Lzh, CLegacyArchiveTest,
    ::testing::Values(
        CArchiveCase{"Utf8BytesWithoutCodePage", MakeLzh(2, {{"日本語/café.txt", "x"}}), "",
                     {"日本語/", "日本語/café.txt=x"}},
        CArchiveCase{"CodePageUtf8WithLatinLetters", MakeLzh(2, {{"café/résumé.txt", "x"}}, 65001), "",
                     {"café/", "café/résumé.txt=x"}},
        CArchiveCase{"CodePage932", MakeLzh(2, {{"\x95\x5c\x82\xbe\x82\xe6/\x8a\xbf\x8e\x9a.txt", "x"}}, 932), "",
                     {"表だよ/", "表だよ/漢字.txt=x"}},
        CArchiveCase{"EucJpWhenNamed", MakeLzh(2, {{"\xc6\xfc\xcb\xdc/\xb8\xec.txt", "x"}}), "-c EUC-JP",
                     {"日本/", "日本/語.txt=x"}},
        CArchiveCase{"Level0EucJpWhenNamed", MakeLzh(0, {{"\xc6\xfc\xcb\xdc/\xb8\xec.txt", "x"}}), "-c EUC-JP",
                     {"日本/", "日本/語.txt=x"}}),
    [](const ::testing::TestParamInfo<CArchiveCase>& info) { return std::string(info.param.m_pszWhat); });

// u reads its old archive through the same reader: kept entries get the same names.
TEST(CLegacyNames, UpdateKeepsLzhEntriesUnderTheirNames)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    WriteFile(root + "old.zip", MakeLzh(2, g_arrCp932Entries));
    MakeFolder(root + "empty");

    const CResult result = Update(root + "old.zip", root + "empty/");
    ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
    std::vector<std::string> names = ListArchive(root + "old.zip").m_arrNames;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, Sorted({"ascii/plain.txt", "ソフト/予定/能", "表/", "表だよ/漢字.txt"})) << result.m_strOutput;
}

// The local header is read again from the stream also when the zip lies inside a
// compression filter.
TEST(CLegacyNames, ZipNameFlaggedUtf8IsReadAgainInsideACompressedFile)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string zip = MakeLegacyZip({{"\x95\x5c.txt", "x"}}, kZipUtf8Flag);
    const std::string archive = root + "legacy.zip.gz";
    gzFile gz = gzopen(archive.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, zip.data(), static_cast<unsigned>(zip.size())), static_cast<int>(zip.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);

    const CResult result = Extract(archive, root + "target/");
    ASSERT_TRUE(Succeeded(result));
    EXPECT_EQ(ListNames(root + "target/"), std::vector<std::string>{"表.txt"}) << result.m_strOutput;
}

} // namespace
