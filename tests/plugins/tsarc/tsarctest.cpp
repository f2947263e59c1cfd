/*
 * Drives libtsarc for the tests in three ways: called directly in this process, in a forked child,
 * or in a separate tsarc_call process. The direct wrappers share one table of entry points, filled
 * at first use; they hand the library a buffer of 0xFF bytes and turn what comes back into a
 * result code and a string. Other helpers build the input, as real files and folders or as
 * archives written through libarchive. The outcome is then examined from outside the library, by
 * describing a tree as text or by listing an archive with libarchive.
 */
#include "tests/plugins/tsarc/tsarctest.h"

#include "tests/support/readerlocale.h"

#include "archivers/archiverapi.h"
#include "platform/dynlib.h"

#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace tsarctest {

namespace {

// Entry points found in the loaded library. A pointer left null means the symbol was not found, so
// each user tests its own pointer before calling.
struct CLibrary
{
    ArchiverCommandFn m_pfnCommand = nullptr;
    ArchiverGetVersionFn m_pfnGetVersion = nullptr;
    ArchiverSetProgressFn m_pfnSetProgress = nullptr;
    ArchiverListFn m_pfnList = nullptr;
    ArchiverRepackFn m_pfnRepack = nullptr;
};

// The static local makes the load happen once, at the first call, and every later caller gets the
// same table. A failed load is reported by that first call; afterwards the null pointers alone
// tell of it. The handle is not kept, and nothing here unloads the library, so the pointers stay
// good until the process ends.
const CLibrary& Library()
{
    static const CLibrary library = [] {
        CLibrary lib;
        platform::LibraryHandle handle = nullptr;
        const int error = platform::LoadDynamicLibrary(QString::fromUtf8(TSARC_LIBRARY_PATH), handle);
        EXPECT_EQ(error, 0) << platform::LastLoaderMessage().toStdString();
        platform::SymbolAddress command = nullptr;
        platform::SymbolAddress version = nullptr;
        // These two are taken as a pair: if either is missing, both stay null. The three lookups
        // below stand each on its own, so a library without one of them can still run commands.
        if (handle && platform::FindSymbol(handle, "TsArc", command) == 0
            && platform::FindSymbol(handle, "TsArcGetVersion", version) == 0) {
            lib.m_pfnCommand = reinterpret_cast<ArchiverCommandFn>(command);
            lib.m_pfnGetVersion = reinterpret_cast<ArchiverGetVersionFn>(version);
        }
        platform::SymbolAddress progress = nullptr;
        if (handle && platform::FindSymbol(handle, "TsArcSetProgress", progress) == 0)
            lib.m_pfnSetProgress = reinterpret_cast<ArchiverSetProgressFn>(progress);
        platform::SymbolAddress list = nullptr;
        if (handle && platform::FindSymbol(handle, "TsArcList", list) == 0)
            lib.m_pfnList = reinterpret_cast<ArchiverListFn>(list);
        platform::SymbolAddress repack = nullptr;
        if (handle && platform::FindSymbol(handle, "TsArcRepack", repack) == 0)
            lib.m_pfnRepack = reinterpret_cast<ArchiverRepackFn>(repack);
        return lib;
    }();
    return library;
}

// Walks depth first: a folder's line comes before the lines of its content, in the sorted order of
// ListNames. `root` must end in a slash, and `relative` is empty or ends in one, as the paths are
// simply joined. lstat keeps a symbolic link from being followed, and an entry it cannot read
// still leaves a "?" line, so that it shows in a comparison.
void Collect(const std::string& root, const std::string& relative, unsigned flags, std::vector<std::string>& lines)
{
    for (const std::string& name : ListNames(root + relative)) {
        const std::string path = relative + name;
        struct stat st;
        if (lstat((root + path).c_str(), &st) != 0) {
            lines.push_back("? " + path);
            continue;
        }
        std::ostringstream line;
        // Switches back to decimal at once, because the time and the size go through the same
        // stream: 0755 gives "mode=755", and a size of 15 after it must not read as 17.
        const auto perm = [&] { line << " mode=" << std::oct << (st.st_mode & 07777) << std::dec; };
        const auto time = [&] {
            if (flags & kCompareTimes)
                line << " mtime=" << st.st_mtime;
        };
        if (S_ISDIR(st.st_mode)) {
            line << "d " << path << "/";
            perm();
            time();
            lines.push_back(line.str());
            Collect(root, path + "/", flags, lines);
        } else if (S_ISLNK(st.st_mode)) {
            // readlink adds no NUL, so the length comes from its result; a failed call gives an
            // empty target. The line has no mode and no time, even with kCompareTimes.
            char target[4096];
            const ssize_t n = readlink((root + path).c_str(), target, sizeof target);
            line << "l " << path << " -> " << std::string(target, n > 0 ? n : 0);
            lines.push_back(line.str());
        } else {
            const std::string content = ReadFile(root + path);
            line << "f " << path;
            perm();
            time();
            line << " size=" << content.size();
            // Short content stands in the text itself, so that a failed comparison shows it; the
            // 19 bytes of the sample run.sh do, the 70000 of data.bin become a hash. std::hash
            // promises equal values only within one run of a program, so these descriptions are
            // not for storing.
            if (content.size() <= 32)
                line << " content=" << content;
            else
                line << " hash=" << std::hash<std::string>()(content);
            lines.push_back(line.str());
        }
    }
}

// Without a NUL the whole buffer is returned and the test is marked as failed, but the caller goes
// on.
std::string TakeOutput(const std::vector<char>& buffer)
{
    const auto nul = std::find(buffer.begin(), buffer.end(), '\0');
    EXPECT_NE(nul, buffer.end()) << "the output has no NUL";
    return std::string(buffer.begin(), nul);
}

// `context` is the vector RunList passes. A 5-byte entry of kind 0 named a.txt becomes "0 5
// a.txt", and with an unknown size "0 ? a.txt".
int32_t CollectEntry(void* context, const char* name, uint64_t size, uint32_t kind)
{
    static_cast<std::vector<std::string>*>(context)->push_back(
        std::to_string(kind) + ' ' + (size == ARCHIVER_SIZE_UNKNOWN ? std::string("?") : std::to_string(size)) + ' '
        + name);
    return 0;
}

} // namespace

