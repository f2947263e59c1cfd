#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace tsarctest;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

TEST(CTsArcCommand, VersionIsOnePointZero)
{
    EXPECT_EQ(TsArcVersion(), 100);
}

TEST(CTsArcCommand, MalformedCommandLinesAreRefused)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    for (const char* line : {"", "   ", "q a.zip src/", "X a.zip src/", "x", "x a.zip", "a \"\" src/", "x -l", "x -z a.zip src/",
                             "a -l fast a.zip src/", "a -t -1 a.zip src/", "a -t many a.zip src/"}) {
        SCOPED_TRACE(line);
        const CResult result = RunTsArc(line);
        EXPECT_EQ(result.m_nCode, TSARC_E_CMDLINE) << result.m_strOutput;
        EXPECT_TRUE(result.m_strOutput.starts_with("error: ")) << result.m_strOutput;
        EXPECT_NE(result.m_strOutput.find("\nusage: "), std::string::npos) << result.m_strOutput;
    }
    EXPECT_EQ(ListNames(root), std::vector<std::string>{"src"});
}

// Windows quoting: quotes group and vanish, a backslash is an ordinary character, a quoted
// word is never an option, and a quote may open in the middle of a word.
TEST(CTsArcCommand, QuotingFollowsTheWindowsRules)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string source = root + "with space\\and backslash/";
    MakeFolder(source);
    WriteFile(source + "a.txt", "a");

    const CResult packed = RunTsArc("a\t\"" + root + "out one.zip\"  " + root + "\"with space\\and backslash/\" *.*");
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    EXPECT_EQ(ListArchive(root + "out one.zip").m_arrNames, std::vector<std::string>{"a.txt"});

    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    const CResult relative = RunTsArc("a \"-l 5.zip\" \"with space\\and backslash/\"");
    const CResult unclosed = RunTsArc("x \"-l 5.zip\" \"open quote/");
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_EQ(relative.m_nCode, TSARC_OK) << relative.m_strOutput;
    EXPECT_EQ(ListArchive(root + "-l 5.zip").m_arrNames, std::vector<std::string>{"a.txt"});
    ASSERT_EQ(unclosed.m_nCode, TSARC_OK) << unclosed.m_strOutput;
    EXPECT_EQ(ReadFile(root + "open quote/a.txt"), "a");
}

TEST(CTsArcCommand, ReportListsEntriesThenTheSummary)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    MakeFolder(root + "src/dir");
    WriteFile(root + "src/dir/b.txt", "b");
    WriteFile(root + "src/a.txt", "a");

    const CResult packed = Archive(root + "out.tar", root + "src/");
    ASSERT_EQ(packed.m_nCode, TSARC_OK);
    const std::vector<std::string> lines = Lines(packed.m_strOutput);
    ASSERT_EQ(lines.size(), 4u) << packed.m_strOutput;
    EXPECT_EQ(lines[0], "a a.txt");
    EXPECT_EQ(lines[1], "a dir/");
    EXPECT_EQ(lines[2], "a dir/b.txt");
    EXPECT_EQ(lines[3], "Created \"" + root + "out.tar\" (tar): 3 entries added");
    EXPECT_TRUE(packed.m_strOutput.ends_with("\n"));

    const CResult extracted = Extract(root + "out.tar", root + "dst/");
    ASSERT_EQ(extracted.m_nCode, TSARC_OK);
    EXPECT_EQ(Lines(extracted.m_strOutput).front(), "x a.txt");
    EXPECT_TRUE(Lines(extracted.m_strOutput).back().starts_with("Extracted 3 entries from \"" + root + "out.tar\""))
        << extracted.m_strOutput;
}

// Many entries: the lines that fit, a count of the others, then what must never be lost.
TEST(CTsArcCommand, LongReportEndsWithTheCountOfEntriesNotListed)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    const int files = 600;
    for (int i = 0; i < files; ++i)
        WriteFile(root + "src/file-with-a-longish-name-" + std::to_string(1000 + i) + ".txt", "x");

    for (uint32_t size : {ARCHIVER_OUTPUT_SIZE, 300u}) {
        SCOPED_TRACE(size);
        const CResult packed = RunTsArc("a " + Quote(root + "many.zip") + " " + Quote(root + "src/"), size);
        ASSERT_EQ(packed.m_nCode, TSARC_OK);
        EXPECT_LE(packed.m_strOutput.size(), size - 1);
        const std::vector<std::string> lines = Lines(packed.m_strOutput);
        ASSERT_GE(lines.size(), 2u) << packed.m_strOutput;
        const auto listed = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("a "); });
        EXPECT_EQ(lines[lines.size() - 2], std::to_string(files - listed) + " entries not listed");
        EXPECT_EQ(lines.back(), "Created \"" + root + "many.zip\" (zip): 600 entries added");
    }

    // An error after hundreds of entries still reaches the report.
    std::vector<CFixtureEntry> entries;
    for (int i = 0; i < files; ++i)
        entries.push_back({"fine-" + std::to_string(i) + ".txt", 'f', "x"});
    entries.push_back({"../escape.txt", 'f', "x"});
    WriteFixtureArchive(root + "hostile.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, entries);
    const CResult refused = Extract(root + "hostile.tar", root + "dst/");
    EXPECT_EQ(refused.m_nCode, TSARC_E_UNSAFE);
    const std::vector<std::string> lines = Lines(refused.m_strOutput);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[lines.size() - 3].ends_with(" entries not listed")) << refused.m_strOutput;
    EXPECT_EQ(lines[lines.size() - 2], "error: ../escape.txt: Path contains '..'");
    EXPECT_EQ(lines.back(), "Extraction from \"" + root + "hostile.tar\" failed after 600 entries");
}

