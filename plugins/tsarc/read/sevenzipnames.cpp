/*
 * Parses the header of a 7z archive through a caller's read callback into file names and the
 * places and sizes of the packed data. ReadSevenZipLayout loads the header block, unwraps it with
 * UnpackHeader and Decode while it is itself compressed, and hands the plain header to ReadHeader.
 * The parsers share one CHeaderBytes cursor and must consume fields in their stored order, so even
 * values nobody needs are read to reach the next one. Failure sticks in that cursor, and what was
 * parsed counts only if Ok() still holds afterwards. ReadStreamsInfo collects raw sizes in
 * CStreams, which PlaceFolders turns into file offsets.
 */
#include "plugins/tsarc/read/sevenzipnames.h"

#include "plugins/tsarc/names.h"


#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tsarc {

namespace {

constexpr unsigned char kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Bounds the header's packed and unpacked sizes before a buffer is allocated for either; it also
// keeps the size within the uInt that crc32() takes.
constexpr uint64_t kHeaderLimit = 256ull << 20;

// An id has meaning only at its nesting level: kCrc may occur in the pack, unpack and substreams
// sections, and kEnd closes whichever list is being read.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kName = 0x11,
    kEncodedHeader = 0x17,
};

// Reads the header's bytes; any read past the end makes it fail for good.
class CHeaderBytes
{
public:
    // Keeps a reference, so the string must outlive the reader and stay unchanged while it is in
    // use.
    explicit CHeaderBytes(const std::string& data) : m_data(data) {}

    bool Ok() const { return m_bOk; }
    // Zero after a failure, so every later request for one byte or more fails too and no caller
    // can resume in the middle of a field.
    size_t Left() const { return m_bOk ? m_data.size() - m_nAt : 0; }

    uint8_t Byte()
    {
        if (Left() < 1) {
            m_bOk = false;
            return 0;
        }
        return static_cast<uint8_t>(m_data[m_nAt++]);
    }
    // 7z's variable-length number: the leading one bits of the first byte count the bytes
    // that follow, little-endian; the rest of the first byte is the highest part.
    uint64_t Number()
    {
        const uint8_t first = Byte();
        uint64_t value = 0;
        uint8_t mask = 0x80;
        // For example 0x81 0x02: the top bit is set, so 0x02 becomes the low byte; the next bit is
        // clear, so the remaining 1 is shifted by 8, giving 0x102 or 258. A first byte of 0xFF has
        // eight bytes after it and adds no bits of its own.
        for (int i = 0; i < 8; ++i, mask >>= 1) {
            if (!(first & mask))
                return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
            value |= static_cast<uint64_t>(Byte()) << (8 * i);
        }
        return value;
    }
    // A count of things that each take at least one byte of what is left.
    uint64_t Count()
    {
        // Callers size vectors and loops by this number, so a huge count in a short header has to
        // fail here, before anything is allocated for it.
        const uint64_t count = Number();
        if (count > Left())
            m_bOk = false;
        return m_bOk ? count : 0;
    }
    void Skip(uint64_t size)
    {
        // Compared as 64 bits first; only a size known to fit in the string is narrowed to size_t.
        if (size > Left())
            m_bOk = false;
        else
            m_nAt += static_cast<size_t>(size);
    }
    std::string Take(uint64_t size)
    {
        if (size > Left()) {
            m_bOk = false;
            return {};
        }
        std::string part = m_data.substr(m_nAt, static_cast<size_t>(size));
        m_nAt += static_cast<size_t>(size);
        return part;
    }
    void Fail() { m_bOk = false; }

private:
    const std::string& m_data;
    size_t m_nAt = 0;
    bool m_bOk = true;
};

struct CCoder
{
    std::string m_strId;
    std::string m_strProperties;
};

struct CFolder
{
    std::vector<CCoder> m_arrCoders;
    // Summed over all coders; m_arrUnpackSizes gets one entry for each of these.
    uint64_t m_nOutStreams = 0;
    uint64_t m_nPackedStreams = 0;
    std::vector<uint64_t> m_arrUnpackSizes;
    bool m_bHasCrc = false;
    uint32_t m_nCrc = 0;
};

