/*
 * Gives each entry's name and link targets in UTF-8 and writes the changed ones back to the entry.
 * Decode first recovers the raw bytes where libarchive altered or dropped them, by a second
 * reading for LZH or from the local header for zip, and then hands them to the shared
 * CNameDecoder. Prepare comes before the reader is opened, and Open before the first Decode of an
 * archive. After that, Decode must run once for each header in order, because its counter pairs
 * entries with the second reading.
 */
#include "plugins/tsarc/read/entrynames.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/read/readformats.h"
#include "plugins/tsarc/report.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

namespace tsarc {

namespace {

// Two charsets that give every byte a character of its own, no byte the same one in both.
constexpr const char* kByteCharset = "ISO-8859-1";
constexpr const char* kOtherByteCharset = "CP437";

std::wstring Wide(const wchar_t* text)
{
    return text ? text : L"";
}

// A name read with kByteCharset that holds a byte above 0x7F and no wider character.
bool MayBeBytes(const std::wstring& name)
{
    return std::any_of(name.begin(), name.end(), [](wchar_t c) { return c > 0x7F; })
        && std::all_of(name.begin(), name.end(), [](wchar_t c) { return c <= 0xFF; });
}

std::string Bytes(const std::wstring& name)
{
    std::string bytes;
    for (const wchar_t c : name)
        bytes += static_cast<char>(c);
    return bytes;
}

size_t Le16(const std::string& data, size_t at)
{
    // The casts to unsigned char stop bytes above 0x7F from being sign-extended; 34 12 gives
    // 0x1234. The caller makes sure that at + 1 is inside the data.
    return static_cast<unsigned char>(data[at]) | static_cast<size_t>(static_cast<unsigned char>(data[at + 1])) << 8;
}

} // namespace

void CEntryNames::Prepare(struct archive* a)
{
    archive_read_set_format_option(a, "lha", "hdrcharset", kByteCharset);
}

void CEntryNames::Open(const std::string& path, int fd)
{
    m_strPath = path;
    m_fd = fd;
    // The index and the second reading belong to one archive; left over from another, they would
    // compare unrelated names.
    m_nIndex = 0;
    m_bOtherReadingDone = false;
    m_arrOtherReading.clear();
}

CEntryNames::EResult CEntryNames::Decode(struct archive* a, struct archive_entry* entry, std::string& name,
                                         CReport& report)
{
    // Counted before any return, so entries whose names fail keep their place too.
    const size_t index = m_nIndex++;
    const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    const char* pathname = archive_entry_pathname(entry);
    const char* symlink = archive_entry_symlink(entry);
    name = pathname ? pathname : "";
    std::string link = symlink ? symlink : "";
    EResult result = EResult::Read;
    bool nameChanged = false;
    bool linkChanged = false;

    if (format == ARCHIVE_FORMAT_LHA) {
        const std::wstring widePath = Wide(archive_entry_pathname_w(entry));
        const std::wstring wideLink = Wide(archive_entry_symlink_w(entry));
        // ASCII names read the same either way, so the second pass over the archive is made only
        // once a name or link needs it.
        if ((MayBeBytes(widePath) || MayBeBytes(wideLink)) && AreLzhBytes(index, widePath, wideLink)) {
            name = Bytes(widePath);
            link = Bytes(wideLink);
            nameChanged = true;
            linkChanged = symlink != nullptr;
        }
    } else if (!pathname && format == ARCHIVE_FORMAT_ZIP && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE
               && ReadZipLocalName(archive_filter_bytes(a, 0), name)) {
        // The lookup takes the count of consumed bytes as a file offset, which holds only without
        // a filter: behind one, the count would refer to decompressed data.
        result = EResult::Recovered;
        nameChanged = true;
        // libarchive tells a folder by the trailing "/" of the name it did not have.
        if (name.ends_with('/') && archive_entry_filetype(entry) == AE_IFREG) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            // A folder needs its execute bits to be entered, and the entry was typed as a plain
            // file until now.
            archive_entry_set_perm(entry, archive_entry_perm(entry) | 0111);
        }
    }
    if (!pathname && result != EResult::Recovered) {
        report.Error(m_strPath, ArchiveFailureText(a, "an entry's name cannot be read", 0));
        return EResult::Failed;
    }

