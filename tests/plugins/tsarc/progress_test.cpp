#include "tests/plugins/tsarc/progressrecorder.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tsarctest;

namespace {

// Three full 1 MiB blocks and 17 bytes more, 3145745 in all, so reading it block by block takes
// four steps and the last one is short.
constexpr size_t kBigSize = 3 * 1024 * 1024 + 17;

class CProgressTest : public CSourceAndOutTest
{
protected:
    void SetUp() override
    {
        CSourceAndOutTest::SetUp();
        MakeFolder(m_strSource + "small");
        WriteFile(m_strSource + "big.bin", PseudoRandom(kBigSize, 12345));
        WriteFile(m_strSource + "small/a.txt", "a");
    }
};

// Checks three rules over all calls: the total is the same each time, the done figure never falls,
// and it never passes the total. Equal figures in a row are allowed.
void ExpectSteadyFigures(const CRecorder& recorder, uint64_t total)
{
    // Without this an empty recording would pass, since the loop would have nothing to check.
    ASSERT_FALSE(recorder.m_arrCalls.empty());
    uint64_t last = 0;
    for (const CCall& call : recorder.m_arrCalls) {
        EXPECT_EQ(call.m_nTotal, total) << call.m_strEntry;
        EXPECT_GE(call.m_nDone, last) << call.m_strEntry;
        EXPECT_LE(call.m_nDone, total) << call.m_strEntry;
        last = call.m_nDone;
    }
}

} // namespace

TEST_F(CProgressTest, CountsTheFilesFedAndTheArchiveReadOnTheCallingThreadOnly)
{
    const std::string archive = m_strOut + "made.zip";
    CRecorder writing;
    {
        CProgressScope scope(writing);
        ASSERT_TRUE(Succeeded(Archive(archive, m_strSource)));
    }
    // The files fed, then the same data read back by the check.
    ExpectSteadyFigures(writing, 2 * (kBigSize + 1));
    EXPECT_EQ(writing.m_arrCalls.back().m_nDone, 2 * (kBigSize + 1));
    // Every entry, and each 1 MiB block of the big one, when written and when checked.
    EXPECT_GE(writing.CallsFor("big.bin"), 4u);
    EXPECT_EQ(writing.CallsFor("small"), 1u);
    EXPECT_GE(writing.CallsFor("small/a.txt"), 1u);
    EXPECT_GE(writing.CallsFor(ARCHIVER_ENTRY_CHECKING "big.bin"), 4u);
    EXPECT_GE(writing.CallsFor(ARCHIVER_ENTRY_CHECKING "small/a.txt"), 1u);

    CRecorder reading;
    {
        CProgressScope scope(reading);
        ASSERT_TRUE(Succeeded(Extract(archive, m_strRoot + "x/")));
        // A call on another thread does not see this thread's callback.
        std::thread other([&] { EXPECT_TRUE(Succeeded(Extract(archive, m_strRoot + "y/"))); });
        other.join();
    }
    struct stat st;
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    ExpectSteadyFigures(reading, uint64_t(st.st_size));
    EXPECT_GT(reading.m_arrCalls.back().m_nDone, uint64_t(st.st_size) / 2);
    EXPECT_GE(reading.CallsFor("big.bin"), 2u);
    EXPECT_GE(reading.CallsFor("small/a.txt"), 1u);
    EXPECT_EQ(DescribeTree(m_strRoot + "y/"), DescribeTree(m_strSource));

    // Without a registration nothing is called.
    const size_t before = reading.m_arrCalls.size();
    ASSERT_TRUE(Succeeded(Extract(archive, m_strRoot + "z/")));
    EXPECT_EQ(reading.m_arrCalls.size(), before);
}

