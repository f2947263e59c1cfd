// A scriptable archiver library for the tests, prefix "ScriptArc". The command line is a
// list of words (double quotes group); the words before the verb set the behaviour:
//
//   result=N      return N (decimal, or hexadecimal after 0x; may be negative)
//   say=TEXT      write TEXT as the output (default: "ok")
//   fill          write 4096 'A' bytes and no NUL
//   nulat=N       write N 'B' bytes, a NUL, then 'C' bytes up to the end of the buffer
//   badutf8       write the bytes "bad:" 0xFF 0xFE "!"
//   log=PATH      append the received command line and a line feed to PATH
//   block=PATH    wait until PATH exists before doing anything else (a call that hangs)
//   ticks=N       report progress N times, tickms=M milliseconds apart (default 10), and
//                 stop with result 0x8100 and "cancelled" when the host asks it to
//   foldermode=N  (extract) give every folder it creates the mode N (octal) after writing
//
// Built twice: scriptarc with the progress entry point ScriptArcSetProgress, and
// scriptarc_noprogress without it (SCRIPTARC_NO_PROGRESS).
//
// Verbs:
//   extract ARCHIVE FOLDER   ARCHIVE is a text manifest: each line "name<TAB>content"
//                            makes a file, "name/" a folder, "name->target" a symlink
//   archive ARCHIVE FOLDER   writes the manifest of FOLDER's tree (sorted) to ARCHIVE
//   none                     does nothing but answer
#include "archivers/archiverapi.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

thread_local ArchiverProgressFn t_pfnProgress = nullptr;
thread_local void* t_pProgressContext = nullptr;

// False when the host asked to stop.
bool Tick(int ticks, int tickMs)
{
    for (int n = 1; n <= ticks; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
        const std::string entry = "tick-" + std::to_string(n);
        if (t_pfnProgress && t_pfnProgress(t_pProgressContext, entry.c_str(), uint64_t(n), uint64_t(ticks)) != 0)
            return false;
    }
    return true;
}

std::vector<std::string> SplitWords(const char* line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char* p = line; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (*p == ' ' && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *p;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

void Extract(const std::string& archive, const fs::path& folder, int folderMode)
{
    std::ifstream in(archive);
    std::string line;
    std::vector<fs::path> folders;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (const auto arrow = line.find("->"); arrow != std::string::npos) {
            fs::create_symlink(line.substr(arrow + 2), folder / line.substr(0, arrow));
            continue;
        }
        if (line.back() == '/') {
            fs::create_directories(folder / line);
            folders.push_back(folder / line);
            continue;
        }
        const auto tab = line.find('\t');
        const fs::path file = folder / line.substr(0, tab);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << (tab == std::string::npos ? std::string() : line.substr(tab + 1));
    }
    if (folderMode >= 0) {
        // Deepest first: a folder without search right would hide the ones below it.
        for (auto f = folders.rbegin(); f != folders.rend(); ++f)
            ::chmod(f->c_str(), mode_t(folderMode));
    }
}

void Archive(const std::string& archive, const fs::path& folder)
{
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            lines.push_back(name + "->" + fs::read_symlink(it->path()).string());
        else if (it->is_directory())
            lines.push_back(name + "/");
        else {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            lines.push_back(name + "\t" + content.str());
        }
    }
    std::sort(lines.begin(), lines.end());
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines)
        out << line << "\n";
}

} // namespace

extern "C" __attribute__((visibility("default"))) uint16_t ScriptArcGetVersion(void)
{
    return 123;
}

#ifndef SCRIPTARC_NO_PROGRESS
extern "C" __attribute__((visibility("default"))) void ScriptArcSetProgress(ArchiverProgressFn callback, void* context)
{
    t_pfnProgress = callback;
    t_pProgressContext = context;
}
#endif

extern "C" __attribute__((visibility("default"))) int32_t ScriptArc(void*, const char* commandLine, char* output, uint32_t size)
{
    int32_t result = 0;
    std::string say = "ok";
    enum { Text, Fill, NulAt, BadUtf8 } mode = Text;
    size_t nulAt = 0;
    std::string blockUntil;
    int ticks = 0;
    int tickMs = 10;
    int folderMode = -1;
    const std::vector<std::string> words = SplitWords(commandLine);
    size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.rfind("result=", 0) == 0)
            result = int32_t(std::strtol(w.c_str() + 7, nullptr, 0));
        else if (w.rfind("say=", 0) == 0)
            say = w.substr(4);
        else if (w == "fill")
            mode = Fill;
        else if (w.rfind("nulat=", 0) == 0) {
            mode = NulAt;
            nulAt = std::strtoul(w.c_str() + 6, nullptr, 0);
        } else if (w == "badutf8")
            mode = BadUtf8;
        else if (w.rfind("log=", 0) == 0)
            std::ofstream(w.substr(4), std::ios::app) << commandLine << "\n";
        else if (w.rfind("block=", 0) == 0)
            blockUntil = w.substr(6);
        else if (w.rfind("ticks=", 0) == 0)
            ticks = std::atoi(w.c_str() + 6);
        else if (w.rfind("tickms=", 0) == 0)
            tickMs = std::atoi(w.c_str() + 7);
        else if (w.rfind("foldermode=", 0) == 0)
            folderMode = int(std::strtol(w.c_str() + 11, nullptr, 8));
        else
            break;
    }
    while (!blockUntil.empty() && !fs::exists(blockUntil))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!Tick(ticks, tickMs)) {
        std::snprintf(output, size, "cancelled");
        return 0x8100;
    }
    if (i + 2 < words.size()) {
        try {
            if (words[i] == "extract")
                Extract(words[i + 1], words[i + 2], folderMode);
            else if (words[i] == "archive")
                Archive(words[i + 1], words[i + 2]);
        } catch (const std::exception& e) {
            std::snprintf(output, size, "error: %s", e.what());
            return 0x8001;
        }
    }
    switch (mode) {
    case Text:
        std::snprintf(output, size, "%s", say.c_str());
        break;
    case Fill:
        std::memset(output, 'A', size);
        break;
    case NulAt:
        std::memset(output, 'C', size);
        std::memset(output, 'B', std::min<size_t>(nulAt, size));
        if (nulAt < size)
            output[nulAt] = '\0';
        break;
    case BadUtf8:
        std::snprintf(output, size, "bad:\xff\xfe!");
        break;
    }
    return result;
}
