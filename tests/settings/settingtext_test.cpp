/*
 * Tests the escaping of settings text on plain strings, without a file. EscapeBasic and
 * EscapeEntryName are checked against their inverses UnescapeBasic and UnescapeEntryName, and
 * FindEntrySeparator against lines with escaped and unescaped "=". Tables fix the single rules,
 * and a random test then checks that the functions fit together: an escaped name joined to a value
 * must split at the right place and decode to the original.
 */
#include "settings/settingtext.h"

#include "tests/settings/settingdump.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Serves both directions: text is the input, plain in the escape test and escaped in the unescape
// test, while basic and entryName are the results expected from the two variants.
struct EscapeCase
{
    const char* what;
    QString text;
    QString basic;
    QString entryName;
};

TEST(SettingTextTest, EscapesEncodeEachSpecialCharacter)
{
    // The case of a backslash followed by LF fixes the order of work: it must give three
    // backslashes and "n". Replacing LF first and doubling backslashes afterwards would give four.
    const EscapeCase cases[] = {
        {"plain text stays", QStringLiteral("abc def"), QStringLiteral("abc def"), QStringLiteral("abc def")},
        {"backslash doubled", QStringLiteral("C:\\Work"), QStringLiteral("C:\\\\Work"), QStringLiteral("C:\\\\Work")},
        {"CR and LF as letters", QStringLiteral("a\rb\nc"), QStringLiteral("a\\rb\\nc"), QStringLiteral("a\\rb\\nc")},
        {"added backslashes are not doubled", QStringLiteral("\\\n"), QStringLiteral("\\\\\\n"), QStringLiteral("\\\\\\n")},
        {"= and [ escaped in entry names only", QStringLiteral("a=b[c]"), QStringLiteral("a=b[c]"), QStringLiteral("a\\=b\\[c]")},
        {"; and ] never escaped", QStringLiteral(";x]"), QStringLiteral(";x]"), QStringLiteral(";x]")},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShowSettingText(EscapeBasic(c.text)), ShowSettingText(c.basic));
        EXPECT_EQ(ShowSettingText(EscapeEntryName(c.text)), ShowSettingText(c.entryName));
    }
}

TEST(SettingTextTest, UnescapesDecodeLeftToRightAndKeepUnknownSequences)
{
    // Two backslashes and "n" must give one backslash and "n". Decoding in separate replace passes
    // could take the second backslash and the "n" for a line feed.
    const EscapeCase cases[] = {
        {"known sequences", QStringLiteral("a\\\\b\\rc\\nd"), QStringLiteral("a\\b\rc\nd"), QStringLiteral("a\\b\rc\nd")},
        {"a decoded backslash is not decoded again", QStringLiteral("\\\\n"), QStringLiteral("\\n"), QStringLiteral("\\n")},
        {"\\= and \\[ decode in entry names only", QStringLiteral("\\=\\["), QStringLiteral("\\=\\["), QStringLiteral("=[")},
        {"unknown sequence stays", QStringLiteral("\\x\\"), QStringLiteral("\\x\\"), QStringLiteral("\\x\\")},
        {"backslash before a known letter after an unknown one", QStringLiteral("\\q\\n"), QStringLiteral("\\q\n"), QStringLiteral("\\q\n")},
        {"single backslash", QStringLiteral("\\"), QStringLiteral("\\"), QStringLiteral("\\")},
        {"empty", QString(), QString(), QString()},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShowSettingText(UnescapeBasic(c.text)), ShowSettingText(c.basic));
        EXPECT_EQ(ShowSettingText(UnescapeEntryName(c.text)), ShowSettingText(c.entryName));
    }
}

// Random texts over the characters that matter must come back from both escapes unchanged,
// and the escaped entry name must have no separator the reader would find.
TEST(SettingTextTest, EscapeThenUnescapeGivesTheTextBack)
{
    // The letters "r" and "n" are included so that a text can hold a backslash and "n" as two real
    // characters, which must not come back as a line feed.
    const char16_t alphabet[] = {u'\\', u'r', u'n', u'=', u'[', u']', u'\r', u'\n', u'a', u' ', u';', u'\x00e9'};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20240607);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // Gives 0 to 11 characters, so empty texts are covered too.
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i)
            text += QChar(alphabet[random.bounded(int(std::size(alphabet)))]);
        SCOPED_TRACE(ShowSettingText(text));
        EXPECT_EQ(UnescapeBasic(EscapeBasic(text)), text);
        const QString name = EscapeEntryName(text);
        EXPECT_EQ(UnescapeEntryName(name), text);
        // The first separator found must be the one added here. For the text "a=" the name is a\=
        // and the line a\==v, with the separator at 3, the length of the name.
        EXPECT_EQ(FindEntrySeparator(name + u'=' + u'v'), name.size());
    }
}

TEST(SettingTextTest, FindEntrySeparatorSkipsEscapedCharacters)
{
    // The separator is an index into the line, or -1 for none. In a\=b=c the "=" at 2 is escaped,
    // so the answer is 4; in a\\=b the first backslash escapes the second, so the "=" at 3 counts.
    const struct
    {
        QString line;
        qsizetype separator;
    } cases[] = {
        {QStringLiteral("a=b"), 1},
        {QStringLiteral("=b"), 0},
        {QStringLiteral("a\\=b=c"), 4},
        {QStringLiteral("a\\\\=b"), 3},
        {QStringLiteral("a\\x=b"), 3},
        {QStringLiteral("abc"), -1},
        {QStringLiteral("a\\="), -1},
        {QStringLiteral("a\\"), -1},
        {QString(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindEntrySeparator(c.line), c.separator) << ShowSettingText(c.line);
}

} // namespace
