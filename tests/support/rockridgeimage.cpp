/*
 * Patches an ISO 9660 image without changing its length, so that block numbers recorded elsewhere
 * in it stay right. A file is reached from the volume descriptor through the root folder's block
 * to its record, whose System Use entries ReplaceEntry walks. Continue uses that to point the
 * record at another block, then fills the block.
 */
#include "tests/support/rockridgeimage.h"

namespace {

constexpr size_t kBlock = 2048;

uint32_t Le32(const std::string& image, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(image[at + i]);
    return value;
}

} // namespace

std::string CRockRidgeImage::BothEndian(uint32_t value)
{
    std::string out;
    // The cast keeps the low 8 bits: 0x1234 becomes 34 12 00 00, then 00 00 12 34.
    for (int shift = 0; shift <= 24; shift += 8)
        out += static_cast<char>(value >> shift);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift);
    return out;
}

std::string CRockRidgeImage::SuspEntry(const char* signature, const std::string& data)
{
    // The length byte counts the 4-byte header too, so data may hold at most 251 bytes.
    return std::string(signature, 2) + static_cast<char>(4 + data.size()) + '\x01' + data;
}

std::string CRockRidgeImage::ContinuationEntry(uint32_t block, uint32_t offset, uint32_t length)
{
    return SuspEntry("CE", BothEndian(block) + BothEndian(offset) + BothEndian(length));
}

uint32_t CRockRidgeImage::RootBlock() const
{
    // The root folder's record in the primary volume descriptor, at block 16.
    return m_strImage.size() > 16 * kBlock + 160 ? Le32(m_strImage, 16 * kBlock + 156 + 2) : 0;
}

size_t CRockRidgeImage::FileRecord(const std::string& file) const
{
    // Each record starts with its own length; a zero there is padding and ends the search.
    for (size_t at = RootBlock() * kBlock; at + 33 < m_strImage.size() && m_strImage[at] != '\0';
         at += static_cast<unsigned char>(m_strImage[at]))
        if (m_strImage.compare(at + 33, file.size(), file) == 0)
            return at;
    return 0;
}

bool CRockRidgeImage::ReplaceEntry(const std::string& file, const char* signature, const std::string& replacement)
{
    const size_t record = FileRecord(file);
    if (record == 0)
        return false;
    // A 4-byte name puts the first entry at 33 + 4 + 1 = 38, a 3-byte one at 36.
    const size_t nameLength = static_cast<unsigned char>(m_strImage[record + 32]);
    const size_t end = record + static_cast<unsigned char>(m_strImage[record]);
    // The System Use entries follow the name, which is padded to an even offset.
    for (size_t at = record + 33 + nameLength + (nameLength % 2 ? 0 : 1); at + 4 <= end;) {
        // A length of 0 would keep the loop on the same entry forever.
        const size_t length = static_cast<unsigned char>(m_strImage[at + 2]);
        if (length < 4)
            return false;
        if (m_strImage.compare(at, 2, signature) == 0) {
            if (length < replacement.size() + 4)
                return false;
            // A 28-byte replacement for a 36-byte entry leaves 8 bytes: the padding's header and 4
            // zeros.
            m_strImage.replace(at, length, replacement + SuspEntry("PD", std::string(length - replacement.size() - 4, '\0')));
            return true;
        }
        at += length;
    }
    return false;
}

bool CRockRidgeImage::Continue(const std::string& file, const std::string& area)
{
    const size_t at = static_cast<size_t>(ContinuationBlock()) * kBlock;
    // ReplaceEntry comes last because it alters the image; a refusal leaves every byte as it was.
    if (area.size() > kBlock || at + kBlock > m_strImage.size()
        || !ReplaceEntry(file, "PX", ContinuationEntry(ContinuationBlock(), 0, static_cast<uint32_t>(area.size()))))
        return false;
    m_strImage.replace(at, area.size(), area);
    return true;
}