// The buffer is exactly `size` bytes long and the library is told the same figure, so a test can
// pass a small one to see how output is cut. If the library is not loaded, the code stays -1.
CResult RunTsArc(const std::string& commandLine, uint32_t size)
{
    CResult result;
    const CLibrary& lib = Library();
    if (!lib.m_pfnCommand) {
        ADD_FAILURE() << "libtsarc is not loaded";
        return result;
    }
    std::vector<char> buffer(size, '\xFF');
    result.m_nCode = lib.m_pfnCommand(nullptr, commandLine.c_str(), buffer.data(), size);
    result.m_strOutput = TakeOutput(buffer);
    return result;
}

// New lines are appended to `entries`, which is not cleared first; those collected before a
// failing call stay.
CResult RunList(const std::string& commandLine, std::vector<std::string>& entries)
{
    CResult result;
    if (!Library().m_pfnList) {
        ADD_FAILURE() << "libtsarc exports no TsArcList";
        return result;
    }
    std::vector<char> buffer(ARCHIVER_OUTPUT_SIZE, '\xFF');
    result.m_nCode = Library().m_pfnList(nullptr, commandLine.c_str(), CollectEntry, &entries, buffer.data(),
                                         ARCHIVER_OUTPUT_SIZE);
    result.m_strOutput = TakeOutput(buffer);
    return result;
}

CResult RunRepack(const std::string& commandLine, const std::vector<CRepackSource>& sources, uint32_t& failed)
{
    CResult result;
    if (!Library().m_pfnRepack) {
        ADD_FAILURE() << "libtsarc exports no TsArcRepack";
        return result;
    }
    // Holds bare pointers into the strings of `sources`, which is why the loop goes by reference:
    // a copy made per round would be gone before the call below.
    std::vector<ArchiverRepackSource> passed;
    for (const CRepackSource& source : sources) {
        // An empty command line marks a plain file, given by path and name; otherwise these two
        // are passed as null and ignored.
        if (source.m_strCommandLine.empty())
            passed.push_back({nullptr, source.m_strPath.c_str(), source.m_strName.c_str()});
        else
            passed.push_back({source.m_strCommandLine.c_str(), nullptr, nullptr});
    }
    std::vector<char> buffer(ARCHIVER_OUTPUT_SIZE, '\xFF');
    result.m_nCode = Library().m_pfnRepack(nullptr, commandLine.c_str(), passed.data(), uint32_t(passed.size()),
                                           buffer.data(), ARCHIVER_OUTPUT_SIZE, &failed);
    result.m_strOutput = TakeOutput(buffer);
    return result;
}

