#include "plugins/tsarc/write/sevenzip/sevenzipwriter.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/report.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tsarc {

namespace {

// 7z's coder ids.
const std::string kCopyCoder("\x00", 1);
const std::string kLzma2Coder("\x21", 1);

// Level 0 gathers data into writes of this size.
constexpr size_t kCopyChunk = 1 << 20;
// The level the header is packed at, whatever the data's: it is small, and 7-Zip packs it
// well too.
constexpr int kHeaderLevel = 5;

// Where a packed header goes: a string.
class CStringSink : public CPackedSink
{
public:
    int Put(const void* data, size_t size) override
    {
        m_str.append(static_cast<const char*>(data), size);
        return 0;
    }
    std::string m_str;
};

// A name as 7z holds it: relative, without the "/" a folder's name may end with.
std::string ItemName(const char* path)
{
    std::string name = path;
    while (name.starts_with('/'))
        name.erase(0, 1);
    while (name.ends_with('/'))
        name.pop_back();
    return name;
}

} // namespace

C7zWriter::C7zWriter(int fd, int level, int threads, uint64_t expectedBytes,
                     std::function<bool(uint64_t backlog)> keepGoing)
    : m_fd(fd), m_nLevel(level), m_nThreads(std::max(threads, 1)), m_nExpectedBytes(expectedBytes),
      m_fnKeepGoing(std::move(keepGoing))
{
}

int C7zWriter::Format() const
{
    return ARCHIVE_FORMAT_7ZIP;
}

int C7zWriter::Failure(int error, const std::string& text)
{
    if (!m_nError && m_strError.empty()) {
        m_nError = error;
        m_strError = text;
    }
    errno = error;
    return ARCHIVE_FATAL;
}

std::string C7zWriter::FailureText(const char* what, int callErrno) const
{
    const int code = m_nError ? m_nError : callErrno;
    if (m_strError.empty())
        return std::string(what) + ": " + (code > 0 ? ErrnoText(code) : std::string("no reason given"));
    return code > 0 ? m_strError + " (" + ErrnoText(code) + ")" : m_strError;
}

int C7zWriter::Put(const void* data, size_t size)
{
    if (const int error = WriteFully(m_fd, data, size))
        return error;
    m_nWritten += size;
    return 0;
}

int C7zWriter::PutSignature(const std::string& signature)
{
    return WriteFullyAt(m_fd, 0, signature.data(), signature.size());
}

int C7zWriter::Open()
{
    // The signature header is written last, once it knows where the header is.
    const char zeros[k7zSignatureHeaderSize] = {};
    return Put(zeros, sizeof zeros);
}

int C7zWriter::StartData()
{
    if (m_nLevel == 0 || m_pStream)
        return 0;
    const CLzma2Plan plan = PlanLzma2Stream(m_nLevel, m_nThreads, m_nExpectedBytes, AvailableMemory(m_nThreads));
    CPackedSink& sink = *this;
    m_pStream = std::make_unique<CLzma2BlockStream>(sink, plan.m_options, plan.m_nBlockSize, plan.m_nHistory,
                                                    plan.m_nResetEvery, m_fnKeepGoing);
    // No thread to be had is the system running out of resources, as memory is.
    const int error = m_pStream->Start(plan.m_nThreads);
    return error == EAGAIN ? ENOMEM : error;
}

int C7zWriter::AddData(const void* data, size_t size)
{
    if (m_nLevel > 0) {
        if (const int error = StartData())
            return error;
        if (const int error = m_pStream->Write(data, size))
            return error;
        // The host's figure follows what the encoders have taken, not what was fed.
        if (m_fnKeepGoing && !m_fnKeepGoing(m_pStream->Backlog()))
            return ECANCELED;
        return 0;
    }
    m_nUnpacked += size;
    m_strCopied.append(static_cast<const char*>(data), size);
    if (m_strCopied.size() < kCopyChunk)
        return 0;
    const int error = Put(m_strCopied.data(), m_strCopied.size());
    m_strCopied.clear();
    return error;
}

int C7zWriter::EndData(C7zFolder& folder)
{
    if (m_nLevel == 0) {
        const int error = Put(m_strCopied.data(), m_strCopied.size());
        m_strCopied.clear();
        folder.m_strCoderId = kCopyCoder;
        folder.m_nUnpackedSize = m_nUnpacked;
        folder.m_nPackedSize = m_nUnpacked;
        return error;
    }
    if (const int error = m_pStream->Finish())
        return error;
    if (m_fnKeepGoing && !m_fnKeepGoing(0))
        return ECANCELED;
    folder.m_strCoderId = kLzma2Coder;
    folder.m_strProperties = std::string(1, static_cast<char>(Lzma2DictionaryProperty(m_pStream->DictionarySize())));
    folder.m_nUnpackedSize = m_pStream->UnpackedSize();
    folder.m_nPackedSize = m_pStream->PackedSize();
    m_pStream.reset();
    return 0;
}

