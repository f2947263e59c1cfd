// Extraction never reports wrong data as success: a full disk, a compressed file that
// looks like an empty tar, truncated and damaged archives, and checks that lie at the end
// of a compressed stream.
#include "tests/plugins/tsarc/handmade.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsarctest;

namespace {

class CIntegrityTest : public ::testing::Test
{
protected:
    void SetUp() override { m_strRoot = m_folder.Path().toStdString(); }

    // A folder holding the one file given, for a single compressed file.
    std::string OneFileFolder(const std::string& name, const std::string& content)
    {
        const std::string folder = m_strRoot + "one-" + std::to_string(m_nFolders++) + "/";
        MakeFolder(folder);
        WriteFile(folder + name, content);
        return folder;
    }

    CTestFolder m_folder;
    std::string m_strRoot;
    int m_nFolders = 0;
};

// libarchive reports a failed write() only as a warning and then gives the file its size
// through a hole. The file size limit stands in for a full disk, and holds for root too.
TEST_F(CIntegrityTest, FullDiskDuringExtractionIsAWriteFailure)
{
    const std::string folder = OneFileFolder("disk.img", PseudoRandom(2 << 20, 11));
    // The size of a single compressed file is known only at its end; a zip entry's at once.
    for (const char* archive : {"disk.img.gz", "disk.zip"}) {
        SCOPED_TRACE(archive);
        ASSERT_TRUE(Succeeded(Archive(m_strRoot + archive, folder)));
        const std::string target = m_strRoot + "target-" + archive + "/";
        const int32_t code = RunInChild(
            [] {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{1 << 20, 1 << 20};
                setrlimit(RLIMIT_FSIZE, &limit);
            },
            [&] { return Extract(m_strRoot + archive, target); });
        EXPECT_EQ(code, TSARC_E_WRITE);
        EXPECT_FALSE(Exists(target + "disk.img"));
    }
}

// A disk image starts with zeros (an ISO 9660 image with 32 KiB of them), which a tar
// reader takes for the end marker of an empty archive.
TEST_F(CIntegrityTest, CompressedFileThatStartsWithZerosStaysOneFile)
{
    const std::string image = std::string(32768, '\0') + "\x01" "CD001" + PseudoRandom(5000, 3);
    const std::string blank(20480, '\0');  // zeros only, more than an empty tar holds
    for (const char* ending : {".gz", ".bz2", ".xz", ".zst", ".lz4", ".lz", ".lzma"}) {
        for (const auto& [name, content] : {std::pair{"image.iso", image}, std::pair{"blank.img", blank}}) {
            const std::string archive = m_strRoot + name + ending;
            SCOPED_TRACE(archive);
            ASSERT_TRUE(Succeeded(Archive(archive, OneFileFolder(name, content))));
            const std::string target = archive + "-target/";
            const CResult result = Extract(archive, target);
            ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
            EXPECT_EQ(ListNames(target), std::vector<std::string>{name}) << result.m_strOutput;
            EXPECT_EQ(ReadFile(target + name), content);
        }
    }
}

const std::vector<CHandEntry> kRarFiles = {{"a.txt", "the first file\n"}, {"b.bin", PseudoRandom(3000, 5)}};

struct CRarCase
{
    const char* m_pszName;
    std::string (*m_pfnMake)(const std::vector<CHandEntry>&, uint32_t);
};

const CRarCase kRarVersions[] = {{"rar4.rar", MakeRar4}, {"rar5.rar", MakeRar5}};

// libarchive 3.6 checks the CRC of compressed RAR entries but not of stored ones, nor
// that a stored entry holds as much data as its header says.
TEST_F(CIntegrityTest, StoredRarDataIsCheckedAgainstItsCrcAndSize)
{
    for (const CRarCase& c : kRarVersions) {
        SCOPED_TRACE(c.m_pszName);
        const std::string rar = c.m_pfnMake(kRarFiles, 0);
        const std::string intact = m_strRoot + "intact-" + c.m_pszName;
        WriteFile(intact, rar);
        const CResult good = Extract(intact, intact + "-target/");
        ASSERT_EQ(good.m_nCode, TSARC_OK) << good.m_strOutput;
        EXPECT_EQ(ReadFile(intact + "-target/a.txt"), kRarFiles[0].m_strContent);
        EXPECT_EQ(ReadFile(intact + "-target/b.bin"), kRarFiles[1].m_strContent);

        std::string bytes = rar;
        bytes[bytes.find(kRarFiles[1].m_strContent) + 1000] ^= 0x20;
        const std::string damaged = m_strRoot + "damaged-" + c.m_pszName;
        WriteFile(damaged, bytes);
        const CResult bad = Extract(damaged, damaged + "-target/");
        EXPECT_EQ(bad.m_nCode, TSARC_E_READ) << bad.m_strOutput;
        EXPECT_NE(bad.m_strOutput.find("error: b.bin: CRC error"), std::string::npos) << bad.m_strOutput;
        EXPECT_FALSE(Exists(damaged + "-target/b.bin"));

        // libarchive fills what a header claims beyond the stored data with zeros.
        const std::string overstated = m_strRoot + "overstated-" + c.m_pszName;
        WriteFile(overstated, c.m_pfnMake(kRarFiles, 100));
        const CResult shorter = Extract(overstated, overstated + "-target/");
        EXPECT_EQ(shorter.m_nCode, TSARC_E_READ) << shorter.m_strOutput;
        EXPECT_FALSE(Exists(overstated + "-target/a.txt"));
    }
}

// A RAR 4 symbolic link keeps its target as its data, which libarchive 3.6 takes as it
// is, unchecked.
TEST_F(CIntegrityTest, Rar4LinkTargetIsCheckedAgainstItsCrc)
{
    std::vector<CHandEntry> entries = {{"a.txt", "the first file\n"}, {"link", "a.txt"}};
    entries[1].m_bLink = true;
    const std::string rar = MakeRar4(entries);
    const std::string intact = m_strRoot + "link.rar";
    WriteFile(intact, rar);
    const CResult good = Extract(intact, intact + "-target/");
    ASSERT_EQ(good.m_nCode, TSARC_OK) << good.m_strOutput;
    char target[64] = {};
    ASSERT_GT(readlink((intact + "-target/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "a.txt");

    std::string bytes = rar;
    bytes[bytes.rfind("a.txt")] = 'b';
    const std::string damaged = m_strRoot + "damaged-link.rar";
    WriteFile(damaged, bytes);
    const CResult bad = Extract(damaged, damaged + "-target/");
    EXPECT_EQ(bad.m_nCode, TSARC_E_READ) << bad.m_strOutput;
    EXPECT_NE(bad.m_strOutput.find("error: link: the link's target is damaged"), std::string::npos) << bad.m_strOutput;
    struct stat st;
    EXPECT_NE(lstat((damaged + "-target/link").c_str(), &st), 0) << "the damaged link was made";
}

// Data that ends before the entry's size is missing, except where a sparse file ends in
// a hole: there the size stands and the end is zeros.
TEST_F(CIntegrityTest, SparseFileEndingInAHoleKeepsItsSize)
{
    const std::string data = PseudoRandom(4096, 41);
    struct archive* a = archive_write_new();
    archive_write_set_format_pax(a);
    const std::string archive = m_strRoot + "sparse.tar";
    ASSERT_EQ(archive_write_open_filename(a, archive.c_str()), ARCHIVE_OK);
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "holey");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, 1 << 20);
    archive_entry_sparse_add_entry(e, 0, static_cast<la_int64_t>(data.size()));
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    ASSERT_EQ(archive_write_data(a, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
    archive_entry_free(e);
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);

    const CResult result = Extract(archive, m_strRoot + "target/");
    ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
    EXPECT_EQ(ReadFile(m_strRoot + "target/holey"), data + std::string((1 << 20) - data.size(), '\0'));
}

// A read or skip past the end of the file is the end of the data: never zeros, never a
// shorter archive. RAR 5 archives always close with an end-of-archive header.
TEST_F(CIntegrityTest, TruncatedRar5IsNeverASuccess)
{
    const std::string rar = MakeRar5(kRarFiles);
    const size_t second = rar.find(kRarFiles[1].m_strContent);
    const size_t endHeader = second + kRarFiles[1].m_strContent.size();
    const size_t firstEnd = rar.find(kRarFiles[0].m_strContent) + kRarFiles[0].m_strContent.size();
    struct CCut
    {
        const char* m_pszWhere;
        size_t m_nLength;
    };
    for (const CCut& cut : {CCut{"inside the first header", 20}, CCut{"between the two files", firstEnd},
                            CCut{"inside the second file's data", second + 1500},
                            CCut{"before the end-of-archive header", endHeader}, CCut{"inside it", rar.size() - 2}}) {
        SCOPED_TRACE(cut.m_pszWhere);
        const std::string archive = m_strRoot + "cut-" + std::to_string(cut.m_nLength) + ".rar";
        WriteFile(archive, rar.substr(0, cut.m_nLength));
        const CResult result = Extract(archive, archive + "-target/");
        EXPECT_EQ(result.m_nCode, TSARC_E_READ) << result.m_strOutput;
        if (cut.m_nLength > second && cut.m_nLength < endHeader) {
            EXPECT_FALSE(Exists(archive + "-target/b.bin"));
        }
    }
}

// A tar reader stops at its end marker, before the end of the compressed stream around
// it, where lz4's content checksum and the last checks of bzip2, xz and lzip lie. 256 KiB
// follow the marker here, so that damage there is far past what tar reads. Damage that
// only the end of the stream shows fails the call after the entries were written; the
// host then drops the whole folder.
TEST_F(CIntegrityTest, ChecksAtTheEndOfACompressedStreamAreRead)
{
    const std::string content = PseudoRandom(4096, 17);
    const std::string stream = MakeTar({{"inside.bin", 'f', content}}) + PseudoRandom(256 << 10, 23);
    struct CCase
    {
        const char* m_pszArchive;
        int m_nFilter;
        bool m_bDamageContent;  // else damage the stream after the tar
    };
    for (const CCase& c : {CCase{"after.tar.lz4", ARCHIVE_FILTER_LZ4, false}, CCase{"inside.tar.lz4", ARCHIVE_FILTER_LZ4, true},
                           CCase{"after.tar.bz2", ARCHIVE_FILTER_BZIP2, false}, CCase{"after.tar.xz", ARCHIVE_FILTER_XZ, false},
                           CCase{"after.tar.lz", ARCHIVE_FILTER_LZIP, false}}) {
        SCOPED_TRACE(c.m_pszArchive);
        std::string bytes = Compress(c.m_nFilter, stream);
        const std::string archive = m_strRoot + c.m_pszArchive;
        WriteFile(archive, bytes);
        const CResult intact = Extract(archive, archive + "-intact/");
        ASSERT_EQ(intact.m_nCode, TSARC_OK) << intact.m_strOutput;
        ASSERT_EQ(ReadFile(archive + "-intact/inside.bin"), content);

        // lz4 keeps what does not compress as it is: the file's bytes lie in the stream.
        const size_t at = c.m_bDamageContent ? bytes.find(content.substr(2000, 16)) : bytes.size() * 3 / 4;
        ASSERT_NE(at, std::string::npos);
        bytes[at] ^= 0x01;
        WriteFile(archive, bytes);
        const CResult damaged = Extract(archive, archive + "-damaged/");
        EXPECT_EQ(damaged.m_nCode, TSARC_E_READ) << damaged.m_strOutput;
        EXPECT_NE(damaged.m_strOutput.find("error: "), std::string::npos) << damaged.m_strOutput;
    }
}

// zstd frame header descriptor bit 2 and lz4 frame FLG bit 2: a content checksum follows
// the data. Damage to it must fail the extraction, so it is read too.
TEST_F(CIntegrityTest, OwnZstdAndLz4OutputCarryAContentChecksum)
{
    const std::string folder = OneFileFolder("notes.txt", "notes, checked when read back\n");
    MakeFolder(m_strRoot + "tree");
    MakeSampleTree(m_strRoot + "tree/");
    struct CCase
    {
        const char* m_pszArchive;
        const std::string* m_pFolder;
        const char* m_pszMagic;
    };
    const std::string tree = m_strRoot + "tree/";
    for (const CCase& c : {CCase{"out.tar.zst", &tree, "\x28\xB5\x2F\xFD"}, CCase{"notes.txt.zst", &folder, "\x28\xB5\x2F\xFD"},
                           CCase{"out.tar.lz4", &tree, "\x04\x22\x4D\x18"}, CCase{"notes.txt.lz4", &folder, "\x04\x22\x4D\x18"}}) {
        SCOPED_TRACE(c.m_pszArchive);
        const std::string archive = m_strRoot + c.m_pszArchive;
        const CResult packed = Archive(archive, *c.m_pFolder);
        ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
        std::string bytes = ReadFile(archive);
        ASSERT_GT(bytes.size(), 8u);
        ASSERT_EQ(bytes.substr(0, 4), c.m_pszMagic);
        EXPECT_TRUE(bytes[4] & 0x04) << "no content checksum";
        ASSERT_TRUE(Succeeded(Extract(archive, archive + "-intact/")));

        bytes.back() ^= 0x01;  // the checksum ends the stream
        WriteFile(archive, bytes);
        const CResult damaged = Extract(archive, archive + "-damaged/");
        EXPECT_EQ(damaged.m_nCode, TSARC_E_READ) << damaged.m_strOutput;
    }
}

// Nothing but files, folders and links is made: a device node made as root would open the
// machine's disks from inside the folder.
TEST_F(CIntegrityTest, DeviceNodesAndPipesAreLeftOutWithAWarning)
{
    const std::string archive = m_strRoot + "special.tar";
    WriteFixtureArchive(archive, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                        {{"dev-null", 'c', ""}, {"pipe", 'p', ""}, {"pipe-link", 'h', "pipe"}, {"kept.txt", 'f', "kept"}});
    const CResult result = Extract(archive, m_strRoot + "target/");
    ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
    EXPECT_EQ(ListNames(m_strRoot + "target/"), std::vector<std::string>{"kept.txt"});
    for (const char* line : {"warning: dev-null: a device node: not extracted\n", "warning: pipe: a named pipe: not extracted\n",
                             "warning: pipe-link: a hard link to an entry that was left out: not extracted\n"})
        EXPECT_NE(result.m_strOutput.find(line), std::string::npos) << line << result.m_strOutput;
    EXPECT_NE(result.m_strOutput.find("Extracted 1 entries"), std::string::npos) << result.m_strOutput;
}

// A zip of one stored entry whose Zip64 extra field gives `claimed` as its size, while it
// holds `content` and the CRC of `crcOf`.
std::string MakeZip64WithSize(const std::string& name, const std::string& content, uint64_t claimed,
                              const std::string& crcOf)
{
    std::string extra;
    PutLe(extra, 1, 2);  // Zip64 extended information
    PutLe(extra, 16, 2);
    PutLe(extra, static_cast<uint32_t>(claimed), 4);
    PutLe(extra, static_cast<uint32_t>(claimed >> 32), 4);
    PutLe(extra, static_cast<uint32_t>(content.size()), 4);
    PutLe(extra, 0, 4);
    // Version 4.5, no flags, stored, no time; both sizes in the Zip64 field.
    const auto common = [&](std::string& out) {
        PutLe(out, 45, 2);
        PutLe(out, 0, 4);
        PutLe(out, 0, 4);
        PutLe(out, Crc32(crcOf), 4);
        PutLe(out, 0xFFFFFFFF, 4);
        PutLe(out, 0xFFFFFFFF, 4);
        PutLe(out, static_cast<uint32_t>(name.size()), 2);
        PutLe(out, static_cast<uint32_t>(extra.size()), 2);
    };
    std::string local = "PK\x03\x04";
    common(local);
    local += name + extra + content;
    std::string central = "PK\x01\x02";
    PutLe(central, 45, 2);  // made by
    common(central);
    PutLe(central, 0, 4);   // comment length, disk
    PutLe(central, 0, 2);   // internal attributes
    PutLe(central, 0, 4);   // external attributes
    PutLe(central, 0, 4);   // offset of the local header
    central += name + extra;
    std::string end = "PK\x05\x06";
    PutLe(end, 0, 4);
    PutLe(end, 1, 2);
    PutLe(end, 1, 2);
    PutLe(end, static_cast<uint32_t>(central.size()), 4);
    PutLe(end, static_cast<uint32_t>(local.size()), 4);
    PutLe(end, 0, 2);
    return local + central + end;
}

// Writers without Zip64 give a file of 4 GiB or more its size modulo 4 GiB, and some
// then put the lost 4 GiB back where it does not belong: a header off from the data by a
// multiple of 4 GiB, which libarchive 3.6 does not see. The CRC tells whether the data is
// whole; the file gets the size of its data, never one the disk fills with a hole.
TEST_F(CIntegrityTest, ZipSizeOffByMultiplesOf4GiBIsReadWhenItsCrcPasses)
{
    const std::string hello = "hello";
    const struct
    {
        const char* m_pszCase;
        uint64_t m_nClaimed;
        std::string m_strCrcOf;
        int32_t m_nCode;
        const char* m_pszReport;
    } kCases[] = {
        {"off by 4 GiB", (uint64_t(1) << 32) + 5, hello, TSARC_OK,
         "warning: hello.txt: the header gives 4294967301 bytes; the data, 5 bytes, passes its CRC"},
        {"off by 8 GiB", (uint64_t(2) << 32) + 5, hello, TSARC_OK, "passes its CRC"},
        {"off by 4 GiB, CRC wrong", (uint64_t(1) << 32) + 5, "jello", TSARC_E_READ, "error: hello.txt"},
        {"off by 4 GiB and a byte", (uint64_t(1) << 32) + 6, hello, TSARC_E_READ,
         "error: hello.txt"},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_pszCase);
        const std::string archive = m_strRoot + "off" + std::to_string(n++) + ".zip";
        WriteFile(archive, MakeZip64WithSize("hello.txt", hello, c.m_nClaimed, c.m_strCrcOf));
        const std::string target = archive + "-target/";
        const CResult result = Extract(archive, target);
        EXPECT_EQ(result.m_nCode, c.m_nCode) << result.m_strOutput;
        EXPECT_NE(result.m_strOutput.find(c.m_pszReport), std::string::npos) << result.m_strOutput;
        if (c.m_nCode == TSARC_OK) {
            struct stat st;
            ASSERT_EQ(stat((target + "hello.txt").c_str(), &st), 0);
            EXPECT_EQ(st.st_size, 5);
            EXPECT_EQ(ReadFile(target + "hello.txt"), hello);
        } else {
            EXPECT_FALSE(Exists(target + "hello.txt"));
        }
    }
}

} // namespace
