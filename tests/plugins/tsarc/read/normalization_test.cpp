// Names that differ only in their Unicode normalization are different files on Linux:
// extraction keeps each name byte for byte, whichever form it is in.
#include "tests/plugins/tsarc/handmade.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <QStandardPaths>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

using namespace tsarctest;

namespace {

// é as one character (NFC) and as e with a combining acute accent (NFD).
const std::string kNfc = "\xC3\xA9";
// In bytes this is 65 CC 81, against C3 A9 for kNfc. A step that normalizes either form turns one
// into the other, and the two "caf" files then fall onto one name.
const std::string kNfd = "e\xCC\x81";

// Both forms side by side, a name that exists only in NFD (NFC would make it a new name),
// a folder and a link target in NFD.
void MakeMixedTree(const std::string& root, bool withLink)
{
    // The contents differ as well as the names, so two files that swap or overwrite each other
    // show up in the comparison even when both names exist.
    WriteFile(root + "caf" + kNfc + ".txt", "nfc");
    WriteFile(root + "caf" + kNfd + ".txt", "nfd");
    WriteFile(root + "only-" + kNfd + ".txt", "only nfd");
    MakeFolder(root + "d" + kNfd);
    WriteFile(root + "d" + kNfd + "/" + kNfc + ".txt", "inside");
    // The link's own name is NFC while its target is NFD, so a change in either direction shows.
    // The target is the file holding "nfd"; rewritten to NFC, the link would still resolve, but to
    // the other file.
    if (withLink) {
        ASSERT_EQ(symlink(("caf" + kNfd + ".txt").c_str(), (root + "l" + kNfc).c_str()), 0);
    }
}

// The tree's names, kinds, contents and link targets; modes vary with the maker.
std::string Describe(const std::string& root)
{
    // The second argument of 0 leaves out the kCompareTimes flag. The pattern then drops each "
    // mode=" followed by octal digits, so " mode=644" and " mode=600" both vanish and the rest of
    // the text must match exactly.
    return std::regex_replace(DescribeTree(root, 0), std::regex(" mode=[0-7]+"), "");
}

// The result is the status from std::system, which is 0 when the shell ends with success; callers
// compare it with 0 and do not decode it further.
int RunShell(const std::string& command)
{
    return std::system(("LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1").c_str());
}

// One way to make an archive of the tree from MakeMixedTree. That tree on disk is also the
// expected result, so a maker that ignores `source` and lists its entries by hand must repeat the
// same names and contents; a file added to MakeMixedTree has to be added to each of those lists.
struct CNormalizationCase
{
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* m_pszWhat;
    const char* m_pszArchive;
    // When false, MakeMixedTree leaves the link out of the source too, so that both sides of the
    // comparison still agree.
    bool m_bLink;  // whether the maker keeps a symbolic link
    // Makes the archive from the tree in `source`.
    std::function<void(const std::string& source, const std::string& archive)> m_make;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of as
// raw bytes.
void PrintTo(const CNormalizationCase& c, std::ostream* os)
{
    *os << c.m_pszWhat;
}

// GoogleTest builds a new fixture for each case, so cases that share an archive name such as
// "n.tar" or "n.zip" work in separate folders.
class CNormalizationTest : public ::testing::TestWithParam<CNormalizationCase>
{
protected:
    CTestFolder m_folder;
};

TEST_P(CNormalizationTest, ExtractsEveryNameAsStored)
{
    const std::string root = m_folder.Path().toStdString();
    const std::string source = root + "source/";
    const std::string archive = root + GetParam().m_pszArchive;
    MakeFolder(source);
    MakeMixedTree(source, GetParam().m_bLink);
    GetParam().m_make(source, archive);
    // A failed ASSERT in a maker returns only from the maker. This check stops the test here when
    // no archive was written, before Extract would report a less direct error.
    ASSERT_TRUE(Exists(archive));

    const CResult result = Extract(archive, root + "target/");
    ASSERT_TRUE(Succeeded(result));
    EXPECT_EQ(Describe(root + "target/"), Describe(source)) << result.m_strOutput;
    // The messages must keep the bytes too: the NFD name has to stand at the end of an output
    // line. This name is used because it has no NFC twin that could be mistaken for it.
    EXPECT_NE(result.m_strOutput.find("only-" + kNfd + ".txt\n"), std::string::npos) << result.m_strOutput;
}

// Returns void because the ASSERT macros leave the function with a plain return; the same holds
// for the lambdas below that serve as m_make.
void ByThisLibrary(const std::string& source, const std::string& archive)
{
    ASSERT_TRUE(Succeeded(Archive(archive, source)));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CNormalizationTest,
    ::testing::Values(
        CNormalizationCase{"PaxTarByThisLibrary", "n.tar", true, ByThisLibrary},
        // Read through the decompressing layer: the headers come from the stream.
        CNormalizationCase{"PaxTarGzByThisLibrary", "n.tar.gz", true, ByThisLibrary},
        CNormalizationCase{"PaxTarByBsdtar", "n.tar", true,
                           [](const std::string& source, const std::string& archive) {
                               // With -C and "." the names are stored relative to the source
                               // folder, so they land directly under the target.
                               ASSERT_EQ(RunShell("bsdtar --format=pax -cf " + Quote(archive) + " -C " + Quote(source) + " ."), 0);
                           }},
        CNormalizationCase{"ZipByThisLibrary", "n.zip", true, ByThisLibrary},
        CNormalizationCase{"ZipFlaggedUtf8ByHand", "n.zip", false,
                           [](const std::string&, const std::string& archive) {
                               // There is no entry for the folder in NFD itself. Extraction has to
                               // create it from the path of the file inside, and Describe then
                               // finds it as in the source.
                               WriteFile(archive, MakeLegacyZip({{"caf" + kNfc + ".txt", "nfc"},
                                                                 {"caf" + kNfd + ".txt", "nfd"},
                                                                 {"only-" + kNfd + ".txt", "only nfd"},
                                                                 {"d" + kNfd + "/" + kNfc + ".txt", "inside"}},
                                                                kZipUtf8Flag));
                           }},
        CNormalizationCase{"CabWithUtf8NamesByHand", "n.cab", false,
                           [](const std::string&, const std::string& archive) {
                               WriteFile(archive, MakeCab({{"caf" + kNfc + ".txt", "nfc"},
                                                           {"caf" + kNfd + ".txt", "nfd"},
                                                           {"only-" + kNfd + ".txt", "only nfd"},
                                                           {"d" + kNfd + "/" + kNfc + ".txt", "inside"}},
                                                          true));
                           }},
        CNormalizationCase{"LzhInTheUtf8CodePageByHand", "n.lzh", false,
                           [](const std::string&, const std::string& archive) {
                               // 65001 is the Windows code page number of UTF-8. Unlike the other
                               // lists made by hand, this one also stores the folder as an entry
                               // of its own, ahead of the file in it.
                               WriteFile(archive, MakeLzh(2,
                                                          {{"caf" + kNfc + ".txt", "nfc"},
                                                           {"caf" + kNfd + ".txt", "nfd"},
                                                           {"only-" + kNfd + ".txt", "only nfd"},
                                                           {"d" + kNfd, "", true},
                                                           {"d" + kNfd + "/" + kNfc + ".txt", "inside"}},
                                                          65001));
                           }},
        CNormalizationCase{"ZipWithUnicodePathFieldsByHand", "n.zip", false,
                           [](const std::string&, const std::string& archive) {
                               WriteFile(archive, MakeUnicodePathZip({{"caf" + kNfc + ".txt", "nfc"},
                                                                      {"caf" + kNfd + ".txt", "nfd"},
                                                                      {"only-" + kNfd + ".txt", "only nfd"},
                                                                      {"d" + kNfd + "/" + kNfc + ".txt", "inside"}}));
                           }},
        CNormalizationCase{"Rar4UnicodeByHand", "n.rar", false,
                           [](const std::string&, const std::string& archive) {
                               WriteFile(archive, MakeRar4Unicode({{"caf" + kNfc + ".txt", "nfc"},
                                                                   {"caf" + kNfd + ".txt", "nfd"},
                                                                   {"only-" + kNfd + ".txt", "only nfd"},
                                                                   {"d" + kNfd + "/" + kNfc + ".txt", "inside"}}));
                           }},
        CNormalizationCase{"Rar5ByHand", "n.rar", false,
                           [](const std::string&, const std::string& archive) {
                               WriteFile(archive, MakeRar5({{"caf" + kNfc + ".txt", "nfc"},
                                                            {"caf" + kNfd + ".txt", "nfd"},
                                                            {"only-" + kNfd + ".txt", "only nfd"},
                                                            {"d" + kNfd + "/" + kNfc + ".txt", "inside"}}));
                           }},
        CNormalizationCase{"SevenZipByThisLibrary", "n.7z", true, ByThisLibrary},
        // 7z compresses its header with LZMA.
        CNormalizationCase{"SevenZipBy7z", "n.7z", true,
                           [](const std::string& source, const std::string& archive) {
                               // Looked up first so that a missing tool is reported by name rather
                               // than as a bare exit status.
                               ASSERT_FALSE(QStandardPaths::findExecutable("7z").isEmpty()) << "7z is needed";
                               // The archive's path must be absolute, since the command changes
                               // folder before 7z runs. -snl stores symbolic links as links, which
                               // m_bLink = true relies on; -bd turns off the progress indicator.
                               ASSERT_EQ(RunShell("cd " + Quote(source) + " && 7z a -snl -bd " + Quote(archive) + " ."), 0);
                           }}),
    [](const ::testing::TestParamInfo<CNormalizationCase>& info) { return std::string(info.param.m_pszWhat); });

// A pax header too long for the near look-up (a large extended attribute beside the
// name): the name is found by the wide one.
TEST(CNormalization, NameInALongPaxHeaderIsFound)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    // libarchive converts entry names from the current locale when it writes pax headers, and the
    // "C" locale cannot convert names beyond ASCII.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr);
    // uselocale changes this thread only and returns the locale that was in force, which is put
    // back below.
    const locale_t previous = uselocale(utf8);
    struct archive* a = archive_write_new();
    archive_write_set_format_pax(a);
    ASSERT_EQ(archive_write_open_filename(a, (root + "long.tar").c_str()), ARCHIVE_OK);
    // Stored in the pax header beside the name, the 20000 bytes make the header many times longer
    // than the name alone would.
    const std::string value(20000, 'v');
    for (const std::string& name : {"caf" + kNfc + ".txt", "caf" + kNfd + ".txt"}) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The content is the file's own name, so its size is the name's length in bytes: 9 for the
        // NFC name, 10 for the NFD one.
        archive_entry_set_size(e, static_cast<la_int64_t>(name.size()));
        archive_entry_xattr_add_entry(e, "user.big", value.data(), value.size());
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        ASSERT_EQ(archive_write_data(a, name.data(), name.size()), static_cast<la_ssize_t>(name.size()));
        archive_entry_free(e);
    }
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
    // Put back before freelocale, because a locale still in use by a thread must not be freed, and
    // before Extract, which thus runs in the locale the test began with.
    uselocale(previous);
    freelocale(utf8);

