#include "plugins/tsarc/tsarc.h"
#include "tests/plugins/tsarc/progressrecorder.h"
#include "tests/plugins/tsarc/tsarctest.h"

#include <archive.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsarctest;

// The listing and the streamed repack, called as a host calls them: the listing names
// what extraction would make, the repack writes what archiving the folder every source
// was extracted into would write, and what it cannot give that way it declines or refuses
// before anything is written.
namespace {

using CStreamedRepackTest = CSourceAndOutTest;

std::string X(const std::string& archive)
{
    return "x \"" + archive + "\" \"\"";
}

TEST_F(CStreamedRepackTest, GivesWhatArchivingTheFolderEverySourceWasExtractedIntoGives)
{
    MakeSampleTree(m_strSource);
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "first.tar.gz", m_strSource)));
    const std::string second = m_strRoot + "second/";
    MakeFolder(second);
    WriteFile(second + "later.txt", "only in the second");
    for (const std::string& name : ListNames(m_strSource)) {
        // The later archive's file of a name the first holds at the top wins.
        if (name.find('.') != std::string::npos && !Exists(second + name))
            WriteFile(second + name, "replaced by the second archive");
    }
    SetTime(second + "later.txt", 1500000000);
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "second.zip", second)));
    WriteFile(m_strRoot + "plain.bin", PseudoRandom(3 << 20, 7), 0640);
    SetTime(m_strRoot + "plain.bin", 1600000000);

    // By hand: both extracted into one folder, the plain file copied in, archived.
    const std::string folder = m_strRoot + "folder/";
    ASSERT_TRUE(Succeeded(Extract(m_strRoot + "first.tar.gz", folder)));
    ASSERT_TRUE(Succeeded(Extract(m_strRoot + "second.zip", folder)));
    WriteFile(folder + "copied.bin", ReadFile(m_strRoot + "plain.bin"), 0640);
    SetTime(folder + "copied.bin", 1600000000);

    for (const char* ending : {".7z", ".zip", ".tar.xz", ".cpio"}) {
        SCOPED_TRACE(ending);
        const std::string byHand = m_strOut + "by-hand" + ending;
        ASSERT_TRUE(Succeeded(Archive(byHand, folder)));
        const std::string streamed = m_strOut + "streamed" + ending;
        uint32_t failed = 99;
        const CResult result = RunRepack("a -t 2 \"" + streamed + "\" \"\"",
                                         {{X(m_strRoot + "first.tar.gz"), {}, {}},
                                          {X(m_strRoot + "second.zip"), {}, {}},
                                          {{}, m_strRoot + "plain.bin", "copied.bin"}},
                                         failed);
        ASSERT_TRUE(Succeeded(result));
        EXPECT_EQ(failed, 3u);
        EXPECT_NE(result.m_strOutput.find("a copied.bin\n"), std::string::npos) << result.m_strOutput;
        const std::string fromHand = m_strRoot + "from-hand" + ending + "/";
        const std::string fromStream = m_strRoot + "from-stream" + ending + "/";
        ASSERT_TRUE(Succeeded(Extract(byHand, fromHand)));
        ASSERT_TRUE(Succeeded(Extract(streamed, fromStream)));
        EXPECT_EQ(DescribeTree(fromStream), DescribeTree(fromHand));
    }
}