struct CStreams
{
    uint64_t m_nPackPos = 0;
    // One flat list for all folders: each folder takes the next m_nPackedStreams entries, in
    // folder order.
    std::vector<uint64_t> m_arrPackSizes;
    std::vector<CFolder> m_arrFolders;
    std::vector<std::vector<uint64_t>> m_arrStreamSizes;  // per folder, of its files' data
};

// Which of `count` digests are there: a bit vector, or all when its leading byte says so.
std::vector<bool> ReadDefined(CHeaderBytes& in, uint64_t count)
{
    std::vector<bool> defined;
    const bool all = in.Byte() != 0;
    // Each defined digest takes four bytes of what is left, each bit of the vector one bit.
    if (count > (all ? in.Left() / 4 : in.Left() * 8)) {
        // The empty result matters: callers loop over defined.size(), not over the count they
        // asked for.
        in.Fail();
        return defined;
    }
    if (all) {
        defined.assign(static_cast<size_t>(count), true);
        return defined;
    }
    uint8_t bits = 0;
    // The highest bit comes first. With a count of 10, bytes are read at i = 0 and i = 8, and
    // digest 9 is bit 0x40 of the second byte.
    for (uint64_t i = 0; i < count; ++i) {
        if (i % 8 == 0)
            bits = in.Byte();
        defined.push_back(bits & (0x80 >> (i % 8)));
    }
    return defined;
}

// A digest that is not defined takes no bytes in the header and stays 0 in the result, so
// `defined` has to be consulted before a value is used.
std::vector<uint32_t> ReadDigests(CHeaderBytes& in, uint64_t count, std::vector<bool>& defined)
{
    defined = ReadDefined(in, count);
    std::vector<uint32_t> digests(defined.size());
    for (size_t i = 0; i < defined.size() && in.Ok(); ++i)
        if (defined[i])
            for (int b = 0; b < 4; ++b)
                digests[i] |= static_cast<uint32_t>(in.Byte()) << (8 * b);
    return digests;
}

void ReadFolder(CHeaderBytes& in, CFolder& folder)
{
    uint64_t inStreams = 0;
    const uint64_t coders = in.Count();
    for (uint64_t i = 0; i < coders && in.Ok(); ++i) {
        // The low four bits give the length of the method id, 0x10 says that stream counts follow,
        // and 0x20 that properties follow.
        const uint8_t flags = in.Byte();
        if (flags & 0x80) {  // alternative methods: never written by any 7z version
            in.Fail();
            return;
        }
        CCoder coder;
        coder.m_strId = in.Take(flags & 0x0F);
        // A coder without explicit counts has one input and one output.
        uint64_t coderIn = 1;
        uint64_t coderOut = 1;
        if (flags & 0x10) {
            coderIn = in.Count();
            coderOut = in.Count();
        }
        if (flags & 0x20)
            coder.m_strProperties = in.Take(in.Number());
        inStreams += coderIn;
        folder.m_nOutStreams += coderOut;
        folder.m_arrCoders.push_back(std::move(coder));
    }
    // At least one output is needed or the subtraction below would wrap around. The upper bound
    // stops absurd totals before the loop, as each bind pair takes bytes of its own.
    if (!in.Ok() || folder.m_nOutStreams == 0 || folder.m_nOutStreams > in.Left() + 1) {
        in.Fail();
        return;
    }
    // A bind pair feeds one coder's output into another's input; the single output left unbound is
    // the folder's result. The pairs are read only to move past them.
    const uint64_t bindPairs = folder.m_nOutStreams - 1;
    for (uint64_t i = 0; i < bindPairs && in.Ok(); ++i) {
        in.Number();
        in.Number();
    }
    if (inStreams < bindPairs) {
        in.Fail();
        return;
    }
    // Inputs not fed by another coder come from packed streams. Three coders of one input and one
    // output plus one of four inputs and one output have 7 inputs and 4 outputs: 3 bind pairs, so
    // 4 packed streams.
    const uint64_t packed = inStreams - bindPairs;
    folder.m_nPackedStreams = packed;
    // The indexes of the packed streams are stored only when there is more than one.
    if (packed > 1)
        for (uint64_t i = 0; i < packed && in.Ok(); ++i)
            in.Number();
}