TEST_F(CProgressTest, AStopLeavesNoPartialOutputAndAnExistingArchiveAsItWas)
{
    const std::string made = m_strRoot + "made.zip";
    ASSERT_TRUE(Succeeded(Archive(made, m_strSource)));
    const std::string oldContent = "the old archive";

    struct CCase
    {
        const char* m_pszWhy;
        char m_cAction;
        bool m_bExisting;
        std::function<bool(const CCall&)> m_stopWhen;
    };
    const auto inBigFile = [](const CCall& call) { return call.m_strEntry == "big.bin" && call.m_nDone > 0; };
    const auto seenBigFileOnce = [n = std::make_shared<int>(0)](const CCall& call) {
        return call.m_strEntry == "big.bin" && ++*n == 2;
    };
    const CCase cases[] = {
        {"x stops inside a file: the half-written file goes", 'x', false, seenBigFileOnce},
        {"a stops inside a file: no new archive, nothing beside it", 'a', false, inBigFile},
        {"a stops at the first entry: the existing archive stays byte for byte", 'a', true,
         [](const CCall&) { return true; }},
        {"u stops: the old archive stays byte for byte", 'u', true,
         [](const CCall&) { return true; }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_pszWhy);
        const std::string target = m_strOut + "target.zip";
        const std::string into = m_strRoot + "into/";
        unlink(target.c_str());
        if (c.m_bExisting)
            WriteFile(target, c.m_cAction == 'u' ? ReadFile(made) : oldContent);
        const std::string before = c.m_bExisting ? ReadFile(target) : std::string();

        CRecorder recorder;
        recorder.m_stopWhen = c.m_stopWhen;
        CResult result;
        {
            CProgressScope scope(recorder);
            result = c.m_cAction == 'x' ? Extract(made, into)
                : c.m_cAction == 'a'    ? Archive(target, m_strSource)
                                        : Update(target, m_strSource);
        }
        EXPECT_EQ(result.m_nCode, TSARC_E_CANCELLED) << result.m_strOutput;
        EXPECT_NE(result.m_strOutput.find("stopped at the host's request"), std::string::npos) << result.m_strOutput;
        ASSERT_NE(recorder.m_nStoppedAt, 0u);
        EXPECT_EQ(recorder.m_arrCalls.size(), recorder.m_nStoppedAt) << "called after the stop";
        if (c.m_cAction == 'x') {
            EXPECT_FALSE(Exists(into + "big.bin"));
        } else {
            EXPECT_EQ(ListNames(m_strOut), c.m_bExisting ? std::vector<std::string>{"target.zip"}
                                                         : std::vector<std::string>());
            if (c.m_bExisting) {
                EXPECT_EQ(ReadFile(target), before);
            }
        }
    }
}

// The 7z writer compresses on threads of its own and waits for them, longest after the last
// byte is fed: the figure follows what its encoders have taken, rising while it waits, and
// a stop asked then is heard and leaves nothing.
TEST_F(CProgressTest, A7zFigureFollowsTheCompressionAndAStopWhileBlocksCompressLeavesNothing)
{
    // Noise is stored at once: text keeps the encoders busy.
    WriteFile(m_strSource + "big.bin", Compressible(kBigSize, 12345));
    const std::string made = m_strOut + "made.7z";
    const uint64_t fed = kBigSize + 1;
    const uint64_t total = fed + fed / 16;  // fed, then checked at LZMA's decoding pace
    CRecorder full;
    {
        CProgressScope scope(full);
        ASSERT_TRUE(Succeeded(Archive(made, m_strSource, "-l 5 -t 2")));
    }
    ExpectSteadyFigures(full, total);
    EXPECT_EQ(full.m_arrCalls.back().m_nDone, total);
    std::vector<uint64_t> whileWaiting;
    for (const CCall& call : full.m_arrCalls)
        if (call.m_strEntry == "small/a.txt" && (whileWaiting.empty() || whileWaiting.back() != call.m_nDone))
            whileWaiting.push_back(call.m_nDone);
    ASSERT_FALSE(whileWaiting.empty());
    EXPECT_LT(whileWaiting.front(), fed / 2) << "all was fed, little compressed";
    EXPECT_LE(whileWaiting.back(), fed) << "the compression counted past what was fed";
    // 3 MiB are taken by the encoder in steps of 256 KiB.
    EXPECT_GT(whileWaiting.size(), 4u);
    ASSERT_EQ(unlink(made.c_str()), 0);

    WriteFile(m_strSource + "more.txt", Compressible(8 << 20, 12345));
    CRecorder recorder;
    recorder.m_stopWhen = [n = 0](const CCall& call) mutable { return call.m_strEntry == "small/a.txt" && ++n == 5; };
    CResult result;
    {
        CProgressScope scope(recorder);
        result = Archive(m_strOut + "stopped.7z", m_strSource, "-l 9 -t 2");
    }
    EXPECT_EQ(result.m_nCode, TSARC_E_CANCELLED) << result.m_strOutput;
    EXPECT_NE(result.m_strOutput.find("stopped at the host's request"), std::string::npos) << result.m_strOutput;
    ASSERT_NE(recorder.m_nStoppedAt, 0u) << "never asked again while waiting";
    EXPECT_EQ(recorder.m_arrCalls.size(), recorder.m_nStoppedAt) << "called after the stop";
    EXPECT_EQ(ListNames(m_strOut), std::vector<std::string>());
}

