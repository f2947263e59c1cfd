/*
 * Handles the names of archive entries: checks and converts their encoding, trims them to relative
 * paths, detects ".." components, and sorts entry types into those that can be extracted and
 * special ones. CNameDecoder needs a successful Open before Decode can change anything; Decode
 * repairs the bytes, converts them and checks the result before it replaces the name. The path
 * functions work on text alone and do not look at the file system.
 */
#include "plugins/tsarc/names.h"

#include <archive_entry.h>

#include <cerrno>
#include <cstdint>

namespace tsarc {

// uselocale switches the calling thread alone, so the object must be destroyed on the thread that
// made it. When the locale cannot be had, the thread keeps its current one.
CUtf8Locale::CUtf8Locale()
{
    m_hLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (m_hLocale)
        m_hPrevious = uselocale(m_hLocale);
}

CUtf8Locale::~CUtf8Locale()
{
    if (m_hLocale) {
        // The previous locale goes back first, since a locale still in use must not be freed.
        uselocale(m_hPrevious);
        freelocale(m_hLocale);
    }
}

bool IsValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned int min;
        unsigned int code;
        // C0 and C1 could only start overlong forms, and bytes from F5 up would pass U+10FFFF, so
        // neither is accepted as a lead byte.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            min = 0x80;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            min = 0x800;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            min = 0x10000;
            code = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its `more` followers must all fit: with 2 bytes left and `more` at 2,
        // the sequence is cut off.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // `min` refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800, and would otherwise
        // pass as a hidden "/".
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

// Fails on a surrogate without its partner; what was converted before it stays in `out`.
bool AppendUtf16AsUtf8(std::u16string_view units, std::string& out)
{
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t code = units[i];
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98
            // 80. `++i` consumes the second unit.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

CNameDecoder::~CNameDecoder()
{
    if (m_hIconv != reinterpret_cast<iconv_t>(-1))
        iconv_close(m_hIconv);
}

bool CNameDecoder::Open(const std::string& charset)
{
    m_hIconv = iconv_open("UTF-8", charset.c_str());
    return m_hIconv != reinterpret_cast<iconv_t>(-1);
}

// False means that `name` is unchanged, which includes a name that is already valid UTF-8, such as
// plain ASCII.
bool CNameDecoder::Decode(std::string& name)
{
    if (m_hIconv == reinterpret_cast<iconv_t>(-1) || IsValidUtf8(name))
        return false;
    std::string bytes = name;
    RestoreSecondBytes(bytes);
    std::string out;
    if (Convert(bytes, &out) != EConversion::Done || !IsValidUtf8(out))
        return false;
    name = std::move(out);
    return true;
}

CNameDecoder::EConversion CNameDecoder::Convert(std::string_view bytes, std::string* out)
{
    // Returns the converter to its initial state, so that a piece that failed before does not
    // affect this one.
    iconv(m_hIconv, nullptr, nullptr, nullptr, nullptr);
    std::string buffer(bytes.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = buffer.data();
    size_t outLeft = buffer.size();
    if (iconv(m_hIconv, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1))
        return errno == EINVAL ? EConversion::Incomplete : EConversion::Invalid;
    // Writes out what a stateful charset still holds back at the end of the text.
    if (iconv(m_hIconv, nullptr, nullptr, &to, &outLeft) == static_cast<size_t>(-1))
        return EConversion::Invalid;
    if (out) {
        buffer.resize(buffer.size() - outLeft);
        *out = std::move(buffer);
    }
    return EConversion::Done;
}

// Undoes a backslash turned into "/" where that byte was the second half of a character. In CP932,
// 95 2F has the lead byte 95 before the slash, so the piece is incomplete and the bytes become 95
// 5C. `start` then stays, so the next piece is tested with the restored character included.
void CNameDecoder::RestoreSecondBytes(std::string& name)
{
    size_t start = 0;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        if (Convert(std::string_view(name).substr(start, slash - start), nullptr) == EConversion::Incomplete)
            name[slash] = '\\';
        else
            start = slash + 1;
    }
}

std::string NormalizeEntryName(std::string_view name)
{
    // Prefixes can alternate, so both are stripped until neither is left: "/.//a/" ends as "a".
    // "." and "/" end as an empty name, while ".." components stay for LeavesFolder to find.
    for (;;) {
        if (name.starts_with("./"))
            name.remove_prefix(2);
        else if (name.starts_with("/"))
            name.remove_prefix(1);
        else
            break;
    }
    if (name == ".")
        name = {};
    while (name.ends_with("/"))
        name.remove_suffix(1);
    return std::string(name);
}

bool LeavesFolder(std::string_view name)
{
    if (name.starts_with("/"))
        return true;
    while (!name.empty()) {
        const size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        // Whole components are compared: "..a" passes, while "a/../b" is refused even though it
        // would end up inside.
        if (part == "..")
            return true;
        if (slash == std::string_view::npos)
            break;
        name.remove_prefix(slash + 1);
    }
    return false;
}

std::string SingleFileName(const std::string& archivePath)
{
    const size_t slash = archivePath.rfind('/');
    const std::string base = slash == std::string::npos ? archivePath : archivePath.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // A leading dot starts a hidden name, not an extension: "a.txt.gz" gives "a.txt", but ".gz"
    // gives ".gz.out".
    if (dot != std::string::npos && dot > 0)
        return base.substr(0, dot);
    return base + ".out";
}

unsigned int ExtractedFileType(unsigned int fileType)
{
    // Special types are kept so that SpecialFileKind can still name them; an unknown or unset type
    // counts as a regular file.
    return fileType == AE_IFDIR || fileType == AE_IFLNK || SpecialFileKind(fileType) ? fileType : AE_IFREG;
}

const char* SpecialFileKind(unsigned int fileType)
{
    // Device nodes, pipes and sockets give a folder nothing to keep, and a device node
    // made as root would open the machine's own disks from inside the folder.
    switch (fileType) {
    case AE_IFCHR:
    case AE_IFBLK:
        return "a device node";
    case AE_IFIFO:
        return "a named pipe";
    case AE_IFSOCK:
        return "a socket";
    default:
        return nullptr;
    }
}

} // namespace tsarc
