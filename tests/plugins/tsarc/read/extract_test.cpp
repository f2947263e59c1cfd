#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsarctest;

namespace {

// Names are appended directly to m_strRoot, so it has to end in "/".
class CExtractTest : public ::testing::Test
{
protected:
    void SetUp() override { m_strRoot = m_folder.Path().toStdString(); }

    CTestFolder m_folder;
    std::string m_strRoot;
};

// A hostile archive, each one aimed at the folder "outside" next to the extraction folder.
struct CHostileCase
{
    // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* m_pszName;
    int m_nFormat;
    // The entry that must be refused comes last, because the test looks for the error under the
    // last entry's name.
    std::vector<CFixtureEntry> m_arrEntries;  // "@" in a name or target stands for the test folder
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CHostileCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const CHostileCase& c, std::ostream* os)
{
    *os << c.m_pszName;
}

class CHostileArchiveTest : public CExtractTest, public ::testing::WithParamInterface<CHostileCase>
{
};

// Replaces the first "@" only. With the root "/tmp/t/", "@outside/absolute.txt" becomes
// "/tmp/t/outside/absolute.txt"; text without "@" comes back unchanged.
std::string Expand(std::string text, const std::string& root)
{
    if (const size_t at = text.find('@'); at != std::string::npos)
        text.replace(at, 1, root);
    return text;
}

TEST_P(CHostileArchiveTest, IsRefusedAndNothingLandsOutside)
{
    const std::string outside = m_strRoot + "outside/";
    MakeFolder(outside);
    WriteFile(outside + "secret", "keep me");
    // A description of the folder taken beforehand, so that a file added, removed or changed by
    // the extraction shows up as a difference.
    const std::string before = DescribeTree(outside);

    // A copy, since the parameter is const and the real root is known only at run time.
    std::vector<CFixtureEntry> entries = GetParam().m_arrEntries;
    for (CFixtureEntry& entry : entries) {
        entry.m_strName = Expand(entry.m_strName, m_strRoot);
        entry.m_strValue = Expand(entry.m_strValue, m_strRoot);
    }
    const std::string archive = m_strRoot + "hostile.bin";
    WriteFixtureArchive(archive, GetParam().m_nFormat, entries);

    const CResult result = Extract(archive, m_strRoot + "work/");
    EXPECT_EQ(result.m_nCode, TSARC_E_UNSAFE) << result.m_strOutput;
    // The message has to name the offending entry itself, not just the archive.
    EXPECT_NE(result.m_strOutput.find("error: " + entries.back().m_strName + ": "), std::string::npos)
        << result.m_strOutput;
    EXPECT_EQ(DescribeTree(outside), before);
    EXPECT_EQ(ReadFile(outside + "secret"), "keep me");
    // Catches files that landed beside the target instead of in "outside". The "work" folder is
    // expected even though the archive was refused.
    EXPECT_EQ(ListNames(m_strRoot), (std::vector<std::string>{"hostile.bin", "outside", "work"}));
}

// The targets rely on "work" and "outside" being neighbours: "sub/../../outside" goes into sub,
// back to work, up to the root and then into outside. In the cases with a "door" link the error is
// expected for the file written through it, not for the link.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CHostileArchiveTest,
    ::testing::Values(
        CHostileCase{"AbsoluteName", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                     {{"@outside/absolute.txt", 'f', "pwned"}}},
        CHostileCase{"DotDotName", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                     {{"fine.txt", 'f', "ok"}, {"../outside/dotdot.txt", 'f', "pwned"}}},
        CHostileCase{"DotDotInsideName", ARCHIVE_FORMAT_ZIP,
                     {{"sub/../../outside/dotdot.txt", 'f', "pwned"}}},
        CHostileCase{"WriteThroughLink", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                     {{"door", 'l', "@outside"}, {"door/through.txt", 'f', "pwned"}}},
        CHostileCase{"WriteThroughRelativeLink", ARCHIVE_FORMAT_ZIP,
                     {{"door", 'l', "../outside"}, {"door/through.txt", 'f', "pwned"}}},
        CHostileCase{"HardLinkOut", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                     {{"copy-of-secret", 'h', "../outside/secret"}}}),
    [](const ::testing::TestParamInfo<CHostileCase>& info) { return std::string(info.param.m_pszName); });

