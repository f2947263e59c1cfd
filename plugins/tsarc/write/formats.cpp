#include "plugins/tsarc/write/formats.h"

#include <archive.h>

#include <cstring>

namespace tsarc {

namespace {

// Endings must be in lower case, as EndsWithNoCase folds only the text compared with them. Rows
// with a lone compressor ending, such as ".gz", also name TAR, and differ from ".tar.gz" in their
// last field. Order does not matter for file names, where the longest ending wins.
const CWriteFormat g_arrWriteFormats[] = {
    {".zip", "zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, false},
    {".jar", "zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, false},
    {".7z", "7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, false},
    {".tar", "tar", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_NONE, false},
    {".tar.gz", "tar.gz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP, false},
    {".tgz", "tar.gz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP, false},
    {".gz", "gz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_GZIP, true},
    {".tar.bz2", "tar.bz2", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2, false},
    {".tbz2", "tar.bz2", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2, false},
    {".tbz", "tar.bz2", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2, false},
    {".bz2", "bz2", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_BZIP2, true},
    {".tar.xz", "tar.xz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ, false},
    {".txz", "tar.xz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ, false},
    {".xz", "xz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_XZ, true},
    {".tar.zst", "tar.zst", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_ZSTD, false},
    {".tzst", "tar.zst", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_ZSTD, false},
    {".zst", "zst", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_ZSTD, true},
    {".tar.lz4", "tar.lz4", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZ4, false},
    {".lz4", "lz4", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZ4, true},
    {".tar.lz", "tar.lz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZIP, false},
    {".lz", "lz", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZIP, true},
    {".tar.lzma", "tar.lzma", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZMA, false},
    {".lzma", "lzma", ARCHIVE_FORMAT_TAR, ARCHIVE_FILTER_LZMA, true},
    {".cpio", "cpio", ARCHIVE_FORMAT_CPIO, ARCHIVE_FILTER_NONE, false},
    {".iso", "iso", ARCHIVE_FORMAT_ISO9660, ARCHIVE_FILTER_NONE, false},
};

// Folds ASCII capitals only, so the outcome does not depend on the locale; other bytes must match
// exactly.
bool EndsWithNoCase(std::string_view text, std::string_view ending)
{
    if (text.size() < ending.size())
        return false;
    text.remove_prefix(text.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

// libarchive's module name of a filter, for its options.
const char* FilterModule(int filter)
{
    // Covers the filters that ConfigureWriter adds to the handle; those written by other classes
    // return before the name is needed.
    switch (filter) {
    case ARCHIVE_FILTER_BZIP2: return "bzip2";
    case ARCHIVE_FILTER_LZ4: return "lz4";
    case ARCHIVE_FILTER_LZIP: return "lzip";
    case ARCHIVE_FILTER_LZMA: return "lzma";
    default: return nullptr;
    }
}

} // namespace

// The longest match wins: "a.tar.gz" ends in both ".gz" and ".tar.gz", and the second, with 7
// characters against 3, is taken.
const CWriteFormat* FindWriteFormat(std::string_view fileName)
{
    const CWriteFormat* best = nullptr;
    for (const CWriteFormat& format : g_arrWriteFormats)
        if (EndsWithNoCase(fileName, format.m_pszEnding)
            && (!best || std::strlen(format.m_pszEnding) > std::strlen(best->m_pszEnding)))
            best = &format;
    return best;
}

const CWriteFormat* FindWriteFormatByName(std::string_view name)
{
    // The name is compared with the endings, not with m_pszName, so "tgz" and "jar" are found as
    // well. Equal sizes turn the ending test into a comparison of the whole, in which "TAR.GZ"
    // still matches; an empty name gives "." and finds nothing.
    const std::string ending = "." + std::string(name);
    for (const CWriteFormat& format : g_arrWriteFormats)
        if (ending.size() == std::strlen(format.m_pszEnding) && EndsWithNoCase(ending, format.m_pszEnding))
            return &format;
    return nullptr;
}

bool WritesEmptyLz4Itself(const CWriteFormat& format, bool single, const CWriteOptions& options)
{
    return single && format.m_nFilter == ARCHIVE_FILTER_LZ4 && options.m_nExpectedBytes == 0;
}

bool ConfigureWriter(struct archive* a, const CWriteFormat& format, bool single,
                     const CWriteOptions& options, std::string& error)
{
    const std::string level = std::to_string(options.m_nLevel);
    const char* levelModule = nullptr;
    switch (format.m_nFormat) {
        break;
    case ARCHIVE_FORMAT_CPIO:
        archive_write_set_format_cpio_newc(a);
        break;
    case ARCHIVE_FORMAT_ISO9660:
        archive_write_set_format_iso9660(a);
        // The default Rock Ridge level makes every file read-only and owned by root, as
        // for a distribution disc; an archive keeps what the files had.
        archive_write_set_format_option(a, "iso9660", "rockridge", "strict");
        // Level 3 puts a file of 4 GiB or more in several extents; the lower levels would
        // leave it out.
        archive_write_set_format_option(a, "iso9660", "iso-level", "3");
        break;
    default:
        if (single)
            archive_write_set_format_raw(a);
        else
            // Full pax rather than restricted: an ordinary file keeps its sub-second time.
            archive_write_set_format_pax(a);
        break;
    }
    if (options.m_bLevelSet && levelModule
        && archive_write_set_format_option(a, levelModule, "compression-level", level.c_str()) != ARCHIVE_OK) {
        error = "compression level " + level + " is not valid for " + format.m_pszName;
        return false;
    }

    // zstd is compressed by a CZstdSink, which adds the checksum libarchive leaves out;
    // gzip is written by the library's own writer, deflating on every core; xz by a
    // CXzSink, which lets progress and a stop through while it compresses.
    if (format.m_nFilter == ARCHIVE_FILTER_NONE || format.m_nFilter == ARCHIVE_FILTER_ZSTD
        || format.m_nFilter == ARCHIVE_FILTER_GZIP || format.m_nFilter == ARCHIVE_FILTER_XZ
        || WritesEmptyLz4Itself(format, single, options))
        return true;
    archive_write_add_filter(a, format.m_nFilter);
    const char* module = FilterModule(format.m_nFilter);
    if (options.m_bLevelSet
        && archive_write_set_filter_option(a, module, "compression-level", level.c_str()) != ARCHIVE_OK) {
        error = "compression level " + level + " is not valid for " + format.m_pszName;
        return false;
    }
    // The content checksum lets a reader find damage; libarchive's default, made sure of.
    if (format.m_nFilter == ARCHIVE_FILTER_LZ4)
        archive_write_set_filter_option(a, module, "stream-checksum", "1");
    return true;
}

} // namespace tsarc
