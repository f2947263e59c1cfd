/*
 * Packs small trees through the library and checks what comes out: the result code first, then the
 * archive itself by listing it, extracting it or reading its raw bytes. The tests share one
 * fixture, whose temporary folder holds the archives and a source folder to pack. Tests of failing
 * writes also check that the destination is unchanged or absent and that no temporary file stays
 * beside it. Disk and permission failures are brought about with real limits and modes, either in
 * a child process, whose changed state dies with it, or in this process under a guard that puts
 * the state back.
 */
#include "tests/plugins/tsarc/progressrecorder.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <archive.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace tsarctest;

namespace {

// Archives normally go directly into the root and the files to pack into source/, so an archive
// does not turn up among its own input. The one test that wants this names its archive inside
// source/ itself.
class CCreateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The names are joined without a separator, here and in the tests, so both paths must end
        // in a slash.
        m_strRoot = m_folder.Path().toStdString();
        m_strSource = m_strRoot + "source/";
        MakeFolder(m_strSource);
    }

    // Temporary files the library left beside its destinations.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> found;
        // ListNames does not descend into folders, so this sees temporary files directly in the
        // root. One left in a subfolder, such as source/, would go unnoticed.
        for (const std::string& name : ListNames(m_strRoot))
            if (name.starts_with(".tsarc-"))
                found.push_back(name);
        return found;
    }

    CTestFolder m_folder;
    std::string m_strRoot;
    std::string m_strSource;
};

TEST_F(CCreateTest, FailedCreateLeavesTheExistingArchiveByteForByte)
{
    // The old archive is built from a different tree than the later attempts, so a replaced
    // archive could not pass for the old one.
    WriteFile(m_strRoot + "old.txt", "the old archive's content");
    MakeFolder(m_strRoot + "old");
    WriteFile(m_strRoot + "old/old.txt", "old");
    const std::string archive = m_strRoot + "target.zip";
    ASSERT_TRUE(Succeeded(Archive(archive, m_strRoot + "old/")));
    // Taken once and compared after every failure below, so damage done by one attempt also shows
    // in the checks after it.
    const std::string before = ReadFile(archive);

    // Noise hardly deflates, so the 2 MiB stay about eight times over the 256 KiB limit even in a
    // zip. Compressible data could fit under the limit and let the job succeed.
    WriteFile(m_strSource + "noise.bin", PseudoRandom(2 << 20, 7));

    // The disk "fills up": the new archive may not grow past 256 KiB.
    const int32_t tooLarge = RunInChild(
        [] {
            // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit
            // return an error, which the library can then report.
            signal(SIGXFSZ, SIG_IGN);
            // This lowers the hard limit too, and an unprivileged process cannot raise that again.
            // It has to happen in the child for the rest of the test to be able to write.
            const rlimit limit{256 << 10, 256 << 10};
            setrlimit(RLIMIT_FSIZE, &limit);
        },
        [&] { return Archive(archive, m_strSource); });
    EXPECT_EQ(tooLarge, TSARC_E_WRITE);
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>());

    // A file that cannot be read, for root too: the child drops to an unprivileged user.
    WriteFile(m_strSource + "private.txt", "private", 0600);
    // The unprivileged child must still create files in the root and look through the source
    // folder. With both open to it, private.txt is the one obstacle left, and the failure is one
    // of reading, not of writing.
    ASSERT_EQ(chmod(m_strRoot.c_str(), 0777), 0);
    ASSERT_EQ(chmod(m_strSource.c_str(), 0755), 0);
    const int32_t unreadable = RunInChild(
        [&] {
            // Root reads files whatever their mode, so it has to give up its identity. The group
            // goes first, because after setuid the process may no longer change it. 65534 owns
            // nothing here, so mode 0600 shuts it out.
            if (geteuid() == 0) {
                (void)!setgid(65534);
                (void)!setuid(65534);
            } else {
                // An ordinary user owns the file and could read it at 0600, so the mode itself
                // must go. Unlike the ids, this change is on disk and outlives the child.
                chmod((m_strSource + "private.txt").c_str(), 0);
            }
        },
        [&] { return Archive(archive, m_strSource); });
    EXPECT_EQ(unreadable, TSARC_E_SOURCE);
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>());

    struct CCase
    {
        const char* m_pszWhy;
        std::string m_strCommand;
        int32_t m_nCode;
    };
    // A bad source and a bad option must be told apart: the missing folder gives the same code as
    // the unreadable file above, while the two option errors give the command line code although
    // archive and source are fine.
    for (const CCase& c : {CCase{"missing folder", "a " + Quote(archive) + " " + Quote(m_strRoot + "missing/"), TSARC_E_SOURCE},
                           CCase{"level out of range", "a -l 99 " + Quote(archive) + " " + Quote(m_strSource), TSARC_E_CMDLINE},
                           CCase{"unknown format name", "a -f rar " + Quote(archive) + " " + Quote(m_strSource), TSARC_E_CMDLINE}}) {
        SCOPED_TRACE(c.m_pszWhy);
        const CResult result = RunTsArc(c.m_strCommand);
        EXPECT_EQ(result.m_nCode, c.m_nCode) << result.m_strOutput;
        EXPECT_NE(result.m_strOutput.find("error: "), std::string::npos);
        EXPECT_EQ(ReadFile(archive), before);
        EXPECT_EQ(Leftovers(), std::vector<std::string>());
    }
}

