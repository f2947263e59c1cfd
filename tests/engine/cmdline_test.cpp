#include "engine/cmdline.h"

#include <gtest/gtest.h>

TEST(ExpandCmdLine, ScansOnceFromLeftToRight)
{
    struct Case { const char* templ; const char* value1; const char* value2; const char* result; };
    const Case cases[] = {
        {"", "A", "B", ""},
        {"%1 %2 %3 %4", "A", "B", "A B *.* %4"},
        {"%2 and %2", "A", "B", "B and B"},
        {"%%2", "A", "B", "%B"},
        {"50%", "A", "B", "50%"},
        {"%", "A", "B", "%"},
        {"%1%2", "", "B", "B"},
        {"a%1b", "", "B", "ab"},
        {"%3%3", "A", "B", "*.**.*"},
        {"%1", "x%3y", "B", "x%3y"},   // inserted text is never scanned again
        {"%1%1", "%", "B", "%%"},
        {"x %1 %2 %3", "\"/s/a.zip\"", "\"/tmp/1/\"", "x \"/s/a.zip\" \"/tmp/1/\" *.*"},
        {"%1", "日本語", "B", "日本語"},
        // Paths that hold placeholders themselves: only a single scan from the left, never
        // one pass per placeholder in any order, leaves them as they are.
        {"x %1 %2", "\"/s/a%2.zip\"", "\"/tmp/1/\"", "x \"/s/a%2.zip\" \"/tmp/1/\""},
        {"x %2 %1", "\"/s/a%1.zip\"", "\"/tmp/%1/\"", "x \"/tmp/%1/\" \"/s/a%1.zip\""},
        {"%1 %2 %3", "\"/s/%3%2%1.zip\"", "\"/t/%2%3/\"", "\"/s/%3%2%1.zip\" \"/t/%2%3/\" *.*"},
        {"%3 %1 %2", "%2", "%1", "*.* %2 %1"},
        {"%12", "50%", "B", "50%2"}, // a "%" inserted at the end starts nothing
    };
    for (const Case& c : cases) {
        QString line = QString::fromUtf8(c.templ);
        ExpandCmdLine(line, QString::fromUtf8(c.value1), QString::fromUtf8(c.value2));
        EXPECT_EQ(line, QString::fromUtf8(c.result)) << "template: " << c.templ;
    }
}
