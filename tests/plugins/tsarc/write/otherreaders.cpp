/*
 * Each reader runs another program on the archive through a shell command and turns the result
 * into a map from entry name to modification time. SevenZipTimes and TarfileTimes parse printed
 * text, while BsdtarExtractedTimes extracts the files and asks the file system. A tool that exits
 * with an error gives an empty map, and `listing` is filled before that check so that the caller
 * can still show what went wrong.
 */
#include "tests/plugins/tsarc/write/otherreaders.h"

#include "tests/plugins/tsarc/tsarctest.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <sstream>

namespace tsarctest {

const std::string kPython = "/usr/bin/python3";

namespace {

// "2155-12-31 23:59:59.1234567" in UTC; false when the text is no such time.
bool ParseUtcTime(const std::string& text, CTime& time)
{
    struct tm tm = {};
    int consumed = 0;
    // %n stores how many characters were read but does not count as a conversion, so a full match
    // returns 6.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &consumed) != 6)
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm takes the fields as UTC whatever the zone of this process, and gives negative seconds
    // before 1970.
    time.m_nSeconds = static_cast<int64_t>(timegm(&tm));
    time.m_nNanoseconds = 0;
    if (text[static_cast<size_t>(consumed)] == '.') {
        // The first digit is worth 100000000 ns, so ".1234567" gives 123456700; after nine digits
        // the scale is 0 and the rest is ignored.
        long scale = 100000000;
        for (size_t i = static_cast<size_t>(consumed) + 1; i < text.size() && std::isdigit(text[i]) && scale; ++i) {
            time.m_nNanoseconds += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    return true;
}

} // namespace

std::map<std::string, CTime> SevenZipTimes(const std::string& archive, std::string& listing)
{
    // 7-Zip shows local times with the offset in force now, not the one of the time shown.
    const CTool tool = RunTool("TZ=UTC 7z l -slt -bd " + Quote(archive));
    listing = tool.m_strOutput;
    std::map<std::string, CTime> times;
    if (tool.m_nStatus != 0)
        return times;
    std::istringstream lines(tool.m_strOutput);
    std::string line;
    std::string path;
    while (std::getline(lines, line)) {
        if (line.starts_with("Path = "))
            path = line.substr(7);
        CTime time;
        // The time belongs to the last path seen; the archive's own path is left out, as it is no
        // entry.
        if (line.starts_with("Modified = ") && ParseUtcTime(line.substr(11), time) && path != archive)
            times[path] = time;
    }
    return times;
}

std::map<std::string, CTime> TarfileTimes(const std::string& archive, std::string& listing)
{
    // The pax header's text, where there is one, holds the exact fraction; a float would not.
    const CTool tool = RunTool(kPython + " -c 'import sys, tarfile\n"
                                         "for m in tarfile.open(sys.argv[1]):\n"
                                         "    print(m.pax_headers.get(\"mtime\", str(m.mtime)), m.name)' "
                               + Quote(archive));
    listing = tool.m_strOutput;
    std::map<std::string, CTime> times;
    if (tool.m_nStatus != 0)
        return times;
    std::istringstream lines(tool.m_strOutput);
    std::string value;
    std::string name;
    // The value is printed first so that the name, which may hold spaces, can take the rest of the
    // line.
    while (lines >> value && std::getline(lines >> std::ws, name)) {
        CTime time;
        const size_t dot = value.find('.');
        time.m_nSeconds = std::stoll(value.substr(0, dot));
        // Padding to nine digits makes the fraction nanoseconds: "5" becomes 500000000.
        if (dot != std::string::npos)
            time.m_nNanoseconds = std::stol((value.substr(dot + 1) + "000000000").substr(0, 9));
        times[name] = time;
    }
    return times;
}

std::map<std::string, CTime> BsdtarExtractedTimes(const std::string& archive, const std::string& folder,
                                                  std::string& listing)
{
    const CTool tool = RunTool("mkdir -p " + Quote(folder) + " && bsdtar -xf " + Quote(archive) + " -C " + Quote(folder));
    listing = tool.m_strOutput;
    std::map<std::string, CTime> times;
    if (tool.m_nStatus != 0)
        return times;
    for (const std::string& name : ListNames(folder)) {
        struct stat st;
        // lstat keeps a link from passing for the file it leads to.
        if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            times[name] = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    return times;
}

} // namespace tsarctest
