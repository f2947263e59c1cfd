#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tsarctest;

// The library's own 7z writer, as other programs read what it writes: 7-Zip itself,
// bsdtar (libarchive) and py7zr, and the library's own extraction.
namespace {

// Debian's own interpreter, which has python3-py7zr, whatever else is on the PATH.
const std::string kPython = "/usr/bin/python3";

// An extractor other than the library, as a command line on an archive and a folder.
struct CExtractor
{
    const char* m_pszName;
    std::string (*m_pfnCommand)(const std::string& archive, const std::string& folder);
    unsigned m_nCompare;  // DescribeTree flags that it keeps
};

const CExtractor kExtractors[] = {
    {"7z", [](const std::string& a, const std::string& f) { return "7z x -y -bd -o" + Quote(f) + " " + Quote(a); },
     kCompareTimes},
    {"bsdtar", [](const std::string& a, const std::string& f) { return "mkdir -p " + Quote(f) + " && bsdtar -xf " + Quote(a) + " -C " + Quote(f); },
     kCompareTimes},
    {"py7zr",
     [](const std::string& a, const std::string& f) {
         return kPython + " -c 'import sys, py7zr; py7zr.SevenZipFile(sys.argv[1]).extractall(sys.argv[2])' " + Quote(a) + " " + Quote(f);
     },
     kCompareTimes},
};

class CSevenZipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strRoot = m_folder.Path().toStdString();
        m_strSource = m_strRoot + "source/";
        MakeFolder(m_strSource);
    }

    // `7z t` on the archive: its exit status, with what it printed on failure.
    ::testing::AssertionResult SevenZipTests(const std::string& archive) const
    {
        const CTool tool = RunTool("7z t -bd " + Quote(archive));
        if (tool.m_nStatus == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "7z t exited with " << tool.m_nStatus << ":\n" << tool.m_strOutput;
    }

    // Extracts with every other program and the library, each into its own folder, and
    // checks that each gives back the source as it was.
    void ExpectEveryExtractorGivesBackTheSource(const std::string& archive)
    {
        EXPECT_TRUE(SevenZipTests(archive));
        for (const CExtractor& extractor : kExtractors) {
            SCOPED_TRACE(extractor.m_pszName);
            const std::string target = m_strRoot + "by-" + extractor.m_pszName + "/";
            const CTool tool = RunTool(extractor.m_pfnCommand(archive, target));
            ASSERT_EQ(tool.m_nStatus, 0) << tool.m_strOutput;
            EXPECT_EQ(DescribeTree(target, extractor.m_nCompare), DescribeTree(m_strSource, extractor.m_nCompare));
        }
        const std::string target = m_strRoot + "by-tsarc/";
        const CResult extracted = Extract(archive, target);
        ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
        EXPECT_EQ(DescribeTree(target), DescribeTree(m_strSource));
    }

    CTestFolder m_folder;
    std::string m_strRoot;
    std::string m_strSource;
};

