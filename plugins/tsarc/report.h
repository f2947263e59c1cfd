#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct archive;

namespace tsarc {

// The text a call hands back: entry lines while they fit, then warnings, the error and
// the summary, which always fit. Entry lines beyond what fits are only counted, so the
// report takes bounded memory whatever the number of entries.
class CReport
{
public:
    // `limit`: the most bytes the finished text may hold (the buffer size less the NUL).
    explicit CReport(size_t limit);

    // One line per entry: the action letter and the name.
    void Entry(char action, std::string_view name);
    void Warning(std::string_view name, std::string_view text);
    void Error(std::string_view name, std::string_view text);
    void Summary(std::string_view text);

    uint64_t EntryCount() const { return m_nEntries; }

    // Writes the finished text into the caller's buffer, NUL-terminated.
    void WriteTo(char* output, uint32_t size) const;
    std::string Text() const;

private:
    void AddTailLine(std::string line);

    size_t m_nLimit;
    std::string m_strEntries;          // entry lines kept, never longer than the limit
    std::vector<size_t> m_arrLineEnds; // where each kept entry line ends in m_strEntries
    bool m_bFull = false;              // a line did not fit: no later line is kept
    uint64_t m_nEntries = 0;           // entry lines reported
    std::string m_strTail;      // warnings, the error and the summary
};

// A line-safe, UTF-8 form of a name or message: control characters become "?", bytes that
// are not UTF-8 become U+FFFD.
std::string Printable(std::string_view text);

// What a failed libarchive call on `a` went wrong with: libarchive's message, and where it
// has none, `what` with the system's text for the archive's errno or else `callErrno` (the
// thread's errno taken right after the call), so the report never says "(null)".
std::string ArchiveFailureText(struct archive* a, const char* what, int callErrno);
std::string ErrnoText(int code);

} // namespace tsarc
