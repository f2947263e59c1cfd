/*
 * Packs a folder into each archive format the library writes, extracts it again and compares the
 * two trees. Each case names an archive file, whose ending alone picks the format, and the
 * libarchive format and filter that must then be found inside. The fixture gives each test its own
 * temporary folder and the "C" locale, and restores the old locale afterwards. One test sends a
 * sample tree through the cycle, the other an empty folder; for 7z both also have the 7z tool
 * unpack the archive, so a writer and reader that share a mistake do not pass unnoticed.
 */
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <archive.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace tsarctest;

namespace {

struct CFormatCase
{
    const char* m_pszArchive;  // the archive's file name, which chooses the format
    int m_nFormat;             // what libarchive must find inside
    int m_nFilter;
};

// Makes GoogleTest show the archive's name in its messages instead of the bytes of the struct.
void PrintTo(const CFormatCase& c, std::ostream* os)
{
    *os << c.m_pszArchive;
}

class CRoundTripTest : public ::testing::TestWithParam<CFormatCase>
{
protected:
    // The host's locale must not matter: "C" is what a program that never sets one runs in.
    void SetUp() override
    {
        // With a null pointer setlocale only reports the current locale. The text is copied into a
        // string because a later setlocale call may overwrite it.
        m_strLocale = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "C");
        m_strRoot = m_folder.Path().toStdString();
    }
    // The locale belongs to the whole process, so without this the tests that follow would run in
    // "C" as well.
    void TearDown() override { std::setlocale(LC_ALL, m_strLocale.c_str()); }

    // The library's own 7z writer is read by 7-Zip too, which must give back the tree.
    void ExpectSevenZipReadsItBack(const std::string& archive, const std::string& source) const
    {
        // Lets both tests call this for every case; only the 7z ones go further.
        if (GetParam().m_nFormat != ARCHIVE_FORMAT_7ZIP)
            return;
        const std::string target = m_strRoot + "by-7z/";
        // 7z takes the output folder joined to -o without a space, and -y answers its questions so
        // that it cannot wait for input.
        const CTool tool = RunTool("7z x -y -bd -o" + Quote(target) + " " + Quote(archive));
        ASSERT_EQ(tool.m_nStatus, 0) << tool.m_strOutput;
        EXPECT_EQ(DescribeTree(target, kCompareTimes), DescribeTree(source, kCompareTimes));
    }

    CTestFolder m_folder;
    std::string m_strRoot;
    std::string m_strLocale;
};

TEST_P(CRoundTripTest, TreeComesBackAsItWas)
{
    const std::string source = m_strRoot + "source/";
    const std::string target = m_strRoot + "target/";
    const std::string archive = m_strRoot + GetParam().m_pszArchive;
    MakeFolder(source);
    MakeSampleTree(source);

    const CResult packed = Archive(archive, source);
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    // Looks into the written file itself: a wrong format that the library could still read back
    // would pass the tree comparison below.
    const CListing listing = ListArchive(archive);
    EXPECT_EQ(listing.m_nFormat, GetParam().m_nFormat);
    EXPECT_EQ(listing.m_nFilter, GetParam().m_nFilter);

    const CResult extracted = Extract(archive, target);
    ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
    // The source is described only now, after packing and extraction, so the comparison is with
    // the tree as it stands at the end.
    EXPECT_EQ(DescribeTree(target), DescribeTree(source));
    ExpectSevenZipReadsItBack(archive, source);
}

// An archive without files must still be valid: packing and extraction both have to return
// TSARC_OK, not treat the lack of content as an error.
TEST_P(CRoundTripTest, EmptyFolderGivesAnArchiveThatExtractsToNothing)
{
    const std::string archive = m_strRoot + GetParam().m_pszArchive;
    MakeFolder(m_strRoot + "empty");

    const CResult packed = Archive(archive, m_strRoot + "empty/");
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    const CResult extracted = Extract(archive, m_strRoot + "target/");
    ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
    // The target folder has to be created even though nothing goes into it; the line below then
    // requires it to be empty.
    EXPECT_TRUE(Exists(m_strRoot + "target"));
    EXPECT_EQ(ListNames(m_strRoot + "target"), std::vector<std::string>());
    ExpectSevenZipReadsItBack(archive, m_strRoot + "empty/");
}

// Every name ending the library writes. The bare compression endings hold a tree, so they
// are written as tar inside.
const CFormatCase kFormats[] = {
    {"out.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE},
    {"out.jar", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE},
    {"out.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE},
    {"out.tar", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_NONE},
    {"out.tar.gz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP},
    {"out.tgz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP},
    {"out.gz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP},
    {"out.tar.bz2", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2},
    {"out.tbz2", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2},
    {"out.tbz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2},
    {"out.bz2", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2},
    {"out.tar.xz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ},
    {"out.txz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ},
    {"out.xz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ},
    {"out.tar.zst", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_ZSTD},
    {"out.tzst", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_ZSTD},
    {"out.zst", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_ZSTD},
    {"out.tar.lz4", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZ4},
    {"out.lz4", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZ4},
    {"out.tar.lz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZIP},
    {"out.lz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZIP},
    {"out.tar.lzma", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZMA},
    {"out.lzma", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZMA},
    {"out.cpio", ARCHIVE_FORMAT_CPIO, ARCHIVE_FILTER_NONE},
    {"out.iso", ARCHIVE_FORMAT_ISO9660, ARCHIVE_FILTER_NONE},
    {"OUT.TAR.GZ", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP},
};

// Each row of kFormats runs through both tests above, so a new format needs only a new row.
INSTANTIATE_TEST_SUITE_P(EveryWritableFormat, CRoundTripTest, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<CFormatCase>& info) {
                             std::string name = info.param.m_pszArchive;
                             // Test names may not hold dots: "out.tar.gz" becomes "out_tar_gz".
                             // "OUT.TAR.GZ" becomes "OUT_TAR_GZ", which differs from it by case
                             // alone, so the letters must not be folded here.
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

} // namespace