// zstd, zip and gzip output go through writers of our own (for zstd's checksum, for
// deflating on every core): a full disk there is a write failure too, also when it comes
// to a compressor thread's output, and leaves nothing behind.
TEST_F(CCreateTest, FullDiskWhileWritingOurOwnFormatsIsAWriteFailure)
{
    WriteFile(m_strSource + "noise.bin", PseudoRandom(2 << 20, 7));
    // The names with .tar wrap the tree in a tar, while noise.bin.zst and noise.bin.gz hold the
    // single file bare, so both ways of writing meet the limit. None of the targets exists
    // beforehand, so a failure must leave no file at all.
    for (const char* name : {"out.tar.zst", "noise.bin.zst", "out.zip", "out.tar.gz", "noise.bin.gz"}) {
        SCOPED_TRACE(name);
        const int32_t code = RunInChild(
            [] {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{256 << 10, 256 << 10};
                setrlimit(RLIMIT_FSIZE, &limit);
            },
            [&] { return Archive(m_strRoot + name, m_strSource); });
        EXPECT_EQ(code, TSARC_E_WRITE);
        EXPECT_FALSE(Exists(m_strRoot + name));
        EXPECT_EQ(Leftovers(), std::vector<std::string>());
    }
}

// While it holds, no file of this process may grow past `bytes`: a disk that fills up.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        // The signal is ignored before the limit is lowered, so no write can meet the limit while
        // the signal still ends the process.
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit drops. Keeping the old hard limit lets the destructor raise the soft
        // one again without privileges.
        const rlimit limit{bytes, m_old.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~CFileSizeLimit()
    {
        // The reverse of the constructor's order: the limit is lifted before the old handler
        // returns, so the small limit never meets the default action.
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

// The formats written through libarchive, whose output and compressors' state libarchive
// frees only in a close: a full disk and a stop in the middle of an entry fail the job and
// leave nothing, here in this process, where the sanitized run sees what is not freed.
TEST_F(CCreateTest, AFullDiskOrAStopWhileLibarchiveWritesLeavesNothing)
{
    WriteFile(m_strSource + "noise.bin", PseudoRandom(2 << 20, 7));
    for (const char* name : {"out.tar", "out.tar.gz", "out.tar.bz2", "out.tar.xz", "out.tar.zst", "out.tar.lz4",
                             "out.cpio", "out.iso", "noise.bin.xz"}) {
        SCOPED_TRACE(name);
        const std::string target = m_strRoot + name;
        {
            // The inner block ends the limit before the second attempt, which must be able to
            // write past 256 KiB to reach its stop.
            CFileSizeLimit limit(256 << 10);
            const CResult full = Archive(target, m_strSource);
            EXPECT_EQ(full.m_nCode, TSARC_E_WRITE) << full.m_strOutput;
        }
        EXPECT_FALSE(Exists(target));
        EXPECT_EQ(Leftovers(), std::vector<std::string>());

        CRecorder stopped;
        // noise.bin is 2 MiB, so stopping once 1 MiB is done cuts the job off about halfway
        // through the entry, with its header written and its data incomplete.
        stopped.m_stopWhen = [](const CCall& call) { return call.m_strEntry == "noise.bin" && call.m_nDone >= (1 << 20); };
        // Declared outside the block so that the result outlives the progress scope, which ends
        // before the checks.
        CResult result;
        {
            CProgressScope scope(stopped);
            result = Archive(target, m_strSource);
        }
        EXPECT_EQ(result.m_nCode, TSARC_E_CANCELLED) << result.m_strOutput;
        EXPECT_FALSE(Exists(target));
        EXPECT_EQ(Leftovers(), std::vector<std::string>());
    }
}

TEST_F(CCreateTest, DestinationFolderThatCannotHoldTheArchiveIsAWriteFailure)
{
    // Two destinations that fail for different reasons: nothing can be created below a plain file,
    // and a file cannot take the place of a folder. The source folder is empty, so its contents
    // cannot be the cause.
    WriteFile(m_strRoot + "plain", "a file, not a folder");
    const CResult result = Archive(m_strRoot + "plain/out.zip", m_strSource);
    EXPECT_EQ(result.m_nCode, TSARC_E_WRITE) << result.m_strOutput;
    MakeFolder(m_strRoot + "folder.zip");
    EXPECT_EQ(Archive(m_strRoot + "folder.zip", m_strSource).m_nCode, TSARC_E_WRITE);
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(CCreateTest, NewArchiveGetsTheModeOfANewFile)
{
    WriteFile(m_strSource + "a.txt", "a");
    // A new file starts from 0666 less the umask: 027 leaves 0640, and 002 leaves 0664. The umask
    // belongs to the whole process, so the saved one is put back for the tests that follow.
    const mode_t saved = umask(027);
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "new.tar", m_strSource)));
    // Neither the mode nor the content may survive: the new archive gets 0640, not the old 0600,
    // and the old text, which is no archive, must not stop the job.
    WriteFile(m_strRoot + "old.tar", "replaced anyway", 0600);
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "old.tar", m_strSource)));
    umask(002);
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "shared.tar", m_strSource)));
    umask(saved);

    struct stat st;
    ASSERT_EQ(stat((m_strRoot + "new.tar").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat((m_strRoot + "old.tar").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat((m_strRoot + "shared.tar").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(ListArchive(m_strRoot + "old.tar").m_arrNames, std::vector<std::string>{"a.txt"});
}

// The parameter is the archive's file name, whose ending chooses the format, so a new format needs
// just another name in the list.
class CUpdateTest : public CCreateTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(CUpdateTest, KeepsTheEntriesTheFolderDoesNotReplace)
{
    const std::string archive = m_strRoot + GetParam();
    // Three kinds of entry meet in the update: those only in the old archive (keep.txt and
    // dir/keep-too.txt), one in both (replace.txt) and one only in the new folder (added.txt).
    MakeFolder(m_strRoot + "first");
    MakeFolder(m_strRoot + "first/dir");
    WriteFile(m_strRoot + "first/keep.txt", "kept");
    WriteFile(m_strRoot + "first/dir/keep-too.txt", "kept too");
    WriteFile(m_strRoot + "first/replace.txt", "old content");
    ASSERT_TRUE(Succeeded(Archive(archive, m_strRoot + "first/")));

    WriteFile(m_strSource + "replace.txt", "new content");
    WriteFile(m_strSource + "added.txt", "added");
    const CResult updated = Update(archive, m_strSource);
    ASSERT_EQ(updated.m_nCode, TSARC_OK) << updated.m_strOutput;
    // The output marks an entry carried over from the old archive with k and one taken from the
    // folder with a.
    EXPECT_NE(updated.m_strOutput.find("k keep.txt\n"), std::string::npos) << updated.m_strOutput;
    EXPECT_NE(updated.m_strOutput.find("a added.txt\n"), std::string::npos) << updated.m_strOutput;

    const std::string target = m_strRoot + "target/";
    ASSERT_TRUE(Succeeded(Extract(archive, target)));
    // This shows the top level only, so the file inside dir is checked by reading it below.
    EXPECT_EQ(ListNames(target), (std::vector<std::string>{"added.txt", "dir", "keep.txt", "replace.txt"}));
    EXPECT_EQ(ReadFile(target + "keep.txt"), "kept");
    EXPECT_EQ(ReadFile(target + "dir/keep-too.txt"), "kept too");
    EXPECT_EQ(ReadFile(target + "replace.txt"), "new content");
    EXPECT_EQ(ReadFile(target + "added.txt"), "added");
    const CListing listing = ListArchive(archive);
    // Extraction alone could hide a duplicate, since a later entry of the same name may overwrite
    // the earlier one. Counting the names shows that the old entry is really gone.
    EXPECT_EQ(std::count(listing.m_arrNames.begin(), listing.m_arrNames.end(), "replace.txt"), 1);
}

// u.gz stands for a tar in gzip here, because the tree has several files and a bare gzip file
// holds one.
INSTANTIATE_TEST_SUITE_P(Formats, CUpdateTest, ::testing::Values("u.zip", "u.tar.gz", "u.7z", "u.gz"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so u.tar.gz becomes u_tar_gz.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(CCreateTest, UpdateWithoutAnArchiveCreatesOne)
{
    WriteFile(m_strSource + "a.txt", "a");
    const CResult result = Update(m_strRoot + "fresh.zip", m_strSource);
    ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
    EXPECT_EQ(ListArchive(m_strRoot + "fresh.zip").m_arrNames, std::vector<std::string>{"a.txt"});
}

TEST_F(CCreateTest, UpdateOfADamagedArchiveFailsAndLeavesIt)
{
    WriteFile(m_strSource + "a.txt", "a");
    const std::string archive = m_strRoot + "damaged.tar.gz";
    // A well-formed gzip header comes first, so the file is recognised and the failure arises
    // while its data is read. The length of 10 is needed because the literal holds null bytes:
    // without it the string would end after three bytes.
    WriteFile(archive, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "garbage that does not inflate");
    const std::string before = ReadFile(archive);
    const CResult result = Update(archive, m_strSource);
    EXPECT_EQ(result.m_nCode, TSARC_E_READ) << result.m_strOutput;
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(CCreateTest, ArchiveInsideItsOwnFolderIsLeftOut)
{
    WriteFile(m_strSource + "a.txt", "a");
    const std::string archive = m_strSource + "self.zip";
    // The second run starts with self.zip already lying in the folder, the first does not. Both
    // must list a.txt alone.
    for (int run = 0; run < 2; ++run) {
        const CResult result = Archive(archive, m_strSource);
        ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
        EXPECT_EQ(ListArchive(archive).m_arrNames, std::vector<std::string>{"a.txt"});
    }
}

TEST_F(CCreateTest, NameOrOptionChoosesTheFormat)
{
    WriteFile(m_strSource + "one.txt", "one");
    WriteFile(m_strSource + "two.txt", "two");
    struct CCase
    {
        const char* m_pszArchive;
        const char* m_pszOptions;
        int m_nFormat;
        int m_nFilter;
    };
    // An option wins over the name: by-option.zip comes out as 7z, and by-option.dat needs no
    // known ending. two-files.gz becomes a tar, as two files do not fit a bare gzip. The last two
    // cases also give option values both apart from and joined to their letter, as in -t 1 and
    // -t2.
    for (const CCase& c : {CCase{"by-option.dat", "-f tar.xz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ},
                           CCase{"by-option.zip", "-f 7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE},
                           CCase{"two-files.gz", "", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP},
                           CCase{"one-thread.tar.zst", "-t 1 -l 3", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_ZSTD},
                           CCase{"two-threads.txz", "-t2 -l9", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ}}) {
        SCOPED_TRACE(c.m_pszArchive);
        const CResult result = Archive(m_strRoot + c.m_pszArchive, m_strSource, c.m_pszOptions);
        ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
        const CListing listing = ListArchive(m_strRoot + c.m_pszArchive);
        EXPECT_EQ(listing.m_nFormat, c.m_nFormat);
        EXPECT_EQ(listing.m_nFilter, c.m_nFilter);
        EXPECT_EQ(listing.m_arrNames, (std::vector<std::string>{"one.txt", "two.txt"}));
    }
    // An unknown ending gives the format code, whereas an unknown name after -f is a command line
    // error, as tested above.
    const CResult unknown = Archive(m_strRoot + "out.rar", m_strSource);
    EXPECT_EQ(unknown.m_nCode, TSARC_E_FORMAT) << unknown.m_strOutput;
    EXPECT_FALSE(Exists(m_strRoot + "out.rar"));
}

// The longest ending that matches chooses: "one.tar.gz" is a tar in gzip even when it
// holds one file, which "one.gz" holds as a bare compressed file.
TEST_F(CCreateTest, LongestNameEndingChoosesTheFormat)
{
    // There must be exactly one file: with a second one, the names without .tar would give a tar
    // too, and the pairs below would no longer differ.
    WriteFile(m_strSource + "only.txt", "the one file");
    struct CCase
    {
        const char* m_pszArchive;
        int m_nFormat;
        int m_nFilter;
    };
    // Each compression comes as a pair that differs only in .tar, so a shorter ending winning
    // would show as RAW in the first of the two. The last case checks that upper case matches as
    // well.
    for (const CCase& c : {CCase{"one.tar.gz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP}, CCase{"one.gz", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP},
                           CCase{"one.tar.bz2", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2}, CCase{"one.bz2", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2},
                           CCase{"one.tar.xz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ}, CCase{"one.xz", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ},
                           CCase{"one.tar.zst", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_ZSTD}, CCase{"one.zst", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_ZSTD},
                           CCase{"one.tar.lz4", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZ4}, CCase{"one.lz4", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_LZ4},
                           CCase{"one.tar.lz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZIP}, CCase{"one.lz", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_LZIP},
                           CCase{"one.tar.lzma", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZMA}, CCase{"one.lzma", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_LZMA},
                           CCase{"ONE.TAR.GZ", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP}}) {
        SCOPED_TRACE(c.m_pszArchive);
        const CResult result = Archive(m_strRoot + c.m_pszArchive, m_strSource);
        ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
        const CListing listing = ListArchive(m_strRoot + c.m_pszArchive);
        EXPECT_EQ(listing.m_nFormat, c.m_nFormat);
        EXPECT_EQ(listing.m_nFilter, c.m_nFilter);
    }
}

TEST_F(CCreateTest, LevelZeroStoresZipEntries)
{
    WriteFile(m_strSource + "zeros.bin", std::string(1 << 20, '\0'));
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "stored.zip", m_strSource, "-l 0")));
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "deflated.zip", m_strSource, "-l 9")));
    // Stored, the entry holds its full 1 MiB and the zip's headers push the file above it. Deflate
    // shrinks zeros about a thousandfold, to roughly 1 KiB, so 64 KiB leaves ample room.
    EXPECT_GT(ReadFile(m_strRoot + "stored.zip").size(), 1u << 20);
    EXPECT_LT(ReadFile(m_strRoot + "deflated.zip").size(), 64u << 10);
}

// The holes of sparse files are not read but written as zeros: a hole before data, between
// runs of data, longer than a read block, and at the end of the file.
TEST_F(CCreateTest, SparseFilesComeBackWithEveryByte)
{
    const std::string middle = PseudoRandom(5000, 8);
    // Each run is an offset and the data there. An empty run writes nothing and just sets the
    // size, so {5 << 20, ""} ends the file in a hole at 5 MiB.
    const std::pair<const char*, std::vector<std::pair<off_t, std::string>>> files[] = {
        {"holes-between.img", {{0, "head"}, {3 << 20, middle}, {(5 << 20) - 4, "tail"}}},
        {"hole-at-end.img", {{0, "head"}, {5 << 20, ""}}},
        {"hole-at-start.img", {{(3 << 20) + 7, "tail"}}},
        {"only-a-hole.img", {{5 << 20, ""}}},
    };
    for (const auto& [name, runs] : files) {
        const int fd = open((m_strSource + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        for (const auto& [offset, data] : runs) {
            // Growing the file by ftruncate leaves a hole up to the new run. The maximum with the
            // present size keeps a run from cutting the file short: for hole-at-end.img the size
            // goes from 0 to 4 and then to 5242880. lseek moves the file offset, which pwrite
            // ignores.
            ASSERT_EQ(ftruncate(fd, std::max<off_t>(offset + off_t(data.size()), lseek(fd, 0, SEEK_END))), 0);
            ASSERT_EQ(pwrite(fd, data.data(), data.size(), offset), ssize_t(data.size()));
        }
        close(fd);
    }
    for (const char* archive : {"sparse.tar", "sparse.zip", "sparse.tar.gz"}) {
        SCOPED_TRACE(archive);
        const CResult packed = Archive(m_strRoot + archive, m_strSource);
        ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
        EXPECT_EQ(packed.m_strOutput.find("warning"), std::string::npos) << packed.m_strOutput;
        const std::string target = m_strRoot + archive + "-target/";
        const CResult extracted = Extract(m_strRoot + archive, target);
        ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
        // Holes read back as zeros, so this compares bytes and sizes and does not ask whether the
        // extracted files are sparse again.
        for (const auto& [name, runs] : files)
            EXPECT_EQ(ReadFile(target + name), ReadFile(m_strSource + name)) << name;
    }
}

TEST_F(CCreateTest, HardLinksStayLinksInTarAndBecomeCopiesElsewhere)
{
    WriteFile(m_strSource + "a-original.txt", "shared content");
    ASSERT_EQ(link((m_strSource + "a-original.txt").c_str(), (m_strSource + "b-second-name.txt").c_str()), 0);

    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "links.tar", m_strSource)));
    const CListing tar = ListArchive(m_strRoot + "links.tar");
    // There is one string per entry, empty for an entry that is no hard link. The names sort with
    // a-original.txt first, so that one carries the data and the second refers to it.
    EXPECT_EQ(tar.m_arrHardlinks, (std::vector<std::string>{"", "a-original.txt"}));
    ASSERT_TRUE(Succeeded(Extract(m_strRoot + "links.tar", m_strRoot + "from-tar/")));
    struct stat first, second;
    ASSERT_EQ(stat((m_strRoot + "from-tar/a-original.txt").c_str(), &first), 0);
    ASSERT_EQ(stat((m_strRoot + "from-tar/b-second-name.txt").c_str(), &second), 0);
    // Equal inode numbers show one file under two names. Equal contents would not tell a link from
    // a copy.
    EXPECT_EQ(first.st_ino, second.st_ino);

    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "links.zip", m_strSource)));
    ASSERT_TRUE(Succeeded(Extract(m_strRoot + "links.zip", m_strRoot + "from-zip/")));
    // The second name is the one to check, since it is the entry that would come out empty if its
    // data were left to the first.
    EXPECT_EQ(ReadFile(m_strRoot + "from-zip/b-second-name.txt"), "shared content");
}

// libarchive's 7z writer uses LZMA1 unless told otherwise. A 7z folder names its coder by
// id: LZMA2 is the one byte 21 (with one property byte), LZMA1 the three bytes 03 01 01.
TEST_F(CCreateTest, SevenZipIsWrittenWithLzma2)
{
    WriteFile(m_strSource + "text.txt", std::string(100000, 'x'));
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "out.7z", m_strSource)));
    const std::string bytes = ReadFile(m_strRoot + "out.7z");
    // The byte before the id holds the id's length in its low four bits and 0x20 when properties
    // follow, and the byte after the id gives the properties' size. LZMA2 thus reads 21 21 01, and
    // LZMA1 reads 23 03 01 01 05.
    EXPECT_NE(bytes.find(std::string("\x21\x21\x01", 3)), std::string::npos);
    EXPECT_EQ(bytes.find(std::string("\x23\x03\x01\x01\x05", 5)), std::string::npos);
}

