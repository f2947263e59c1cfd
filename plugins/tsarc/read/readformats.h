#pragma once

struct archive;

namespace tsarc {

// Sets up a new archive reader for the compression filters the library reads, under
// libarchive's "raw" format: it hands out the decompressed stream (CDecompressor).
void ConfigureDecompressor(struct archive* a);
// Sets up a new archive reader for every container format the library reads, the format
// found from the content, on a stream that is not compressed (any compression having
// been taken off by a CDecompressor). It includes libarchive's "raw" format, so that a
// stream in no format still opens: a single compressed file, or a file that is no archive
// at all. `singleFile`: the raw format alone.
void ConfigureContainerReader(struct archive* a, bool singleFile);
// Sets up one reader for every filter and format the library reads, for a second look at
// an archive's names only: it does not read a compressed stream to its end.
void ConfigureReader(struct archive* a);

} // namespace tsarc