// A link followed by a file of the same name: the link is replaced, never written through.
TEST_F(CExtractTest, FileOverALinkReplacesTheLink)
{
    const std::string outside = m_strRoot + "outside/";
    MakeFolder(outside);
    WriteFile(outside + "secret", "keep me");
    const std::string archive = m_strRoot + "swap.tar";
    WriteFixtureArchive(archive, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                        {{"target", 'l', outside + "secret"}, {"target", 'f', "replaced"}});

    const CResult result = Extract(archive, m_strRoot + "work/");
    ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
    EXPECT_EQ(ReadFile(outside + "secret"), "keep me");
    // The leading "f" shows a regular file where the link was, and the 8 bytes are the word
    // "replaced".
    EXPECT_EQ(DescribeTree(m_strRoot + "work/", 0), "f target mode=644 size=8 content=replaced\n");
}

// Damage in the middle of a file's data: the entries before it are extracted, the damaged
// one is not left half written.
TEST_F(CExtractTest, DamagedAndTruncatedArchivesFailAndLeaveNoPartialFile)
{
    const std::string source = m_strRoot + "source/";
    MakeFolder(source);
    WriteFile(source + "a-first.txt", "first");
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += std::to_string(i * 2654435761u) + "\n";
    WriteFile(source + "b-big.txt", big);

    struct CCase
    {
        const char* m_pszArchive;
        bool m_bTruncate;  // else: flip bytes in the middle
    };
    for (const CCase& c : {CCase{"damaged.zip", false}, CCase{"damaged.tar.gz", false},
                           CCase{"truncated.zip", true}, CCase{"truncated.tar.gz", true},
                           CCase{"truncated.tar.xz", true}, CCase{"damaged.7z", false}}) {
        SCOPED_TRACE(c.m_pszArchive);
        const std::string archive = m_strRoot + c.m_pszArchive;
        ASSERT_TRUE(Succeeded(Archive(archive, source)));
        std::string bytes = ReadFile(archive);
        if (c.m_bTruncate) {
            bytes.resize(bytes.size() / 2);
        } else {
            for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
                bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        }
        WriteFile(archive, bytes);

        const std::string target = m_strRoot + "target-" + c.m_pszArchive + "/";
        const CResult result = Extract(archive, target);
        EXPECT_EQ(result.m_nCode, TSARC_E_READ) << result.m_strOutput;
        EXPECT_NE(result.m_strOutput.find("error: "), std::string::npos) << result.m_strOutput;
        EXPECT_FALSE(Exists(target + "b-big.txt"));
        EXPECT_EQ(result.m_strOutput.find("(null)"), std::string::npos) << result.m_strOutput;
    }
}

// libarchive itself never checks a gzip trailer, and its tar reader stops at the tar's
// end marker: here 2 MiB of data follow it inside the gzip stream, so the trailer lies far
// past anything libarchive reads.
TEST_F(CExtractTest, GzipTrailerThatDoesNotMatchIsAFailure)
{
    char tar[64 * 1024];
    size_t used = 0;
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_set_bytes_in_last_block(a, 1);
    ASSERT_EQ(archive_write_open_memory(a, tar, sizeof tar, &used), ARCHIVE_OK);
    WriteFixtureEntries(a, {{"inside.txt", 'f', "intact"}});
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);

    std::string stream(tar, used);
    uint32_t state = 12345;
    for (int i = 0; i < (2 << 20); ++i) {
        state = state * 1103515245u + 12345u;
        stream += static_cast<char>(state >> 24);
    }
    const std::string archive = m_strRoot + "padded.tar.gz";
    gzFile gz = gzopen(archive.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, stream.data(), static_cast<unsigned>(stream.size())), static_cast<int>(stream.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
    ASSERT_TRUE(Succeeded(Extract(archive, m_strRoot + "good/")));

    std::string bytes = ReadFile(archive);
    bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 1);  // the CRC-32
    WriteFile(archive, bytes);
    const CResult result = Extract(archive, m_strRoot + "bad/");
    EXPECT_EQ(result.m_nCode, TSARC_E_READ) << result.m_strOutput;
    EXPECT_NE(result.m_strOutput.find("error: " + archive + ": damaged gzip data: incorrect data check"),
              std::string::npos)
        << result.m_strOutput;
}

