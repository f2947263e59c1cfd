#pragma once

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/read/rockridgeguard.h"
#include "plugins/tsarc/recentbytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct archive;

namespace tsarc {

class CArchiveSource;

// A compressed archive file as the stream it holds: libarchive's decompression filters
// under its "raw" format. The container inside (a tar, most often) is read from here by a
// reader of its own, so that when that reader stops early (tar stops at its end marker)
// the rest of the stream can still be read to its end: the checks of a compressed stream
// (lz4's content checksum, bzip2's block and stream CRCs, xz's check, zstd's checksum)
// lie at its end and run only when it is read.
class CDecompressor
{
public:
    static constexpr uint64_t kZeroWatch = 64 * 1024;

    // Opens the filters on the file. ARCHIVE_OK with `compressed` false when no filter
    // knows the content; otherwise libarchive's result, its message on Handle().
    int Open(CArchiveSource& source, int fd, bool& compressed);
    // Opens `reader` on the decompressed stream.
    int OpenReader(struct archive* reader);
    // Reads what the container reader left, to the end of the stream. False, with the
    // reason on Handle(), when the stream fails its checks or cannot be read.
    bool Drain();
    // After the container reader found no entry: reads on while the stream holds nothing
    // but zeros, and tells whether it ended within `limit` bytes in all, which is what an
    // empty tar looks like (its end marker and padding). `empty` is false as soon as a byte
    // other than zero or the limit is met; `limit` is at most kZeroWatch. False as Drain()
    // when reading fails.
    bool ProbeOnlyZeros(uint64_t limit, bool& empty);

    // The last blocks of the stream read (CRecentBytes::Read).
    bool ReadRecent(int64_t offset, void* data, size_t size) const { return m_recent.Read(offset, data, size); }

    struct archive* Handle() const { return m_archive.get(); }
    // Reading the stream failed; the reason is on Handle(). A reader bidding for the
    // format may have put a message of its own over the one it got.
    bool Failed() const { return m_bFailed; }
    // Why the stream was refused to the reader, empty when it was not: a disk image
    // whose Rock Ridge areas would loop it (CRockRidgeGuard).
    const std::string& CheckError() const { return m_guard.Error(); }

private:
    static la_ssize_t Read(struct archive* reader, void* self, const void** buffer);
    // The next block of the stream; size 0 at its end. False when reading failed.
    bool NextBlock(const void*& block, size_t& size);

    CReadArchive m_archive;
    CRockRidgeGuard m_guard;
    bool m_bEnd = false;
    bool m_bFailed = false;
    bool m_bOnlyZeros = true;     // every byte read so far is zero (watched in the first
                                  // kZeroWatch bytes only, false beyond)
    CRecentBytes m_recent;        // also counts the bytes of the stream read so far
};

} // namespace tsarc
