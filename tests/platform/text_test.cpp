/*
 * Checks the conversions between narrow UTF-8 bytes and QString, from bytes cut by a NUL or a
 * limit to a round trip of Japanese text.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

TEST(NarrowText, StopsAtTheFirstNulOrTheLimit)
{
    const char withNul[] = {'a', 'b', '\0', 'c', 'd'};
    EXPECT_EQ(platform::FromNarrow(withNul, sizeof withNul), QStringLiteral("ab"));
    const char noNul[] = {'x', 'y', 'z'};
    EXPECT_EQ(platform::FromNarrow(noNul, 2), QStringLiteral("xy"));
}

TEST(NarrowText, InvalidUtf8BecomesReplacementCharacters)
{
    const char bytes[] = "ok\xff!";
    // The size counts the literal's closing NUL: five bytes go in, four characters come out.
    const QString text = platform::FromNarrow(bytes, sizeof bytes);
    EXPECT_EQ(text, QString::fromUtf16(u"ok\uFFFD!"));
}

TEST(NarrowText, RoundTripsJapanese)
{
    const QString name = QStringLiteral("日本語のファイル.zip");
    const QByteArray narrow = platform::ToNarrow(name);
    EXPECT_EQ(platform::FromNarrow(narrow.constData(), narrow.size()), name);
}