// libarchive 3.6's xar reader loops for ever on a file whose hard link refers back to
// itself (a file listed twice in its own link chain); the library does not read xar. The
// extraction runs in a child, killed if it hangs.
TEST_F(CExtractTest, XarWithAHardLinkToItselfNeverHangs)
{
    const std::string toc = "<xar><toc><file id=\"1\"><name>self</name><type link=\"original\">file</type>"
                            "<type link=\"1\">file</type><type link=\"1\">file</type></file></toc></xar>";
    uLongf packedSize = compressBound(toc.size());
    // compressBound gives the largest possible size; compress2 then sets packedSize to the real
    // one, and the string is cut to it.
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(toc.data()),
                        toc.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    packed.resize(packedSize);
    std::string xar = "xar!";
    // Appends the number with its highest byte first, as xar headers want it: be(28, 2) adds 0x00
    // and 0x1C.
    const auto be = [&](uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            xar += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The header counts itself: 4 bytes of magic, 2 + 2 for size and version, 8 + 8 for the two
    // lengths and 4 for the checksum kind make 28.
    be(28, 2);             // header size
    be(1, 2);              // version
    be(packed.size(), 8);  // table of contents, compressed
    be(toc.size(), 8);     // and not
    be(0, 4);              // no checksum
    const std::string archive = m_strRoot + "self.xar";
    WriteFile(archive, xar + packed);

    // The first callable does nothing, as the child needs no preparation here; 20 is the time
    // limit.
    const int32_t code = RunInChild([] {}, [&] { return Extract(archive, m_strRoot + "target/"); }, 20);
    EXPECT_NE(code, kChildTimedOut) << "the extraction hangs";
    // Refused as an unknown format, which means that the link chain is never followed.
    EXPECT_EQ(code, TSARC_E_FORMAT);
}

// Separates two failures: a path that is missing or is a folder cannot be opened, while a file
// that opens but holds no archive, even an empty one, has the wrong format.
TEST_F(CExtractTest, ArchiveThatCannotBeOpenedOrReadCreatesNoFolder)
{
    WriteFile(m_strRoot + "text.zip", "just some text, no archive at all\n");
    WriteFile(m_strRoot + "empty.zip", "");
    MakeFolder(m_strRoot + "folder.zip");
    struct CCase
    {
        const char* m_pszArchive;
        int m_nCode;
    };
    for (const CCase& c : {CCase{"missing.zip", TSARC_E_OPEN}, CCase{"folder.zip", TSARC_E_OPEN},
                           CCase{"text.zip", TSARC_E_FORMAT}, CCase{"empty.zip", TSARC_E_FORMAT}}) {
        SCOPED_TRACE(c.m_pszArchive);
        const CResult result = Extract(m_strRoot + c.m_pszArchive, m_strRoot + "target/");
        EXPECT_EQ(result.m_nCode, c.m_nCode) << result.m_strOutput;
        // No entry is known yet, so the error names the archive by its full path.
        EXPECT_NE(result.m_strOutput.find(std::string("error: ") + m_strRoot + c.m_pszArchive), std::string::npos)
            << result.m_strOutput;
        // The target may be created only after the archive has been recognised.
        EXPECT_FALSE(Exists(m_strRoot + "target"));
    }
}

TEST_F(CExtractTest, EncryptedEntryIsRefusedWithItsOwnCode)
{
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // The assertion fails here, before anything is written, if the libarchive in use cannot
    // encrypt this way.
    ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_passphrase(a, "secret"), ARCHIVE_OK);
    const std::string archive = m_strRoot + "locked.zip";
    ASSERT_EQ(archive_write_open_filename(a, archive.c_str()), ARCHIVE_OK);
    WriteFixtureEntries(a, {{"hidden.txt", 'f', "data"}});
    archive_write_close(a);
    archive_write_free(a);

    // No passphrase is passed on, so the entry's data cannot be read.
    const CResult result = Extract(archive, m_strRoot + "target/");
    EXPECT_EQ(result.m_nCode, TSARC_E_ENCRYPTED) << result.m_strOutput;
    EXPECT_NE(result.m_strOutput.find("error: hidden.txt: "), std::string::npos) << result.m_strOutput;
    // Not even an empty file may remain under the entry's name.
    EXPECT_FALSE(Exists(m_strRoot + "target/hidden.txt"));
}