    const CResult result = Extract(root + "long.tar", root + "target/");
    ASSERT_TRUE(Succeeded(result));
    // In byte order the NFD name comes first: after "caf" it goes on with 0x65, the NFC name with
    // 0xC3.
    EXPECT_EQ(ListNames(root + "target/"), (std::vector<std::string>{"caf" + kNfd + ".txt", "caf" + kNfc + ".txt"}))
        << result.m_strOutput;
    // The content names the entry it was written for, so this catches two names given to each
    // other's data.
    EXPECT_EQ(ReadFile(root + "target/caf" + kNfd + ".txt"), "caf" + kNfd + ".txt");
}

// u reads the entries it keeps through the same reader.
class CNormalizationUpdateTest : public ::testing::TestWithParam<const char*>
{
protected:
    CTestFolder m_folder;
};

TEST_P(CNormalizationUpdateTest, KeepsEveryNameAsStored)
{
    const std::string root = m_folder.Path().toStdString();
    const std::string archive = root + GetParam();
    MakeFolder(root + "source/");
    MakeMixedTree(root + "source/", true);
    // Packed before "new.txt" joins the source, so that file can reach the archive only through
    // Update.
    ASSERT_TRUE(Succeeded(Archive(archive, root + "source/")));
    MakeFolder(root + "added/");
    WriteFile(root + "added/new.txt", "new");
    ASSERT_TRUE(Succeeded(Update(archive, root + "added/")));

    // Now the source equals the old tree plus the added file, which makes it the expected result
    // of the update.
    WriteFile(root + "source/new.txt", "new");
    const CResult result = Extract(archive, root + "target/");
    ASSERT_TRUE(Succeeded(result));
    EXPECT_EQ(Describe(root + "target/"), Describe(root + "source/")) << result.m_strOutput;
}

INSTANTIATE_TEST_SUITE_P(Formats, CNormalizationUpdateTest, ::testing::Values("u.tar", "u.zip", "u.7z"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Drops the leading "u.", as a dot is not allowed in a test name:
                             // "u.tar" gives "tar".
                             return std::string(info.param).substr(2);
                         });

} // namespace
