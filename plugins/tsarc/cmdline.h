#pragma once

#include <string>
#include <vector>

namespace tsarc {

// One word of a command line; `m_bQuoted` when any part of it stood in double quotes.
struct CWord
{
    std::string m_strText;
    bool m_bQuoted = false;
};

// Splits a command line as Windows splits one: blanks separate words, double quotes group
// and are dropped, nothing else is special.
std::vector<CWord> SplitCommandLine(const char* commandLine);

struct CCommand
{
    char m_cAction = 0;                    // 'x', 'a' or 'u'
    std::string m_strArchive;
    std::string m_strFolder;
    std::vector<std::string> m_arrPatterns;
    bool m_bLevelSet = false;              // -l given
    int m_nLevel = 0;
    int m_nThreads = 0;                    // -t; 0: one per available core
    std::string m_strFormat;               // -f; empty: by the archive's name
    std::string m_strCharset = "CP932";    // -c
    bool m_bCheck = true;                  // a, u: read the new archive back; -n: not
};

// False with `error` set when the command line is not valid. `noFolder`: FOLDER is
// given as "", for a command that extracts or archives without a folder.
bool ParseCommandLine(const char* commandLine, CCommand& command, std::string& error, bool noFolder = false);

} // namespace tsarc
