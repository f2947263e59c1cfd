/*
 * Gathers a command's messages in two strings, entry lines and a tail, and joins them into one
 * text of bounded size. Entry() stops storing once a line does not fit but goes on counting;
 * Text() then drops further entry lines from the end until the count line and the tail fit too.
 * Text() works on copies, so it may be called repeatedly. The free functions below turn names and
 * error codes into printable text.
 */
#include "plugins/tsarc/report.h"

#include "plugins/tsarc/handles.h"
#include "plugins/tsarc/names.h"

#include <archive.h>

#include <cstring>

namespace tsarc {

CReport::CReport(size_t limit)
    : m_nLimit(limit)
{
}

void CReport::Entry(char action, std::string_view name)
{
    ++m_nEntries;
    if (m_bFull)
        return;
    std::string line(1, action);
    line += ' ';
    line += Printable(name);
    line += '\n';
    // One line that does not fit closes the list for good; a shorter one kept later would leave an
    // unseen gap in the middle.
    if (m_strEntries.size() + line.size() > m_nLimit) {
        m_bFull = true;
        return;
    }
    m_strEntries += line;
    m_arrLineEnds.push_back(m_strEntries.size());
}

void CReport::Warning(std::string_view name, std::string_view text)
{
    AddTailLine("warning: " + Printable(name) + ": " + Printable(text) + "\n");
}

void CReport::Error(std::string_view name, std::string_view text)
{
    if (name.empty())
        AddTailLine("error: " + Printable(text) + "\n");
    else
        AddTailLine("error: " + Printable(name) + ": " + Printable(text) + "\n");
}

void CReport::Summary(std::string_view text)
{
    AddTailLine(Printable(text) + "\n");
}

// The size is tested before the append, so the last line may carry the tail past the limit; Text()
// cuts the excess.
void CReport::AddTailLine(std::string line)
{
    // The tail is bounded too: a flood of warnings must not grow memory without end.
    if (m_strTail.size() < m_nLimit + 1)
        m_strTail += line;
}

// Example: limit 100, three lines of 30 bytes, a tail of 25. Three lines need 115 bytes; two need
// 60 + 21 for the count line + 25 = 106; one needs 76 and is kept, followed by "2 entries not
// listed".
std::string CReport::Text() const
{
    size_t listed = m_arrLineEnds.size();
    std::string notListed;
    for (;;) {
        const size_t head = listed ? m_arrLineEnds[listed - 1] : 0;
        const uint64_t missing = m_nEntries - listed;
        notListed = missing ? std::to_string(missing) + " entries not listed\n" : std::string();
        if (head + notListed.size() + m_strTail.size() <= m_nLimit || listed == 0)
            break;
        --listed;
    }
    std::string text = m_strEntries.substr(0, listed ? m_arrLineEnds[listed - 1] : 0);
    text += notListed;
    text += m_strTail;
    if (text.size() > m_nLimit) {
        // Only an oversized tail gets here; cut it on a character boundary.
        size_t cut = m_nLimit;
        // text[cut] is the first byte dropped; while it is a continuation byte, the cut moves
        // back. With a three-byte character at 98 to 100 and a limit of 100, the text ends at 98
        // bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

void CReport::WriteTo(char* output, uint32_t size) const
{
    if (!output || size == 0)
        return;
    const std::string text = Text();
    const size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(output, text.data(), n);
    output[n] = '\0';
}

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x20 || c == 0x7F) {
            out += '?';
            ++p;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        // The lead byte gives the length to test. On a failure only one byte is replaced, so the
        // next is judged afresh: C3 41 becomes U+FFFD and "A".
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (len > static_cast<size_t>(end - p) || !IsValidUtf8({reinterpret_cast<const char*>(p), len})) {
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), len);
        p += len;
    }
    return out;
}

std::string ErrnoText(int code)
{
    char buffer[256];
    // This is the GNU strerror_r(), which may return a text of its own and leave the buffer
    // unused, so the returned pointer is what counts.
    return strerror_r(code, buffer, sizeof buffer);
}

std::string ArchiveFailureText(struct archive* a, const char* what, int callErrno)
{
    const char* message = a ? archive_error_string(a) : nullptr;
    int code = a ? archive_errno(a) : 0;
    // libarchive's code can be -1 for errors without an errno, as the source's callbacks also set
    // it.
    if (code <= 0)
        code = callErrno;
    if (!message || !*message)
        return std::string(what) + ": " + (code > 0 ? ErrnoText(code) : std::string("no reason given"));
    std::string text = message;
    // libarchive's I/O messages ("Write error") leave the cause out; its own codes for a
    // bad format or a misuse are no system errors and say nothing more.
    if (code > 0 && code != kArchiveErrnoFileFormat && code != kArchiveErrnoProgrammer) {
        const std::string cause = ErrnoText(code);
        // Gives "Write error (No space left on device)", but does not repeat a cause the message
        // already holds.
        if (text.find(cause) == std::string::npos)
            text += " (" + cause + ")";
    }
    return text;
}

} // namespace tsarc