TEST_F(CSevenZipTest, EveryReaderGetsBackNamesContentModesTimesAndLinks)
{
    MakeSampleTree(m_strSource);
    WriteFile(m_strSource + "read-only.txt", "nobody writes here", 0444);
    SetTime(m_strSource + "read-only.txt", 1234567890);
    MakeFolder(m_strSource + "空のフォルダ", 0711);
    SetTime(m_strSource + "空のフォルダ", 1600000000);
    // 7-Zip refuses to extract a link that leads out of its folder ("../"), as a danger.
    ASSERT_EQ(symlink("docs/nested/deeper", (m_strSource + "link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink("nowhere/at/all", (m_strSource + "dangling").c_str()), 0);

    const std::string archive = m_strRoot + "sample.7z";
    const CResult packed = Archive(archive, m_strSource);
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    ExpectEveryExtractorGivesBackTheSource(archive);

    // What 7-Zip itself says of it: LZMA2, solid, a folder kept with its mode.
    const CTool listing = RunTool("7z l -slt " + Quote(archive));
    ASSERT_EQ(listing.m_nStatus, 0) << listing.m_strOutput;
    EXPECT_NE(listing.m_strOutput.find("Method = LZMA2:"), std::string::npos) << listing.m_strOutput;
    EXPECT_NE(listing.m_strOutput.find("Solid = +"), std::string::npos) << listing.m_strOutput;
    EXPECT_NE(listing.m_strOutput.find("Path = 空のフォルダ\nSize = 0\n"), std::string::npos) << listing.m_strOutput;
    EXPECT_NE(listing.m_strOutput.find("Attributes = D drwx--x--x"), std::string::npos) << listing.m_strOutput;
    EXPECT_NE(listing.m_strOutput.find("Path = dangling\nSize = 14\n"), std::string::npos) << listing.m_strOutput;
    EXPECT_NE(listing.m_strOutput.find("Attributes = RA -r--r--r--"), std::string::npos) << listing.m_strOutput;
}

// An empty folder gives the 32 bytes 7-Zip writes for an archive of nothing.
TEST_F(CSevenZipTest, EmptyFolderGivesAnArchiveEveryReaderOpens)
{
    const std::string archive = m_strRoot + "empty.7z";
    ASSERT_TRUE(Succeeded(Archive(archive, m_strSource)));
    EXPECT_EQ(ReadFile(archive).size(), 32u);
    ExpectEveryExtractorGivesBackTheSource(archive);
}

// Data over several blocks on more threads than blocks fit at once: the blocks must come
// back in order, each starting afresh, as one stream. Level 0 keeps the data as it is.
TEST_F(CSevenZipTest, BlocksOnManyThreadsJoinIntoOneStream)
{
    WriteFile(m_strSource + "a-small.txt", "small file before the large ones\n");
    WriteFile(m_strSource + "b-large.log", Compressible(5 << 20, 1));
    WriteFile(m_strSource + "c-between.txt", "");
    WriteFile(m_strSource + "d-large.log", Compressible(3 << 20, 2));
    struct CCase
    {
        const char* m_pszOptions;
        const char* m_pszMethod;  // as 7z l names it
    };
    for (const CCase& c : {CCase{"-l 1 -t 3", "LZMA2:"}, CCase{"-l 1 -t 1", "LZMA2:"}, CCase{"-l 9", "LZMA2:"},
                           CCase{"-l 0", "Copy"}}) {
        SCOPED_TRACE(c.m_pszOptions);
        const std::string archive = m_strRoot + "blocks.7z";
        const CResult packed = Archive(archive, m_strSource, c.m_pszOptions);
        ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
        EXPECT_TRUE(SevenZipTests(archive));
        const CTool listing = RunTool("7z l -slt " + Quote(archive));
        EXPECT_NE(listing.m_strOutput.find(std::string("Method = ") + c.m_pszMethod), std::string::npos) << listing.m_strOutput;
        const std::string target = m_strRoot + "target/";
        const CResult extracted = Extract(archive, target);
        ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
        EXPECT_EQ(DescribeTree(target), DescribeTree(m_strSource));
        ASSERT_EQ(RunTool("rm -rf " + Quote(archive) + " " + Quote(target)).m_nStatus, 0);
    }
}

// Noise (compressed files) is stored as it is, text beside it in the same block is still
// compressed, and every reader gets both back: the archive is the noise and a little more.
TEST_F(CSevenZipTest, NoiseIsStoredAndTextBesideItCompressed)
{
    const std::string noise = PseudoRandom(3 << 20, 7);
    // A run of noise too short to store, between text.
    const std::string shortNoise = PseudoRandom(100 << 10, 8);
    WriteFile(m_strSource + "a.txt", Compressible(1 << 20, 1) + shortNoise + Compressible(1 << 20, 2));
    WriteFile(m_strSource + "b.bin", noise);
    WriteFile(m_strSource + "c.txt", Compressible(2 << 20, 3));
    const std::string archive = m_strRoot + "mixed.7z";
    ASSERT_TRUE(Succeeded(Archive(archive, m_strSource, "-l 5 -t 1")));
    ExpectEveryExtractorGivesBackTheSource(archive);
    const size_t size = ReadFile(archive).size();
    EXPECT_GT(size, noise.size());
    // 4 MiB of text, which compresses to about a third.
    EXPECT_LT(size, noise.size() + shortNoise.size() + (2 << 20)) << "the text was not compressed";
}

// A block's encoder refers back into the blocks before it, across stored noise too: text
// that comes again after noise costs next to nothing wherever the blocks are cut, and
// every reader follows the references. Level 2: 1 MiB dictionary, blocks of at most
// 2.5 MiB that carry the 512 KiB before them; on three threads (two encoders, as its
// memory bound allows), four blocks of which the third starts afresh, so that the stream
// decodes in two pieces.
TEST_F(CSevenZipTest, BlocksReferBackIntoTheDataBeforeThem)
{
    std::string text = PseudoRandom(100 << 10, 1);
    for (char& c : text)
        c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    std::string data;
    size_t noise = 0;
    for (uint32_t i = 0; i < 12; ++i) {
        const std::string stretch = PseudoRandom(320 << 10, 100 + i);
        data += text + stretch;
        noise += stretch.size();
    }
    WriteFile(m_strSource + "repeats.bin", data);
    for (const char* options : {"-l 2 -t 1", "-l 2 -t 3"}) {
        SCOPED_TRACE(options);
        const std::string archive = m_strRoot + "repeats.7z";
        ASSERT_TRUE(Succeeded(Archive(archive, m_strSource, options)));
        // The noise is stored; letters pack to about 60 %, and twelve copies started afresh
        // would cost seven times the text, a fresh start in each of four blocks two and a half.
        EXPECT_LT(ReadFile(archive).size(), noise + 2 * text.size());
        ExpectEveryExtractorGivesBackTheSource(archive);
        ASSERT_EQ(RunTool("rm -rf " + Quote(archive) + " " + Quote(m_strRoot) + "by-*").m_nStatus, 0);
    }
}

// On several threads the stream is cut into pieces that each decode on their own, at
// least one per thread, each starting with a chunk that resets the dictionary (where a
// reader may decode it apart, on a core of its own), while the blocks inside a piece refer
// back into each other: decoded apart by liblzma (Python's binding, which shares nothing
// with the writer), each piece gives back its part of the file. Level 2 on four threads,
// which its memory bound makes two encoders: six blocks of about 2.2 MiB, a fresh start
// every third.
TEST_F(CSevenZipTest, PiecesThatStartAfreshDecodeApart)
{
    const std::string data = Compressible(12 << 20, 5) + PseudoRandom(1 << 20, 6) + Compressible(1 << 20, 7);
    WriteFile(m_strSource + "one.log", data);
    const std::string archive = m_strRoot + "pieces.7z";
    ASSERT_TRUE(Succeeded(Archive(archive, m_strSource, "-l 2 -t 4")));
    // The one folder's packed data starts after the 32-byte signature header; prints the
    // pieces and exits 1 where one does not decode to its part of the file.
    const std::string script = R"(
import lzma, sys
a = open(sys.argv[1], 'rb').read(); data = open(sys.argv[2], 'rb').read()
at, out, starts = 32, 0, []
while a[at] != 0:
    c = a[at]
    if c < 0x80: u, n = (a[at+1] << 8 | a[at+2]) + 1, 3
    else: u, n = ((c & 31) << 16 | a[at+1] << 8 | a[at+2]) + 1, 5 + (c >= 0xC0)
    if c == 1 or c >= 0xE0: starts.append((at, out))
    at, out = at + n + (u if c < 0x80 else (a[at+3] << 8 | a[at+4]) + 1), out + u
starts.append((at, out))
for (pack, unpack), (end, last) in zip(starts, starts[1:]):
    d = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': 1 << 24}])
    if d.decompress(a[pack:end] + bytes(1)) != data[unpack:last]: sys.exit(1)
print(len(starts) - 1, 'pieces')
)";
    WriteFile(m_strRoot + "pieces.py", script);
    const CTool pieces = RunTool(kPython + " " + Quote(m_strRoot + "pieces.py") + " " + Quote(archive) + " " +
                                 Quote(m_strSource + "one.log"));
    ASSERT_EQ(pieces.m_nStatus, 0) << pieces.m_strOutput;
    EXPECT_EQ(std::stoi(pieces.m_strOutput), 2) << pieces.m_strOutput;
    ExpectEveryExtractorGivesBackTheSource(archive);
}

// A name that is not UTF-8 is kept as 7-Zip for Unix keeps it, so 7-Zip extracts the
// same bytes.
TEST_F(CSevenZipTest, NameThatIsNotUtf8ComesBackAsItsBytes)
{
    const std::string name = "legacy-\x93\xFA\x96\x7B.txt";  // 日本 in CP932
    WriteFile(m_strSource + name, "content");
    const std::string archive = m_strRoot + "bytes.7z";
    ASSERT_TRUE(Succeeded(Archive(archive, m_strSource)));
    const std::string target = m_strRoot + "target/";
    const CTool tool = RunTool("7z x -y -bd -o" + Quote(target) + " " + Quote(archive));
    ASSERT_EQ(tool.m_nStatus, 0) << tool.m_strOutput;
    EXPECT_EQ(ListNames(target), std::vector<std::string>{name});
    // The test folder's own clean-up goes through Qt, which cannot name such a file.
    EXPECT_EQ(RunTool("rm -rf " + Quote(m_strSource) + " " + Quote(target)).m_nStatus, 0);
}

TEST_F(CSevenZipTest, HundredThousandFiles)
{
    constexpr int kFolders = 100;
    constexpr int kFilesPerFolder = 1000;
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = m_strSource + "folder-" + std::to_string(d) + "/";
        MakeFolder(folder);
        for (int f = 0; f < kFilesPerFolder; ++f)
            WriteFile(folder + "file-" + std::to_string(f) + ".txt", std::to_string(d * kFilesPerFolder + f));
    }
    const std::string archive = m_strRoot + "many.7z";
    const CResult packed = Archive(archive, m_strSource);
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    EXPECT_NE(packed.m_strOutput.find("100100 entries added"), std::string::npos) << packed.m_strOutput;
    EXPECT_TRUE(SevenZipTests(archive));

    const CTool listing = RunTool("bsdtar -tf " + Quote(archive) + " | wc -l");
    EXPECT_EQ(listing.m_strOutput, "100100\n");
    const std::string target = m_strRoot + "target/";
    const CResult extracted = Extract(archive, target);
    ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
    EXPECT_EQ(ListNames(target).size(), static_cast<size_t>(kFolders));
    EXPECT_EQ(ListNames(target + "folder-99").size(), static_cast<size_t>(kFilesPerFolder));
    EXPECT_EQ(ReadFile(target + "folder-0/file-0.txt"), "0");
    EXPECT_EQ(ReadFile(target + "folder-99/file-999.txt"), "99999");
}

// Sizes and offsets past 32 bits. The file is sparse and mostly zeros, at the fastest
// level, so that it costs little time and disk; 7-Zip decodes all of it against its CRC.
TEST_F(CSevenZipTest, FileOverFourGibibytes)
{
    const off_t size = (off_t{4} << 30) + (1 << 20) + 5;
    const std::string path = m_strSource + "huge.bin";
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(pwrite(fd, "tail", 4, size - 4), 4);
        close(fd);
    }
    WriteFile(m_strSource + "after.txt", "a file whose data starts past 4 GiB");
    uLong crc = crc32(0, nullptr, 0);
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<unsigned char> buffer(1 << 20);
        ssize_t n;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0)
            crc = crc32_z(crc, buffer.data(), static_cast<z_size_t>(n));
        close(fd);
    }
    char expectedCrc[16];
    std::snprintf(expectedCrc, sizeof expectedCrc, "%08lX", crc);

    const std::string archive = m_strRoot + "huge.7z";
    const CResult packed = Archive(archive, m_strSource, "-l 1");
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    EXPECT_TRUE(SevenZipTests(archive));
    const CTool listing = RunTool("7z l -slt " + Quote(archive));
    EXPECT_NE(listing.m_strOutput.find("Path = huge.bin\nSize = " + std::to_string(size) + "\n"), std::string::npos)
        << listing.m_strOutput;
    EXPECT_NE(listing.m_strOutput.find(std::string("CRC = ") + expectedCrc), std::string::npos) << listing.m_strOutput;
    const CTool bsdtar = RunTool("bsdtar -xOf " + Quote(archive) + " after.txt");
    EXPECT_EQ(bsdtar.m_strOutput, "a file whose data starts past 4 GiB");
}

