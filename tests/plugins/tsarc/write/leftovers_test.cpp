#include "tests/plugins/tsarc/tsarctest.h"
#include "tests/support/tempfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsarctest;

// A run that is killed between giving its new archive a temporary name and renaming it
// over the old one leaves that file (".tsarc-XXXXXX") behind. The next run into the same
// folder removes it, and only what is certainly such a leftover: a regular file of this
// user with that name that no running run holds locked.
namespace {

TEST(CLeftoversTest, NextRunRemovesDeadRunsFilesAndNothingElse)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string source = root + "source/";
    MakeFolder(source);
    WriteFile(source + "a.txt", "a");

    const std::string dead = ".tsarc-dead01";
    WriteFile(root + dead, "a complete archive that was never renamed", 0600);
    // A running run holds its file locked; another open file description of it conflicts
    // even within this process.
    const std::string running = ".tsarc-live01";
    WriteFile(root + running, "being renamed", 0600);
    const int lockFd = open((root + running).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    // Made a moment ago, not yet locked: mode 0 until it is.
    const std::string beingMade = ".tsarc-made01";
    WriteFile(root + beingMade, "", 0);
    std::vector<std::string> kept = {running, beingMade};
    const std::string link = ".tsarc-link01";
    ASSERT_EQ(symlink((root + dead).c_str(), (root + link).c_str()), 0);
    const std::string subfolder = ".tsarc-fold01";
    MakeFolder(root + subfolder);
    const std::string shorter = ".tsarc-abc";
    const std::string longer = ".tsarc-abcdefg";
    const std::string unhidden = "tsarc-abcdef";
    for (const std::string& name : {shorter, longer, unhidden})
        WriteFile(root + name, "not ours", 0600);
    kept.insert(kept.end(), {link, subfolder, shorter, longer, unhidden});
    // Another user's, where the test can make one.
    if (geteuid() == 0) {
        const std::string others = ".tsarc-othr01";
        WriteFile(root + others, "someone else's", 0644);
        ASSERT_EQ(chown((root + others).c_str(), 65534, 65534), 0);
        kept.push_back(others);
    }

    ASSERT_TRUE(Succeeded(Archive(root + "new.zip", source)));
    close(lockFd);

    EXPECT_FALSE(Exists(root + dead));
    for (const std::string& name : kept)
        EXPECT_TRUE(Exists(root + name)) << name << " was removed";
    EXPECT_TRUE(Exists(root + "new.zip"));
}

// Replacing an existing archive goes through a temporary name; the run leaves none of its
// own behind, and a second run removes what a dead one left.
TEST(CLeftoversTest, ReplacingLeavesNoTemporaryName)
{
    CTestFolder folder;
    const std::string root = folder.Path().toStdString();
    const std::string source = root + "source/";
    MakeFolder(source);
    WriteFile(source + "a.txt", "a");
    WriteFile(root + ".tsarc-dead02", "left by a run that was killed", 0600);
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE(Succeeded(Archive(root + "out.tar", source)));
    std::vector<std::string> temporary;
    for (const std::string& name : ListNames(root))
        if (name.starts_with(".tsarc-"))
            temporary.push_back(name);
    EXPECT_EQ(temporary, std::vector<std::string>());
}

} // namespace
