/*
 * Exercises the settings object in memory, without loading or saving: sections and entries go in
 * through SetString and come back through the lookups, GetRect or the text of DumpSettings. Names
 * match without regard to ASCII case, and a failed lookup leaves the caller's variable as it was.
 * Error texts and the modified flag are checked as state that outlives the content. The last test
 * covers the program folder, whose override is shared by the whole process and has to be undone.
 */
#include "settings/settingdata.h"

#include "platform/paths.h"
#include "resources/stringtable.h"
#include "settings/programfolder.h"
#include "tests/settings/settingdump.h"
#include "tests/support/tempfolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(SettingAccessTest, LookupsFollowTheAsciiCaseRuleAndLeaveOutArgumentsAloneWhenMissing)
{
    CSettingData data;
    data.SetString(QStringLiteral("Alpha"), QStringLiteral("Key"), QStringLiteral("1"));
    data.SetString(QStringLiteral("\u00C9t\u00E9"), QStringLiteral("k"), QStringLiteral("2"));

    const CSettingDataKey* section = nullptr;
    EXPECT_EQ(data.FindSection(QStringLiteral("ALPHA"), &section), 0);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->GetName(), QStringLiteral("Alpha"));
    // Only the middle letter differs in case, and it is ASCII, so the name matches. The result is
    // the section's index in the order of creation, here 1.
    EXPECT_EQ(data.FindSection(QStringLiteral("\u00C9T\u00E9")), 1);
    // Accented letters are compared by their code.
    section = nullptr;
    // Here the first letter differs, U+00E9 against U+00C9, and that pair is not folded. Section
    // is reset first so that the null check below proves this call did not write to it.
    EXPECT_EQ(data.FindSection(QStringLiteral("\u00E9t\u00E9"), &section), -1);
    EXPECT_EQ(section, nullptr);

    // The marker text shows whether a call wrote to the variable: a missing entry and a missing
    // section must both leave it alone.
    QString value = QStringLiteral("untouched");
    EXPECT_TRUE(data.GetString(QStringLiteral("alpha"), QStringLiteral("KEY"), value));
    EXPECT_EQ(value, QStringLiteral("1"));
    value = QStringLiteral("untouched");
    EXPECT_FALSE(data.GetString(QStringLiteral("alpha"), QStringLiteral("other"), value));
    EXPECT_FALSE(data.GetString(QStringLiteral("missing"), QStringLiteral("Key"), value));
    EXPECT_EQ(value, QStringLiteral("untouched"));

    // The list starts with a stale entry to show that GetSectionNames replaces the content instead
    // of appending to it.
    QStringList names = {QStringLiteral("stale")};
    EXPECT_EQ(data.GetSectionNames(names), 2);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("\u00C9t\u00E9")}));
}

TEST(SettingAccessTest, SetStringReplacesInPlaceKeepingTheStoredName)
{
    CSettingData data;
    EXPECT_FALSE(data.IsModified());
    data.SetString(QStringLiteral("S"), QStringLiteral("First"), QStringLiteral("1"));
    data.SetString(QStringLiteral("S"), QStringLiteral("Second"), QStringLiteral("2"));
    EXPECT_TRUE(data.IsModified());
    // Matches section "S" and entry "First" despite the case. The value changes, while the stored
    // spelling and the position before "Second" stay.
    data.SetString(QStringLiteral("s"), QStringLiteral("FIRST"), QStringLiteral("3"));
    EXPECT_EQ(DumpSettings(data), "[S] First=3 Second=2\n");

    CSettingDataKey key(QStringLiteral("k"));
    // SetValue returns true only when it replaced the value of an existing pair, so the first call
    // gives false and the second true, with still one pair.
    EXPECT_FALSE(key.SetValue(QStringLiteral("Name"), QStringLiteral("a")));
    EXPECT_TRUE(key.SetValue(QStringLiteral("NAME"), QStringLiteral("b")));
    ASSERT_EQ(key.GetPairCount(), 1);
    EXPECT_EQ(key.GetPair(0).m_strName, QStringLiteral("Name"));
    EXPECT_EQ(key.GetPair(0).m_strValue, QStringLiteral("b"));
}