// Memory: at most 1.2 times 7-Zip's on the same data with the same threads, and where the
// address space is short, fewer threads and a smaller dictionary instead of a failure.
// The data repeats a stretch of text, so that it takes dictionaries to the full and yet
// compresses in seconds.
TEST_F(CSevenZipTest, MemoryStaysNearSevenZipsAndALimitSlowsTheJobInsteadOfFailingIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory cannot live under an address-space limit";
#endif
    const std::string text = Compressible(1 << 20, 99);
    std::string data;
    for (int i = 0; i < 96; ++i)
        data += text;
    WriteFile(m_strSource + "repeats.bin", data);
    const std::string theirs = m_strRoot + "theirs.7z";
    const CTool sevenZip = RunTool("cd " + Quote(m_strSource) + " && /usr/bin/time -f 'peak %M' 7z a -bd -mx5 -mmt2 "
                                   + Quote(theirs) + " .");
    ASSERT_EQ(sevenZip.m_nStatus, 0) << sevenZip.m_strOutput;
    const size_t at = sevenZip.m_strOutput.rfind("peak ");
    ASSERT_NE(at, std::string::npos) << sevenZip.m_strOutput;
    const long theirPeakKiB = std::stol(sevenZip.m_strOutput.substr(at + 5));

    const std::string archive = m_strRoot + "ours.7z";
    const CAloneResult free = RunAlone(TemplateCommand('a', archive, m_strSource, "-l 5 -t 2"));
    ASSERT_EQ(free.m_nCode, TSARC_OK) << free.m_strOutput;
    EXPECT_LE(free.m_nPeakRiseKiB, theirPeakKiB * 6 / 5) << "7-Zip's peak: " << theirPeakKiB << " KiB";
    EXPECT_TRUE(SevenZipTests(archive));
    ASSERT_EQ(unlink(archive.c_str()), 0);

    // Two threads at the level's full dictionary need about 900 MiB.
    const CAloneResult limited = RunAlone(TemplateCommand('a', archive, m_strSource, "-l 5 -t 2"), 500ll << 20);
    ASSERT_EQ(limited.m_nCode, TSARC_OK) << limited.m_strOutput;
    EXPECT_LT(limited.m_nPeakRiseKiB, free.m_nPeakRiseKiB);
    EXPECT_TRUE(SevenZipTests(archive));
    const CTool bsdtar = RunTool("bsdtar -xOf " + Quote(archive) + " | cmp - " + Quote(m_strSource + "repeats.bin"));
    EXPECT_EQ(bsdtar.m_nStatus, 0) << bsdtar.m_strOutput;
}

