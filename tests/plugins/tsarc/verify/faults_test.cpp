// Faults between a writer and the new archive's file, injected by a real shim
// (tests/testlibs/faultywrite.c, loaded with LD_PRELOAD): a flipped byte and a lost write
// are caught by the check in every format the library writes, in a whole job through
// tessora-repack and the default registry; without the check the same fault goes through.
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tsarctest;

namespace {

struct CRun
{
    int m_nExit = -1;
    std::string m_strOutput;  // standard output and error
};

struct CFault
{
    const char* m_pszKind;  // "flip", "drop" or "leave-out"; null: none
    uint64_t m_nAt;
    std::string m_strFolder;
    std::string m_strEntry;  // for "leave-out"
};

CRun RunProgram(const QString& program, const QStringList& args, const CFault& fault, const std::string& tempFolder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tempFolder));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    if (fault.m_pszKind) {
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TSARC_FAULTYWRITE_PATH));
        environment.insert(QStringLiteral("TESSORA_FAULT"), QString::fromLatin1(fault.m_pszKind));
        environment.insert(QStringLiteral("TESSORA_FAULT_AT"), QString::number(fault.m_nAt));
        environment.insert(QStringLiteral("TESSORA_FAULT_FOLDER"), QString::fromStdString(fault.m_strFolder));
        environment.insert(QStringLiteral("TESSORA_FAULT_ENTRY"), QString::fromStdString(fault.m_strEntry));
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll().toStdString()};
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

struct CFormatCase
{
    const char* m_pszEnding;
    bool m_bSingle;  // from one plain file: a single compressed file
};

const CFormatCase kFormats[] = {
    {"zip", false}, {"7z", false}, {"tar", false}, {"tar.gz", false}, {"tar.bz2", false},
    {"tar.xz", false}, {"tar.zst", false}, {"tar.lz4", false}, {"tar.lz", false}, {"tar.lzma", false},
    {"cpio", false}, {"iso", false}, {"gz", true}, {"bz2", true}, {"xz", true}, {"zst", true},
    {"lz4", true}, {"lz", true}, {"lzma", true},
};

