// zip and gzip output, deflated on every core, read back by tools that share no code with
// the library: bsdtar, unzip, 7z, gzip and Python's zipfile, tarfile and gzip.
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/readerlocale.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tsarctest;

namespace {

// Reads every entry under 64 MiB (zipfile checks each CRC as it reads) and prints one
// line per entry: name, size, Unix mode, the system that made it.
const char kPythonZip[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        if i.file_size < 1 << 26:
            z.read(i)
        print(i.filename, i.file_size, oct(i.external_attr >> 16), i.create_system)
)";
// Reads the whole stream (gzip checks its CRC and length at the end) and prints one line
// per entry: name, size, mode, link target.
const char kPythonTar[] = R"(
import sys, tarfile
with tarfile.open(sys.argv[1], "r:gz") as t:
    for m in t:
        if m.isfile():
            t.extractfile(m).read()
        print(m.name, m.size, oct(m.mode), m.linkname)
    t.fileobj.read()
)";
const char kPythonGzip[] = R"(
import sys, gzip
with gzip.open(sys.argv[1]) as f:
    print(len(f.read()))
)";

struct CToolRun
{
    std::string m_strCommand;
    int m_nExit = -1;
    std::string m_strOutput;  // standard output, then standard error
};

// Runs the commands side by side, as many as the machine has cores for, and waits for all.
std::vector<CToolRun> RunTools(const std::vector<QStringList>& commands)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& command : commands) {
        auto process = std::make_unique<QProcess>();
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessEnvironment(ReaderEnvironment());
        process->start(command.front(), command.mid(1));
        processes.push_back(std::move(process));
    }
    std::vector<CToolRun> runs;
    for (size_t i = 0; i < processes.size(); ++i) {
        QProcess& process = *processes[i];
        CToolRun run;
        run.m_strCommand = commands[i].join(u' ').left(200).toStdString();
        if (process.waitForFinished(15 * 60 * 1000) && process.exitStatus() == QProcess::NormalExit)
            run.m_nExit = process.exitCode();
        run.m_strOutput = (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
        runs.push_back(std::move(run));
    }
    return runs;
}

QStringList Command(std::initializer_list<QString> words)
{
    return QStringList(words);
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// bsdtar reads every entry's data (it checks a zip entry's CRC), and the data goes nowhere.
QStringList BsdtarReadsAll(const std::string& archive)
{
    return Command({"sh", "-c", "bsdtar -xOf \"$1\" >/dev/null", "sh", Q(archive)});
}

// The readers of each kind of archive. Whatever they print goes to the caller, the
// Python reader's listing first.
std::vector<QStringList> Readers(const std::string& archive)
{
    if (archive.ends_with(".zip"))
        return {Command({"python3", "-c", kPythonZip, Q(archive)}), Command({"unzip", "-tqq", Q(archive)}),
                Command({"7z", "t", Q(archive)}), BsdtarReadsAll(archive)};
    if (archive.ends_with(".tar.gz"))
        return {Command({"python3", "-c", kPythonTar, Q(archive)}), Command({"gzip", "-t", Q(archive)}),
                Command({"7z", "t", Q(archive)}), BsdtarReadsAll(archive)};
    // bsdtar reads no bare compressed file.
    return {Command({"python3", "-c", kPythonGzip, Q(archive)}), Command({"gzip", "-t", Q(archive)}),
            Command({"7z", "t", Q(archive)})};
}

// Every reader must accept the archive; returns the first reader's output.
std::string ExpectReadersAccept(const std::vector<QStringList>& readers)
{
    const std::vector<CToolRun> runs = RunTools(readers);
    for (const CToolRun& run : runs)
        EXPECT_EQ(run.m_nExit, 0) << run.m_strCommand << "\n" << run.m_strOutput;
    return runs.empty() ? std::string() : runs.front().m_strOutput;
}

size_t CountLines(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Text that deflates about as well as a log: words from a small set in pseudo-random order.
std::string LogText(size_t size, uint32_t seed)
{
    static const char* const words[] = {"GET", "POST", "/api/v1/items", "status=200", "status=404", "bytes=512",
                                        "INFO", "WARN", "worker-3", "ms=17", "\n"};
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 11];
        text += ' ';
    }
    text.resize(size);
    return text;
}