void ReadUnpackInfo(CHeaderBytes& in, CStreams& streams)
{
    if (in.Byte() != kFolder) {
        in.Fail();
        return;
    }
    const uint64_t folders = in.Count();
    if (in.Byte() != 0) {  // folders kept elsewhere: not in any archive seen
        in.Fail();
        return;
    }
    streams.m_arrFolders.resize(static_cast<size_t>(folders));
    for (CFolder& folder : streams.m_arrFolders)
        if (in.Ok())
            ReadFolder(in, folder);
    if (in.Byte() != kCodersUnpackSize) {
        in.Fail();
        return;
    }
    // The sizes follow after the last folder's description rather than within each one, so this
    // needs the output counts that ReadFolder has just filled in.
    for (CFolder& folder : streams.m_arrFolders)
        for (uint64_t i = 0; i < folder.m_nOutStreams && in.Ok(); ++i)
            folder.m_arrUnpackSizes.push_back(in.Number());
    for (uint8_t id = in.Byte(); in.Ok() && id != kEnd; id = in.Byte()) {
        if (id != kCrc) {
            in.Fail();
            return;
        }
        std::vector<bool> defined;
        const std::vector<uint32_t> crcs = ReadDigests(in, folders, defined);
        // `defined` has one entry per folder, or none if reading failed, so the index stays within
        // m_arrFolders.
        for (size_t i = 0; i < defined.size() && in.Ok(); ++i) {
            streams.m_arrFolders[i].m_bHasCrc = defined[i];
            streams.m_arrFolders[i].m_nCrc = crcs[i];
        }
    }
}

// A folder's data, as far as the check decodes one: its one coder's output.
uint64_t UnpackSize(const CFolder& folder)
{
    return folder.m_arrUnpackSizes.empty() ? 0 : folder.m_arrUnpackSizes.back();
}

// Splits each folder's output into its files' sizes. It depends on the folders and unpack sizes
// that ReadUnpackInfo stored before it.
void ReadSubStreamsInfo(CHeaderBytes& in, CStreams& streams)
{
    // A folder holds one file unless the header gives other counts.
    std::vector<uint64_t> counts(streams.m_arrFolders.size(), 1);
    uint8_t id = in.Byte();
    if (id == kNumUnpackStream) {
        for (uint64_t& count : counts)
            count = in.Count();
        id = in.Byte();
    }
    streams.m_arrStreamSizes.assign(counts.size(), {});
    for (size_t f = 0; f < counts.size() && in.Ok(); ++f) {
        // The sizes of all but the last; the last is what the folder has left.
        uint64_t left = UnpackSize(streams.m_arrFolders[f]);
        for (uint64_t i = 1; i < counts[f] && in.Ok(); ++i) {
            // Of a folder of several coders, the last one's output need not be the folder's:
            // its sizes are not checked here, as only the names are read of it.
            const uint64_t size = id == kSize ? in.Number() : 0;
            // The min() keeps the unsigned remainder from wrapping when the stored sizes add up to
            // more than the folder; the last size is then 0.
            left -= std::min(size, left);
            streams.m_arrStreamSizes[f].push_back(size);
        }
        // A folder with no files keeps an empty list instead of getting a file made of the
        // remainder.
        if (counts[f] > 0)
            streams.m_arrStreamSizes[f].push_back(left);
    }
    if (id == kSize)
        id = in.Byte();
    while (in.Ok() && id != kEnd) {
        if (id != kCrc) {
            in.Fail();
            return;
        }
        // A folder with exactly one file and a CRC of its own has no second digest here. With one
        // such folder and another of three files, 3 digests follow. They are read to pass over
        // them, and their values are dropped.
        uint64_t unknown = 0;
        for (size_t i = 0; i < counts.size(); ++i)
            if (counts[i] != 1 || !streams.m_arrFolders[i].m_bHasCrc)
                unknown += counts[i];
        std::vector<bool> defined;
        ReadDigests(in, unknown, defined);
        id = in.Byte();
    }
}