TEST(CFaultTest, AByteFlippedOrAWriteLostOnTheWayToTheFileFailsTheJobInEveryFormat)
{
#ifdef TSARC_TESTS_SANITIZED
    // The sanitizer's runtime must come first in the process; a preloaded shim before it
    // makes the sanitized program refuse to start.
    GTEST_SKIP() << "LD_PRELOAD shims do not run under the sanitizers";
#endif
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string tree = root + "tree/";
    MakeFolder(tree);
    MakeFolder(tree + "sub");
    // Noise, so that the middle of every archive is the big file's data.
    WriteFile(tree + "big.bin", PseudoRandom(600 * 1024, 21));
    WriteFile(tree + "sub/a.txt", "a");
    const std::string zip = root + "sources.zip";
    ASSERT_TRUE(Succeeded(Archive(zip, tree)));
    const std::string plain = root + "plain.bin";
    WriteFile(plain, PseudoRandom(600 * 1024, 22));
    const std::string single = root + "single/";
    MakeFolder(single);
    WriteFile(single + "plain.bin", ReadFile(plain));
    const std::string out = RealPath(root) + "/out";
    const std::string temp = root + "temp/";
    MakeFolder(out);
    MakeFolder(temp);

    for (const CFormatCase& format : kFormats) {
        SCOPED_TRACE(format.m_pszEnding);
        const std::string destination = out + "/dest." + format.m_pszEnding;
        const QStringList job{QStringLiteral("--registry"), QStringLiteral(TSARC_REGISTRY_PATH), QStringLiteral("--yes"),
                              QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("-o"),
                              QString::fromStdString(destination),
                              QString::fromStdString(format.m_bSingle ? plain : zip)};
        const CRun clean = RunProgram(QStringLiteral(TESSORA_REPACK_PATH), job, {}, temp);
        ASSERT_EQ(clean.m_nExit, 0) << clean.m_strOutput;
        const std::string before = ReadFile(destination);
        for (const char* kind : {"flip", "drop"}) {
            SCOPED_TRACE(kind);
            const CRun faulty = RunProgram(QStringLiteral(TESSORA_REPACK_PATH), job,
                                           {kind, before.size() / 2, out}, temp);
            EXPECT_EQ(faulty.m_nExit, 1) << faulty.m_strOutput;
            EXPECT_NE(faulty.m_strOutput.find("0x800b"), std::string::npos) << faulty.m_strOutput;
            EXPECT_NE(faulty.m_strOutput.find("error: "), std::string::npos) << faulty.m_strOutput;
            EXPECT_NE(faulty.m_strOutput.find("the archive read back"), std::string::npos) << faulty.m_strOutput;
            EXPECT_TRUE(ReadFile(destination) == before) << "the destination changed";
            EXPECT_EQ(ListNames(out), std::vector<std::string>{"dest." + std::string(format.m_pszEnding)});
            EXPECT_EQ(ListNames(temp), std::vector<std::string>()) << "a work folder was left";
        }
        ASSERT_EQ(unlink(destination.c_str()), 0);

        // The same fault with the check off goes through: the writer alone does not see it.
        const std::string command = "a -n \"" + destination + "\" \"" + (format.m_bSingle ? single : tree) + "\"";
        const QStringList call{QStringLiteral("none"), QString::fromStdString(command)};
        ASSERT_EQ(RunProgram(QStringLiteral(TSARC_CALL_PATH), call, {}, temp).m_strOutput.rfind("0 ", 0), 0u);
        const std::string good = ReadFile(destination);
        const CRun unchecked = RunProgram(QStringLiteral(TSARC_CALL_PATH), call, {"flip", good.size() / 2, out}, temp);
        EXPECT_EQ(unchecked.m_strOutput.rfind("0 ", 0), 0u) << unchecked.m_strOutput;
        EXPECT_FALSE(ReadFile(destination) == good) << "the fault did not happen";
        ASSERT_EQ(unlink(destination.c_str()), 0);
    }
}

// A temporary folder holding the tree/ to archive and an empty out/ for the archive.
class CFaultTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef TSARC_TESTS_SANITIZED
        GTEST_SKIP() << "LD_PRELOAD shims do not run under the sanitizers";
#endif
        m_strRoot = m_folder.Path().toStdString();
        MakeFolder(m_strRoot + "tree");
        m_strOut = RealPath(m_strRoot) + "/out";
        MakeFolder(m_strOut);
    }

    CTestFolder m_folder;
    std::string m_strRoot;
    std::string m_strOut;
};

// a: ARCHIVE from ROOT's folder tree/, in a process of its own under FAULT.
CRun ArchiveTree(const std::string& root, const std::string& archive, const std::string& options,
                 const CFault& fault)
{
    const std::string command = "a " + options + "\"" + archive + "\" \"" + root + "tree/\"";
    return RunProgram(QStringLiteral(TSARC_CALL_PATH), {QStringLiteral("none"), QString::fromStdString(command)},
                      fault, root);
}

// The bytes of ARCHIVE written from ROOT's tree/ without a fault (nor the check), which
// is then removed.
std::string GoodArchive(const std::string& root, const std::string& archive)
{
    const CRun run = ArchiveTree(root, archive, "-n ", {});
    EXPECT_EQ(run.m_strOutput.rfind("0 ", 0), 0u) << run.m_strOutput;
    const std::string good = ReadFile(archive);
    EXPECT_EQ(unlink(archive.c_str()), 0);
    return good;
}

