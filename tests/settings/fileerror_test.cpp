/*
 * Pins the texts FormatFileError builds from a cause number and a path, and the mapping from errno
 * values to those causes by FileErrorCauseOf. The expected Japanese texts are spelled out, so a
 * change of wording fails here. No file is opened: the paths are plain strings.
 */
#include "settings/fileerror.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(FileErrorTest, FormatsTheCauseTextWithThePathAndNumber)
{
    const QString path = QStringLiteral("/data/TessoraLib.ini");
    EXPECT_EQ(FormatFileError(FILEERR_ACCESS_DENIED, path),
              QStringLiteral("/data/TessoraLib.ini へのアクセスは拒否されました。(5)"));
    EXPECT_EQ(FormatFileError(FILEERR_DISK_FULL, path),
              QStringLiteral("/data/TessoraLib.ini へのアクセス中にディスクがいっぱいになりました。(13)"));
    EXPECT_EQ(FormatFileError(FILEERR_GENERIC, path),
              QStringLiteral("/data/TessoraLib.ini へのアクセス中に不明なエラーが発生しました。(1)"));
    // This cause has a text without a place for the path, so the path passed in does not show.
    EXPECT_EQ(FormatFileError(FILEERR_NONE, path), QStringLiteral("エラーはありませんでした。(0)"));
    EXPECT_EQ(FormatFileError(FILEERR_END_OF_FILE, path),
              QStringLiteral("/data/TessoraLib.ini の末尾以降にアクセスしようとしました。(14)"));
    // A "%1" inside the path is not a placeholder.
    EXPECT_EQ(FormatFileError(FILEERR_NOT_FOUND, QStringLiteral("/a%1b")),
              QStringLiteral("/a%1b が見つかりませんでした。(2)"));
}

TEST(FileErrorTest, CutsTo511CharactersAndTrims)
{
    const QString longPath = QString(600, u'a');
    // The limit covers the text before the number: 600 letters are cut to 511, which drops the
    // whole message, and "(5)" is added after the cut.
    EXPECT_EQ(FormatFileError(FILEERR_ACCESS_DENIED, longPath), QString(511, u'a') + QStringLiteral("(5)"));
    // The cut falls in the spaces that end the path: they are trimmed away.
    const QString spaced = QString(500, u'b') + QString(50, u' ');
    // Of the 511 characters kept, 500 are letters and 11 are spaces.
    EXPECT_EQ(FormatFileError(FILEERR_ACCESS_DENIED, spaced), QString(500, u'b') + QStringLiteral("(5)"));
    EXPECT_EQ(FormatFileError(FILEERR_ACCESS_DENIED, QStringLiteral("  /x")),
              QStringLiteral("/x へのアクセスは拒否されました。(5)"));
}

TEST(FileErrorTest, MapsErrnoValuesToCauses)
{
    // EISDIR and EFBIG have no cause of their own here and fall to FILEERR_GENERIC.
    const struct
    {
        int code;
        int cause;
    } cases[] = {
        {0, FILEERR_NONE},
        {ENOENT, FILEERR_NOT_FOUND},
        {ENOTDIR, FILEERR_BAD_PATH},
        {ENAMETOOLONG, FILEERR_BAD_PATH},
        {EINVAL, FILEERR_BAD_PATH},
        {EMFILE, FILEERR_TOO_MANY_OPEN},
        {ENFILE, FILEERR_TOO_MANY_OPEN},
        {EACCES, FILEERR_ACCESS_DENIED},
        {EPERM, FILEERR_ACCESS_DENIED},
        {EROFS, FILEERR_ACCESS_DENIED},
        {ENOSPC, FILEERR_DISK_FULL},
        {EDQUOT, FILEERR_DISK_FULL},
        {EIO, FILEERR_HARD_IO},
        {EISDIR, FILEERR_GENERIC},
        {EFBIG, FILEERR_GENERIC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileErrorCauseOf(c.code), c.cause) << "errno " << c.code;
}

TEST(FileErrorTest, UnknownCauseUsesTheUnspecifiedText)
{
    // The text is that of FILEERR_GENERIC, but the number stays the one passed in, 99.
    EXPECT_EQ(FormatFileError(99, QStringLiteral("/x")), QStringLiteral("/x へのアクセス中に不明なエラーが発生しました。(99)"));
}

} // namespace