// Sections may be absent. Without a substreams section m_arrStreamSizes stays empty, which
// PlaceFolders takes to mean one file per folder.
void ReadStreamsInfo(CHeaderBytes& in, CStreams& streams)
{
    for (uint8_t id = in.Byte(); in.Ok() && id != kEnd; id = in.Byte()) {
        if (id == kPackInfo) {
            // Counted from the end of the 32-byte start header, hence the 32 added wherever it
            // becomes a file position.
            streams.m_nPackPos = in.Number();
            const uint64_t count = in.Count();
            for (uint8_t part = in.Byte(); in.Ok() && part != kEnd; part = in.Byte()) {
                if (part == kSize) {
                    for (uint64_t i = 0; i < count && in.Ok(); ++i)
                        streams.m_arrPackSizes.push_back(in.Number());
                } else if (part == kCrc) {
                    std::vector<bool> defined;
                    ReadDigests(in, count, defined);
                } else {
                    in.Fail();
                }
            }
        } else if (id == kUnpackInfo) {
            ReadUnpackInfo(in, streams);
        } else if (id == kSubStreamsInfo) {
            ReadSubStreamsInfo(in, streams);
        } else {
            in.Fail();
        }
    }
}

// Succeeds only if the output is exactly `unpackSize` bytes. The buffer is allocated at that size
// up front, so the caller must have bounded it.
bool Decode(const CCoder& coder, const std::string& packed, uint64_t unpackSize, std::string& out)
{
    if (coder.m_strId == kSevenZipCopy) {
        out = packed;
        return out.size() == unpackSize;
    }
    lzma_stream stream = LZMA_STREAM_INIT;
    if (!StartSevenZipDecoder(coder.m_strId, coder.m_strProperties, stream))
        return false;
    out.assign(static_cast<size_t>(unpackSize), '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
    stream.avail_in = packed.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    lzma_ret rc = LZMA_OK;
    // All input is supplied at once. Input that ends too early makes no more progress, and liblzma
    // then returns LZMA_BUF_ERROR, which ends the loop.
    while (rc == LZMA_OK && stream.avail_out > 0)
        rc = lzma_code(&stream, LZMA_FINISH);
    lzma_end(&stream);
    // A raw LZMA stream may have no end marker, so LZMA_OK with a full buffer is as good as
    // LZMA_STREAM_END.
    return stream.avail_out == 0 && (rc == LZMA_OK || rc == LZMA_STREAM_END);
}

// The header that an encoded header packs: one folder of one coder.
bool UnpackHeader(const CContentRead& read, CHeaderBytes& in, std::string& header)
{
    CStreams streams;
    ReadStreamsInfo(in, streams);
    if (!in.Ok() || streams.m_arrFolders.size() != 1 || streams.m_arrPackSizes.size() != 1)
        return false;
    const CFolder& folder = streams.m_arrFolders[0];
    if (folder.m_arrCoders.size() != 1 || folder.m_arrUnpackSizes.size() != 1)
        return false;
    const uint64_t packSize = streams.m_arrPackSizes[0];
    const uint64_t unpackSize = folder.m_arrUnpackSizes[0];
    // Halving the limit on the position leaves room to add 32 without overflowing int64_t.
    if (packSize > kHeaderLimit || unpackSize > kHeaderLimit || streams.m_nPackPos > INT64_MAX / 2)
        return false;
    std::string packed(static_cast<size_t>(packSize), '\0');
    if (!read(32 + static_cast<int64_t>(streams.m_nPackPos), packed.data(), packed.size()))
        return false;
    if (!Decode(folder.m_arrCoders[0], packed, unpackSize, header))
        return false;
    // The CRC is optional; a header stored without one is accepted as decoded.
    return !folder.m_bHasCrc
        || crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())) == folder.m_nCrc;
}