// The assertion leaves just this function, so a test that must stop there has to check for a fatal
// failure itself.
void SetProgress(ArchiverProgressFn callback, void* context)
{
    ASSERT_TRUE(Library().m_pfnSetProgress) << "libtsarc exports no TsArcSetProgress";
    Library().m_pfnSetProgress(callback, context);
}

testing::AssertionResult Succeeded(const CResult& result)
{
    if (result.m_nCode == TSARC_OK)
        return testing::AssertionSuccess();
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", unsigned(result.m_nCode));
    return testing::AssertionFailure() << "the library answered " << code << ":\n" << result.m_strOutput;
}

uint16_t TsArcVersion()
{
    return Library().m_pfnGetVersion ? Library().m_pfnGetVersion() : 0;
}

// Only the result code comes back through the pipe: output, and test failures recorded in the
// child, are lost to the parent. If the parent has not used the library before, a `call` that does
// loads it in the child, after `prepare` and under the limits that set.
int32_t RunInChild(const std::function<void()>& prepare, const std::function<CResult()>& call, int seconds)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        prepare();
        const int32_t code = call().m_nCode;
        (void)!write(pipeFds[1], &code, sizeof code);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which would otherwise print the parent's pending output twice.
        _exit(0);
    }
    // The parent must give up its write end: with no writer left, the death of the child ends the
    // wait, read returns 0 bytes and the code becomes -1 instead of a timeout.
    close(pipeFds[1]);
    pollfd wait{pipeFds[0], POLLIN, 0};
    int32_t code = -1;
    if (poll(&wait, 1, seconds * 1000) == 0) {
        kill(pid, SIGKILL);
        code = kChildTimedOut;
    } else if (read(pipeFds[0], &code, sizeof code) != sizeof code) {
        code = -1;
    }
    close(pipeFds[0]);
    // Collects the child in every outcome, so that no zombie is left behind.
    waitpid(pid, nullptr, 0);
    return code;
}

// Nothing is escaped, so `text` must not contain a double quote.
std::string Quote(const std::string& text)
{
    return "\"" + text + "\"";
}

// The redirection is added at the end, so in a pipeline or a list of commands it covers the last
// one.
CTool RunTool(const std::string& commandLine)
{
    CTool tool;
    FILE* pipe = popen(InReaderLocale(commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return tool;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose, since a command that fills the pipe would otherwise wait for
    // a reader.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        tool.m_strOutput.append(buffer, n);
    const int status = pclose(pipe);
    tool.m_nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return tool;
}

// No shell is involved: the command line arrives as one argument, quotes included. An exit code of
// 0 says that the command ran; its own result is in the output. The wait ends after 15 minutes.
CAloneResult RunAlone(const std::string& commandLine, long long extraBytes)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(TSARC_CALL_PATH), {extraBytes < 0 ? QStringLiteral("none") : QString::number(extraBytes),
                                                    QString::fromStdString(commandLine)});
    CAloneResult result;
    if (!process.waitForFinished(15 * 60 * 1000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << "tsarc_call did not end normally: " << process.readAllStandardError().toStdString();
        return result;
    }
    const std::string output = process.readAllStandardOutput().toStdString();
    std::istringstream(output) >> result.m_nCode >> result.m_nPeakRiseKiB;
    // For "0 5120\nfoo" the newline is at 6 and the text starts at 7. Without a newline the result
    // is empty, and so it is for empty output, where size() - 1 wraps to the largest value and the
    // + 1 brings it back to 0.
    result.m_strOutput = output.substr(std::min(output.find('\n'), output.size() - 1) + 1);
    return result;
}

// With 'a', /t/o.zip, /t/s and "-t 2" this gives: a -t 2 "/t/o.zip" "/t/s/" *.*
std::string TemplateCommand(char action, const std::string& archive, const std::string& folder,
                            const std::string& options)
{
    std::string line(1, action);
    if (!options.empty())
        line += " " + options;
    const std::string slashed = folder.ends_with('/') ? folder : folder + "/";
    return line + " " + Quote(archive) + " " + Quote(slashed) + " *.*";
}

namespace {

CResult RunWithTemplate(char action, const std::string& archive, const std::string& folder, const std::string& options)
{
    return RunTsArc(TemplateCommand(action, archive, folder, options));
}

} // namespace

CResult Extract(const std::string& archive, const std::string& folder, const std::string& options)
{
    return RunWithTemplate('x', archive, folder, options);
}

CResult Archive(const std::string& archive, const std::string& folder, const std::string& options)
{
    return RunWithTemplate('a', archive, folder, options);
}

CResult Update(const std::string& archive, const std::string& folder, const std::string& options)
{
    return RunWithTemplate('u', archive, folder, options);
}

// The mode is set by fchmod after the write, because the umask would take bits from the mode given
// to open, and writing can clear a setuid bit. A read-only mode works too, as the descriptor is
// already open.
void WriteFile(const std::string& path, const std::string& content, mode_t mode)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ASSERT_EQ(fchmod(fd, mode), 0);
    close(fd);
}