TEST(SettingAccessTest, ClearKeepsPathFlagsAndErrorText)
{
    CSettingData data;
    data.SetPath(QStringLiteral("/nowhere/x.ini"));
    data.SetString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    data.SetError(QStringLiteral("failure"), false);
    data.Clear();
    EXPECT_EQ(data.GetSectionCount(), 0);
    EXPECT_EQ(data.FindSection(QStringLiteral("S")), -1);
    EXPECT_EQ(data.GetPath(), QStringLiteral("/nowhere/x.ini"));
    // The flag was set by SetString, and Clear does not reset it.
    EXPECT_TRUE(data.IsModified());
    EXPECT_EQ(data.GetErrorText(), QStringLiteral("failure"));
}

TEST(SettingAccessTest, GetRectReadsFourNumbersAsScanfDoes)
{
    // White space is skipped before a number but not before a comma: "10, 20, 300, 400" passes and
    // "1 ,2,3,4" fails. Text after the fourth number is ignored. A number beyond the 32-bit range,
    // such as 2147483648, rejects the whole value.
    const struct
    {
        const char* value;
        bool accepted;
        CScreenRect rect;
    } cases[] = {
        {"120,80,760,560", true, {120, 80, 760, 560}},
        {"10, 20, 300, 400", true, {10, 20, 300, 400}},
        {" -5,+6,\t7,8 trailing text", true, {-5, 6, 7, 8}},
        {"1,2,3,4,5", true, {1, 2, 3, 4}},
        {"-2147483648,0,0,2147483647", true, {INT32_MIN, 0, 0, INT32_MAX}},
        {"1 ,2,3,4", false, {}},
        {"1,2,3", false, {}},
        {"1,2,3,", false, {}},
        {"", false, {}},
        {"a,1,2,3", false, {}},
        {"1,2,3,+", false, {}},
        {"1,2,3,2147483648", false, {}},
    };
    // A value no accepted case yields, so a rejected text that still filled some of the fields
    // would be noticed.
    const CScreenRect before{9, 9, 9, 9};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CSettingData data;
        data.SetString(QStringLiteral("Window"), QStringLiteral("Rect"), QString::fromLatin1(c.value));
        CScreenRect rect = before;
        EXPECT_EQ(data.GetRect(QStringLiteral("window"), rect), c.accepted);
        EXPECT_EQ(rect, c.accepted ? c.rect : before);
    }
    CSettingData data;
    // The section exists but has no "Rect" entry, so the first call below fails on the entry and
    // the second on the section.
    data.SetString(QStringLiteral("Window"), QStringLiteral("Other"), QStringLiteral("1,2,3,4"));
    CScreenRect rect = before;
    EXPECT_FALSE(data.GetRect(QStringLiteral("Window"), rect));
    EXPECT_FALSE(data.GetRect(QStringLiteral("Missing"), rect));
    EXPECT_EQ(rect, before);
}

TEST(SettingAccessTest, SetErrorAddsFileAndDataLines)
{
    CSettingData data;
    data.SetPath(QStringLiteral("/p/Tessora.ini"));
    data.SetError(IDS_SETTING_NO_KEY, true, QStringLiteral("k=v"));
    EXPECT_EQ(data.GetErrorText(), LoadResString(IDS_SETTING_NO_KEY) + QStringLiteral("\nFile: /p/Tessora.ini\nData: k=v"));
    data.SetError(IDS_SETTING_FORMAT_ERROR, true);
    EXPECT_EQ(data.GetErrorText(), QStringLiteral("設定ファイルの記述フォーマットが不適切です。\nFile: /p/Tessora.ini"));
    // The path is still set, so it is the false argument that keeps the File line out, and the
    // null string that keeps the Data line out.
    data.SetError(QStringLiteral("ready text"), false, QString());
    EXPECT_EQ(data.GetErrorText(), QStringLiteral("ready text"));
    data.SetError(QStringLiteral("ready text"), false, QStringLiteral("line"));
    EXPECT_EQ(data.GetErrorText(), QStringLiteral("ready text\nData: line"));
}

TEST(SettingAccessTest, ProgramFolderIsTheExecutablesFolderUnlessATestPointsElsewhere)
{
    EXPECT_EQ(GetProgramFolder(), QCoreApplication::applicationDirPath() + u'/');
    CTestFolder folder;
    // The override holds for the whole process until it is changed again. The null string below
    // brings back the executable's folder, which later tests in this process rely on.
    platform::SetProgramFolderForTesting(folder.Path());
    EXPECT_EQ(GetProgramFolder(), folder.Path());
    platform::SetProgramFolderForTesting(QString());
    EXPECT_EQ(GetProgramFolder(), QCoreApplication::applicationDirPath() + u'/');
}

} // namespace
