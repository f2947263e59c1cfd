/*
 * Gives each entry a UTF-8 name and link targets by going back to the bytes the archive holds
 * where libarchive changed or dropped them. Decode first picks the source by format: LZH names
 * come from their byte-keeping characters or the stored headers, the others from
 * RestoreStoredNames. The result then passes through the legacy decoder and is set on the entry.
 * Open must come before each archive, and Decode must be called once for every entry in order,
 * because the lists read on the side are matched to entries by position alone.
 */
#include "plugins/tsarc/read/entrynames.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/read/readformats.h"
#include "plugins/tsarc/read/sevenzipnames.h"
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

// Undoes the ISO-8859-1 reading: the characters U+0095 U+005C become the bytes 95 5C again. The
// cast keeps only the low byte, so a character above 0xFF would not survive it.
std::string Bytes(const std::wstring& name)
{
    std::string bytes;
    for (const wchar_t c : name)
        bytes += static_cast<char>(c);
    return bytes;
}

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Takes the name as a header read on its own stores it, after making sure that it and
// libarchive's name are the name of one entry: ASCII names, which libarchive leaves as
// they are, must agree. False when they cannot be one entry's.
bool TakeStoredName(std::string stored, std::string& name, bool& changed)
{
    // For ASCII names "./a/" and "a" agree, since both normalize to "a", while "a" and "b" do not.
    // When both hold other bytes they are not compared, as normalization may have made them
    // differ.
    if (IsAscii(stored) != IsAscii(name) || (IsAscii(name) && NormalizeEntryName(stored) != NormalizeEntryName(name)))
        return false;
    // The trailing "/" marks a folder, and the stored form may lack it; it is carried over so that
    // the entry keeps that mark.
    if (name.ends_with('/') && !stored.ends_with('/'))
        stored += '/';
    changed = changed || stored != name;
    name = std::move(stored);
    return true;
}

} // namespace

void CEntryNames::Prepare(struct archive* a)
{
    archive_read_set_format_option(a, "lha", "hdrcharset", kByteCharset);
}

void CEntryNames::Open(const std::string& path, CContentRead read)
{
    m_strPath = path;
    m_read = std::move(read);
    // The lists and the index belong to one archive; left over from the last one, they would give
    // its names to the entries of this one.
    m_bStoredNamesRead = false;
    m_arrStoredNames.clear();
    m_nIndex = 0;
    m_bOtherReadingDone = false;
    m_arrOtherReading.clear();
}

CEntryNames::EResult CEntryNames::Decode(struct archive* a, struct archive_entry* entry, std::string& name,
                                         CReport& report)
{
    // Counted before any return, so that a failed or plain ASCII name still moves the position on
    // and later entries stay in step with the lists.
    const size_t index = m_nIndex++;
    const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    const char* pathname = archive_entry_pathname(entry);
    const char* symlink = archive_entry_symlink(entry);
    const char* hardlinkName = archive_entry_hardlink(entry);
    name = pathname ? pathname : "";
    std::string link = symlink ? symlink : "";
    std::string hardlink = hardlinkName ? hardlinkName : "";
    EResult result = EResult::Read;
    bool nameChanged = false;
    bool linksChanged = false;

    if (format == ARCHIVE_FORMAT_LHA) {
        const std::wstring widePath = Wide(archive_entry_pathname_w(entry));
        const std::wstring wideLink = Wide(archive_entry_symlink_w(entry));
        if ((MayBeBytes(widePath) || MayBeBytes(wideLink)) && AreLzhBytes(index, widePath, wideLink)) {
            name = Bytes(widePath);
            link = Bytes(wideLink);
            nameChanged = true;
            linksChanged = true;
        } else if (!IsAscii(name)) {
            if (!m_bStoredNamesRead) {
                // Set before the attempt, so that headers that cannot be read are not tried again
                // for every entry.
                m_bStoredNamesRead = true;
                ReadLzhUtf8Names(m_read, m_arrStoredNames);
            }
            // Names in any other code page are converted from it, not normalized.
            if (index < m_arrStoredNames.size() && !m_arrStoredNames[index].empty()
                && !TakeStoredName(m_arrStoredNames[index], name, nameChanged))
                m_arrStoredNames.clear();
        }
    } else if (RestoreStoredNames(a, index, pathname != nullptr, name, link, hardlink, nameChanged, linksChanged)) {
        result = EResult::Recovered;
        // libarchive tells a folder by the trailing "/" of the name it did not have.
        if (name.ends_with('/') && archive_entry_filetype(entry) == AE_IFREG) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            // A folder needs its execute bits to be entered: 0644 as set for a file becomes 0755.
            archive_entry_set_perm(entry, archive_entry_perm(entry) | 0111);
        }
    }
    if (!pathname && result != EResult::Recovered) {
        report.Error(m_strPath, ArchiveFailureText(a, "an entry's name cannot be read", 0));
        return EResult::Failed;
    }

    if (m_decoder.Decode(name))
        nameChanged = true;
    else if (!IsValidUtf8(name))
        report.Warning(name, "the name is neither UTF-8 nor in the legacy character set; kept as it is");
    // Comes after the decoding, because in a legacy charset the byte 5C may be the second half of
    // a character: replacing it first would break 表 (95 5C in CP932).
    if (format == ARCHIVE_FORMAT_CAB && name.find('\\') != std::string::npos) {
        std::replace(name.begin(), name.end(), '\\', '/');
        nameChanged = true;
    }
    if (nameChanged)
        archive_entry_copy_pathname(entry, name.c_str());

    // Decode stands first in the condition so that a link already restored from the archive is
    // decoded too; the other way round, linksChanged would skip it.
    if (symlink && (m_decoder.Decode(link) || linksChanged))
        archive_entry_copy_symlink(entry, link.c_str());
    if (hardlinkName && (m_decoder.Decode(hardlink) || linksChanged))
        archive_entry_copy_hardlink(entry, hardlink.c_str());
    return result;
}

