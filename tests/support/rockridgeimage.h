#pragma once

#include <cstdint>
#include <string>
#include <utility>

// An ISO 9660 image with Rock Ridge as libarchive writes one (bsdtar -c --format
// iso9660), altered where a test's case lies: an entry of another tool in place of one
// the writer made, or a hostile chain of continuation areas. Files are found by the start
// of their ISO 9660 name in the root folder ("F." for "f").
class CRockRidgeImage
{
public:
    explicit CRockRidgeImage(std::string image) : m_strImage(std::move(image)) {}

    // Puts `replacement`, padded with a SUSP padding entry, where the System Use entry
    // `signature` of the file's record lies. False when there is no such entry or it is
    // too small.
    bool ReplaceEntry(const std::string& file, const char* signature, const std::string& replacement);
    // Continues the file's System Use entries in the block after the root folder (which
    // libarchive reads right after the folder), in an area that starts with `area`, at
    // offset 0 of that block; the file's PX entry makes room for the continuation entry.
    bool Continue(const std::string& file, const std::string& area);
    // The block Continue puts the area in.
    uint32_t ContinuationBlock() const { return RootBlock() + 1; }

    const std::string& Bytes() const { return m_strImage; }

    // A 32-bit number as ISO 9660 records it: little-endian, then big-endian.
    static std::string BothEndian(uint32_t value);
    // A System Use entry of SUSP: signature, length, version 1, data.
    static std::string SuspEntry(const char* signature, const std::string& data);
    // A continuation entry: the next entries lie at `offset` in `block`.
    static std::string ContinuationEntry(uint32_t block, uint32_t offset, uint32_t length);

private:
    uint32_t RootBlock() const;
    // Offset of the file's record in the image, or 0.
    size_t FileRecord(const std::string& file) const;

    std::string m_strImage;
};