// Names, each UTF-16LE ending with a 0 unit.
bool ReadNameList(const std::string& data, uint64_t files, std::vector<std::string>& names)
{
    std::u16string units;
    for (size_t at = 0; at + 1 < data.size(); at += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8);
        if (unit != 0) {
            units += unit;
            continue;
        }
        // Converted only once the whole name is gathered, so the two halves of a surrogate pair
        // are seen together.
        std::string name;
        if (!AppendUtf16AsUtf8(units, name))
            return false;
        names.push_back(std::move(name));
        units.clear();
    }
    // Leftover units mean that the last name lacks its terminator. The count must match because
    // names and m_arrHasData are paired by index.
    return units.empty() && names.size() == files;
}

bool ReadFilesInfo(CHeaderBytes& in, CSevenZipLayout& layout)
{
    const uint64_t files = in.Count();
    layout.m_arrHasData.assign(static_cast<size_t>(files), true);
    // Only an archive without files may do without a name list.
    bool named = files == 0;
    for (uint8_t type = in.Byte(); in.Ok() && type != kEnd; type = in.Byte()) {
        const uint64_t size = in.Number();
        // Each property states its size, so types not handled below are passed over by taking
        // their bytes.
        std::string data = in.Take(size);
        if (!in.Ok())
            return false;
        if (type == kEmptyStream) {
            // A set bit marks a file without data: a first byte of 0x40 clears the entry of file 1
            // alone. Files beyond the end of the bits keep true.
            for (size_t i = 0; i < layout.m_arrHasData.size(); ++i)
                layout.m_arrHasData[i] = i / 8 >= data.size() || !(static_cast<uint8_t>(data[i / 8]) & (0x80 >> (i % 8)));
        } else if (type == kName) {
            if (data.empty() || data[0] != 0)  // names kept elsewhere
                return false;
            if (!ReadNameList(data.substr(1), files, layout.m_arrNames))
                return false;
            named = true;
        }
    }
    return in.Ok() && named;
}

// Where each folder's packed data lies, and what it holds.
bool PlaceFolders(const CStreams& streams, CSevenZipLayout& layout)
{
    // Packed streams lie back to back, so packAt and packIndex run on from folder to folder. With
    // pack position 0 and sizes 10, 20 and 5, a first folder of two streams starts at 32 and the
    // next one at 62.
    uint64_t packAt = 32 + streams.m_nPackPos;
    size_t packIndex = 0;
    for (size_t f = 0; f < streams.m_arrFolders.size(); ++f) {
        const CFolder& folder = streams.m_arrFolders[f];
        CSevenZipFolder placed;
        placed.m_nPackOffset = static_cast<int64_t>(packAt);
        placed.m_nUnpackSize = UnpackSize(folder);
        placed.m_arrStreamSizes = f < streams.m_arrStreamSizes.size() ? streams.m_arrStreamSizes[f]
                                                                        : std::vector<uint64_t>{placed.m_nUnpackSize};
        // With more coders or streams the id stays empty, which tells users of the layout that
        // this folder cannot be decoded by one coder alone.
        if (folder.m_arrCoders.size() == 1 && folder.m_nPackedStreams == 1) {
            placed.m_strCoder = folder.m_arrCoders[0].m_strId;
            placed.m_strProperties = folder.m_arrCoders[0].m_strProperties;
        }
        for (uint64_t i = 0; i < folder.m_nPackedStreams; ++i, ++packIndex) {
            // Fails when the folders together call for more packed streams than the header lists
            // sizes for.
            if (packIndex >= streams.m_arrPackSizes.size() || streams.m_arrPackSizes[packIndex] > INT64_MAX / 2)
                return false;
            if (i == 0)
                placed.m_nPackSize = streams.m_arrPackSizes[packIndex];
            packAt += streams.m_arrPackSizes[packIndex];
            if (packAt > INT64_MAX / 2)
                return false;
        }
        layout.m_arrFolders.push_back(std::move(placed));
    }
    return true;
}