// Progress goes from the sources read for the plan through the data fed to the check,
// never back, and ends at its total; a stop anywhere leaves nothing.
TEST_F(CStreamedRepackTest, ProgressGoesOnFromThePlanToTheCheckAndAStopAnywhereLeavesNothing)
{
    WriteFile(m_strSource + "text.log", Compressible(3 << 20, 1));
    WriteFile(m_strSource + "noise.bin", PseudoRandom(2 << 20, 2));
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "in.tar.gz", m_strSource)));
    const std::string command = "a \"" + m_strOut + "new.zip\" \"\"";
    const std::vector<CRepackSource> sources{{X(m_strRoot + "in.tar.gz"), {}, {}}};
    CRecorder recorder;
    uint32_t failed = 0;
    {
        const CProgressScope scope(recorder);
        ASSERT_TRUE(Succeeded(RunRepack(command, sources, failed)));
    }
    ASSERT_FALSE(recorder.m_arrCalls.empty());
    uint64_t done = 0;
    size_t planned = 0;
    size_t checked = 0;
    for (const CCall& call : recorder.m_arrCalls) {
        EXPECT_GE(call.m_nDone, done) << call.m_strEntry;
        done = call.m_nDone;
        planned += call.m_nTotal == 0;
        checked += call.m_strEntry.rfind(ARCHIVER_ENTRY_CHECKING, 0) == 0;
    }
    EXPECT_GT(planned, 0u) << "the plan reports before the total is known";
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(recorder.m_arrCalls.back().m_nDone, recorder.m_arrCalls.back().m_nTotal);
    // Total: the archive read for the plan, the data fed, the data checked.
    EXPECT_EQ(recorder.m_arrCalls.back().m_nTotal, ReadFile(m_strRoot + "in.tar.gz").size() + 2 * (5u << 20));
    unlink((m_strOut + "new.zip").c_str());

    const size_t calls = recorder.m_arrCalls.size();
    for (const size_t at : {size_t(1), calls / 3, calls / 2, calls - 2}) {
        SCOPED_TRACE(at);
        CRecorder stopping;
        stopping.m_stopWhen = [&stopping, at](const CCall&) { return stopping.m_arrCalls.size() == at; };
        const CProgressScope scope(stopping);
        EXPECT_EQ(RunRepack(command, sources, failed).m_nCode, TSARC_E_CANCELLED);
        EXPECT_EQ(stopping.m_arrCalls.size(), at) << "called after the stop";
        EXPECT_EQ(ListNames(m_strOut), std::vector<std::string>{});
    }
}

// Every entry extraction would make, with its size and kind; what it leaves out is not
// listed; a name that leaves the folder fails the listing as it fails extraction.
TEST_F(CStreamedRepackTest, TheListingNamesWhatExtractionMakesAndRefusesWhatItRefuses)
{
    WriteFixtureArchive(m_strRoot + "kinds.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                        {{"./dir/", 'd', ""},
                         {"dir/file.txt", 'f', "12345"},
                         {"link", 'l', "dir/file.txt"},
                         {"second-name", 'h', "dir/file.txt"},
                         {"device", 'c', ""},
                         {"pipe", 'p', ""}});
    std::vector<std::string> entries;
    ASSERT_TRUE(Succeeded(RunList(X(m_strRoot + "kinds.tar"), entries)));
    EXPECT_EQ(entries, (std::vector<std::string>{"1 0 dir", "0 5 dir/file.txt", "2 0 link", "0 0 second-name"}));

    WriteFile(m_strSource + "notes.txt", "one file");
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "notes.txt.gz", m_strSource)));
    entries.clear();
    ASSERT_TRUE(Succeeded(RunList(X(m_strRoot + "notes.txt.gz"), entries)));
    EXPECT_EQ(entries, std::vector<std::string>{"0 ? notes.txt"}) << "a single compressed file tells no size";

    // binutils' ar in its deterministic mode gives its members no file type.
    WriteFile(m_strRoot + "typeless.a", std::string("!<arch>\n") + "member.txt/     0           0     0     644     3         `\nabc\n");
    entries.clear();
    ASSERT_TRUE(Succeeded(RunList(X(m_strRoot + "typeless.a"), entries)));
    EXPECT_EQ(entries, std::vector<std::string>{"0 3 member.txt"});
    uint32_t failed = 0;
    ASSERT_TRUE(Succeeded(RunRepack("a \"" + m_strOut + "from-ar.tar\" \"\"", {{X(m_strRoot + "typeless.a"), {}, {}}}, failed)));
    ASSERT_TRUE(Succeeded(Extract(m_strOut + "from-ar.tar", m_strRoot + "from-ar/")));
    EXPECT_EQ(ReadFile(m_strRoot + "from-ar/member.txt"), "abc");

    WriteFixtureArchive(m_strRoot + "hostile.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"../escape.txt", 'f', "x"}});
    entries.clear();
    EXPECT_EQ(RunList(X(m_strRoot + "hostile.tar"), entries).m_nCode, TSARC_E_UNSAFE);
    EXPECT_EQ(RunList("x \"" + m_strRoot + "kinds.tar\" \"" + m_strOut + "\"", entries).m_nCode, TSARC_E_CMDLINE)
        << "a listing takes no folder";
}

