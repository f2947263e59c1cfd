#pragma once

#include "plugins/tsarc/write/entrywriter.h"
#include "plugins/tsarc/write/sevenzip/lzma2blocks.h"
#include "plugins/tsarc/write/sevenzip/sevenzipheader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsarc {

// The library's own 7z writer: one solid folder of LZMA2 compressed on every core (the
// copy method at level 0), then the header, itself LZMA2-packed. Entries are kept as
// 7-Zip for Unix keeps them: a folder or an empty file as an empty stream, a symbolic link
// as a file holding its target, the whole Unix mode in the attributes, the modification
// time; every file's CRC-32 and the header's. Sizes and CRCs go into the header at the
// end, so a file that changed size while it was read is stored with what was read.
class C7zWriter final : public CEntryWriter, private CPackedSink
{
public:
    // `level`: 0 (stored) to 9. `threads`: at least 1. `expectedBytes`: the data to come,
    // as far as it is known, to cut it into blocks that keep every thread busy.
    // `keepGoing`: asked with each piece of data and while the writer waits for its
    // threads (may be empty), with the bytes written to it that are not compressed yet;
    // false fails the writer with ECANCELED.
    C7zWriter(int fd, int level, int threads, uint64_t expectedBytes, std::function<bool(uint64_t backlog)> keepGoing);

    // Leaves room for the signature header. Returns 0 or an errno value.
    int Open();

    int WriteHeader(struct archive_entry* entry) override;
    la_ssize_t WriteData(const void* data, size_t size) override;
    int Close() override;
    void Fail() override;
    std::string FailureText(const char* what, int callErrno) const override;
    int ErrorNumber() const override { return m_nError; }
    int Format() const override;

private:
    int Put(const void* data, size_t size) override;
    // Puts the signature header in the room Open left. Returns 0 or an errno value.
    int PutSignature(const std::string& signature);
    int StartData();
    int AddData(const void* data, size_t size);
    int EndData(C7zFolder& folder);
    // Packs the header and writes it with what points to it. Returns 0 or an errno value.
    int WriteHeaders(const std::string& header);
    // Records a failure: ARCHIVE_FATAL, with errno set to `error` for the caller.
    int Failure(int error, const std::string& text = {});

    const int m_fd;
    const int m_nLevel;
    const int m_nThreads;
    const uint64_t m_nExpectedBytes;
    const std::function<bool(uint64_t backlog)> m_fnKeepGoing;

    std::vector<C7zItem> m_arrItems;
    bool m_bTakesData = false;     // the last item is a regular file: WriteData feeds it
    std::unique_ptr<CLzma2BlockStream> m_pStream;
    std::string m_strCopied;       // level 0: data on its way to the file
    uint64_t m_nUnpacked = 0;      // level 0: the folder's size
    uint64_t m_nWritten = 0;       // bytes in the file
    int m_nError = 0;
    std::string m_strError;
};

} // namespace tsarc
