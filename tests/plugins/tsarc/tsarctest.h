#pragma once

#include "plugins/tsarc/tsarc.h"
#include "tests/support/tempfolder.h"

#include <sys/types.h>

#include <gtest/gtest.h>

struct archive;

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Helpers of the libtsarc tests: the real library loaded from the build through the
// program's own loader, and real files in a test's temporary folder.
namespace tsarctest {

struct CResult
{
    int32_t m_nCode = -1;
    std::string m_strOutput;
};

// Calls TsArc with an output buffer of `size` bytes, filled with 0xFF beforehand so that
// a missing NUL shows.
CResult RunTsArc(const std::string& commandLine, uint32_t size = ARCHIVER_OUTPUT_SIZE);
uint16_t TsArcVersion();
// Calls TsArcList; `entries` gets one "kind size name" line per entry.
CResult RunList(const std::string& commandLine, std::vector<std::string>& entries);
// One source of TsArcRepack: an archive's x command line, or a plain file and its name.
struct CRepackSource
{
    std::string m_strCommandLine;
    std::string m_strPath;
    std::string m_strName;
};
// Calls TsArcRepack; `failed` gets what the library sets.
CResult RunRepack(const std::string& commandLine, const std::vector<CRepackSource>& sources, uint32_t& failed);
// Whether a call succeeded, with the library's report when it did not:
// ASSERT_TRUE(Succeeded(Archive(...))).
testing::AssertionResult Succeeded(const CResult& result);
// Registers a progress callback for the calling thread's calls (TsArcSetProgress); a null
// callback removes it.
void SetProgress(ArchiverProgressFn callback, void* context);

// Runs `call` in a forked child, after `prepare`, so that limits and a changed identity stay
// there, and returns the library's result code: kChildTimedOut when the child was still
// running after `seconds` (it is then killed), -1 when it died.
constexpr int32_t kChildTimedOut = -2;
int32_t RunInChild(const std::function<void()>& prepare, const std::function<CResult()>& call, int seconds = 120);

struct CAloneResult
{
    int32_t m_nCode = -1;
    long m_nPeakRiseKiB = -1;  // how far the peak resident memory rose during the call
    std::string m_strOutput;
};

// Runs a command in a process of its own (tsarc_call), whose address space may grow by
// `extraBytes` once the library is loaded; -1: no limit.
CAloneResult RunAlone(const std::string& commandLine, long long extraBytes = -1);

struct CTool
{
    int m_nStatus = -1;  // the exit status; -1 when it did not run or was killed
    std::string m_strOutput;
};

// Runs a shell command line, its standard error with its output.
CTool RunTool(const std::string& commandLine);

std::string Quote(const std::string& text);
// The command line the default templates give: x|a|u [OPTIONS] "ARCHIVE" "FOLDER/" *.*
std::string TemplateCommand(char action, const std::string& archive, const std::string& folder,
                            const std::string& options = {});
// Runs the command lines of the default templates.
CResult Extract(const std::string& archive, const std::string& folder, const std::string& options = {});
CResult Archive(const std::string& archive, const std::string& folder, const std::string& options = {});
CResult Update(const std::string& archive, const std::string& folder, const std::string& options = {});

void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path, mode_t mode = 0755);
void SetTime(const std::string& path, time_t seconds);
bool Exists(const std::string& path);
// Names in a folder, sorted; empty when it does not exist.
std::vector<std::string> ListNames(const std::string& folder);

// Text that compresses, but not to nothing: numbers of a simple generator, one a line.
std::string Compressible(size_t size, uint32_t seed);
// Bytes that do not compress, the same for the same seed.
std::string PseudoRandom(size_t size, uint32_t seed);
// `data` run through a libarchive compression filter (ARCHIVE_FILTER_*), as one stream.
std::string Compress(int filter, const std::string& data);
// A tar (POSIX pax) of the entries, in memory, ending right after its end marker.
std::string MakeTar(const std::vector<struct CFixtureEntry>& entries);

// A tree with nested folders, an empty folder, a symbolic link, a Japanese name, a
// 0-byte file, executable bits and set times.
void MakeSampleTree(const std::string& root);

enum : unsigned { kCompareTimes = 1 };
// One line per entry, sorted: kind, relative path, permission bits, size, content (or its
// hash), link target and, with kCompareTimes, the modification time in seconds.
std::string DescribeTree(const std::string& root, unsigned flags = kCompareTimes);

// An archive made by the test itself, byte for byte what a hostile or foreign tool could
// write.
struct CFixtureEntry
{
    std::string m_strName;
    char m_cKind;             // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link,
                              // 'c' character device (1, 3), 'p' named pipe
    std::string m_strValue;   // file content or link target
};
void WriteFixtureArchive(const std::string& path, int format, const std::vector<CFixtureEntry>& entries);
// Writes the entries into an archive writer the caller has set up and opened.
void WriteFixtureEntries(struct archive* a, const std::vector<CFixtureEntry>& entries);

// What libarchive sees in an archive.
struct CListing
{
    int m_nFormat = 0;        // ARCHIVE_FORMAT_*, the base (family) part only
    int m_nFilter = 0;        // ARCHIVE_FILTER_* of the outermost filter
    std::vector<std::string> m_arrNames;
    std::vector<std::string> m_arrHardlinks;  // per name, empty when none
};
CListing ListArchive(const std::string& path);

// A test folder with a source folder to archive and an empty folder for what is written:
// root/source/ and root/out/.
class CSourceAndOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strRoot = m_folder.Path().toStdString();
        m_strSource = m_strRoot + "source/";
        m_strOut = m_strRoot + "out/";
        MakeFolder(m_strSource);
        MakeFolder(m_strOut);
    }

    CTestFolder m_folder;
    std::string m_strRoot;
    std::string m_strSource;
    std::string m_strOut;
};

} // namespace tsarctest