struct CDeflateCase
{
    const char* m_pszArchive;  // its ending chooses the format
    const char* m_pszOptions;
};

void PrintTo(const CDeflateCase& c, std::ostream* os)
{
    *os << c.m_pszArchive << " " << c.m_pszOptions;
}

std::string CaseName(const ::testing::TestParamInfo<CDeflateCase>& info)
{
    std::string name = info.param.m_pszArchive;
    name += info.param.m_pszOptions;
    std::string clean;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            clean += c;
    return clean;
}

class CDeflateTest : public ::testing::TestWithParam<CDeflateCase>
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"bsdtar", "unzip", "7z", "gzip", "python3"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed (tools/install-deps.sh)";
        m_strRoot = m_folder.Path().toStdString();
        m_strSource = m_strRoot + "source/";
        MakeFolder(m_strSource);
    }

    std::string Archive() const { return m_strRoot + GetParam().m_pszArchive; }

    CTestFolder m_folder;
    std::string m_strRoot;
    std::string m_strSource;
};

using CDeflateRoundTrip = CDeflateTest;

// Files of every size share blocks or span several: a stream cut into pieces must come
// out as one stream, and small files deflated side by side must land in their own entries.
TEST_P(CDeflateRoundTrip, EveryReaderGetsTheTreeBack)
{
    MakeSampleTree(m_strSource);
    MakeFolder(m_strSource + "big");
    WriteFile(m_strSource + "big/server.log", LogText((5 << 20) / 2, 1));
    WriteFile(m_strSource + "big/noise.bin", PseudoRandom((6 << 20) / 5, 2));
    WriteFile(m_strSource + "big/exactly-one-block.log", LogText(1 << 20, 3));
    MakeFolder(m_strSource + "many");
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/%03d.txt", i);
        WriteFile(m_strSource + name, LogText(static_cast<size_t>(i * i) % 20000, static_cast<uint32_t>(i)));
    }

    const CResult packed = tsarctest::Archive(Archive(), m_strSource, GetParam().m_pszOptions);
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    const std::string listing = ExpectReadersAccept(Readers(Archive()));
    EXPECT_NE(listing.find("日本語のファイル名.txt"), std::string::npos) << listing;

    const std::string byBsdtar = m_strRoot + "by-bsdtar/";
    MakeFolder(byBsdtar);
    ASSERT_EQ(RunTools({Command({"bsdtar", "-xf", Q(Archive()), "-C", Q(byBsdtar)})}).front().m_nExit, 0);
    EXPECT_EQ(DescribeTree(byBsdtar), DescribeTree(m_strSource));
    const CResult extracted = Extract(Archive(), m_strRoot + "by-tsarc/");
    ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
    EXPECT_EQ(DescribeTree(m_strRoot + "by-tsarc/"), DescribeTree(m_strSource));
}

INSTANTIATE_TEST_SUITE_P(Formats, CDeflateRoundTrip,
                         ::testing::Values(CDeflateCase{"out.zip", ""}, CDeflateCase{"out.zip", "-l 0"},
                                           CDeflateCase{"out.zip", "-l 9 -t 1"}, CDeflateCase{"out.tar.gz", ""},
                                           CDeflateCase{"out.tar.gz", "-l 0"}, CDeflateCase{"out.tar.gz", "-l 1 -t 3"}),
                         CaseName);