TEST_F(CCreateTest, ZipNamesCarryTheUtf8Flag)
{
    WriteFile(m_strSource + "日本語.txt", "x");
    ASSERT_TRUE(Succeeded(Archive(m_strRoot + "names.zip", m_strSource)));
    const std::string bytes = ReadFile(m_strRoot + "names.zip");
    ASSERT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04"));
    // A zip local header keeps its flags as two little-endian bytes at offset 6, where bit 11
    // (0x0800) marks the name as UTF-8. The casts matter because a plain char may be signed, and a
    // byte of 0x80 or more would then set every higher bit.
    const unsigned flags = static_cast<unsigned char>(bytes[6]) | static_cast<unsigned char>(bytes[7]) << 8;
    EXPECT_TRUE(flags & 0x0800);
    // The name follows the 30 fixed bytes of the header. Its size counts bytes, not characters:
    // three characters of three bytes each and .txt make 13.
    EXPECT_EQ(bytes.substr(30, std::string("日本語.txt").size()), "日本語.txt");
}

TEST_F(CCreateTest, PatternsSelectWhatIsArchived)
{
    MakeSampleTree(m_strSource);
    const CResult result = RunTsArc("a " + Quote(m_strRoot + "txt.tar") + " " + Quote(m_strSource) + " *.txt");
    ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
    // The pattern reaches files below the top level, and the docs folder they lie in gets no entry
    // of its own.
    EXPECT_EQ(ListArchive(m_strRoot + "txt.tar").m_arrNames,
              (std::vector<std::string>{"docs/readme.txt", "docs/日本語のファイル名.txt"}));
}

} // namespace