// The check cuts a deflate stream where an empty stored block ends (00 00 FF FF) and
// proves each cut: a flipped bit in those bytes, in the byte before them (where the
// block before ends) or in the first byte after them fails the job, in a zip's large
// file and in a tar.gz, whether few workers inflate it a piece at a call or many in
// small blocks. So does one in a compressed stream's last
// bytes, past the tar's end marker, which the tar reader itself never asks for: there
// lie the end of the gzip's deflate data and its trailer, and the xz, zstd and lz4
// streams' own checks.
TEST_F(CFaultTreeTest, AFlipWhereTheCheckCutsADeflateStreamOrAtACompressedStreamsEndFailsTheCheck)
{
    const std::string& root = m_strRoot;
    const std::string& out = m_strOut;
    WriteFile(root + "tree/text.txt", Compressible(6 << 20, 4));
    struct Row
    {
        const char* m_pszEnding;
        bool m_bCuts;           // a deflate stream the check cuts
        std::vector<int> m_arrFromEnd;  // places counted back from the end: 1 the last byte
    };
    const Row rows[] = {
        {"zip", true, {}},
        {"tar.gz", true, {9, 8, 1}},  // deflate data's last byte, the trailer's CRC-32 and size
        {"tar.xz", false, {1}},
        {"tar.zst", false, {1}},
        {"tar.lz4", false, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pszEnding);
        const std::string archive = out + "/cut." + row.m_pszEnding;
        const std::string good = GoodArchive(root, archive);
        std::vector<uint64_t> places;
        if (row.m_bCuts) {
            // The second cut's marker, well inside the stream.
            const std::string marker("\0\0\xFF\xFF", 4);
            const size_t first = good.find(marker);
            ASSERT_NE(first, std::string::npos);
            const size_t second = good.find(marker, first + 4);
            ASSERT_NE(second, std::string::npos);
            places = {second - 1, second, second + 3, second + 4};
        }
        for (const int fromEnd : row.m_arrFromEnd)
            places.push_back(good.size() - static_cast<size_t>(fromEnd));
        for (const char* threads : {"-t 2 ", "-t 12 "}) {
            for (const uint64_t at : places) {
                SCOPED_TRACE(threads + std::to_string(at));
                const CRun run = ArchiveTree(root, archive, threads, {"flip", at, out, ""});
                EXPECT_EQ(run.m_strOutput.rfind(std::to_string(TSARC_E_VERIFY) + " ", 0), 0u) << run.m_strOutput;
                EXPECT_NE(run.m_strOutput.find("the archive read back"), std::string::npos) << run.m_strOutput;
                EXPECT_EQ(ListNames(out), std::vector<std::string>());
            }
        }
    }
}

// Noise is deflated as stored blocks, so the empty stored block that ends each piece has
// its header in the byte before 00 00 FF FF, final flag lowest. Set, it ends the stream
// there for any reader, though every piece on its own still inflates to the source: the
// check must refuse the archive, not add the pieces up.
TEST_F(CFaultTreeTest, APieceThatEndsTheStreamFailsTheCheckThoughEachPieceInflatesWhole)
{
    const std::string& root = m_strRoot;
    const std::string& out = m_strOut;
    WriteFile(root + "tree/noise.bin", PseudoRandom(3 << 20, 21));
    for (const char* ending : {"zip", "tar.gz"}) {
        const std::string archive = out + "/noise." + ending;
        const std::string good = GoodArchive(root, archive);
        // The first piece's end, well past the headers.
        const std::string marker("\0\0\0\xFF\xFF", 5);
        const size_t header = good.find(marker, 1 << 19);
        ASSERT_NE(header, std::string::npos) << ending;
        for (const char* threads : {"-t 2 ", "-t 12 "}) {
            SCOPED_TRACE(std::string(threads) + ending);
            const CRun run = ArchiveTree(root, archive, threads, {"flip", header, out, ""});
            EXPECT_EQ(run.m_strOutput.rfind(std::to_string(TSARC_E_VERIFY) + " ", 0), 0u) << run.m_strOutput;
            EXPECT_EQ(ListNames(out), std::vector<std::string>());
        }
    }
}