// Damage anywhere is found: in the data, in the packed header, in what points to it.
TEST_F(CSevenZipTest, DamageFailsSevenZipAndTheLibrary)
{
    WriteFile(m_strSource + "a.txt", Compressible(200000, 3));
    WriteFile(m_strSource + "b.txt", "second");
    const std::string archive = m_strRoot + "good.7z";
    ASSERT_TRUE(Succeeded(Archive(archive, m_strSource)));
    const std::string good = ReadFile(archive);
    ASSERT_TRUE(SevenZipTests(archive));

    // The start header says where the header is; the packed header lies just before it.
    uint64_t nextHeader = 0;
    for (int i = 7; i >= 0; --i)
        nextHeader = nextHeader << 8 | static_cast<unsigned char>(good[12 + i]);
    const size_t encodedHeader = 32 + static_cast<size_t>(nextHeader);
    ASSERT_LT(encodedHeader, good.size());
    struct CCase
    {
        const char* m_pszWhere;
        size_t m_nOffset;
    };
    for (const CCase& c : {CCase{"data", good.size() / 3}, CCase{"packed header", encodedHeader - 3},
                           CCase{"what describes the packed header", encodedHeader + 4}}) {
        SCOPED_TRACE(c.m_pszWhere);
        std::string bytes = good;
        bytes[c.m_nOffset] = static_cast<char>(bytes[c.m_nOffset] ^ 0x55);
        const std::string damaged = m_strRoot + "damaged.7z";
        WriteFile(damaged, bytes);
        EXPECT_FALSE(SevenZipTests(damaged));
        const CResult extracted = Extract(damaged, m_strRoot + "target/");
        EXPECT_EQ(extracted.m_nCode, TSARC_E_READ) << extracted.m_strOutput;
        EXPECT_FALSE(Exists(m_strRoot + "target/a.txt"));
    }
    // libarchive 3.6 reads past a damaged start header as long as what it points to
    // checks out, so only 7-Zip is asked about that.
    std::string bytes = good;
    bytes[20] = static_cast<char>(bytes[20] ^ 0x55);
    WriteFile(m_strRoot + "start.7z", bytes);
    EXPECT_FALSE(SevenZipTests(m_strRoot + "start.7z"));
}

} // namespace