// Each kind of failure has its own code, all at or above the interface's failure minimum.
TEST(CTsArcCommand, EachKindOfFailureHasItsOwnCode)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    WriteFile(root + "src/a.txt", "a");
    WriteFile(root + "text.zip", "not an archive");
    ASSERT_EQ(Archive(root + "good.tar.gz", root + "src/").m_nCode, TSARC_OK);
    std::string cut = ReadFile(root + "good.tar.gz");
    WriteFile(root + "cut.tar.gz", cut.substr(0, cut.size() - 12));
    WriteFixtureArchive(root + "hostile.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"/abs.txt", 'f', "x"}});
    WriteFile(root + "blocker", "a file where a folder should be");

    struct CCase
    {
        const char* m_pszKind;
        std::string m_strCommand;
        int32_t m_nCode;
    };
    const std::vector<CCase> cases = {
        {"command line", "z " + Quote(root + "a.zip") + " " + Quote(root + "src/"), TSARC_E_CMDLINE},
        {"cannot open", "x " + Quote(root + "missing.zip") + " " + Quote(root + "dst/"), TSARC_E_OPEN},
        {"cannot read", "x " + Quote(root + "cut.tar.gz") + " " + Quote(root + "dst/"), TSARC_E_READ},
        {"unsupported", "x " + Quote(root + "text.zip") + " " + Quote(root + "dst/"), TSARC_E_FORMAT},
        {"unsafe", "x " + Quote(root + "hostile.tar") + " " + Quote(root + "dst/"), TSARC_E_UNSAFE},
        {"write failed", "x " + Quote(root + "good.tar.gz") + " " + Quote(root + "blocker/dst/"), TSARC_E_WRITE},
        {"source unreadable", "a " + Quote(root + "b.zip") + " " + Quote(root + "nowhere/"), TSARC_E_SOURCE},
    };
    std::set<int32_t> codes;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_pszKind);
        const CResult result = RunTsArc(c.m_strCommand);
        EXPECT_EQ(result.m_nCode, c.m_nCode) << result.m_strOutput;
        EXPECT_GE(result.m_nCode, ARCHIVER_FAILURE_MIN);
        codes.insert(result.m_nCode);
    }
    EXPECT_EQ(codes.size(), cases.size());
}

// Memory runs out in a child limited to its address space: xz at level 9 wants 674 MiB.
TEST(CTsArcCommand, OutOfMemoryHasItsOwnCode)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process when an allocation fails instead of returning null";
#endif
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    WriteFile(root + "src/a.txt", "a");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        long pages = 0;
        if (FILE* statm = fopen("/proc/self/statm", "r")) {
            if (fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (200 << 20);
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_AS, &rl);
        const int32_t code = Archive(root + "big.tar.xz", root + "src/", "-l 9 -t 1").m_nCode;
        (void)!write(pipeFds[1], &code, sizeof code);
        _exit(0);
    }
    close(pipeFds[1]);
    int32_t code = -1;
    ASSERT_EQ(read(pipeFds[0], &code, sizeof code), static_cast<ssize_t>(sizeof code));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(code, TSARC_E_NOMEMORY);
    EXPECT_FALSE(Exists(root + "big.tar.xz"));
}

std::string RegistryValue(const std::string& registry, const std::string& key)
{
    const std::string prefix = "\r\n" + key + "=";
    const size_t at = registry.find(prefix);
    if (at == std::string::npos)
        return {};
    const size_t start = at + prefix.size();
    return registry.substr(start, registry.find("\r\n", start) - start);
}

TEST(CDefaultRegistry, HoldsOneRecordForTheLibraryInTheSettingsLayout)
{
    const std::string registry = ReadFile(TSARC_REGISTRY_PATH);
    EXPECT_EQ(registry, "\r\n[libtsarc]\r\nExt=" + RegistryValue(registry, "Ext")
                            + "\r\nOperation=EA\r\nPath=libtsarc.so\r\nPrefix=TsArc\r\n"
                              "ExtractCmdLine=x %1 %2 %3\r\nArchiveCmdLine=a %1 %2 %3\r\n");
}

// Every extension listed either makes an archive that comes back whole, or is one that
// libarchive reads but cannot write, which `a` refuses cleanly.
TEST(CDefaultRegistry, EveryListedExtensionIsServedByTheLibrary)
{
    const std::set<std::string> readOnly = {"rar", "lzh", "lha", "cab", "rpm", "deb", "xar", "warc"};
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    MakeSampleTree(root + "src/");

    std::string list = RegistryValue(ReadFile(TSARC_REGISTRY_PATH), "Ext");
    ASSERT_FALSE(list.empty());
    std::set<std::string> seen;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string ext = list.substr(start, comma - start);
        start = comma + 1;
        SCOPED_TRACE(ext);
        EXPECT_TRUE(seen.insert(ext).second) << "listed twice";
        EXPECT_EQ(ext.find_first_of(".*? "), std::string::npos);
        const std::string archive = root + "out." + ext;
        const CResult packed = Archive(archive, root + "src/");
        if (readOnly.count(ext)) {
            EXPECT_EQ(packed.m_nCode, TSARC_E_FORMAT) << packed.m_strOutput;
            continue;
        }
        ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
        const CResult extracted = Extract(archive, root + "dst-" + ext + "/");
        ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
        EXPECT_EQ(DescribeTree(root + "dst-" + ext + "/"), DescribeTree(root + "src/"));
    }
    for (const std::string& ext : readOnly)
        EXPECT_TRUE(seen.count(ext)) << ext;
}

} // namespace