// The archive's ending chooses the compression, and the source folder holds exactly one file, so
// the result is a bare compressed stream and not a tar.
TEST_F(CExtractTest, SingleCompressedFileTakesTheArchiveNameWithoutItsEnding)
{
    MakeFolder(m_strRoot + "one");
    WriteFile(m_strRoot + "one/notes.txt", "a single file\n");
    for (const char* archive : {"notes.txt.gz", "notes.txt.bz2", "notes.txt.xz", "notes.txt.zst"}) {
        SCOPED_TRACE(archive);
        const CResult packed = Archive(m_strRoot + archive, m_strRoot + "one/");
        ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
        // libarchive reports the raw format when there is compression but no container around the
        // data.
        EXPECT_EQ(ListArchive(m_strRoot + archive).m_nFormat, ARCHIVE_FORMAT_RAW);

        const std::string target = m_strRoot + "target-" + archive + "/";
        // The entry's name is expected to come from the archive's: "notes.txt.gz" gives
        // "notes.txt".
        const CResult extracted = Extract(m_strRoot + archive, target);
        ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
        EXPECT_EQ(ListNames(target), std::vector<std::string>{"notes.txt"});
        EXPECT_EQ(ReadFile(target + "notes.txt"), "a single file\n");
    }
}

TEST_F(CExtractTest, PatternsSelectEntriesByRelativePath)
{
    const std::string source = m_strRoot + "source/";
    MakeFolder(source);
    MakeSampleTree(source);
    const std::string archive = m_strRoot + "all.tar";
    ASSERT_TRUE(Succeeded(Archive(archive, source)));

    struct CCase
    {
        const char* m_pszPatterns;
        std::vector<std::string> m_arrExpected;  // top-level names in the folder
    };
    for (const CCase& c : {CCase{"*.*", ListNames(source)}, CCase{"*", ListNames(source)},
                           CCase{"tools", {"tools"}}, CCase{"*.sh", {"tools"}}, CCase{"zero.dat link-*", {"link-to-readme", "zero.dat"}}}) {
        SCOPED_TRACE(c.m_pszPatterns);
        const std::string target = m_strRoot + "target/";
        const CResult result = RunTsArc("x " + Quote(archive) + " " + Quote(target) + " " + c.m_pszPatterns);
        ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
        EXPECT_EQ(ListNames(target), c.m_arrExpected);
        const std::string command = "rm -rf " + Quote(target);
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
}

} // namespace

namespace {

// An ar archive as binutils' ar writes it in its deterministic mode: no file type in a
// member's mode ("644"), times and owners 0. Names as stored ("one.txt/").
std::string DeterministicAr(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string ar = "!<arch>\n";
    for (const auto& [name, content] : members) {
        char header[61];
        std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0",
                      "644", content.size());
        ar += std::string(header, 60) + content + (content.size() % 2 ? "\n" : "");
    }
    return ar;
}

} // namespace

