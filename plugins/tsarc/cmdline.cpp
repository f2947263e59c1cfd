/*
 * Turns the text of a command line into a filled CCommand in two stages. The text is first split
 * into words that remember whether they were quoted; the words are then read from left to right as
 * action, options, archive, folder and patterns. The first problem met ends the parsing with a
 * message in `error`, and `command` may be partly filled by then.
 */
#include "plugins/tsarc/cmdline.h"

#include <cerrno>
#include <cstdlib>

namespace tsarc {

// A quote also toggles grouping inside a word, so `a"b c"d` becomes the single word `ab cd`, and
// `""` becomes an empty word. A quote left open runs to the end of the text. A null pointer gives
// no words.
std::vector<CWord> SplitCommandLine(const char* commandLine)
{
    std::vector<CWord> words;
    if (!commandLine)
        return words;
    const char* p = commandLine;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        CWord word;
        bool quoted = false;
        for (; *p; ++p) {
            if (*p == '"') {
                quoted = !quoted;
                word.m_bQuoted = true;
            } else if (!quoted && (*p == ' ' || *p == '\t')) {
                break;
            } else {
                word.m_strText += *p;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

namespace {

bool ParseInteger(const std::string& text, long min, long max, int& value)
{
    if (text.empty())
        return false;
    // strtol reports overflow through errno but does not clear it on success, so a stale value
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // `*end` is not NUL when something follows the digits: `5x` stops at `x` and fails.
    if (errno || *end || n < min || n > max)
        return false;
    value = static_cast<int>(n);
    return true;
}

} // namespace

bool ParseCommandLine(const char* commandLine, CCommand& command, std::string& error, bool noFolder)
{
    const std::vector<CWord> words = SplitCommandLine(commandLine);
    if (words.empty()) {
        error = "empty command line";
        return false;
    }
    const std::string& action = words[0].m_strText;
    if (action != "x" && action != "a" && action != "u") {
        error = "unknown command \"" + action + "\" (x, a or u)";
        return false;
    }
    command.m_cAction = action[0];

    size_t i = 1;
    for (; i < words.size(); ++i) {
        const CWord& word = words[i];
        // A quoted word ends the options, so an archive name that starts with a dash can be given
        // in quotes. A lone `-` counts as an operand too.
        if (word.m_bQuoted || word.m_strText.size() < 2 || word.m_strText[0] != '-')
            break;
        if (word.m_strText == "--") {
            ++i;
            break;
        }
        const char option = word.m_strText[1];
        if (word.m_strText == "-n") {
            command.m_bCheck = false;
            continue;
        }
        if (option != 'l' && option != 't' && option != 'f' && option != 'c') {
            error = "unknown option " + word.m_strText;
            return false;
        }
        std::string value = word.m_strText.substr(2);
        // `-l5` carries its value; `-l 5` takes the next word, whatever it looks like, and `++i`
        // keeps the loop from reading it again.
        if (value.empty()) {
            if (i + 1 >= words.size()) {
                error = std::string("option -") + option + " needs a value";
                return false;
            }
            value = words[++i].m_strText;
        }
        switch (option) {
        case 'l':
            if (!ParseInteger(value, -1000, 1000, command.m_nLevel)) {
                error = "compression level \"" + value + "\" is not a number";
                return false;
            }
            command.m_bLevelSet = true;
            break;
        case 't':
            if (!ParseInteger(value, 0, 1024, command.m_nThreads)) {
                error = "thread count \"" + value + "\" is not a number from 0 to 1024";
                return false;
            }
            break;
        case 'f':
            command.m_strFormat = value;
            break;
        case 'c':
            command.m_strCharset = value;
            break;
        }
    }

    // Two words must remain: `x a.tar` has 2 words and i is 1, so 3 > 2 fails.
    if (i + 2 > words.size()) {
        error = "ARCHIVE and FOLDER are required";
        return false;
    }
    command.m_strArchive = words[i].m_strText;
    command.m_strFolder = words[i + 1].m_strText;
    // The folder must be empty exactly when `noFolder` is set, so a real folder is refused there
    // as well.
    if (command.m_strArchive.empty() || command.m_strFolder.empty() != noFolder) {
        error = noFolder ? "FOLDER must be given as \"\"" : "ARCHIVE and FOLDER must not be empty";
        return false;
    }
    for (i += 2; i < words.size(); ++i)
        command.m_arrPatterns.push_back(words[i].m_strText);
    return true;
}

} // namespace tsarc
