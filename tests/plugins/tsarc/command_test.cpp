/*
 * Runs command lines through RunTsArc, Archive and Extract on files made in temporary folders, and
 * checks the result code, the report text and what stands on disk afterwards. The first group
 * covers parsing, the report and its limited buffer, and the failure codes. The second takes its
 * extension lists from the default registry file itself, so an extension added there is tested
 * without a change here, or fails for want of a fixture.
 */
#include "tests/plugins/tsarc/handmade.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tsarctest;

namespace {

// Splits at line feeds and keeps empty lines. Text after the last line feed counts as a line, but
// a final line feed adds none: "a\nb" and "a\nb\n" both give two lines.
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
    // The source folder exists, so a refusal cannot be blamed on a missing source.
    MakeFolder(root + "src");
    // Covers no command at all, unknown commands (the upper-case X among them), missing operands,
    // an empty archive name in quotes, an unknown option, an option without its value and values
    // that are not acceptable numbers.
    for (const char* line : {"", "   ", "q a.zip src/", "X a.zip src/", "x", "x a.zip", "a \"\" src/", "x -l", "x -z a.zip src/",
                             "a -l fast a.zip src/", "a -t -1 a.zip src/", "a -t many a.zip src/"}) {
        SCOPED_TRACE(line);
        const CResult result = RunTsArc(line);
        EXPECT_EQ(result.m_nCode, TSARC_E_CMDLINE) << result.m_strOutput;
        EXPECT_TRUE(result.m_strOutput.starts_with("error: ")) << result.m_strOutput;
        // The usage text has to begin on a line of its own after the error.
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

    // A tab and a double blank separate words here. The last quote opens right after the unquoted
    // root, and both parts must join into one path. This needs a temporary path without blanks.
    const CResult packed = RunTsArc("a\t\"" + root + "out one.zip\"  " + root + "\"with space\\and backslash/\" *.*");
    ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
    EXPECT_EQ(ListArchive(root + "out one.zip").m_arrNames, std::vector<std::string>{"a.txt"});

    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The names below have to begin with a dash to look like options, which an absolute path
    // cannot do, so the commands run from inside the folder.
    ASSERT_EQ(chdir(root.c_str()), 0);
    const CResult relative = RunTsArc("a \"-l 5.zip\" \"with space\\and backslash/\"");
    // The quote is never closed: the word runs to the end of the line and names the folder "open
    // quote/".
    const CResult unclosed = RunTsArc("x \"-l 5.zip\" \"open quote/");
    // Goes back before the results are asserted, so a failed assertion does not leave later tests
    // in a temporary folder.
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
    // Written before a.txt, so that the expected order of the report is not simply the order of
    // creation.
    WriteFile(root + "src/dir/b.txt", "b");
    WriteFile(root + "src/a.txt", "a");

    const CResult packed = Archive(root + "out.tar", root + "src/");
    ASSERT_TRUE(Succeeded(packed));
    const std::vector<std::string> lines = Lines(packed.m_strOutput);
    // Three entries and the summary. The folder counts as an entry, is listed with a slash and
    // comes before its content.
    ASSERT_EQ(lines.size(), 4u) << packed.m_strOutput;
    EXPECT_EQ(lines[0], "a a.txt");
    EXPECT_EQ(lines[1], "a dir/");
    EXPECT_EQ(lines[2], "a dir/b.txt");
    EXPECT_EQ(lines[3], "Created \"" + root + "out.tar\" (tar): 3 entries added");
    EXPECT_TRUE(packed.m_strOutput.ends_with("\n"));

    const CResult extracted = Extract(root + "out.tar", root + "dst/");
    ASSERT_TRUE(Succeeded(extracted));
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
    // Numbers from 1000 up keep all names equally long. An entry line takes 36 bytes with its line
    // feed, 21600 for all 600, while the 300-byte buffer below could hold 8 at most. Lower the
    // number of files too far and the full-size buffer would have nothing to leave out.
    for (int i = 0; i < files; ++i)
        WriteFile(root + "src/file-with-a-longish-name-" + std::to_string(1000 + i) + ".txt", "x");

    for (uint32_t size : {ARCHIVER_OUTPUT_SIZE, 300u}) {
        SCOPED_TRACE(size);
        const CResult packed = RunTsArc("a " + Quote(root + "many.zip") + " " + Quote(root + "src/"), size);
        ASSERT_TRUE(Succeeded(packed));
        // The text may use all but one byte of the buffer.
        EXPECT_LE(packed.m_strOutput.size(), size - 1);
        const std::vector<std::string> lines = Lines(packed.m_strOutput);
        ASSERT_GE(lines.size(), 2u) << packed.m_strOutput;
        // Counted from the report instead of fixed, because the room left for entries depends on
        // the length of the temporary path in the summary. With 5 lines listed, the next check
        // expects "595 entries not listed".
        const auto listed = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("a "); });
        EXPECT_EQ(lines[lines.size() - 2], std::to_string(files - listed) + " entries not listed");
        EXPECT_EQ(lines.back(), "Created \"" + root + "many.zip\" (zip): 600 entries added");
    }

    // An error after hundreds of entries still reaches the report.
    std::vector<CFixtureEntry> entries;
    for (int i = 0; i < files; ++i)
        entries.push_back({"fine-" + std::to_string(i) + ".txt", 'f', "x"});
    // Placed last, so that the error comes up when the entry lines have long outgrown the buffer.
    entries.push_back({"../escape.txt", 'f', "x"});
    WriteFixtureArchive(root + "hostile.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, entries);
    const CResult refused = Extract(root + "hostile.tar", root + "dst/");
    EXPECT_EQ(refused.m_nCode, TSARC_E_UNSAFE);
    const std::vector<std::string> lines = Lines(refused.m_strOutput);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[lines.size() - 3].ends_with(" entries not listed")) << refused.m_strOutput;
    EXPECT_EQ(lines[lines.size() - 2], "error: ../escape.txt: Path contains '..'");
    // The refused entry is not counted: 600 were done before it.
    EXPECT_EQ(lines.back(), "Extraction from \"" + root + "hostile.tar\" failed after 600 entries");
}