bool CEntryNames::RestoreStoredNames(struct archive* a, size_t index, bool hasName, std::string& name,
                                     std::string& link, std::string& hardlink, bool& nameChanged, bool& linksChanged)
{
    // Normalization changes nothing in ASCII, which most names are.
    const bool allAscii = hasName && IsAscii(name) && IsAscii(link) && IsAscii(hardlink);
    // The header has just been read, so the count of decompressed bytes consumed is the offset at
    // which the entry's data starts. The zip and pax readers find the entry's headers from it.
    const int64_t dataStart = archive_filter_bytes(a, 0);
    std::string stored;
    switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP: {
        CZipLocalHeader header;
        // A name libarchive dropped makes allAscii false, so its header is read even when the
        // links are plain ASCII.
        if (allAscii || !ReadZipLocalHeader(m_read, dataStart, !link.empty(), header))
            return false;
        // A link's target is its data.
        if (!link.empty() && header.m_nStoredSize > 0) {
            std::string target(static_cast<size_t>(header.m_nStoredSize), '\0');
            if (m_read(header.m_nDataStart, target.data(), target.size())) {
                link = target;
                linksChanged = true;
            }
        }
        nameChanged = nameChanged || header.m_strName != name;
        name = header.m_strName;
        // Only a name that libarchive did not have counts as recovered; one merely put back in its
        // stored form is told through nameChanged.
        return !hasName;
    }
    case ARCHIVE_FORMAT_TAR: {
        std::string linkPath;
        if (allAscii || !ReadPaxNames(m_read, dataStart, stored, linkPath))
            return false;
        // An empty result means that no stored path was found, and libarchive's name stays.
        if (!stored.empty() && stored != name) {
            name = stored;
            nameChanged = true;
        }
        if (!linkPath.empty()) {
            (link.empty() ? hardlink : link) = linkPath;
            linksChanged = true;
        }
        return false;
    }
    case ARCHIVE_FORMAT_7ZIP:
    case ARCHIVE_FORMAT_CAB:
        // Once the list has been read, ASCII names go through the comparison as well: they are the
        // ones that can show that the list is out of step with the entries.
        if (allAscii && !m_bStoredNamesRead)
            return false;
        if (!m_bStoredNamesRead) {
            m_bStoredNamesRead = true;
            const bool sevenZip = (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP;
            if (!(sevenZip ? ReadSevenZipNames(m_read, m_arrStoredNames) : ReadCabUtf8Names(m_read, m_arrStoredNames)))
                m_arrStoredNames.clear();
        }
        // CAB: a name without the UTF-8 attribute is not converted, so not normalized.
        if (index >= m_arrStoredNames.size() || m_arrStoredNames[index].empty())
            return false;
        // One mismatch discards the whole list, since positions can no longer be relied on; later
        // entries keep libarchive's names.
        if (!TakeStoredName(m_arrStoredNames[index], name, nameChanged))
            m_arrStoredNames.clear();
        return false;
    default:
        return false;
    }
}

void CEntryNames::UseStoredName(struct archive_entry* entry, const std::string& stored, std::string& name)
{
    bool changed = false;
    // An ASCII name has no normalized form that differs from it. A stored name that cannot belong
    // to this entry leaves both the entry and `name` as they were.
    if (!IsAscii(name) && TakeStoredName(stored, name, changed) && changed)
        archive_entry_copy_pathname(entry, name.c_str());
}

bool CEntryNames::AreLzhBytes(size_t index, const std::wstring& path, const std::wstring& link)
{
    // The first doubtful name costs a second pass over all headers of the archive, and later ones
    // use its result. Byte 82 reads as U+0082 in ISO-8859-1 but as U+00E9 in CP437, so the pairs
    // differ and the name is bytes. A name converted from the entry's own code page comes out
    // alike in both passes and is kept as characters.
    if (!m_bOtherReadingDone) {
        m_bOtherReadingDone = true;
        CReadArchive other(archive_read_new());
        if (other) {
            ConfigureReader(other.get());
            archive_read_set_format_option(other.get(), "lha", "hdrcharset", kOtherByteCharset);
            if (archive_read_open_filename(other.get(), m_strPath.c_str(), 1 << 16) == ARCHIVE_OK) {
                struct archive_entry* entry;
                int rc;
                // A warning still delivers an entry, so it must take its place in the list; any
                // other result ends the pass, and the list stays shorter than the archive.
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

} // namespace tsarc
