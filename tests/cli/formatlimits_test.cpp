// The batch command at the edges of what a destination format holds, through the program
// folder's own registry and archiver library, read back by other programs.
#include "tests/support/tempfolder.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct CRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// A program run to its end in `folder`, with TZ set to `zone`.
CRun Run(const QString& program, const QStringList& args, const QString& folder, const QString& zone)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), zone);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    CRun run;
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The job log (-v) goes to standard output.
CRun Repack(const QStringList& args, const QString& folder, const QString& zone = QStringLiteral("UTC"))
{
    return Run(QStringLiteral(TESSORA_REPACK),
               QStringList{QStringLiteral("--registry"), QStringLiteral(TSARC_REGISTRY_PATH), QStringLiteral("-v")} + args,
               folder, zone);
}

// What a shell command line prints, or a failure with what it said.
CRun Shell(const QString& commandLine, const QString& folder, const QString& zone = QStringLiteral("UTC"))
{
    return Run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine}, folder, zone);
}

} // namespace

// ISO 9660 files of 4 GiB or more go in several extents; they were once left out while
// the job succeeded. The file is sparse, so only the archive costs disk space.
TEST(FormatLimits, FileOfFourGibibytesGoesIntoAnIsoWhole)
{
    CTestFolder folder;
    const QString big = folder / QStringLiteral("big.bin");
    const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const char tail[] = "the end";
    const off_t fourGiB = off_t(1) << 32;
    ASSERT_EQ(::pwrite(fd, tail, sizeof tail - 1, fourGiB), ssize_t(sizeof tail - 1));
    ::close(fd);
    folder.WriteFile(QStringLiteral("small.txt"), "small");

    const CRun job = Repack({QStringLiteral("-o"), QStringLiteral("out.iso"), big, folder / QStringLiteral("small.txt")},
                            folder.Path());
    ASSERT_EQ(job.exitCode, 0) << job.out.toStdString() << job.err.toStdString();

    const CRun listing = Shell(QStringLiteral("7z l -slt out.iso"), folder.Path());
    ASSERT_EQ(listing.exitCode, 0) << listing.out.toStdString() << listing.err.toStdString();
    EXPECT_TRUE(listing.out.contains(QStringLiteral("Path = big.bin\nFolder = -\nSize = 4294967303\n")))
        << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains(QStringLiteral("Path = small.txt\n"))) << listing.out.toStdString();
    // The last extent holds the end of the file where it belongs.
    const CRun end = Shell(QStringLiteral("bsdtar -xOf out.iso big.bin | tail -c 7"), folder.Path());
    EXPECT_EQ(end.out, QString::fromLatin1(tail)) << end.err.toStdString();
}

// A time the format cannot hold is stored as the nearest one it holds, with a warning that
// names the entry; the job succeeds. ISO's years end at 2155 in local time: in Tokyo
// 2155-12-31 23:59:59 is nine hours before the end of the year in UTC.
TEST(FormatLimits, TimesBeyondIsoAndCpioAreClampedWithAWarning)
{
    CTestFolder folder;
    const QString future = folder.WriteFile(QStringLiteral("future.txt"), "2200");
    const QString past = folder.WriteFile(QStringLiteral("past.txt"), "1960");
    ASSERT_EQ(Shell(QStringLiteral("touch -m -d @7258118400 future.txt && touch -m -d @-302443200 past.txt"),
                    folder.Path()).exitCode, 0);
    const QString tokyo = QStringLiteral("Asia/Tokyo");

    const CRun iso = Repack({QStringLiteral("-o"), QStringLiteral("out.iso"), future, past}, folder.Path(), tokyo);
    ASSERT_EQ(iso.exitCode, 0) << iso.out.toStdString() << iso.err.toStdString();
    EXPECT_TRUE(iso.out.contains(QStringLiteral("warning: future.txt: the modification time 2200-01-01 00:00:00 UTC")))
        << iso.out.toStdString();
    const CRun isoListing = Shell(QStringLiteral("7z l -slt out.iso"), folder.Path(), tokyo);
    EXPECT_TRUE(isoListing.out.contains(QStringLiteral("Path = future.txt\nFolder = -\nSize = 4\nPacked Size = 4\nModified = 2155-12-31 23:59:59\n")))
        << isoListing.out.toStdString();

    const CRun cpio = Repack({QStringLiteral("-o"), QStringLiteral("out.cpio"), future, past}, folder.Path());
    ASSERT_EQ(cpio.exitCode, 0) << cpio.out.toStdString() << cpio.err.toStdString();
    EXPECT_TRUE(cpio.out.contains(QStringLiteral("warning: past.txt: the modification time 1960-06-01 12:00:00 UTC")))
        << cpio.out.toStdString();
    const CRun cpioTimes = Shell(QStringLiteral("mkdir x && bsdtar -xf out.cpio -C x && stat -c '%n %Y' x/*"), folder.Path());
    EXPECT_EQ(cpioTimes.out, QStringLiteral("x/future.txt 4294967295\nx/past.txt 0\n")) << cpioTimes.err.toStdString();
}
