// ISO 9660 images as other tools make them: zisofs-compressed files, and Rock Ridge
// continuation areas as a hostile image may chain them. Each image is written by the
// library itself (libarchive's writer, with Rock Ridge) and then altered where the case
// lies. (Run in the test process, libarchive's ISO writer makes LeakSanitizer's tracer
// crash at exit on a bogus dynamic TLS entry.)
#include "tests/plugins/tsarc/handmade.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/rockridgeimage.h"
#include "tests/support/tempfolder.h"

#include <archive.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

using namespace tsarctest;

namespace {

class CIsoTest : public ::testing::Test
{
protected:
    void SetUp() override { m_strRoot = m_folder.Path().toStdString(); }

    // An image of the one file "f" holding `content`.
    CRockRidgeImage MakeImage(const std::string& content)
    {
        const std::string folder = m_strRoot + "image-" + std::to_string(m_nImages++) + "/";
        MakeFolder(folder);
        WriteFile(folder + "f", content);
        const std::string path = m_strRoot + "made-" + std::to_string(m_nImages) + ".iso";
        EXPECT_TRUE(Succeeded(Archive(path, folder)));
        return CRockRidgeImage(ReadFile(path));
    }

    CTestFolder m_folder;
    std::string m_strRoot;
    int m_nImages = 0;
};

// zisofs (Rock Ridge "ZF") keeps a block of zeros as no bytes at all. libarchive 3.6
// ends such a file where its last stored block ends, and leaves the rest to the size.
TEST_F(CIsoTest, ZisofsFileEndingInBlocksOfZerosExtractsWhole)
{
    constexpr uint32_t kLog2Block = 15;
    constexpr uint32_t kSize = 12345684;  // as the zisofs image of libarchive's own tests
    constexpr uint32_t kBlocks = (kSize + (1u << kLog2Block) - 1) >> kLog2Block;
    const std::string first = PseudoRandom(1000, 7) + std::string((1u << kLog2Block) - 1000, 'z');
    std::string packed(compressBound(first.size()), '\0');
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                       reinterpret_cast<const Bytef*>(first.data()), first.size()), Z_OK);
    packed.resize(packedSize);
    // The zisofs header: magic, size, header size / 4, log2 of the block size; then the
    // offsets of the blocks' starts and of the last one's end. Every block after the
    // first starts and ends where the first ends: zeros.
    std::string body("\x37\xE4\x53\x96\xC9\xDB\xD6\x07", 8);
    PutLe(body, kSize, 4);
    body += static_cast<char>(4);
    body += static_cast<char>(kLog2Block);
    body += std::string(2, '\0');
    const uint32_t dataStart = static_cast<uint32_t>(body.size()) + 4 * (kBlocks + 1);
    PutLe(body, dataStart, 4);
    for (uint32_t i = 0; i < kBlocks; ++i)
        PutLe(body, dataStart + static_cast<uint32_t>(packed.size()), 4);
    body += packed;

    CRockRidgeImage image = MakeImage(body);
    std::string zf = "pz";
    zf += static_cast<char>(4);
    zf += static_cast<char>(kLog2Block);
    zf += CRockRidgeImage::BothEndian(kSize);
    ASSERT_TRUE(image.ReplaceEntry("F.", "PX", CRockRidgeImage::SuspEntry("ZF", zf)));
    const std::string expected = first + std::string(kSize - first.size(), '\0');

    for (const bool compressed : {false, true}) {
        const std::string archive = m_strRoot + (compressed ? "zisofs.iso.Z" : "zisofs.iso");
        SCOPED_TRACE(archive);
        WriteFile(archive, compressed ? Compress(ARCHIVE_FILTER_COMPRESS, image.Bytes()) : image.Bytes());
        const std::string target = archive + "-target/";
        const CResult result = Extract(archive, target);
        ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
        EXPECT_TRUE(ReadFile(target + "f") == expected) << "the file differs from the one zisofs holds";

        // u keeps it whole in the new image as well.
        if (!compressed) {
            const std::string added = m_strRoot + "added/";
            MakeFolder(added);
            WriteFile(added + "g", "added\n");
            ASSERT_TRUE(Succeeded(Update(archive, added)));
            const std::string updated = archive + "-updated/";
            ASSERT_TRUE(Succeeded(Extract(archive, updated)));
            EXPECT_TRUE(ReadFile(updated + "f") == expected) << "u changed the file";
        }
    }
}

// libarchive 3.6 reads the continuation areas that lie in one block before it moves on:
// a chain that comes back to an area on its way makes it parse that block for ever.
TEST_F(CIsoTest, ContinuationAreasThatLoopFailInsteadOfHanging)
{
    CRockRidgeImage plain = MakeImage("content\n");
    const uint32_t block = plain.ContinuationBlock();
    const std::string toItself = CRockRidgeImage::ContinuationEntry(block, 0, 28);
    // Two areas, each continued in the other.
    const std::string first = CRockRidgeImage::ContinuationEntry(block, 100, 28);
    const std::string viaAnother = first + std::string(100 - first.size(), '\0') + CRockRidgeImage::ContinuationEntry(block, 0, 28);
    // A chain within the block that ends is read as any other.
    const std::string ending = first + std::string(100 - first.size(), '\0') + CRockRidgeImage::SuspEntry("PD", std::string(24, '\0'));

    const struct
    {
        const char* m_pszCase;
        std::string m_strArea;
        int m_nFilter;
        bool m_bLoops;
    } kCases[] = {
        {"to itself.iso", toItself, ARCHIVE_FILTER_NONE, true},
        {"to itself.iso.Z", toItself, ARCHIVE_FILTER_COMPRESS, true},
        {"to itself.iso.gz", toItself, ARCHIVE_FILTER_GZIP, true},
        {"through another.iso", viaAnother, ARCHIVE_FILTER_NONE, true},
        {"ending.iso", ending, ARCHIVE_FILTER_NONE, false},
        {"ending.iso.xz", ending, ARCHIVE_FILTER_XZ, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_pszCase);
        CRockRidgeImage image = plain;
        ASSERT_TRUE(image.Continue("F.", c.m_strArea));
        const std::string archive = m_strRoot + c.m_pszCase;
        WriteFile(archive, c.m_nFilter == ARCHIVE_FILTER_NONE ? image.Bytes() : Compress(c.m_nFilter, image.Bytes()));
        const std::string target = archive + "-target/";
        CResult result;
        const int32_t code = RunInChild([] {}, [&] { return result = Extract(archive, target); }, 30);
        ASSERT_NE(code, kChildTimedOut) << "the extraction hangs";
        // The child's output is lost; the call runs again here, where it ends, into a
        // folder of its own beside the first target.
        const std::string again = archive + "-again/";
        result = Extract(archive, again);
        EXPECT_EQ(code, result.m_nCode);
        if (c.m_bLoops) {
            EXPECT_EQ(result.m_nCode, TSARC_E_READ) << result.m_strOutput;
            EXPECT_NE(result.m_strOutput.find("a Rock Ridge continuation area leads back to itself"), std::string::npos)
                << result.m_strOutput;
        } else {
            ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
            EXPECT_EQ(ReadFile(again + "f"), "content\n");
        }
    }
}

} // namespace
