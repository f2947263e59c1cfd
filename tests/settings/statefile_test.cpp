/*
 * Tests WriteStateFile and ReadStateFile, which keep a list of history paths and two rectangles in
 * one settings file. WriteState plants hand-written content and StateBytes fetches what was
 * written, so each direction is checked on its own as well as in a round trip. The tests also fix
 * what a caller gets from a missing file, a bad rectangle, a malformed line and a path that cannot
 * be stored.
 */
#include "settings/statefile.h"

#include "tests/support/testprogramfolder.h"

#include <gtest/gtest.h>

namespace {

class StateFileTest : public ::testing::Test
{
protected:
    void WriteState(const QByteArray& content) { m_program.WriteFile(QStringLiteral("Tessora.ini"), content); }
    // Reads from the path the code itself reports. A file that cannot be opened gives empty bytes
    // and so fails a comparison with expected text.
    QByteArray StateBytes() const { return ReadFileBytes(GetStateFilePath()); }

    CTestProgramFolder m_program;
};

TEST_F(StateFileTest, WritesThreeSectionsInOrderWithDoubledBackslashes)
{
    QString error;
    ASSERT_TRUE(WriteStateFile({QStringLiteral("D:\\Archives\\new.zip"), QStringLiteral("/tmp/b.7z")},
                               CScreenRect{200, 150, 656, 520}, CScreenRect{-8, -30, 400, 0}, error))
        << error.toStdString();
    EXPECT_EQ(GetStateFilePath(), m_program / "Tessora.ini");
    // History entries are named by their position from 0, and rectangle values may be negative.
    EXPECT_EQ(StateBytes(), QByteArray("\r\n[ToPathHistory]\r\n0=D:\\\\Archives\\\\new.zip\r\n1=/tmp/b.7z\r\n"
                                       "\r\n[Window]\r\nRect=200,150,656,520\r\n"
                                       "\r\n[Output]\r\nRect=-8,-30,400,0\r\n"));

    CAppState state;
    ASSERT_TRUE(ReadStateFile(state, error));
    EXPECT_EQ(state.history, QStringList({"D:\\Archives\\new.zip", "/tmp/b.7z"}));
    EXPECT_EQ(state.rcWindow, (CScreenRect{200, 150, 656, 520}));
    EXPECT_EQ(state.rcOutput, (CScreenRect{-8, -30, 400, 0}));
}

TEST_F(StateFileTest, AnEmptyHistoryWritesNoHistorySectionAndAMissingFileReadsEmpty)
{
    CAppState state;
    QString error;
    // A missing file is no error: reading succeeds and leaves the rectangles unset. That differs
    // from a stored rectangle of zeros, which the write below puts out as 0,0,0,0.
    ASSERT_TRUE(ReadStateFile(state, error));
    EXPECT_TRUE(state.history.isEmpty());
    EXPECT_FALSE(state.rcWindow);
    EXPECT_FALSE(state.rcOutput);

    ASSERT_TRUE(WriteStateFile({}, CScreenRect{1, 2, 3, 4}, CScreenRect{}, error));
    EXPECT_EQ(StateBytes(), QByteArray("\r\n[Window]\r\nRect=1,2,3,4\r\n\r\n[Output]\r\nRect=0,0,0,0\r\n"));
}

TEST_F(StateFileTest, HistoryFollowsEntryOrderWhateverTheNamesAndBadRectanglesAreLeftOut)
{
    // The names are out of order on purpose: sorting them would put "7" first, while the history
    // must follow the lines of the file.
    WriteState("[ToPathHistory]\r\nb=/x/first.zip\r\na=/x/second.zip\r\n7=/x/third.zip\r\nB=/x/merged.zip\r\n"
               "[Window]\r\nRect=10,20,30\r\n"
               "[Output]\r\nRect=10, 20, 300, 400 trailing\r\n");
    CAppState state;
    QString error;
    ASSERT_TRUE(ReadStateFile(state, error)) << error.toStdString();
    // "B" is "b" under the case rule: its value replaces the first entry's in place.
    EXPECT_EQ(state.history, QStringList({"/x/merged.zip", "/x/second.zip", "/x/third.zip"}));
    // A bad rectangle is only left unset and does not fail the read. Spaces after the commas and
    // text after the fourth number are accepted.
    EXPECT_FALSE(state.rcWindow) << "three numbers are no rectangle";
    EXPECT_EQ(state.rcOutput, (CScreenRect{10, 20, 300, 400}));

    // Writing the history back replaces the old names with 0, 1 and 2 in the same order.
    ASSERT_TRUE(WriteStateFile(state.history, CScreenRect{}, *state.rcOutput, error));
    EXPECT_TRUE(StateBytes().startsWith("\r\n[ToPathHistory]\r\n0=/x/merged.zip\r\n1=/x/second.zip\r\n2=/x/third.zip\r\n"));
}

TEST_F(StateFileTest, AMalformedFileGivesItsErrorAndNothingOfIt)
{
    // The bad line comes last, after a valid history and rectangle, so a reader that filled the
    // state as it went would be caught.
    WriteState("[ToPathHistory]\r\n0=/x/kept-out.zip\r\n[Window]\r\nRect=1,2,3,4\r\nno separator\r\n");
    CAppState state;
    // A value set beforehand shows that a failed read neither replaces nor clears what the caller
    // had.
    state.history = {QStringLiteral("/before.zip")};
    QString error;
    EXPECT_FALSE(ReadStateFile(state, error));
    EXPECT_TRUE(error.contains(m_program / "Tessora.ini")) << error.toStdString();
    // "no separator" is the text of the bad line itself, so the message must quote the line as
    // well as name the file.
    EXPECT_TRUE(error.contains(QStringLiteral("no separator"))) << error.toStdString();
    EXPECT_EQ(state.history, QStringList({"/before.zip"}));
    EXPECT_FALSE(state.rcWindow);
}

TEST_F(StateFileTest, AHistoryEntryTheFileCannotHoldFailsTheSaveAndKeepsTheOldFile)
{
    WriteState("\r\n[Window]\r\nRect=1,2,3,4\r\n");
    QString error;
    // The rectangle differs from the stored one, so even a partly written new state would show in
    // the bytes compared below.
    EXPECT_FALSE(WriteStateFile({QStringLiteral("/x/a\x1A.zip")}, CScreenRect{5, 6, 7, 8}, CScreenRect{}, error));
    EXPECT_TRUE(error.contains(m_program / "Tessora.ini")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("(13)"))) << error.toStdString();
    EXPECT_EQ(StateBytes(), QByteArray("\r\n[Window]\r\nRect=1,2,3,4\r\n"));
}

} // namespace