// A file that deflate does not shrink is stored, as Info-ZIP stores it, one that it
// shrinks deflated; the archive is the same on one thread and on four. Reading the
// sources may move their access times, which the local headers hold, so the runs are
// compared on everything else: each entry's headers without that field, and its data.
TEST(CZipStoresWhatDeflateDoesNotShrink, SmallNoiseIsStoredTextDeflatedWhateverTheThreads)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string source = root + "source/";
    MakeFolder(source);
    WriteFile(source + "noise-100.bin", PseudoRandom(100, 1));
    WriteFile(source + "noise-2000.bin", PseudoRandom(2000, 2));
    WriteFile(source + "one-byte.txt", "x");
    WriteFile(source + "text-2000.log", LogText(2000, 3));
    for (int i = 0; i < 200; ++i)
        WriteFile(source + "mixed-" + std::to_string(i), i % 2 ? PseudoRandom(100 + 9 * i, i) : LogText(100 + 9 * i, i));
    static const char* const kDescribe =
        "import hashlib, struct, sys, zipfile\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    if not i.filename.startswith('mixed'): print(i.filename, i.compress_type)\n"
        "    n, e = struct.unpack_from('<HH', raw, i.header_offset + 26)\n"
        "    start = i.header_offset + 30 + n + e\n"
        "    local = raw[i.header_offset:start]\n"
        "    at = local.find(b'UT', 30 + n)\n"
        "    if at >= 0 and local[at + 4] & 2: local = local[:at + 9] + local[at + 13:]\n"
        "    data = raw[start:start + i.compress_size]\n"
        "    print('#', i.filename, hashlib.sha256(local + data).hexdigest(), i.extra.hex(), i.date_time)\n";
    std::string described;
    for (const char* options : {"-t 1", "-t 4"}) {
        SCOPED_TRACE(options);
        const std::string archive = root + "out.zip";
        unlink(archive.c_str());
        ASSERT_TRUE(Succeeded(tsarctest::Archive(archive, source, options)));
        ExpectReadersAccept(Readers(archive));
        const std::string output = RunTools({Command({"python3", "-c", kDescribe, Q(archive)})}).front().m_strOutput;
        std::string methods;
        for (size_t at = 0, end; at < output.size(); at = end + 1) {
            end = output.find('\n', at);
            if (output[at] != '#')
                methods += output.substr(at, end + 1 - at);
        }
        EXPECT_EQ(methods, "noise-100.bin 0\nnoise-2000.bin 0\none-byte.txt 0\ntext-2000.log 8\n");
        if (!described.empty())
            EXPECT_EQ(output, described) << "the archive differs with the threads";
        described = output;
    }
}

using CSingleGzipTest = CDeflateTest;

TEST_P(CSingleGzipTest, OneFileBecomesAGzipFileOfItsContent)
{
    const std::string content = GetParam().m_pszOptions == std::string("empty") ? std::string()
                                                                              : LogText(3 << 20, 4) + PseudoRandom(100000, 5);
    WriteFile(m_strSource + "content.log", content);
    const CResult packed = tsarctest::Archive(Archive(), m_strSource);
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    EXPECT_EQ(ExpectReadersAccept(Readers(Archive())), std::to_string(content.size()) + "\n");
    // libarchive finds no format in an empty compressed stream: only the readers check it.
    if (content.empty())
        return;
    const CResult extracted = Extract(Archive(), m_strRoot + "target/");
    ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
    EXPECT_EQ(ReadFile(m_strRoot + "target/content.log"), content);
}

INSTANTIATE_TEST_SUITE_P(Contents, CSingleGzipTest,
                         ::testing::Values(CDeflateCase{"content.log.gz", "several blocks"},
                                           CDeflateCase{"content.log.gz", "empty"}),
                         CaseName);

using CManyEntriesTest = CDeflateTest;

