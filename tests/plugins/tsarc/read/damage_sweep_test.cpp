// Small archives in every format that carries a check, damaged at positions spread over
// the whole file (one bit flipped) and cut at lengths spread the same way: extraction
// either fails or gives back exactly the data that went in. The counts go to the test's
// output and its XML properties.
#include "tests/plugins/tsarc/handmade.h"
#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include "platform/foldertree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace tsarctest;

namespace {

// Each archive gets about this many flips and as many cuts.
constexpr size_t kCasesPerKind = 160;

// The content of every file under `root`, sorted: a damaged name or time may go unnoticed
// where a format has no check over it, the data may not. Links count by their target.
std::vector<std::string> Contents(const std::string& root)
{
    std::vector<std::string> contents;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        for (const std::string& name : ListNames(folder)) {
            const std::string path = folder + name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                walk(path + "/");
            } else if (S_ISLNK(st.st_mode)) {
                char target[4096];
                const ssize_t n = readlink(path.c_str(), target, sizeof target);
                contents.push_back("link to " + std::string(target, n > 0 ? n : 0));
            } else {
                contents.push_back(ReadFile(path));
            }
        }
    };
    walk(root);
    std::sort(contents.begin(), contents.end());
    return contents;
}

void RemoveTarget(const std::string& target)
{
    if (Exists(target)) {
        ASSERT_EQ(platform::RemoveTree(QString::fromStdString(target)), 0);
    }
}

struct CSweepFormat
{
    const char* m_pszName;    // the archive's name: it chooses what `a` writes
    bool m_bSingleFile;       // a compressed file of one file rather than an archive
    std::string (*m_pfnMake)(const std::vector<CHandEntry>&, uint32_t);  // a hand-made archive instead of `a`
};

TEST(CDamageSweep, DamagedArchivesNeverExtractOtherData)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::vector<CHandEntry> files = {{"a.txt", "A small text file, the first of two.\n"}, {"b.bin", PseudoRandom(700, 31)}};
    MakeFolder(root + "tree");
    MakeFolder(root + "tree/sub");
    WriteFile(root + "tree/" + files[0].m_strName, files[0].m_strContent);
    WriteFile(root + "tree/sub/" + files[1].m_strName, files[1].m_strContent);
    MakeFolder(root + "single");
    WriteFile(root + "single/" + files[1].m_strName, files[1].m_strContent);
    // Fixed times and one thread make the same archives, so the same cases, on every run.
    for (const char* path : {"tree/a.txt", "tree/sub/b.bin", "tree/sub", "tree", "single/b.bin", "single"})
        SetTime(root + path, 1600000000);

    const CSweepFormat formats[] = {
        {"s.zip", false, nullptr},      {"s.7z", false, nullptr},     {"s.tar.gz", false, nullptr},
        {"s.tar.bz2", false, nullptr},  {"s.tar.xz", false, nullptr}, {"s.tar.zst", false, nullptr},
        {"s.tar.lz4", false, nullptr},  {"s.tar.lz", false, nullptr}, {"b.bin.gz", true, nullptr},
        {"b.bin.bz2", true, nullptr},   {"b.bin.xz", true, nullptr},  {"b.bin.zst", true, nullptr},
        {"b.bin.lz4", true, nullptr},   {"b.bin.lz", true, nullptr},  {"s4.rar", false, MakeRar4},
        {"s5.rar", false, MakeRar5},
    };
    size_t cases = 0;
    std::vector<std::string> wrong;
    const std::string target = root + "target/";
    for (const CSweepFormat& format : formats) {
        const std::string archive = root + format.m_pszName;
        if (format.m_pfnMake)
            WriteFile(archive, format.m_pfnMake(files, 0));
        else
            ASSERT_TRUE(Succeeded(Archive(archive, root + (format.m_bSingleFile ? "single/" : "tree/"), "-t 1"))) << archive;
        const std::string intact = ReadFile(archive);
        std::vector<std::string> expected = format.m_bSingleFile ? std::vector<std::string>{files[1].m_strContent}
                                                                  : std::vector<std::string>{files[0].m_strContent, files[1].m_strContent};
        std::sort(expected.begin(), expected.end());
        ASSERT_TRUE(Succeeded(Extract(archive, target))) << archive;
        ASSERT_EQ(Contents(target), expected) << archive;
        RemoveTarget(target);

        const size_t before = cases;
        const size_t step = std::max<size_t>(1, intact.size() / kCasesPerKind);
        for (size_t at = 0; at < intact.size(); at += step) {
            for (const bool cut : {false, true}) {
                std::string bytes = intact;
                if (cut)
                    bytes.resize(at);
                else
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
                WriteFile(archive, bytes);
                ++cases;
                const CResult result = Extract(archive, target);
                if (result.m_nCode == TSARC_OK && Contents(target) != expected)
                    wrong.push_back(std::string(format.m_pszName) + (cut ? " cut at " : " flipped at ")
                                    + std::to_string(at) + ":\n" + result.m_strOutput);
                RemoveTarget(target);
            }
        }
        std::cout << "damage sweep: " << format.m_pszName << " (" << intact.size() << " bytes): " << cases - before
                  << " cases\n";
    }
    std::cout << "damage sweep: " << cases << " damaged archives, " << wrong.size() << " extracted with other data\n";
    ::testing::Test::RecordProperty("damaged_archives", static_cast<int>(cases));
    ::testing::Test::RecordProperty("wrong_successes", static_cast<int>(wrong.size()));
    for (const std::string& w : wrong)
        ADD_FAILURE() << w;
}

} // namespace