// Warnings are kept whatever else must go: with room for almost nothing, the entry lines
// give way and the warnings and the summary stay, in order, after them.
TEST(CTsArcCommand, WarningLinesNameTheEntryAndAreNeverLeftOut)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    for (int i = 0; i < 40; ++i)
        WriteFile(root + "src/file-" + std::to_string(100 + i) + ".txt", "x");
    // A fifo and a socket stand for things that cannot be archived. They are skipped with a
    // warning, and the command still succeeds.
    ASSERT_EQ(mkfifo((root + "src/pipe").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = root + "src/socket";
    // sun_path is a short fixed array. The path must fit with its terminating null, which the
    // zeroed address supplies.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string archive = root + "out.tar";

    const std::string warnings = "warning: pipe: skipped: not a file, folder or link\n"
                                 "warning: socket: skipped: not a file, folder or link\n";
    const std::string summary = "Created \"" + archive + "\" (tar): 40 entries added\n";
    // The second size has room for the warnings and the summary plus 40 bytes. An entry line such
    // as "a file-100.txt" takes 15 with its line feed, so at most two of the 40 can stay.
    for (uint32_t size : {ARCHIVER_OUTPUT_SIZE, static_cast<uint32_t>(warnings.size() + summary.size() + 40)}) {
        SCOPED_TRACE(size);
        const CResult result = RunTsArc("a " + Quote(archive) + " " + Quote(root + "src/"), size);
        ASSERT_EQ(result.m_nCode, TSARC_OK) << result.m_strOutput;
        EXPECT_TRUE(result.m_strOutput.ends_with(warnings + summary)) << result.m_strOutput;
    }
    close(sock);
    EXPECT_EQ(ListArchive(archive).m_arrNames.size(), 40u);
}

// When not even the error and the summary fit, the text is cut, and never inside a
// character: every cut is a prefix of the whole text that is still UTF-8.
TEST(CTsArcCommand, ReportTooLongForTheBufferIsCutBetweenCharacters)
{
    CTestFolder folder;
    const std::string missing = folder.Path().toStdString() + "日本語の名前の書庫はありません.zip";
    const std::string line = "x " + Quote(missing) + " " + Quote(folder.Path().toStdString() + "dst/");
    // The reference text, read with the default buffer size, must contain the Japanese name, or no
    // cut could fall inside a character of several bytes.
    const std::string whole = RunTsArc(line).m_strOutput;
    ASSERT_NE(whole.find("日本語"), std::string::npos) << whole;
    // Goes from a buffer of 1, which leaves room for no text, to the length plus 1, where the
    // whole text just fits.
    for (uint32_t size = 1; size <= whole.size() + 1; ++size) {
        SCOPED_TRACE(size);
        const std::string text = RunTsArc(line, size).m_strOutput;
        ASSERT_LE(text.size(), size - 1);
        EXPECT_GE(text.size() + 3, size - 1);  // at most the bytes of one character are lost
        EXPECT_TRUE(whole.starts_with(text)) << text;
        // Decoding replaces a broken sequence with U+FFFD, so a text cut inside a character would
        // not come back the same.
        EXPECT_EQ(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString(), text);
    }
}

// x works from inside the folder; on return the caller's working directory is its own
// again, after a failure too.
TEST(CTsArcCommand, ExtractionPutsTheWorkingDirectoryBack)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    WriteFixtureArchive(root + "good.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"a.txt", 'f', "a"}});
    WriteFixtureArchive(root + "hostile.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"../escape.txt", 'f', "x"}});
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // One archive that succeeds and one that is refused, each with its own target folder, so that
    // both ways out of the extraction are covered.
    for (const auto& [archive, code] : {std::pair{"good.tar", TSARC_OK}, std::pair{"hostile.tar", TSARC_E_UNSAFE}}) {
        SCOPED_TRACE(archive);
        EXPECT_EQ(Extract(root + archive, root + "dst-" + archive + "/").m_nCode, code);
        char after[4096];
        ASSERT_NE(getcwd(after, sizeof after), nullptr);
        EXPECT_STREQ(after, before);
    }
}

// Each kind of failure has its own code, all at or above the interface's failure minimum.
TEST(CTsArcCommand, EachKindOfFailureHasItsOwnCode)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    WriteFile(root + "src/a.txt", "a");
    WriteFile(root + "text.zip", "not an archive");
    ASSERT_TRUE(Succeeded(Archive(root + "good.tar.gz", root + "src/")));
    std::string cut = ReadFile(root + "good.tar.gz");
    // A gzip file ends in an 8-byte trailer. Dropping 12 bytes also cuts into the compressed data,
    // while the start stays intact: the format is recognised and reading then fails, which keeps
    // this case apart from the unsupported one.
    WriteFile(root + "cut.tar.gz", cut.substr(0, cut.size() - 12));
    WriteFixtureArchive(root + "hostile.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {{"/abs.txt", 'f', "x"}});
    // A regular file in the middle of the target path, so the folder below it cannot be created.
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
    // A set drops duplicates, so equal sizes mean that no two kinds share a code.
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
    // The limit is set in a child because a process without privileges cannot raise a lowered hard
    // limit again, and the tests that follow need their memory.
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        long pages = 0;
        // The first number in statm is the size of the address space in pages. The child may grow
        // by 200 MiB from there, well below what the compressor asks for. If the number cannot be
        // read, the limit is 200 MiB in all.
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
        // Ends the child without running destructors or exit handlers, so its copies of the
        // parent's objects do no clean-up while the parent is still using the folder.
        _exit(0);
    }
    // The parent must give up its own writing end: if the child dies before it writes, read then
    // returns 0 instead of waiting forever.
    close(pipeFds[1]);
    int32_t code = -1;
    ASSERT_EQ(read(pipeFds[0], &code, sizeof code), static_cast<ssize_t>(sizeof code));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(code, TSARC_E_NOMEMORY);
    // A failed run must not leave a partial archive behind.
    EXPECT_FALSE(Exists(root + "big.tar.xz"));
}

// The extension lists of the default registry's records, by their Operation value.
std::map<std::string, std::vector<std::string>> RegistryExtensions(const std::string& registry)
{
    std::map<std::string, std::vector<std::string>> lists;
    // Holds the latest Ext list until an Operation line files it, so within a record Ext has to
    // come before Operation. Two records with the same Operation would leave the later list.
    std::vector<std::string> extensions;
    for (const std::string& line : Lines(registry)) {
        std::string text = line;
        // The registry ends its lines with CR LF, and Lines cuts at the line feed alone.
        if (text.ends_with('\r'))
            text.pop_back();
        if (text.starts_with("Ext=")) {
            extensions.clear();
            // "Ext=zip,jar" loses its first 4 characters and splits into "zip" and "jar".
            std::stringstream list(text.substr(4));
            for (std::string ext; std::getline(list, ext, ',');)
                extensions.push_back(ext);
        } else if (text.starts_with("Operation=")) {
            lists[text.substr(10)] = extensions;
        }
    }
    return lists;
}

// One record for the formats the library reads and writes, one for those it only reads,
// under a second name of the same library: a section is named after its library file.
TEST(CDefaultRegistry, SplitsWhatTheLibraryWritesFromWhatItOnlyReads)
{
    // Compared byte for byte, so line ends, blank lines and the order of keys belong to the
    // expectation.
    EXPECT_EQ(ReadFile(TSARC_REGISTRY_PATH),
              "\r\n[libtsarc]\r\n"
              "Ext=zip,jar,7z,tar,tgz,gz,tbz2,tbz,bz2,txz,xz,tzst,zst,lz4,lz,lzma,cpio,iso\r\n"
              "Operation=EA\r\nPath=libtsarc.so\r\nPrefix=TsArc\r\n"
              "ExtractCmdLine=x %1 %2 %3\r\nArchiveCmdLine=a %1 %2 %3\r\n"
              "\r\n[libtsarc-readonly]\r\n"
              "Ext=rar,lzh,lha,cab,zipx,rpm,deb,a,ar,lib,warc,Z,taz,tlz\r\n"
              "Operation=E\r\nPath=libtsarc-readonly.so\r\nPrefix=TsArc\r\n"
              "ExtractCmdLine=x %1 %2 %3\r\nArchiveCmdLine=a %1 %2 %3\r\n");
    const std::string library = TSARC_LIBRARY_PATH;
    // The second name is looked up in the folder of the library: everything up to the last slash
    // is kept.
    const std::string second = library.substr(0, library.rfind('/') + 1) + TSARC_READONLY_NAME;
    // realpath resolves links, so equal results mean that both names lead to one file. It
    // allocates the strings, which are freed below.
    char* one = realpath(library.c_str(), nullptr);
    char* other = realpath(second.c_str(), nullptr);
    ASSERT_NE(other, nullptr) << second;
    EXPECT_STREQ(one, other);
    free(one);
    free(other);
}

// Every extension of the first record makes an archive that comes back whole.
TEST(CDefaultRegistry, EveryWritableExtensionRoundTrips)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    MakeSampleTree(root + "src/");
    // The map yields an empty list for a missing key, so without the next check a registry that
    // lacks this record would pass with nothing tested.
    const std::vector<std::string> writable = RegistryExtensions(ReadFile(TSARC_REGISTRY_PATH))["EA"];
    ASSERT_FALSE(writable.empty());
    for (const std::string& ext : writable) {
        SCOPED_TRACE(ext);
        // The extensions for bare compression, such as gz and xz, get the same folder as the
        // others and must bring all of it back too.
        const std::string archive = root + "out." + ext;
        const CResult packed = Archive(archive, root + "src/");
        ASSERT_EQ(packed.m_nCode, TSARC_OK) << packed.m_strOutput;
        const CResult extracted = Extract(archive, root + "dst-" + ext + "/");
        ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
        EXPECT_EQ(DescribeTree(root + "dst-" + ext + "/"), DescribeTree(root + "src/"));
    }
}

