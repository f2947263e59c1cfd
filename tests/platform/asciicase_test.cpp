/*
 * Pins down case handling that folds A to Z only: equality, ordering and lowering leave other
 * characters as they are, so Unicode case pairs stay different.
 */
#include "platform/asciicase.h"

#include <gtest/gtest.h>

TEST(AsciiCase, FoldsOnlyAsciiLetters)
{
    struct Case { const char16_t* a; const char16_t* b; bool equal; };
    const Case cases[] = {
        {u"ZIP", u"zip", true},
        {u"Archive.Tar", u"aRCHIVE.tAR", true},
        {u"Ä", u"ä", false},          // accented letters compare by code
        {u"ＺＩＰ", u"ｚｉｐ", false},  // so do full-width letters
        {u"Σ", u"σ", false},
        {u"zip", u"zipx", false},
        {u"", u"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::AsciiEqualNoCase(QString::fromUtf16(c.a), QString::fromUtf16(c.b)), c.equal)
            << QString::fromUtf16(c.a).toStdString() << " vs " << QString::fromUtf16(c.b).toStdString();
    }
}

TEST(AsciiCase, CompareOrdersFoldedTextsAndPrefixes)
{
    // By code "B" (66) comes before "a" (97); folded, "a" comes before "b", so the result is
    // negative.
    EXPECT_LT(platform::AsciiCompareNoCase(QStringLiteral("a.zip"), QStringLiteral("B.zip")), 0);
    EXPECT_GT(platform::AsciiCompareNoCase(QStringLiteral("b"), QStringLiteral("A")), 0);
    // The first two letters are equal once folded, so the shorter text comes first.
    EXPECT_LT(platform::AsciiCompareNoCase(QStringLiteral("ab"), QStringLiteral("ABC")), 0);
    EXPECT_EQ(platform::AsciiToLower(QStringLiteral("MiXeD.ÄÖ")), QStringLiteral("mixed.ÄÖ"));
}