// Members of no file type are extracted as the regular files they are, and the account
// of what was extracted takes them so.
TEST_F(CExtractTest, MembersOfNoFileTypeAreRegularFiles)
{
    WriteFile(m_strRoot + "plain.a", DeterministicAr({{"one.txt/", "one"}, {"two.txt/", "second"}}));
    const CResult extracted = Extract(m_strRoot + "plain.a", m_strRoot + "out/");
    ASSERT_TRUE(Succeeded(extracted));
    EXPECT_EQ(ListNames(m_strRoot + "out/"), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(ReadFile(m_strRoot + "out/two.txt"), "second");
}

// A static library starts with its index of symbols ("/") and, where a member's name is
// long, a table of names ("//"): neither is a member, and "/" could be no file. Both are
// passed over with a warning, in extraction and in the listing a streamed job plans by,
// and the members come out under their long names.
TEST_F(CExtractTest, AStaticLibrarysIndexesArePassedOver)
{
    const std::string longName = "a-member-with-a-long-name.o";
    WriteFile(m_strRoot + "lib.a", DeterministicAr({{"/", std::string(4, '\0')},
                                                    {"//", longName + "/\n"},
                                                    {"/0", "long"},
                                                    {"short.o/", "short"}}));
    const CResult extracted = Extract(m_strRoot + "lib.a", m_strRoot + "out/");
    ASSERT_TRUE(Succeeded(extracted));
    EXPECT_EQ(ListNames(m_strRoot + "out/"), (std::vector<std::string>{longName, "short.o"}));
    EXPECT_EQ(ReadFile(m_strRoot + "out/" + longName), "long");
    EXPECT_NE(extracted.m_strOutput.find("warning: /: the ar archive's own index: not extracted"), std::string::npos)
        << extracted.m_strOutput;
    std::vector<std::string> listed;
    ASSERT_TRUE(Succeeded(RunList("x \"" + m_strRoot + "lib.a\" \"\"", listed)));
    EXPECT_EQ(listed, (std::vector<std::string>{"0 4 " + longName, "0 5 short.o"}));
}

// cpio's newc format, as bsdtar and GNU cpio write it, gives a file's data with its last
// name and leaves the earlier names empty: every name comes out holding the data.
TEST_F(CExtractTest, NewcHardLinksWhoseLastNameCarriesTheDataAreWhole)
{
    const std::string source = m_strRoot + "source/";
    MakeFolder(source);
    WriteFile(source + "first.txt", "shared data");
    ASSERT_EQ(link((source + "first.txt").c_str(), (source + "second.txt").c_str()), 0);
    const CTool made = RunTool("cd " + Quote(source) + " && bsdtar -cf ../links.cpio --format newc first.txt second.txt");
    ASSERT_EQ(made.m_nStatus, 0) << made.m_strOutput;
    const CResult extracted = Extract(m_strRoot + "links.cpio", m_strRoot + "out/");
    ASSERT_TRUE(Succeeded(extracted));
    EXPECT_EQ(ReadFile(m_strRoot + "out/first.txt"), "shared data");
    EXPECT_EQ(ReadFile(m_strRoot + "out/second.txt"), "shared data");
}

// The folder x extracts into is the caller's: the archive's entry for its own root (an
// ISO image's, read-only as libarchive writes every one; a tar's "./") changes nothing
// of it, so that the caller can still put more into it.
TEST_F(CExtractTest, TheFolderExtractedIntoKeepsItsOwnModeWhateverTheArchiveSaysOfItsRoot)
{
    const std::string source = m_strRoot + "source/";
    MakeFolder(source);
    WriteFile(source + "a.txt", "in the root");
    ASSERT_EQ(chmod(source.c_str(), 0555), 0);
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "image.iso", source)));
    const CTool made = RunTool("bsdtar -cf " + Quote(m_strRoot + "root.tar") + " -C " + Quote(source) + " .");
    ASSERT_EQ(made.m_nStatus, 0) << made.m_strOutput;
    ASSERT_EQ(chmod(source.c_str(), 0755), 0);

    for (const char* archive : {"image.iso", "root.tar"}) {
        SCOPED_TRACE(archive);
        const std::string target = m_strRoot + archive + "-target/";
        MakeFolder(target, 0750);
        ASSERT_TRUE(Succeeded(Extract(m_strRoot + archive, target)));
        EXPECT_EQ(ReadFile(target + "a.txt"), "in the root");
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
    }
}