// cpio keeps its header fields as hexadecimal digits and no checksum of them: a bit
// flipped in the last digit of a field of the first entry's header reads back as another
// value, which the check names.
TEST(CFaultTest, AFlippedHeaderFieldIsNamedInAFormatWithoutHeaderChecksums)
{
#ifdef TSARC_TESTS_SANITIZED
    GTEST_SKIP() << "LD_PRELOAD shims do not run under the sanitizers";
#endif
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "tree");
    WriteFile(root + "tree/f", "hello\n", 0640);
    SetTime(root + "tree/f", 1600000000);  // its last hexadecimal digit is 0
    const std::string out = RealPath(root) + "/out";
    MakeFolder(out);
    const QStringList call{QStringLiteral("none"),
                           QString::fromStdString("a \"" + out + "/f.cpio\" \"" + root + "tree/\"")};
    struct Row
    {
        const char* m_pszField;
        uint64_t m_nAt;  // "newc": magic 6, inode 8, mode 8, uid, gid, nlink 8 each, mtime 8, size 8
        const char* m_pszReport;
    };
    const Row rows[] = {
        {"mode", 21, "error: f: the archive read back differs in its permission bits: 0641, 0640 written"},
        {"mtime", 53, "error: f: the archive read back differs in its modification time"},
        {"size", 61, "error: f: the archive read back differs in its size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pszField);
        const CRun run = RunProgram(QStringLiteral(TSARC_CALL_PATH), call, {"flip", row.m_nAt, out}, root);
        EXPECT_NE(run.m_strOutput.find(row.m_pszReport), std::string::npos) << run.m_strOutput;
        EXPECT_EQ(run.m_strOutput.rfind(std::to_string(TSARC_E_VERIFY) + " ", 0), 0u) << run.m_strOutput;
        EXPECT_EQ(ListNames(out), std::vector<std::string>());
    }
}

// An entry the writer leaves out with a warning only, as libarchive's ISO 9660 writer once
// did with a file of 4 GiB: an empty file, so that no data goes missing that the writing
// itself would notice. The check finds the entry missing; without it the call succeeds.
TEST(CFaultTest, AnEntryTheWriterLeavesOutWithAWarningFailsTheCheck)
{
#ifdef TSARC_TESTS_SANITIZED
    GTEST_SKIP() << "LD_PRELOAD shims do not run under the sanitizers";
#endif
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "tree");
    WriteFile(root + "tree/small.txt", "small");
    WriteFile(root + "tree/empty.txt", "");
    const std::string out = RealPath(root) + "/out";
    MakeFolder(out);
    for (const char* ending : {"tar", "cpio", "iso"}) {
        SCOPED_TRACE(ending);
        const std::string archive = out + "/image." + ending;
        WriteFile(archive, "the old archive");
        const CFault leaveOut{"leave-out", 0, out, "empty.txt"};
        const auto call = [&](const std::string& options) {
            const std::string command = "a " + options + "\"" + archive + "\" \"" + root + "tree/\"";
            return RunProgram(QStringLiteral(TSARC_CALL_PATH), {QStringLiteral("none"), QString::fromStdString(command)},
                              leaveOut, root);
        };
        const CRun checked = call("");
        EXPECT_EQ(checked.m_strOutput.rfind(std::to_string(TSARC_E_VERIFY) + " ", 0), 0u) << checked.m_strOutput;
        EXPECT_NE(checked.m_strOutput.find("error: empty.txt: the archive read back lacks this entry"), std::string::npos)
            << checked.m_strOutput;
        EXPECT_EQ(ReadFile(archive), "the old archive");
        EXPECT_EQ(ListNames(out), std::vector<std::string>{std::string("image.") + ending});

        const CRun unchecked = call("-n ");
        EXPECT_EQ(unchecked.m_strOutput.rfind("0 ", 0), 0u) << unchecked.m_strOutput;
        EXPECT_NE(unchecked.m_strOutput.find("warning: empty.txt: "), std::string::npos) << unchecked.m_strOutput;
        ASSERT_EQ(unlink(archive.c_str()), 0);
    }
}

} // namespace