// Every extension of the second record is one `a` refuses and `x` reads. The fixtures are
// made here; LZH and CAB, which no writer at hand makes, by the tests of legacy names.
TEST(CDefaultRegistry, EveryReadOnlyExtensionIsReadAndNeverWritten)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    MakeFolder(root + "src");
    WriteFile(root + "src/a.txt", "a");
    const std::vector<CFixtureEntry> entries = {{"a.txt", 'f', "a"}};
    // Writes the archive through libarchive directly; four of the extensions below share it.
    const auto ar = [&](const std::string& path) {
        struct archive* a = archive_write_new();
        archive_write_set_format_ar_svr4(a);
        ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
        WriteFixtureEntries(a, entries);
        EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
        archive_write_free(a);
    };
    // Two steps: a tar built in memory, then compressed. Z and taz are two extensions for the same
    // content.
    const auto tarZ = [&](const std::string& path) { WriteFile(path, Compress(ARCHIVE_FILTER_COMPRESS, MakeTar(entries))); };
    // One maker per extension, each called with the path to write. Several of them hold a
    // reference to entries, which must live as long as the map.
    const std::map<std::string, std::function<void(const std::string&)>> makers = {
        {"rar", [](const std::string& path) { WriteFile(path, MakeRar4({{"a.txt", "a"}})); }},
        {"zipx", [&](const std::string& path) { WriteFixtureArchive(path, ARCHIVE_FORMAT_ZIP, entries); }},
        {"deb", ar}, {"a", ar}, {"ar", ar}, {"lib", ar},
        {"warc", [&](const std::string& path) { WriteFixtureArchive(path, ARCHIVE_FORMAT_WARC, entries); }},
        {"Z", tarZ}, {"taz", tarZ},
        {"tlz", [&](const std::string& path) { WriteFile(path, Compress(ARCHIVE_FILTER_LZMA, MakeTar(entries))); }},
        // A package: the lead (magic, version 3, binary), an empty signature header and an
        // empty header (magic, reserved, no index entries, no data), then a cpio in gzip.
        {"rpm", [&](const std::string& path) {
             // The length is given because the literal contains null bytes: without it the string
             // would end after 4 of its 16 bytes.
             const std::string header("\x8E\xAD\xE8\x01\0\0\0\0\0\0\0\0\0\0\0\0", 16);
             // The target path first serves as scratch space for the cpio, which is read back,
             // compressed and overwritten by the finished package. The lead is 8 + 88 = 96 bytes,
             // so the gzip data starts at 96 + 16 + 16 = 128.
             WriteFixtureArchive(path, ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, entries);
             const std::string lead = std::string("\xED\xAB\xEE\xDB\x03\x00\x00\x00", 8) + std::string(88, '\0');
             WriteFile(path, lead + header + header + Compress(ARCHIVE_FILTER_GZIP, ReadFile(path)));
         }},
    };
    // For these the loop checks just that writing is refused.
    const std::set<std::string> readElsewhere = {"lzh", "lha", "cab"};

    const std::vector<std::string> readOnly = RegistryExtensions(ReadFile(TSARC_REGISTRY_PATH))["E"];
    ASSERT_FALSE(readOnly.empty());
    for (const std::string& ext : readOnly) {
        SCOPED_TRACE(ext);
        const std::string archive = root + "in." + ext;
        // Packing is tried first, while the path is still free: once the fixture stands there, a
        // file left by the refused command could not be told from it.
        const CResult packed = Archive(archive, root + "src/");
        EXPECT_EQ(packed.m_nCode, TSARC_E_FORMAT) << packed.m_strOutput;
        EXPECT_FALSE(Exists(archive));
        if (readElsewhere.count(ext))
            continue;
        // An extension added to the registry without a maker stops the test here instead of being
        // passed over.
        ASSERT_TRUE(makers.count(ext)) << "no fixture for this extension";
        makers.at(ext)(archive);
        const std::string target = root + "dst-" + ext + "/";
        const CResult extracted = Extract(archive, target);
        ASSERT_EQ(extracted.m_nCode, TSARC_OK) << extracted.m_strOutput;
        EXPECT_EQ(ReadFile(target + "a.txt"), "a");
    }
}

} // namespace