// What the repack cannot give as the folder would it declines, what extraction refuses
// it refuses, a source it cannot read fails it and names that source: either way before
// the new archive takes its name, nothing left.
TEST_F(CStreamedRepackTest, WhatOnlyAFolderWouldSettleIsDeclinedAndWhatExtractionRefusesIsRefused)
{
    WriteFixtureArchive(m_strRoot + "hardlink.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                        {{"a.txt", 'f', "a"}, {"b.txt", 'h', "a.txt"}});
    WriteFixtureArchive(m_strRoot + "link.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"d", 'l', "elsewhere"}});
    WriteFixtureArchive(m_strRoot + "through.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"d/x.txt", 'f', "x"}});
    WriteFixtureArchive(m_strRoot + "file-d.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"d", 'f', "a file"}});
    WriteFixtureArchive(m_strRoot + "folder-d.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"d/", 'd', ""}});
    WriteFile(m_strSource + "data.bin", PseudoRandom(200000, 3));
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "damaged.zip", m_strSource, "-l 0")));
    std::string damaged = ReadFile(m_strRoot + "damaged.zip");
    damaged[1000] = static_cast<char>(damaged[1000] ^ 0x20);
    WriteFile(m_strRoot + "damaged.zip", damaged);

    struct CCase
    {
        const char* m_pszName;
        std::string m_strCommand;
        std::vector<CRepackSource> m_arrSources;
        int32_t m_nCode;
        uint32_t m_nFailed;
    };
    const std::string out = "\"" + m_strOut + "new.zip\" \"\"";
    const CCase cases[] = {
        {"a hard link", "a " + out, {{X(m_strRoot + "hardlink.tar"), {}, {}}}, ARCHIVER_REPACK_DECLINED, 1},
        {"u keeps an old archive's entries", "u " + out, {{X(m_strRoot + "link.tar"), {}, {}}}, ARCHIVER_REPACK_DECLINED, 1},
        {"a pattern", "a " + out + " *.txt", {{X(m_strRoot + "link.tar"), {}, {}}}, ARCHIVER_REPACK_DECLINED, 1},
        {"a file where a folder must be", "a " + out,
         {{X(m_strRoot + "file-d.tar"), {}, {}}, {X(m_strRoot + "through.tar"), {}, {}}}, ARCHIVER_REPACK_DECLINED, 2},
        {"a folder over a file", "a " + out,
         {{X(m_strRoot + "file-d.tar"), {}, {}}, {X(m_strRoot + "folder-d.tar"), {}, {}}}, ARCHIVER_REPACK_DECLINED, 2},
        {"a plain source that is a folder", "a " + out, {{{}, m_strSource, "source"}}, ARCHIVER_REPACK_DECLINED, 1},
        {"a path through a link", "a " + out,
         {{X(m_strRoot + "link.tar"), {}, {}}, {X(m_strRoot + "through.tar"), {}, {}}}, TSARC_E_UNSAFE, 1},
        {"damaged data", "a " + out, {{{}, m_strSource + "data.bin", "first.bin"}, {X(m_strRoot + "damaged.zip"), {}, {}}},
         TSARC_E_READ, 1},
        {"a source missing", "a " + out, {{X(m_strRoot + "missing.zip"), {}, {}}}, TSARC_E_OPEN, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_pszName);
        uint32_t failed = 99;
        const CResult result = RunRepack(c.m_strCommand, c.m_arrSources, failed);
        EXPECT_EQ(result.m_nCode, c.m_nCode) << result.m_strOutput;
        if (c.m_nCode != ARCHIVER_REPACK_DECLINED)
            EXPECT_EQ(failed, c.m_nFailed);
        if (c.m_nCode == ARCHIVER_REPACK_DECLINED)
            EXPECT_NE(result.m_strOutput.find("the sources go through a folder"), std::string::npos) << result.m_strOutput;
        EXPECT_EQ(ListNames(m_strOut), std::vector<std::string>{}) << "something was left";
    }
}

} // namespace
