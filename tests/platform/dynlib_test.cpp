/*
 * Loads three files through the platform's loader calls: a real library, a file that is no library
 * and a library cut short. A returned 0 means success, and a refused load must leave the handle
 * null and a message that names the file. The handle from a successful load serves the symbol and
 * path lookups until it is unloaded.
 */
#include "platform/dynlib.h"

#include "tests/support/libraryfiles.h"
#include "tests/support/tempfolder.h"

#include <QFileInfo>

#include <cerrno>

#include <gtest/gtest.h>

TEST(DynamicLibrary, FindsOnlyTheLibrarysOwnSymbols)
{
    platform::LibraryHandle handle = nullptr;
    ASSERT_EQ(platform::LoadDynamicLibrary(QStringLiteral(TESSORA_SCRIPTARC), handle), 0);
    platform::SymbolAddress address = nullptr;
    EXPECT_EQ(platform::FindSymbol(handle, "ScriptArcGetVersion", address), 0);
    EXPECT_NE(address, nullptr);
    // Defined by the C library it depends on, not exported by it.
    EXPECT_NE(platform::FindSymbol(handle, "malloc", address), 0);
    EXPECT_TRUE(platform::LastLoaderMessage().contains(QStringLiteral("malloc")));
    // Lookup is case-sensitive: the lower-cased spelling of a name that was just found must fail.
    EXPECT_NE(platform::FindSymbol(handle, "scriptarcgetversion", address), 0);
    QString modulePath;
    EXPECT_EQ(platform::ModulePath(handle, modulePath), 0);
    EXPECT_EQ(modulePath, QFileInfo(QStringLiteral(TESSORA_SCRIPTARC)).canonicalFilePath());
    EXPECT_EQ(platform::UnloadDynamicLibrary(handle), 0);
}

TEST(DynamicLibrary, AFileThatIsNoLibraryFailsWithTheLoadersMessage)
{
    platform::LibraryHandle handle = nullptr;
    EXPECT_NE(platform::LoadDynamicLibrary(QStringLiteral(TESSORA_NOT_A_LIBRARY), handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(platform::LastLoaderMessage().contains(QStringLiteral("libnotalib.so"))) << platform::LastLoaderMessage();
}

TEST(DynamicLibrary, ACutOffLibraryIsRefusedBeforeTheLoaderMapsIt)
{
    CTestFolder folder;
    const QByteArray library = ReadFileBytes(QStringLiteral(TESSORA_SCRIPTARC));
    const QByteArray cut = CutBeforeLastSegment(library);
    // An empty result would write an empty file and so test a different refusal.
    ASSERT_FALSE(cut.isEmpty());
    const QString path = folder.WriteFile(QStringLiteral("libcut.so"), cut);
    platform::LibraryHandle handle = nullptr;
    // ELIBBAD is also what CheckLoadableSegments gives for this kind of cut in the ELF tests.
    EXPECT_EQ(platform::LoadDynamicLibrary(path, handle), ELIBBAD);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(platform::LastLoaderMessage().contains(path)) << platform::LastLoaderMessage();
}
