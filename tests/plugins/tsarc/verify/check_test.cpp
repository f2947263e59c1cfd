// The read-back check of a and u: good archives pass it in every format, a writer that
// drops an entry fails it, and its progress and stop behave as the writing's do. Faults
// injected between the writer and the file are in faults_test.cpp.
#include "tests/plugins/tsarc/progressrecorder.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsarctest;

namespace {

using CCheckTest = CSourceAndOutTest;

void SetTimeNs(const std::string& path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a format cannot hold is not compared, and what it holds comes back: a check that
// failed good archives would fail users' jobs.
TEST_F(CCheckTest, EntriesAtTheEdgesOfWhatFormatsHoldPassInEveryFormat)
{
    MakeSampleTree(m_strSource);
    WriteFile(m_strSource + "setuid", "s", 04755);
    SetTimeNs(m_strSource + "setuid", -310000000, 0);         // 1960: before zip, cpio and 7z times
    WriteFile(m_strSource + "future", "f");
    SetTimeNs(m_strSource + "future", 7258118400, 0);         // 2200: after zip, cpio and iso times
    WriteFile(m_strSource + "fine", PseudoRandom(70000, 5));
    SetTimeNs(m_strSource + "fine", 1609459200, 987654321);   // finer than every format but 7z
    ASSERT_EQ(link((m_strSource + "fine").c_str(), (m_strSource + "second-name").c_str()), 0);

    for (const char* name : {"e.zip", "e.7z", "e.tar", "e.tar.gz", "e.tar.bz2", "e.tar.xz", "e.tar.zst", "e.tar.lz4",
                             "e.tar.lz", "e.tar.lzma", "e.cpio", "e.iso"}) {
        SCOPED_TRACE(name);
        const CResult result = Archive(m_strOut + name, m_strSource);
        EXPECT_TRUE(Succeeded(result));
        EXPECT_EQ(result.m_strOutput.find("error:"), std::string::npos) << result.m_strOutput;
    }
    // A single compressed file, its content the whole of it; empty too.
    const std::string one = m_strRoot + "one/";
    MakeFolder(one);
    for (const std::string& content : {PseudoRandom(300000, 6), std::string()}) {
        WriteFile(one + "data.bin", content);
        for (const char* name : {"s.gz", "s.bz2", "s.xz", "s.zst", "s.lz4", "s.lz", "s.lzma"}) {
            SCOPED_TRACE(std::string(name) + (content.empty() ? " empty" : ""));
            const CResult result = Archive(m_strOut + name, one);
            EXPECT_TRUE(Succeeded(result));
            EXPECT_NE(result.m_strOutput.find("a single compressed file"), std::string::npos) << result.m_strOutput;
        }
    }
}

// libarchive's reader turns names into Unicode NFC: the check reads them as stored, so
// that two names which differ only in their normalization (é as one character and as e
// with a combining accent) are two entries, also inside a compressed stream.
TEST_F(CCheckTest, NamesThatDifferOnlyInNormalizationPassInEveryFormat)
{
    const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
    WriteFile(m_strSource + nfc + ".txt", "nfc");
    WriteFile(m_strSource + nfd + ".txt", "nfd");
    MakeFolder(m_strSource + nfd);
    WriteFile(m_strSource + nfd + "/" + nfc, "inside");
    ASSERT_EQ(symlink((nfd + ".txt").c_str(), (m_strSource + "l" + nfc).c_str()), 0);
    for (const char* name : {"n.zip", "n.7z", "n.tar", "n.tar.gz", "n.tar.bz2", "n.tar.xz", "n.tar.zst", "n.tar.lz4",
                             "n.tar.lz", "n.tar.lzma", "n.cpio", "n.iso"}) {
        SCOPED_TRACE(name);
        const CResult result = Archive(m_strOut + name, m_strSource);
        EXPECT_TRUE(Succeeded(result)) << result.m_strOutput;
        EXPECT_EQ(result.m_strOutput.find("error:"), std::string::npos) << result.m_strOutput;
    }
}

TEST_F(CCheckTest, NameThatIsNotUtf8PassesWhereTheFormatKeepsItsBytesAndFailsInZip)
{
    const std::string name = "legacy-\x93\xFA\x96\x7B.txt";  // 日本 in CP932
    WriteFile(m_strSource + name, "content");
    for (const char* archive : {"b.7z", "b.tar", "b.cpio"})
        EXPECT_TRUE(Succeeded(Archive(m_strOut + archive, m_strSource))) << archive;
    WriteFile(m_strOut + "b.zip", "the old archive");
    const CResult zip = Archive(m_strOut + "b.zip", m_strSource);
    EXPECT_EQ(zip.m_nCode, TSARC_E_VERIFY) << zip.m_strOutput;
    EXPECT_NE(zip.m_strOutput.find("the archive read back holds this entry, which was never written"), std::string::npos)
        << zip.m_strOutput;
    EXPECT_EQ(ReadFile(m_strOut + "b.zip"), "the old archive");
    // The test folder's own clean-up goes through Qt, which cannot name such a file.
    ASSERT_EQ(unlink((m_strSource + name).c_str()), 0);
}

// The check goes on from the figure the writing reached, to a total known from the start,
// and names its entries with the checking mark; a stop there leaves nothing, an existing
// archive as it was. Its share of the figure follows its cost: LZMA decodes some sixteen
// times faster than it encodes, the others read back about as fast as they write.
TEST_F(CCheckTest, ProgressGoesOnThroughTheCheckAndAStopThereLeavesNothing)
{
    constexpr uint64_t kSize = 3 * 1024 * 1024 + 5;
    WriteFile(m_strSource + "big.bin", PseudoRandom(kSize, 7));
    WriteFile(m_strSource + "a.txt", "a");
    const std::string checking = ARCHIVER_ENTRY_CHECKING "big.bin";
    const struct
    {
        const char* name;
        uint64_t checkedPerByte;  // bytes read back that count as one written
    } rows[] = {{"p.zip", 1}, {"p.7z", 16}, {"p.tar.gz", 1}, {"p.cpio", 1}, {"p.xz", 16}};
    for (const auto& [name, checkedPerByte] : rows) {
        SCOPED_TRACE(name);
        const std::string archive = m_strOut + name;
        // .xz: one file alone, a single compressed file.
        const std::string source = std::string(name) == "p.xz" ? m_strRoot + "single/" : m_strSource;
        if (source != m_strSource) {
            MakeFolder(source);
            WriteFile(source + "big.bin", PseudoRandom(kSize - 1, 7));
        }
        const uint64_t fed = source == m_strSource ? kSize + 1 : kSize - 1;
        const uint64_t total = fed + fed / checkedPerByte;

        CRecorder whole;
        {
            CProgressScope scope(whole);
            ASSERT_TRUE(Succeeded(Archive(archive, source)));
        }
        uint64_t last = 0;
        size_t checkedCalls = 0;
        for (const CCall& call : whole.m_arrCalls) {
            EXPECT_EQ(call.m_nTotal, total) << call.m_strEntry;
            EXPECT_GE(call.m_nDone, last) << call.m_strEntry;
            last = call.m_nDone;
            if (call.m_strEntry.rfind(ARCHIVER_ENTRY_CHECKING, 0) == 0) {
                ++checkedCalls;
                EXPECT_GE(call.m_nDone, fed) << "the check starts where the writing ended";
            } else {
                EXPECT_EQ(checkedCalls, 0u) << "written after the check began: " << call.m_strEntry;
            }
        }
        EXPECT_EQ(last, total);
        EXPECT_GE(whole.CallsFor(checking), 3u);

        WriteFile(archive, "the old archive");
        CRecorder stopped;
        stopped.m_stopWhen = [&](const CCall& call) { return call.m_strEntry == checking && call.m_nDone > fed; };
        CResult result;
        {
            CProgressScope scope(stopped);
            result = Archive(archive, source);
        }
        EXPECT_EQ(result.m_nCode, TSARC_E_CANCELLED) << result.m_strOutput;
        ASSERT_NE(stopped.m_nStoppedAt, 0u);
        EXPECT_EQ(stopped.m_arrCalls.size(), stopped.m_nStoppedAt) << "called after the stop";
        EXPECT_EQ(ReadFile(archive), "the old archive");
        EXPECT_EQ(ListNames(m_strOut), std::vector<std::string>{name});
        ASSERT_EQ(unlink(archive.c_str()), 0);
    }
}

// The check inflates a zip's files and a tar.gz on every core, cut where an empty
// stored block ends: data holding those bytes where no cut is (stored blocks inside the
// deflate stream), text, and zeros that deflate a thousand to one (more than each worker
// may hold ahead) pass, each hashed against its source. Few workers inflate each piece
// in one call, many inflate in small blocks: both ways.
TEST_F(CCheckTest, DeflatedDataPassesWhateverItHoldsWhereTheCheckCutsIt)
{
    std::string cuts = PseudoRandom(3 << 20, 9);
    for (size_t at = 1000; at + 4 < cuts.size(); at += 40000)
        cuts.replace(at, 4, std::string("\0\0\xFF\xFF", 4));
    WriteFile(m_strSource + "cuts.bin", cuts);
    WriteFile(m_strSource + "text.txt", Compressible(12 << 20, 3));
    const std::string zeros = m_strSource + "zeros.bin";
    const int fd = open(zeros.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 320 << 20), 0);  // a hole: no disk space
    close(fd);
    for (const char* options : {"-t 2", "-t 12"}) {
        for (const char* name : {"d.zip", "d.tar.gz"}) {
            SCOPED_TRACE(std::string(options) + " " + name);
            const CResult result = Archive(m_strOut + name, m_strSource, options);
            EXPECT_TRUE(Succeeded(result));
            EXPECT_EQ(result.m_strOutput.find("error:"), std::string::npos) << result.m_strOutput;
            ASSERT_EQ(unlink((m_strOut + name).c_str()), 0);
        }
    }
}

// u checks the old entries it keeps as well as the new ones.
TEST_F(CCheckTest, UpdateChecksTheEntriesItKeeps)
{
    WriteFile(m_strSource + "kept.txt", "kept");
    const std::string archive = m_strOut + "u.zip";
    ASSERT_TRUE(Succeeded(Archive(archive, m_strSource)));
    const std::string more = m_strRoot + "more/";
    MakeFolder(more);
    WriteFile(more + "new.txt", PseudoRandom(2 << 20, 8));
    CRecorder recorder;
    {
        CProgressScope scope(recorder);
        ASSERT_TRUE(Succeeded(Update(archive, more)));
    }
    EXPECT_GE(recorder.CallsFor(ARCHIVER_ENTRY_CHECKING "kept.txt"), 1u);
    EXPECT_GE(recorder.CallsFor(ARCHIVER_ENTRY_CHECKING "new.txt"), 2u);
    EXPECT_EQ(recorder.m_arrCalls.back().m_nDone, recorder.m_arrCalls.back().m_nTotal);
}

} // namespace