    // Decode returns false both for valid UTF-8 and for undecodable bytes, so the check after it
    // tells the two apart before warning.
    if (m_decoder.Decode(name))
        nameChanged = true;
    else if (!IsValidUtf8(name))
        report.Warning(name, "the name is neither UTF-8 nor in the legacy character set; kept as it is");
    // Has to follow the decoding: in CP932 the byte 5C can be the second half of a character, as
    // in 95 5C, and replacing it earlier would break that character.
    if (format == ARCHIVE_FORMAT_CAB && name.find('\\') != std::string::npos) {
        std::replace(name.begin(), name.end(), '\\', '/');
        nameChanged = true;
    }
    if (nameChanged)
        archive_entry_copy_pathname(entry, name.c_str());

    // Decode comes first in the condition so that it always runs on a link; linkChanged covers
    // bytes that needed no decoding but still differ from what the entry holds.
    if (symlink && (m_decoder.Decode(link) || linkChanged))
        archive_entry_copy_symlink(entry, link.c_str());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        std::string target = hardlink;
        if (m_decoder.Decode(target))
            archive_entry_copy_hardlink(entry, target.c_str());
    }
    return result;
}

// Byte E9 reads as U+00E9 in ISO-8859-1 but as U+0398 in CP437, so a difference between the
// readings shows a raw byte. A name that came through its own code page is the same in both.
bool CEntryNames::AreLzhBytes(size_t index, const std::wstring& path, const std::wstring& link)
{
    if (!m_bOtherReadingDone) {
        // Set before the attempt, so an archive that fails to open again is not retried for every
        // entry.
        m_bOtherReadingDone = true;
        CReadArchive other(archive_read_new());
        if (other) {
            ConfigureReader(other.get());
            archive_read_set_format_option(other.get(), "lha", "hdrcharset", kOtherByteCharset);
            if (archive_read_open_filename(other.get(), m_strPath.c_str(), 1 << 16) == ARCHIVE_OK) {
                struct archive_entry* entry;
                int rc;
                // Warnings do not end the list, since a skipped entry would shift all later
                // indexes; any other result leaves it short.
                while ((rc = archive_read_next_header(other.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN)
                    m_arrOtherReading.emplace_back(Wide(archive_entry_pathname_w(entry)),
                                                   Wide(archive_entry_symlink_w(entry)));
            }
        }
    }
    // Past what the second reading reached, bytes are the likelier case: few LZH archives
    // name their code page.
    return index >= m_arrOtherReading.size() || m_arrOtherReading[index] != std::make_pair(path, link);
}

bool CEntryNames::ReadZipLocalName(int64_t dataStart, std::string& name) const
{
    // A local header: 30 bytes, then the name and the extra field of up to 65535 bytes each.
    constexpr int64_t kFixedSize = 30;
    constexpr int64_t kMostSize = kFixedSize + 2 * 65535;
    if (m_fd < 0 || dataStart < kFixedSize)
        return false;
    const int64_t from = std::max<int64_t>(0, dataStart - kMostSize);
    // The window ends exactly where the data starts and holds at least the 30 fixed bytes, so the
    // loop's starting index below cannot wrap around.
    std::string window(static_cast<size_t>(dataStart - from), '\0');
    if (!ReadFullyAt(m_fd, from, window.data(), window.size()))
        return false;
    // The nearest header flagged UTF-8 that ends where the data starts.
    for (size_t at = window.size() - kFixedSize + 1; at-- > 0;) {
        if (window.compare(at, 4, "PK\x03\x04") != 0 || !(Le16(window, at + 6) & 0x0800))
            continue;
        const size_t nameLength = Le16(window, at + 26);
        // The signature can also turn up inside a name or extra field, so the lengths must fit as
        // well: a header at 100 with an 8-byte name and 20 extra bytes needs a window of 158.
        if (at + kFixedSize + nameLength + Le16(window, at + 28) == window.size()) {
            name = window.substr(at + kFixedSize, nameLength);
            return true;
        }
    }
    return false;
}

} // namespace tsarc
