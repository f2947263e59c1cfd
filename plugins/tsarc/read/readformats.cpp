#include "plugins/tsarc/read/readformats.h"

#include <archive.h>

namespace tsarc {

namespace {

void AddFilters(struct archive* a)
{
    // Listed one by one rather than "all": some filters run outside programs (lzop,
    // grzip, lrzip here).
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lz4(a);
    archive_read_support_filter_compress(a);
    archive_read_support_filter_rpm(a);
}

} // namespace

void ConfigureDecompressor(struct archive* a)
{
    AddFilters(a);
    archive_read_support_format_raw(a);
}

void ConfigureContainerReader(struct archive* a, bool singleFile)
{
    // Listed one by one rather than "all": the mtree reader would copy files named in a
    // text file from anywhere on disk, and libarchive 3.6's xar reader loops for ever on a
    // hard link that refers back to itself.
    if (!singleFile) {
        archive_read_support_format_7zip(a);
        archive_read_support_format_ar(a);
        archive_read_support_format_cab(a);
        archive_read_support_format_cpio(a);
        archive_read_support_format_iso9660(a);
        archive_read_support_format_lha(a);
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
        archive_read_support_format_tar(a);
        archive_read_support_format_warc(a);
        archive_read_support_format_zip(a);
    }
    archive_read_support_format_raw(a);
}

void ConfigureReader(struct archive* a)
{
    AddFilters(a);
    ConfigureContainerReader(a, false);
}

} // namespace tsarc