int C7zWriter::WriteHeader(struct archive_entry* entry)
{
    if (m_nError || !m_strError.empty())
        return Failure(m_nError, m_strError);
    m_bTakesData = false;
    const char* path = archive_entry_pathname(entry);
    if (!path || !*path)
        return Failure(0, "an entry without a name cannot be written");
    // Only a second name of a file's data (a tar's hard link) comes without the data.
    if (archive_entry_hardlink(entry) && archive_entry_size(entry) == 0)
        return Failure(0, "a hard link cannot be kept in a 7z archive");

    C7zItem item;
    item.m_strName = ItemName(path);
    const mode_t mode = archive_entry_mode(entry);
    item.m_nAttributes = Attributes7z(mode);
    item.m_bHasTime = archive_entry_mtime_is_set(entry);
    if (item.m_bHasTime)
        item.m_nTime = Time7z(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
    item.m_bIsFolder = S_ISDIR(mode);
    m_arrItems.push_back(std::move(item));

    if (S_ISREG(mode)) {
        m_bTakesData = true;
    } else if (S_ISLNK(mode)) {
        // 7-Zip for Unix keeps a link as a file whose data is its target.
        const char* target = archive_entry_symlink(entry);
        const size_t size = target ? std::char_traits<char>::length(target) : 0;
        if (size > 0) {
            C7zItem& link = m_arrItems.back();
            link.m_bHasData = true;
            link.m_nSize = size;
            link.m_nCrc = Crc32(target, size);
            if (const int error = AddData(target, size))
                return Failure(error);
        }
    }
    return ARCHIVE_OK;
}

la_ssize_t C7zWriter::WriteData(const void* data, size_t size)
{
    if (m_nError || !m_strError.empty())
        return Failure(m_nError, m_strError);
    if (!m_bTakesData)
        return 0;
    if (size == 0)
        return 0;
    // A file gets a stream with its first byte: one that had none when it was read (it
    // shrank meanwhile) is an empty file.
    C7zItem& item = m_arrItems.back();
    item.m_bHasData = true;
    item.m_nSize += size;
    item.m_nCrc = Crc32(data, size, item.m_nCrc);
    if (const int error = AddData(data, size))
        return Failure(error);
    return static_cast<la_ssize_t>(size);
}

int C7zWriter::WriteHeaders(const std::string& header)
{
    C7zFolder packed;
    {
        CStringSink sink;
        CLzma2BlockStream stream(sink, Lzma2LevelOptions(kHeaderLevel), header.size(), 0, 1, {});
        int error = stream.Start(1);
        if (!error)
            error = stream.Write(header.data(), header.size());
        if (!error)
            error = stream.Finish();
        if (error)
            return error;
        packed.m_strCoderId = kLzma2Coder;
        packed.m_strProperties = std::string(1, static_cast<char>(Lzma2DictionaryProperty(stream.DictionarySize())));
        packed.m_nUnpackedSize = header.size();
        packed.m_nPackedSize = sink.m_str.size();
        const uint64_t packPos = m_nWritten - k7zSignatureHeaderSize;
        if (const int putError = Put(sink.m_str.data(), sink.m_str.size()))
            return putError;
        const std::string encoded = Build7zEncodedHeader(packPos, packed, Crc32(header.data(), header.size()));
        const uint64_t offset = m_nWritten - k7zSignatureHeaderSize;
        if (const int putError = Put(encoded.data(), encoded.size()))
            return putError;
        return PutSignature(Build7zSignatureHeader(offset, encoded.size(), Crc32(encoded.data(), encoded.size())));
    }
}

int C7zWriter::Close()
{
    if (m_nError || !m_strError.empty())
        return Failure(m_nError, m_strError);
    const bool anyData = std::any_of(m_arrItems.begin(), m_arrItems.end(),
                                     [](const C7zItem& item) { return item.m_bHasData; });
    C7zFolder folder;
    if (anyData)
        if (const int error = EndData(folder))
            return Failure(error);
    if (m_arrItems.empty()) {
        // An archive of nothing is its signature header alone, pointing nowhere.
        if (const int error = PutSignature(Build7zSignatureHeader(0, 0, 0)))
            return Failure(error);
        return ARCHIVE_OK;
    }
    // Items without data first, as 7-Zip orders them: a lister then shows none of them as
    // part of the folder. The others keep their order, which is the order of their data.
    std::stable_partition(m_arrItems.begin(), m_arrItems.end(), [](const C7zItem& item) { return !item.m_bHasData; });
    if (const int error = WriteHeaders(Build7zHeader(m_arrItems, anyData ? &folder : nullptr)))
        return Failure(error);
    return ARCHIVE_OK;
}

void C7zWriter::Fail()
{
    m_pStream.reset();
}

} // namespace tsarc
