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
    ASSERT_EQ(job.exitCode, 0) << job.err.toStdString();

    const CRun listing = Shell(QStringLiteral("7z l -slt out.iso"), folder.Path());
    ASSERT_EQ(listing.exitCode, 0) << listing.out.toStdString() << listing.err.toStdString();
    EXPECT_TRUE(listing.out.contains(QStringLiteral("Path = big.bin\nFolder = -\nSize = 4294967303\n")))
        << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains(QStringLiteral("Path = small.txt\n"))) << listing.out.toStdString();
    // The last extent holds the end of the file where it belongs.
    const CRun end = Shell(QStringLiteral("bsdtar -xOf out.iso big.bin | tail -c 7"), folder.Path());
    EXPECT_EQ(end.out, QString::fromLatin1(tail)) << end.err.toStdString();
}