// A file that cannot be opened reads as empty; use Exists to tell the two apart.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The parent must exist and the folder must not. chmod follows because mkdir's mode is subject to
// the umask.
void MakeFolder(const std::string& path, mode_t mode)
{
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Sets access and modification time alike, and on a symbolic link those of the link itself.
void SetTime(const std::string& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A dangling symbolic link counts as existing.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* item = readdir(dir))
            if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
                names.push_back(item->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Unsigned overflow wraps, so a seed gives the same text everywhere. Seed 0 steps to 12345, which
// gives "3 retry". A line has at most 14 characters, so the reserved 16 cover the overshoot, and
// resize then cuts the last line.
std::string Compressible(size_t size, uint32_t seed)
{
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += std::to_string(seed >> 12) + (seed & 0x100 ? " ok\n" : " retry\n");
    }
    text.resize(size);
    return text;
}

std::string PseudoRandom(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        // Takes the top byte, since the low bits of such a generator repeat after few steps.
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

namespace {

// Writes with `a`, set up by the caller, into memory; `write` adds the content.
std::string WriteToMemory(struct archive* a, const std::function<void(struct archive*)>& write)
{
    // The finished archive must fit in these 16 MiB; the memory writer does not grow and reports
    // an error when they are full.
    std::vector<char> buffer(16 << 20);
    size_t used = 0;
    archive_write_set_bytes_in_last_block(a, 1);
    EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK) << archive_error_string(a);
    write(a);
    // Closing writes the end of the archive and what the filters still hold, so `used` is final
    // only now. `a` is freed here and must not be used by the caller afterwards.
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

} // namespace

// The raw format takes a single regular file and stores its content without any header, so the
// result is the bare compressed stream.
std::string Compress(int filter, const std::string& data)
{
    struct archive* a = archive_write_new();
    archive_write_set_format_raw(a);
    EXPECT_EQ(archive_write_add_filter(a, filter), ARCHIVE_OK) << archive_error_string(a);
    return WriteToMemory(a, [&](struct archive* w) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, "data");
        archive_entry_set_filetype(e, AE_IFREG);
        EXPECT_EQ(archive_write_header(w, e), ARCHIVE_OK) << archive_error_string(w);
        EXPECT_EQ(archive_write_data(w, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        archive_entry_free(e);
    });
}

std::string MakeTar(const std::vector<CFixtureEntry>& entries)
{
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    return WriteToMemory(a, [&](struct archive* w) { WriteFixtureEntries(w, entries); });
}

// `root` must exist and end in a slash.
void MakeSampleTree(const std::string& root)
{
    std::string binary;
    // The values start 0, 138, 25 and repeat every 251 bytes, so a shifted or missing block
    // changes the content.
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 7919) % 251);
    MakeFolder(root + "docs");
    MakeFolder(root + "docs/nested");
    MakeFolder(root + "docs/nested/deeper", 0750);
    MakeFolder(root + "empty", 0700);
    MakeFolder(root + "tools");
    WriteFile(root + "docs/readme.txt", "hello, archive\n");
    WriteFile(root + "docs/日本語のファイル名.txt", "日本語の中身\n");
    WriteFile(root + "docs/nested/deeper/data.bin", binary, 0600);
    WriteFile(root + "tools/run.sh", "#!/bin/sh\necho run\n", 0755);
    WriteFile(root + "zero.dat", "");
    ASSERT_EQ(symlink("docs/readme.txt", (root + "link-to-readme").c_str()), 0);
    // Even seconds, which zip's DOS times can hold; folders last, since filling them
    // changes their times.
    const char* const paths[] = {"docs/readme.txt", "docs/日本語のファイル名.txt", "docs/nested/deeper/data.bin",
                                 "tools/run.sh", "zero.dat", "docs/nested/deeper", "docs/nested", "docs",
                                 "empty", "tools"};
    // Each path gets a time of its own, from 1500003602 for the readme to 1500036020 for tools, so
    // that swapped times show. The link is left out, as DescribeTree prints no time for it.
    time_t t = 1500000000;
    for (const char* path : paths)
        SetTime(root + path, t += 3602);
}