bool ReadHeader(CHeaderBytes& in, CSevenZipLayout& layout)
{
    for (uint8_t id = in.Byte(); in.Ok() && id != kEnd; id = in.Byte()) {
        if (id == kArchiveProperties) {
            for (uint8_t type = in.Byte(); in.Ok() && type != kEnd; type = in.Byte())
                in.Skip(in.Number());
        } else if (id == kAdditionalStreamsInfo) {
            // Parsed into a local that is thrown away; only the cursor's advance is wanted.
            CStreams streams;
            ReadStreamsInfo(in, streams);
        } else if (id == kMainStreamsInfo) {
            CStreams streams;
            ReadStreamsInfo(in, streams);
            if (!in.Ok() || !PlaceFolders(streams, layout))
                return false;
        } else if (id == kFilesInfo) {
            // The file list ends the parse: whatever follows it in the header is not looked at.
            return ReadFilesInfo(in, layout);
        } else {
            return false;
        }
    }
    return in.Ok();
}

} // namespace

bool StartSevenZipDecoder(const std::string& coder, const std::string& properties, lzma_stream& stream)
{
    // liblzma walks the filter array up to an LZMA_VLI_UNKNOWN id, so the second entry has to stay
    // as the terminator.
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (coder == "\x03\x01\x01")
        filters[0].id = LZMA_FILTER_LZMA1;
    else if (coder == "\x21")
        filters[0].id = LZMA_FILTER_LZMA2;
    else
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(properties.data());
    if (lzma_properties_decode(&filters[0], nullptr, bytes, properties.size()) != LZMA_OK)
        return false;
    const lzma_ret init = lzma_raw_decoder(&stream, filters);
    // lzma_properties_decode() allocated the options with malloc(), as no allocator was given. The
    // decoder has no need of them after its setup, whether that worked or not. After success the
    // caller still owes an lzma_end().
    free(filters[0].options);
    return init == LZMA_OK;
}

bool ReadSevenZipNames(const CContentRead& read, std::vector<std::string>& names)
{
    CSevenZipLayout layout;
    const bool read7z = ReadSevenZipLayout(read, layout);
    // Moved out even on failure, so `names` may then hold a partial list; the return value
    // decides.
    names = std::move(layout.m_arrNames);
    return read7z;
}

bool ReadSevenZipLayout(const CContentRead& read, CSevenZipLayout& layout)
{
    layout = {};
    unsigned char start[32];
    if (!read(0, start, sizeof start) || std::memcmp(start, kSignature, sizeof kSignature) != 0)
        return false;
    uint64_t offset = 0;
    uint64_t size = 0;
    // Both fields are little-endian, so the loop goes from the highest byte down: 0x34 0x12
    // followed by zeros gives 0x1234.
    for (int b = 7; b >= 0; --b) {
        offset = offset << 8 | start[12 + b];
        size = size << 8 | start[20 + b];
    }
    if (size == 0 || size > kHeaderLimit || offset > INT64_MAX / 2)
        return false;
    std::string header(static_cast<size_t>(size), '\0');
    if (!read(32 + static_cast<int64_t>(offset), header.data(), header.size()))
        return false;
    // An encoded header may, in principle, pack another encoded header.
    for (int depth = 0; depth < 4; ++depth) {
        // A new reader for each round, as the header string is replaced at the end of it. Four
        // rounds allow at most three encoded layers around a plain header.
        CHeaderBytes in(header);
        const uint8_t id = in.Byte();
        if (id == kHeader)
            return ReadHeader(in, layout);
        std::string unpacked;
        if (id != kEncodedHeader || !UnpackHeader(read, in, unpacked))
            return false;
        header = std::move(unpacked);
    }
    return false;
}

} // namespace tsarc