// SIGKILL cannot be caught, so no cleanup code runs in the child; whatever keeps the folder clean
// must already hold while the archive is being written.
TEST_F(CProgressTest, AProcessKilledWhileWritingLeavesNothingBesideTheArchive)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing archive" : "a new archive");
        const std::string target = m_strOut + "target.tar.gz";
        unlink(target.c_str());
        if (existing)
            WriteFile(target, "the old archive");

        const pid_t pid = fork();
        if (pid == 0) {
            // Killed inside the big file, its first megabyte written.
            CRecorder recorder;
            // The predicate serves only as a hook to kill the process at a known point; it never
            // asks for a stop.
            recorder.m_stopWhen = [](const CCall& call) {
                if (call.m_strEntry == "big.bin" && call.m_nDone > 0)
                    kill(getpid(), SIGKILL);
                return false;
            };
            CProgressScope scope(recorder);
            Archive(target, m_strSource);
            // Reached only if the kill never came. It ends the child without running the rest of
            // the test program there, and the parent then sees a normal exit and fails.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed mid-write";
        if (existing) {
            EXPECT_EQ(ListNames(m_strOut), std::vector<std::string>{"target.tar.gz"});
            EXPECT_EQ(ReadFile(target), "the old archive");
        } else {
            EXPECT_EQ(ListNames(m_strOut), std::vector<std::string>());
        }
    }
}

// A sparse file's holes are not read, but they are data fed all the same: they count, and
// a stop inside a long hole is honoured there, with deflated blocks still pending.
TEST_F(CProgressTest, HolesOfSparseFilesCountAndAStopInsideOneIsHonoured)
{
    constexpr off_t kHoleSize = off_t(256) << 20;
    const std::string sparse = m_strSource + "small/sparse.img";
    const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kHoleSize), 0);
    close(fd);
    const uint64_t total = 2 * (kBigSize + 1 + uint64_t(kHoleSize));  // fed, then checked
    for (const char* name : {"holes.zip", "holes.tar.gz"}) {
        SCOPED_TRACE(name);
        CRecorder whole;
        {
            CProgressScope scope(whole);
            ASSERT_TRUE(Succeeded(Archive(m_strOut + name, m_strSource)));
        }
        ExpectSteadyFigures(whole, total);
        EXPECT_EQ(whole.m_arrCalls.back().m_nDone, total);
        EXPECT_GE(whole.CallsFor("small/sparse.img"), size_t(kHoleSize >> 20));
        ASSERT_EQ(unlink((m_strOut + name).c_str()), 0);

        CRecorder stopped;
        stopped.m_stopWhen = [](const CCall& call) {
            return call.m_strEntry == "small/sparse.img" && call.m_nDone > kBigSize + (8 << 20);
        };
        CResult result;
        {
            CProgressScope scope(stopped);
            result = Archive(m_strOut + name, m_strSource);
        }
        EXPECT_EQ(result.m_nCode, TSARC_E_CANCELLED) << result.m_strOutput;
        EXPECT_EQ(stopped.m_arrCalls.size(), stopped.m_nStoppedAt) << "called after the stop";
        EXPECT_LT(stopped.m_arrCalls.back().m_nDone, total / 2);
        EXPECT_EQ(ListNames(m_strOut), std::vector<std::string>());
    }
}

// xz holds whole blocks back before it compresses them, and does most of the work when the
// archive is closed: the figure follows what the compressor has taken, and a stop asked
// while it finishes is still heard, with nothing left beside the archive.
TEST_F(CProgressTest, XzReportsWhatItHasCompressedAndHearsAStopWhileItFinishes)
{
    const std::string target = m_strOut + "made.tar.xz";
    const uint64_t fed = kBigSize + 1;
    const uint64_t total = fed + fed / 16;  // fed, then checked at LZMA's decoding pace
    CRecorder full;
    {
        CProgressScope scope(full);
        ASSERT_TRUE(Succeeded(Archive(target, m_strSource, "-t 2")));
    }
    ExpectSteadyFigures(full, total);
    EXPECT_EQ(full.m_arrCalls.back().m_nDone, total);
    const auto lastEntry = std::find_if(full.m_arrCalls.begin(), full.m_arrCalls.end(),
                                        [](const CCall& call) { return call.m_strEntry == "small/a.txt"; });
    ASSERT_NE(lastEntry, full.m_arrCalls.end());
    EXPECT_LT(lastEntry->m_nDone, fed / 2) << "all was fed, little compressed";
    // 3 MiB of noise come out in more than 40 pieces of 64 KiB after the last entry.
    EXPECT_GT(full.CallsFor("small/a.txt"), 40u);

    CRecorder stopped;
    stopped.m_stopWhen = [n = 0](const CCall& call) mutable { return call.m_strEntry == "small/a.txt" && ++n == 10; };
    CResult result;
    {
        CProgressScope scope(stopped);
        result = Archive(m_strOut + "stopped.tar.xz", m_strSource, "-t 2");
    }
    EXPECT_EQ(result.m_nCode, TSARC_E_CANCELLED) << result.m_strOutput;
    EXPECT_EQ(stopped.m_arrCalls.size(), stopped.m_nStoppedAt) << "called after the stop";
    EXPECT_EQ(ListNames(m_strOut), std::vector<std::string>{"made.tar.xz"});
}
