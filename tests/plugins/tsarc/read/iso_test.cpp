// ISO 9660 images as other tools make them: zisofs-compressed files, and Rock Ridge
// continuation areas as a hostile image may chain them. Each image is written by
// libarchive with Rock Ridge and then altered where the case lies.
#include "tests/plugins/tsarc/handmade.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <archive.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

using namespace tsarctest;

namespace {

constexpr size_t kBlock = 2048;

uint32_t Le32(const std::string& image, size_t at)
{
    return static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8
        | static_cast<unsigned char>(image[at + 2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(image[at + 3])) << 24;
}

// A 32-bit number as ISO 9660 records it: little-endian, then big-endian.
std::string BothEndian(uint32_t value)
{
    std::string out;
    PutLe(out, value, 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift);
    return out;
}

// A System Use entry of SUSP: signature, length, version 1, data.
std::string SuspEntry(const char* signature, const std::string& data)
{
    return std::string(signature, 2) + static_cast<char>(4 + data.size()) + '\x01' + data;
}

class CIsoImage
{
public:
    // An image of the one file "f" holding `content`.
    CIsoImage(const std::string& folder, const std::string& content)
    {
        const std::string path = folder + "made.iso";
        WriteFixtureArchive(path, ARCHIVE_FORMAT_ISO9660, {{"f", 'f', content}});
        m_strImage = ReadFile(path);
    }

    // The root folder's first block, from the primary volume descriptor.
    uint32_t RootBlock() const { return Le32(m_strImage, 16 * kBlock + 156 + 2); }

    // Puts `replacement`, padded with a SUSP padding entry, where the System Use entry
    // `signature` of the file's record is; the entry must be large enough.
    void ReplaceFileEntry(const char* signature, const std::string& replacement)
    {
        const size_t record = FileRecord();
        const size_t nameLength = static_cast<unsigned char>(m_strImage[record + 32]);
        size_t at = record + 33 + nameLength + (nameLength % 2 ? 0 : 1);
        const size_t end = record + static_cast<unsigned char>(m_strImage[record]);
        while (at + 4 <= end && m_strImage.compare(at, 2, signature) != 0)
            at += static_cast<unsigned char>(m_strImage[at + 2]);
        ASSERT_LT(at + 4, end) << "no " << signature << " entry";
        const size_t length = static_cast<unsigned char>(m_strImage[at + 2]);
        ASSERT_GE(length, replacement.size() + 4);
        const std::string padding = SuspEntry("PD", std::string(length - replacement.size() - 4, '\0'));
        m_strImage.replace(at, length, replacement + padding);
    }

    void Put(size_t offset, const std::string& bytes) { m_strImage.replace(offset, bytes.size(), bytes); }
    const std::string& Bytes() const { return m_strImage; }

private:
    size_t FileRecord() const
    {
        for (size_t at = RootBlock() * kBlock; m_strImage[at] != '\0'; at += static_cast<unsigned char>(m_strImage[at]))
            if (m_strImage.compare(at + 33, 2, "F.") == 0)
                return at;
        ADD_FAILURE() << "the image holds no record of f";
        return 0;
    }

    std::string m_strImage;
};

class CIsoTest : public ::testing::Test
{
protected:
    void SetUp() override { m_strRoot = m_folder.Path().toStdString(); }

    CTestFolder m_folder;
    std::string m_strRoot;
};

// zisofs (Rock Ridge "ZF") keeps a block of zeros as no bytes at all. libarchive 3.6
// ends such a file where its last stored block ends, and leaves the rest to the size.
TEST_F(CIsoTest, ZisofsFileEndingInBlocksOfZerosExtractsWhole)
{
    constexpr uint32_t kLog2Block = 15;
    constexpr uint32_t kSize = 12345684;  // as the zisofs image of libarchive's own tests
    constexpr uint32_t kBlocks = (kSize + (1u << kLog2Block) - 1) >> kLog2Block;
    const std::string first = PseudoRandom(1u << kLog2Block, 7).substr(0, 1000) + std::string((1u << kLog2Block) - 1000, 'z');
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

    CIsoImage image(m_strRoot, body);
    std::string zf = "pz";
    zf += static_cast<char>(4);
    zf += static_cast<char>(kLog2Block);
    zf += BothEndian(kSize);
    image.ReplaceFileEntry("PX", SuspEntry("ZF", zf));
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

} // namespace
