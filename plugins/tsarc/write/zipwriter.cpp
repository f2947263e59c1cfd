/*
 * Builds a zip archive from libarchive entries while a pool does the compressing. WriteHeader
 * turns an entry into a pending record and opens a stream for it, WriteData feeds that stream, and
 * TakePiece receives the results and writes them in entry order. An entry's local header goes out
 * just before its first piece, with placeholders that FinishEntry overwrites after the last piece,
 * when it also appends the entry's central directory record to a string in memory. Close ends the
 * open stream, finishes the pool and only then writes that string and the end records. Once an
 * error number is set, WriteHeader, WriteData and Close refuse to go on.
 */
#include "plugins/tsarc/write/zipwriter.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/report.h"

#include <archive_entry.h>
#include <zlib.h>

#include <cerrno>
#include <ctime>

namespace tsarc {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint16_t kVersion = 20;       // deflate, folders
constexpr uint16_t kVersionZip64 = 45;
// The high byte 3 stands for Unix and tells readers that the upper half of the external attributes
// is a Unix mode.
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint16_t kFlagUtf8 = 1 << 11;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;
// A file this large gets 64-bit sizes in its local header, which is written before its
// data: deflating may add a little, and the file may grow to its size as first seen.
constexpr int64_t kZip64LocalFrom = 0xFF000000;
constexpr size_t kLocalHeaderSize = 30;
// Signature 4, version 2, flags 2, method 2 and time 4 come before the CRC: 14 bytes. A change to
// the field order in WriteLocalHeader must be followed here.
constexpr size_t kLocalCrcOffset = 14;
// Field id and length take 4 bytes, the two 64-bit sizes 16.
constexpr size_t kZip64LocalExtraSize = 20;

void Put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Low byte first whatever the host's byte order, as zip wants it: 0x04034B50 becomes the bytes 50
// 4B 03 04.
void Put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void Put64(std::string& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// All ones sends the reader to the Zip64 field for the real value. 0xFFFFFFFF itself is therefore
// already too large for 32 bits, which is why the Zip64 tests below use >= as well.
uint32_t Low32(uint64_t value)
{
    return value >= kMax32 ? kMax32 : static_cast<uint32_t>(value);
}

// Local time, as zip tools read DOS times, clamped to the years DOS times hold.
uint32_t DosTime(time_t seconds)
{
    struct tm tm;
    if (!localtime_r(&seconds, &tm) || tm.tm_year < 80)
        return (1 << 21) | (1 << 16);  // 1980-01-01 00:00
    // tm_year counts from 1900, so 207 is 2107, the last year that seven bits counted from 1980
    // can hold.
    if (tm.tm_year > 207)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // The date fills the upper 16 bits, the time the lower, with seconds in steps of two.
    // 2024-03-15 10:30:20 gives year 44, month 3, day 15, then 10, 30 and 10: 0x586F53CA. Put32
    // then writes the time before the date, the order zip headers have.
    return static_cast<uint32_t>(tm.tm_year - 80) << 25 | static_cast<uint32_t>(tm.tm_mon + 1) << 21
        | static_cast<uint32_t>(tm.tm_mday) << 16 | static_cast<uint32_t>(tm.tm_hour) << 11
        | static_cast<uint32_t>(tm.tm_min) << 5 | static_cast<uint32_t>(tm.tm_sec / 2);
}

// A negative time, before 1970, would wrap in the cast to a late date, so it is refused like one
// that is too large.
bool FitsUnsigned32(int64_t value)
{
    return value >= 0 && value <= static_cast<int64_t>(kMax32);
}

// The extra fields of both headers: Unix times ("UT": the modification time, and in the
// local header the access time too) and owners ("ux"). Times that 32 bits cannot hold are
// left to the DOS time.
void MakeExtraFields(struct archive_entry* entry, std::string& local, std::string& central)
{
    const bool hasMtime = archive_entry_mtime_is_set(entry) && FitsUnsigned32(archive_entry_mtime(entry));
    const bool hasAtime = archive_entry_atime_is_set(entry) && FitsUnsigned32(archive_entry_atime(entry));
    if (hasMtime || hasAtime) {
        const uint8_t flags = (hasMtime ? 1 : 0) | (hasAtime ? 2 : 0);
        Put16(local, 0x5455);
        // One byte of flags and four for each time: 9 with both, 5 with one.
        Put16(local, static_cast<uint16_t>(1 + (hasMtime ? 4 : 0) + (hasAtime ? 4 : 0)));
        local += static_cast<char>(flags);
        if (hasMtime)
            Put32(local, static_cast<uint32_t>(archive_entry_mtime(entry)));
        if (hasAtime)
            Put32(local, static_cast<uint32_t>(archive_entry_atime(entry)));
        // The central field tells which times the local one has but holds the first only.
        Put16(central, 0x5455);
        // With only an access time, the central field is just the flags byte, here 2.
        Put16(central, hasMtime ? 5 : 1);
        central += static_cast<char>(flags);
        if (hasMtime)
            Put32(central, static_cast<uint32_t>(archive_entry_mtime(entry)));
    }
    std::string owners;
    Put16(owners, 0x7875);
    // 11 bytes: a version, then the uid and the gid, each as a length byte (4) and four bytes of
    // value.
    Put16(owners, 11);
    owners += '\x01';
    owners += '\x04';
    Put32(owners, static_cast<uint32_t>(archive_entry_uid(entry)));
    owners += '\x04';
    Put32(owners, static_cast<uint32_t>(archive_entry_gid(entry)));
    local += owners;
    central += owners;
}

// The name in UTF-8: bytes that are not UTF-8 become U+FFFD. False when any did.
bool ToUtf8(const std::string& name, std::string& out)
{
    if (IsValidUtf8(name)) {
        out = name;
        return true;
    }
    out.clear();
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The lead byte only suggests a length; IsValidUtf8 decides on the slice. A stray
        // continuation byte gets 2 here and then fails that test.
        const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (len <= name.size() - i && IsValidUtf8(std::string_view(name).substr(i, len))) {
            out.append(name, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character right after a broken one survives: C3
            // 41 becomes U+FFFD followed by "A".
            ++i;
        }
    }
    return false;
}

bool IsAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

CZipWriter::CZipWriter(int fd, int level, int threads)
    : m_file(fd), m_pool(*this, level, threads), m_nLevel(level)
{
}

int CZipWriter::Start()
{
    return m_pool.Start();
}

int CZipWriter::Format() const
{
    return ARCHIVE_FORMAT_ZIP;
}

int CZipWriter::Failed(int error)
{
    // The first error wins; later ones are often only its consequences. The text is cleared
    // because WriteHeader may have left a warning there, which FailureText would otherwise give as
    // the reason.
    if (!m_nError) {
        m_nError = error;
        m_strError.clear();
    }
    return ARCHIVE_FATAL;
}

std::string CZipWriter::FailureText(const char* what, int callErrno) const
{
    if (!m_strError.empty())
        return m_strError;
    // Without a text, the writer's own error number goes before the caller's errno, which may be
    // from some other call.
    const int code = m_nError ? m_nError : callErrno;
    return std::string(what) + ": " + (code ? DeflateFailureText(code) : std::string("no reason given"));
}

int CZipWriter::WriteHeader(struct archive_entry* entry)
{
    if (m_nError)
        return ARCHIVE_FATAL;
    // No call marks the end of an entry's data, so the next header, or Close, ends it.
    if (const int error = EndOpenEntry())
        return Failed(error);
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
        // Text and number are set directly, since Failed() would clear the text.
        m_strError = "Filetype not supported";
        m_nError = kArchiveErrnoFileFormat;
        return ARCHIVE_FAILED;
    }

    int result = ARCHIVE_OK;
    CEntry record;
    const char* path = archive_entry_pathname(entry);
    if (!path)
        path = archive_entry_pathname_utf8(entry);
    if (!path) {
        m_strError = "the entry's name cannot be read";
        m_nError = kArchiveErrnoFileFormat;
        return ARCHIVE_FAILED;
    }
    // Such a name is still written, with its replacement characters. m_nError stays 0, so the
    // caller gets a warning and can go on with the data.
    if (!ToUtf8(path, record.m_strName)) {
        m_strError = std::string("Can't translate Pathname '") + path + "' to UTF-8";
        result = ARCHIVE_WARN;
    }
    if (type == AE_IFDIR && (record.m_strName.empty() || record.m_strName.back() != '/'))
        record.m_strName += '/';
    // The headers hold the length in 16 bits. The test comes after the slash is added: a folder
    // name of 65535 bytes without one is refused.
    if (record.m_strName.size() > kMax16) {
        m_strError = "Pathname too long";
        m_nError = ENAMETOOLONG;
        return ARCHIVE_FAILED;
    }
    if (!IsAscii(record.m_strName))
        record.m_nFlags |= kFlagUtf8;

    const char* target = type == AE_IFLNK ? archive_entry_symlink(entry) : nullptr;
    const std::string linkTarget = target ? target : "";
    int64_t size = -1;  // unknown
    if (type == AE_IFDIR)
        size = 0;
    else if (type == AE_IFLNK)
        size = static_cast<int64_t>(linkTarget.size());
    else if (archive_entry_size_is_set(entry))
        size = archive_entry_size(entry);
    // An unknown size (-1) does not count as empty, so such a file is deflated unless the level is
    // 0.
    const bool stored = type != AE_IFREG || m_nLevel == 0 || size == 0;
    record.m_nMethod = stored ? kMethodStored : kMethodDeflated;
    // The room for 64-bit sizes must be reserved now, as nothing can be inserted before data
    // already written. A file of unknown size gets it too, since it may turn out to be large.
    record.m_bZip64Local = type == AE_IFREG && (size < 0 || size >= kZip64LocalFrom);
    record.m_nDosTime = DosTime(archive_entry_mtime(entry));
    // The mode goes into the upper half: a file with 0100644 gives 0x81A40000, a folder with
    // 040755 ends up as 0x41ED0010.
    record.m_nExternalAttributes = static_cast<uint32_t>(archive_entry_mode(entry) & 0xFFFF) << 16;
    if (type == AE_IFDIR)
        record.m_nExternalAttributes |= 0x10;  // the DOS folder attribute, for other systems' tools
    MakeExtraFields(entry, record.m_strLocalExtra, record.m_strCentralExtra);

    record.m_nStream = m_nStreams++;
    try {
        // The record must be queued before its stream begins, because TakePiece refuses a piece
        // whose stream is not at the front of the queue. `record` is moved from here on, so the
        // code below reads the queued one.
        m_arrPending.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        return Failed(ENOMEM);
    }
    // As Info-ZIP does, a file that deflate does not shrink is stored.
    if (const int error = m_pool.BeginStream(m_arrPending.back().m_nStream, stored, size > 0 ? static_cast<uint64_t>(size) : 0,
                                             true))
        return Failed(error);
    if (!linkTarget.empty())
        if (const int error = m_pool.Write(linkTarget.data(), linkTarget.size()))
            return Failed(error);
    m_bEntryOpen = true;
    // Folders and links get 0, so WriteData takes nothing for them; a link's target has already
    // been written above.
    m_nRemaining = type == AE_IFREG ? size : 0;
    return result;
}

la_ssize_t CZipWriter::WriteData(const void* data, size_t size)
{
    if (m_nError)
        return ARCHIVE_FATAL;
    if (!m_bEntryOpen)
        return 0;
    // Data beyond the announced size is dropped. With a size of 10 and writes of 6 bytes, the
    // first returns 6, the second 4 and the third 0.
    if (m_nRemaining >= 0 && size > static_cast<uint64_t>(m_nRemaining))
        size = static_cast<size_t>(m_nRemaining);
    if (size == 0)
        return 0;
    if (const int error = m_pool.Write(data, size))
        return Failed(error);
    if (m_nRemaining >= 0)
        m_nRemaining -= static_cast<int64_t>(size);
    return static_cast<la_ssize_t>(size);
}

int CZipWriter::EndOpenEntry()
{
    if (!m_bEntryOpen)
        return 0;
    m_bEntryOpen = false;
    return m_pool.EndStream();
}

int CZipWriter::Close()
{
    if (m_nError)
        return ARCHIVE_FATAL;
    if (const int error = EndOpenEntry())
        return Failed(error);
    // TakePiece completes the directory as last pieces arrive, so the pool must be finished before
    // WriteEnd writes it.
    if (const int error = m_pool.Finish())
        return Failed(error);
    if (const int error = WriteEnd())
        return Failed(error);
    return ARCHIVE_OK;
}

void CZipWriter::Fail()
{
    m_pool.Stop();
    // An earlier error is kept as the real reason. Either way Close then returns ARCHIVE_FATAL
    // without writing a central directory.
    if (!m_nError)
        m_nError = ECANCELED;
}

// `data` and `size` are the bytes as they go into the file; piece.m_nSize is their length before
// compression. Pieces must come in stream order, and within a stream in data order.
int CZipWriter::TakePiece(const CDeflatePiece& piece, const unsigned char* data, size_t size)
{
    if (m_arrPending.empty() || m_arrPending.front().m_nStream != piece.m_nStream)
        return EIO;  // pieces out of order: never write them into the wrong entry
    CEntry& entry = m_arrPending.front();
    if (piece.m_bStored && entry.m_nMethod != kMethodStored) {
        if (entry.m_bLocalWritten)
            return EIO;  // only a whole entry may be stored after all
        // The method can still change because the local header waits for the first piece.
        entry.m_nMethod = kMethodStored;
    }
    if (!entry.m_bLocalWritten)
        if (const int error = WriteLocalHeader(entry))
            return error;
    if (const int error = m_file.Write(data, size))
        return error;
    // Each piece has a CRC of its own uncompressed bytes; joining two needs the length of the
    // second. Starting from 0 is right, as that is the CRC of no data.
    entry.m_nCrc = static_cast<uint32_t>(crc32_combine(entry.m_nCrc, piece.m_nCrc, static_cast<z_off_t>(piece.m_nSize)));
    entry.m_nCompressed += size;
    entry.m_nUncompressed += piece.m_nSize;
    // An entry without data also needs a last piece: its header is written and its record finished
    // only here.
    if (!piece.m_bLast)
        return 0;
    const int error = FinishEntry(entry);
    // `entry` refers to the front of the queue and is gone after this, so FinishEntry has to run
    // first.
    m_arrPending.pop_front();
    return error;
}

int CZipWriter::WriteLocalHeader(CEntry& entry)
{
    entry.m_bLocalWritten = true;
    // Taken before the write: the patches in FinishEntry and the central directory both count from
    // the header's first byte.
    entry.m_nLocalOffset = m_file.Position();
    std::string header;
    header.reserve(kLocalHeaderSize + entry.m_strName.size() + kZip64LocalExtraSize + entry.m_strLocalExtra.size());
    Put32(header, kLocalHeaderSignature);
    Put16(header, entry.m_bZip64Local ? kVersionZip64 : kVersion);
    Put16(header, entry.m_nFlags);
    Put16(header, entry.m_nMethod);
    Put32(header, entry.m_nDosTime);
    // CRC and sizes are put in once the data is written.
    Put32(header, 0);
    // In the Zip64 form these two stay all ones for good; only the extra field is patched.
    Put32(header, entry.m_bZip64Local ? kMax32 : 0);
    Put32(header, entry.m_bZip64Local ? kMax32 : 0);
    Put16(header, static_cast<uint16_t>(entry.m_strName.size()));
    Put16(header, static_cast<uint16_t>((entry.m_bZip64Local ? kZip64LocalExtraSize : 0) + entry.m_strLocalExtra.size()));
    header += entry.m_strName;
    // This field comes first after the name, where FinishEntry expects it.
    if (entry.m_bZip64Local) {
        Put16(header, 0x0001);
        Put16(header, 16);
        Put64(header, 0);
        Put64(header, 0);
    }
    header += entry.m_strLocalExtra;
    return m_file.Write(header.data(), header.size());
}

int CZipWriter::FinishEntry(const CEntry& entry)
{
    const bool bigSizes = entry.m_nCompressed >= kMax32 || entry.m_nUncompressed >= kMax32;
    if (bigSizes && !entry.m_bZip64Local)
        return EFBIG;  // cannot happen for sizes known beforehand; never a wrong header
    std::string sizes;
    Put32(sizes, entry.m_nCrc);
    if (entry.m_bZip64Local) {
        if (const int error = m_file.Patch(entry.m_nLocalOffset + kLocalCrcOffset, sizes.data(), sizes.size()))
            return error;
        sizes.clear();
        // The uncompressed size comes first here, while the 32-bit fields below have the
        // compressed one first.
        Put64(sizes, entry.m_nUncompressed);
        Put64(sizes, entry.m_nCompressed);
        // The 4 skips the field's id and length. For a header at 1000 with the name "a.txt", the
        // CRC is at 1014 and these sizes at 1000 + 30 + 5 + 4 = 1039.
        const uint64_t extra = entry.m_nLocalOffset + kLocalHeaderSize + entry.m_strName.size() + 4;
        if (const int error = m_file.Patch(extra, sizes.data(), sizes.size()))
            return error;
    } else {
        Put32(sizes, static_cast<uint32_t>(entry.m_nCompressed));
        Put32(sizes, static_cast<uint32_t>(entry.m_nUncompressed));
        if (const int error = m_file.Patch(entry.m_nLocalOffset + kLocalCrcOffset, sizes.data(), sizes.size()))
            return error;
    }

    // The central directory has 64-bit values only for those that need them, in this order.
    std::string zip64;
    if (entry.m_nUncompressed >= kMax32)
        Put64(zip64, entry.m_nUncompressed);
    if (entry.m_nCompressed >= kMax32)
        Put64(zip64, entry.m_nCompressed);
    if (entry.m_nLocalOffset >= kMax32)
        Put64(zip64, entry.m_nLocalOffset);
    // A small file of unknown size has a Zip64 local header but needs no 64-bit value here; the
    // record then just asks for the higher version.
    const bool isZip64 = !zip64.empty() || entry.m_bZip64Local;
    const size_t extraSize = (zip64.empty() ? 0 : 4 + zip64.size()) + entry.m_strCentralExtra.size();
    try {
        std::string& out = m_strCentral;
        Put32(out, kCentralHeaderSignature);
        Put16(out, kMadeByUnix | (isZip64 ? kVersionZip64 : kVersion));
        Put16(out, isZip64 ? kVersionZip64 : kVersion);
        Put16(out, entry.m_nFlags);
        Put16(out, entry.m_nMethod);
        Put32(out, entry.m_nDosTime);
        Put32(out, entry.m_nCrc);
        Put32(out, Low32(entry.m_nCompressed));
        Put32(out, Low32(entry.m_nUncompressed));
        Put16(out, static_cast<uint16_t>(entry.m_strName.size()));
        Put16(out, static_cast<uint16_t>(extraSize));
        Put16(out, 0);  // comment
        Put16(out, 0);  // disk
        Put16(out, 0);  // internal attributes
        Put32(out, entry.m_nExternalAttributes);
        Put32(out, Low32(entry.m_nLocalOffset));
        out += entry.m_strName;
        if (!zip64.empty()) {
            Put16(out, 0x0001);
            Put16(out, static_cast<uint16_t>(zip64.size()));
            out += zip64;
        }
        out += entry.m_strCentralExtra;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    ++m_nEntries;
    return 0;
}

int CZipWriter::WriteEnd()
{
    const uint64_t start = m_file.Position();
    const uint64_t size = m_strCentral.size();
    if (const int error = m_file.Write(m_strCentral.data(), m_strCentral.size()))
        return error;
    std::string end;
    // Values equal to the limits need Zip64 too, being the markers for "look there".
    if (m_nEntries >= kMax16 || start >= kMax32 || size >= kMax32) {
        const uint64_t zip64End = m_file.Position();
        Put32(end, kZip64EndSignature);
        // Two versions of 2 bytes, two disk numbers of 4 and four 64-bit values: 4 + 8 + 32 = 44.
        Put64(end, 44);  // the record's size after this field
        Put16(end, kMadeByUnix | kVersionZip64);
        Put16(end, kVersionZip64);
        Put32(end, 0);   // this disk
        Put32(end, 0);   // the central directory's disk
        Put64(end, m_nEntries);
        Put64(end, m_nEntries);
        Put64(end, size);
        Put64(end, start);
        // The locator must stand directly before the plain end record, as readers look for it
        // there.
        Put32(end, kZip64LocatorSignature);
        Put32(end, 0);
        Put64(end, zip64End);
        Put32(end, 1);   // disks
    }
    Put32(end, kEndSignature);
    Put16(end, 0);
    Put16(end, 0);
    // With 70000 entries this holds 65535, and the real count is in the Zip64 record.
    Put16(end, static_cast<uint16_t>(m_nEntries >= kMax16 ? kMax16 : m_nEntries));
    Put16(end, static_cast<uint16_t>(m_nEntries >= kMax16 ? kMax16 : m_nEntries));
    Put32(end, Low32(size));
    Put32(end, Low32(start));
    Put16(end, 0);  // comment
    if (const int error = m_file.Write(end.data(), end.size()))
        return error;
    return m_file.Flush();
}

} // namespace tsarc
