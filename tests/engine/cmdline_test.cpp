/*
 * Runs ExpandCmdLine over a table of templates and compares the line it rewrites in place with the
 * expected text: %1 and %2 take the two values and %3 becomes *.*.
 */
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
    };
    // A percent sign before anything else is kept, and doubling is no escape: "%%2" gives "%B".
    for (const Case& c : cases) {
        QString line = QString::fromUtf8(c.templ);
        ExpandCmdLine(line, QString::fromUtf8(c.value1), QString::fromUtf8(c.value2));
        EXPECT_EQ(line, QString::fromUtf8(c.result)) << "template: " << c.templ;
    }
}