// Paths are relative and the root has no line of its own, so trees in different places can be
// compared as strings.
std::string DescribeTree(const std::string& root, unsigned flags)
{
    std::vector<std::string> lines;
    Collect(root.ends_with('/') ? root : root + "/", "", flags, lines);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void WriteFixtureArchive(const std::string& path, int format, const std::vector<CFixtureEntry>& entries)
{
    struct archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format(a, format), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    WriteFixtureEntries(a, entries);
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// Names and link targets go in as given, and the fixed modification time keeps results independent
// of the clock.
void WriteFixtureEntries(struct archive* a, const std::vector<CFixtureEntry>& entries)
{
    for (const CFixtureEntry& item : entries) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.m_strName.c_str());
        archive_entry_set_mtime(e, 1600000000, 0);
        switch (item.m_cKind) {
        case 'd':
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            break;
        case 'l':
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            archive_entry_set_symlink(e, item.m_strValue.c_str());
            break;
        case 'c':
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_perm(e, 0666);
            archive_entry_set_rdevmajor(e, 1);
            archive_entry_set_rdevminor(e, 3);
            break;
        case 'p':
            archive_entry_set_filetype(e, AE_IFIFO);
            archive_entry_set_perm(e, 0644);
            break;
        case 'h':
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_hardlink(e, item.m_strValue.c_str());
            // A hard link carries its target in the header and no content of its own.
            archive_entry_set_size(e, 0);
            break;
        default:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            // The size belongs to the header, so it must be known before the header is written.
            archive_entry_set_size(e, static_cast<la_int64_t>(item.m_strValue.size()));
            break;
        }
        // Lets ARCHIVE_WARN (-20) pass, with which the entry is still written, but not
        // ARCHIVE_FAILED (-25) or ARCHIVE_FATAL (-30).
        EXPECT_GE(archive_write_header(a, e), ARCHIVE_WARN) << archive_error_string(a);
        if (item.m_cKind == 'f')
            archive_write_data(a, item.m_strValue.data(), item.m_strValue.size());
        archive_entry_free(e);
    }
}

// Reads headers only, without checking content. After an error the entries read so far are
// returned and the test is marked as failed.
CListing ListArchive(const std::string& path)
{
    // Names in UTF-8 whatever locale the tests run in, as the library reads them.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    // uselocale changes the calling thread alone. If the locale cannot be made, the names are read
    // under the current one.
    const locale_t previous = utf8 ? uselocale(utf8) : nullptr;
    struct CRestore
    {
        locale_t m_utf8;
        locale_t m_previous;
        // Runs on both ways out of the function. The old locale must be back before the other is
        // freed, since a locale in use must not be freed.
        ~CRestore()
        {
            if (m_utf8) {
                uselocale(m_previous);
                freelocale(m_utf8);
            }
        }
    } restore{utf8, previous};

    CListing listing;
    struct archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    // Not part of format_all. It lets a lone compressed file list as one entry.
    archive_read_support_format_raw(a);
    if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
        ADD_FAILURE() << path << ": " << archive_error_string(a);
        archive_read_free(a);
        return listing;
    }
    struct archive_entry* e;
    int rc;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        // A missing name or link becomes an empty string, which keeps the two lists the same
        // length.
        listing.m_arrNames.push_back(archive_entry_pathname(e) ? archive_entry_pathname(e) : "");
        listing.m_arrHardlinks.push_back(archive_entry_hardlink(e) ? archive_entry_hardlink(e) : "");
        // Drops the variant: ustar (0x30001) and pax (0x30002) both become tar (0x30000). With no
        // entries it stays 0.
        listing.m_nFormat = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    }
    EXPECT_EQ(rc, ARCHIVE_EOF) << path << ": " << archive_error_string(a);
    listing.m_nFilter = archive_filter_code(a, 0);
    archive_read_free(a);
    return listing;
}

} // namespace tsarctest
