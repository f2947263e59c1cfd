#pragma once

#include <iconv.h>
#include <locale.h>

#include <string>
#include <string_view>

namespace tsarc {

// libarchive converts names to and from the thread's locale charset. Holding this makes
// that charset UTF-8 for the calling thread, whatever locale the host runs in, and puts
// the host's locale back when it goes. Archive objects must be made while it is held.
class CUtf8Locale
{
public:
    CUtf8Locale();
    ~CUtf8Locale();
    CUtf8Locale(const CUtf8Locale&) = delete;
    CUtf8Locale& operator=(const CUtf8Locale&) = delete;

private:
    locale_t m_hLocale = nullptr;
    locale_t m_hPrevious = nullptr;
};

bool IsValidUtf8(std::string_view text);

// UTF-16 code units as UTF-8, appended to `out`, with no other change; false at a
// surrogate that is not one of a pair.
bool AppendUtf16AsUtf8(std::u16string_view units, std::string& out);

// Turns names that are not valid UTF-8 (raw bytes of a legacy encoding, as zip, lzh, tar
// and cpio archives from other systems carry them) into UTF-8. Valid UTF-8 is left alone,
// so one archive may mix both kinds.
class CNameDecoder
{
public:
    CNameDecoder() = default;
    ~CNameDecoder();
    CNameDecoder(const CNameDecoder&) = delete;
    CNameDecoder& operator=(const CNameDecoder&) = delete;

    // False when iconv does not know the charset.
    bool Open(const std::string& charset);
    // True when `name` had to be decoded; false (name unchanged) when it was valid UTF-8
    // or is not valid in the legacy charset either, in which case the bytes stay as they
    // are. A "/" that stands where a character needs its second byte is read as the "\\"
    // it was: readers that make DOS paths into ours turn every byte 0x5C into "/", also
    // the second byte of 表 (95 5C in CP932), and "/" is never such a byte.
    bool Decode(std::string& name);

private:
    enum class EConversion { Done, Incomplete, Invalid };
    // Converts `bytes` from the legacy charset, into `out` when it is given. Incomplete:
    // the bytes end inside a character.
    EConversion Convert(std::string_view bytes, std::string* out);
    void RestoreSecondBytes(std::string& name);

    iconv_t m_hIconv = reinterpret_cast<iconv_t>(-1);
};

// An archive entry name as a relative path for comparing and matching: without leading
// "./" and "/" runs and without trailing "/".
std::string NormalizeEntryName(std::string_view name);

// True for an absolute name or one holding a ".." component.
bool LeavesFolder(std::string_view name);

// The name a single compressed file is extracted under: the archive's own name without
// its last extension, as gunzip and its kin do.
std::string SingleFileName(const std::string& archivePath);

// What an entry of type `fileType` (AE_IF*) is when extraction leaves it out as a special
// file: "a device node", "a named pipe", "a socket"; null for any other type.
const char* SpecialFileKind(unsigned int fileType);

// The type (AE_IF*) of what extraction makes of an entry of type `fileType` that it does
// not leave out: a regular file also for an entry of no known type (ar archives from
// deterministic tools give none), as libarchive's disk writer makes one.
unsigned int ExtractedFileType(unsigned int fileType);

} // namespace tsarc