// More entries than the 16-bit counts of zip's end record hold.
TEST_P(CManyEntriesTest, SeventyThousandEmptyFilesAreAllThere)
{
    constexpr int kFiles = 70000;
    for (int folder = 0; folder < 70; ++folder) {
        const std::string path = m_strSource + "folder-" + std::to_string(folder) + "/";
        MakeFolder(path);
        for (int i = 0; i < kFiles / 70; ++i) {
            const int fd = open((path + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    const CResult packed = tsarctest::Archive(Archive(), m_strSource);
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    EXPECT_NE(packed.m_strOutput.find(": " + std::to_string(kFiles + 70) + " entries added"), std::string::npos)
        << packed.m_strOutput;
    EXPECT_EQ(CountLines(ExpectReadersAccept(Readers(Archive()))), static_cast<size_t>(kFiles + 70));
}

INSTANTIATE_TEST_SUITE_P(Formats, CManyEntriesTest,
                         ::testing::Values(CDeflateCase{"many.zip", ""}, CDeflateCase{"many.tar.gz", ""}), CaseName);

// A 5 GiB file with two short runs of data in holes: its entry needs Zip64 sizes, and
// the gzip trailer's length wraps past 32 bits. Zeros deflate to a thousandth, so the
// archives stay small; the file is streamed in blocks, never held whole.
TEST(CDeflateLargeFile, FiveGibSparseFileRoundTripsInBoundedMemory)
{
    for (const char* tool : {"bsdtar", "unzip", "7z", "gzip", "python3"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed (tools/install-deps.sh)";
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string source = root + "source/";
    MakeFolder(source);
    constexpr off_t kSize = off_t(5) << 30;
    const std::string big = source + "big.img";
    {
        const int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kSize), 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(pwrite(fd, "tail", 4, kSize - 4), 4);
        close(fd);
    }
    struct stat st;
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    struct statvfs fs;
    ASSERT_EQ(statvfs(root.c_str(), &fs), 0);
    if (static_cast<off_t>(st.st_blocks) * 512 > (64 << 20) || fs.f_bavail * fs.f_frsize < (256u << 20))
        GTEST_SKIP() << "the temporary folder's file system cannot hold a sparse 5 GiB file and two small archives";
    // Entries after the large one must keep what they are.
    ASSERT_EQ(symlink("big.img", (source + "link").c_str()), 0);
    WriteFile(source + "run.sh", "#!/bin/sh\n", 0755);

    for (const char* name : {"big.zip", "big.tar.gz"}) {
        const CAloneResult packed = RunAlone(TemplateCommand('a', root + name, source));
        ASSERT_EQ(packed.m_nCode, TSARC_OK) << name << "\n" << packed.m_strOutput;
        EXPECT_LT(packed.m_nPeakRiseKiB, 128 << 10) << name << ": peak memory rose by " << packed.m_nPeakRiseKiB << " KiB";
    }
    const std::string zip = root + "big.zip";
    const std::string tgz = root + "big.tar.gz";
    EXPECT_LT(ReadFile(zip).size(), 16u << 20);
    // The data is read through once for each archive, by 7z for the zip (every CRC) and by
    // gzip for the tar.gz (its CRC and its length modulo 2^32), side by side; the others list.
    const std::vector<CToolRun> runs = RunTools({Command({"python3", "-c", kPythonZip, Q(zip)}),
                                                 Command({"bsdtar", "-tvf", Q(zip)}), Command({"unzip", "-l", Q(zip)}),
                                                 Command({"7z", "t", Q(zip)}), Command({"gzip", "-t", Q(tgz)})});
    for (const CToolRun& run : runs)
        EXPECT_EQ(run.m_nExit, 0) << run.m_strCommand << "\n" << run.m_strOutput;
    EXPECT_EQ(runs[0].m_strOutput, "big.img 5368709120 0o100640 3\nlink 7 0o120777 3\nrun.sh 10 0o100755 3\n");
    EXPECT_NE(runs[1].m_strOutput.find("link -> big.img"), std::string::npos) << runs[1].m_strOutput;
    EXPECT_NE(runs[2].m_strOutput.find("5368709120"), std::string::npos) << runs[2].m_strOutput;
}

// Memory runs out at every point of a write in turn, in a worker or in the writing
// thread: the result is an archive that every reader accepts, or a failure and no file.
TEST_P(CDeflateTest, AFailureAnywhereLeavesNoArchive)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process when an allocation fails instead of returning null";
#endif
    WriteFile(m_strSource + "log.txt", LogText(6 << 20, 6));
    for (int i = 0; i < 20; ++i)
        WriteFile(m_strSource + "small-" + std::to_string(i), LogText(3000, static_cast<uint32_t>(i)));
    int failures = 0;
    int successes = 0;
    for (long long extra = 0; extra <= (64 << 20); extra += 2 << 20) {
        SCOPED_TRACE("address space " + std::to_string(extra >> 20) + " MiB over the start");
        const CAloneResult packed = RunAlone(TemplateCommand('a', Archive(), m_strSource, "-t 2"), extra);
        if (packed.m_nCode == TSARC_OK) {
            ++successes;
            ExpectReadersAccept({Readers(Archive()).front()});
            ASSERT_EQ(unlink(Archive().c_str()), 0);
        } else {
            ++failures;
            EXPECT_EQ(packed.m_nCode, TSARC_E_NOMEMORY) << packed.m_strOutput;
            EXPECT_FALSE(Exists(Archive()));
        }
        for (const std::string& name : ListNames(m_strRoot))
            EXPECT_FALSE(name.starts_with(".tsarc-")) << name;
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, CDeflateTest,
                         ::testing::Values(CDeflateCase{"out.zip", ""}, CDeflateCase{"out.tar.gz", ""}), CaseName);

} // namespace
