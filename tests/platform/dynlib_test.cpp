/*
 * Checks how libraries are loaded, searched for symbols and unloaded, mostly through the ways a
 * load can fail. A load returns 0 or an error code and fills the handle; after a failure the
 * handle must still be null and the loader's message must describe the cause. Damaged files and
 * paths that are no regular files have to be turned away before the system loader touches them,
 * since it could crash on the first and block on the second.
 */
#include "platform/dynlib.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/fiforescue.h"
#include "tests/support/libraryfiles.h"
#include "tests/support/tempfolder.h"

#include <QFileInfo>

#include <cerrno>
#include <optional>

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
    // Read straight after the failed lookup, because the message belongs to the latest failure and
    // the next lookup fails too.
    EXPECT_TRUE(platform::LastLoaderMessage().contains(QStringLiteral("malloc")));
    // Symbol names are case-sensitive.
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
    // An empty result would mean the library could not be cut, and the refusal below would prove
    // nothing.
    ASSERT_FALSE(cut.isEmpty());
    const QString path = folder.WriteFile(QStringLiteral("libcut.so"), cut);
    platform::LibraryHandle handle = nullptr;
    EXPECT_EQ(platform::LoadDynamicLibrary(path, handle), ELIBBAD);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(platform::LastLoaderMessage().contains(path)) << platform::LastLoaderMessage();
}

TEST(DynamicLibrary, APathThatNamesNoRegularFileIsRefusedBeforeAnythingOpensIt)
{
    CTestFolder folder;
    // A portable program folder: bare names are looked for there first.
    folder.WriteFile(QStringLiteral("TessoraLib.ini"), "");
    platform::SetProgramFolderForTesting(folder.Path());
    struct Row
    {
        const char* name;
        QString path;
        QString fifo; // a FIFO the load could wait on
        int code;
    };
    const Row rows[] = {
        {"FIFO", folder.MakeFifo(QStringLiteral("libfifo.so")), folder / QStringLiteral("libfifo.so"),
         platform::NOT_A_REGULAR_FILE},
        {"FIFO found in the library folder by its bare name", QStringLiteral("libbare.so"),
         folder.MakeFifo(QStringLiteral("libbare.so")), platform::NOT_A_REGULAR_FILE},
        {"socket", folder.MakeSocket(QStringLiteral("libsocket.so")), QString(), platform::NOT_A_REGULAR_FILE},
        {"character device", QStringLiteral("/dev/zero"), QString(), platform::NOT_A_REGULAR_FILE},
        {"folder", folder.MakeFolder(QStringLiteral("libfolder.so")), QString(), EISDIR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Opening a FIFO for reading waits for a writer. The rescue ends such a wait, so a wrong
        // load shows as a failure and not as a hanging test.
        std::optional<CFifoRescue> rescue;
        if (!row.fifo.isEmpty())
            rescue.emplace(row.fifo);
        platform::LibraryHandle handle = nullptr;
        EXPECT_EQ(platform::LoadDynamicLibrary(row.path, handle), row.code) << platform::LastLoaderMessage();
        EXPECT_EQ(handle, nullptr);
        if (rescue) {
            EXPECT_FALSE(rescue->Rescued()) << "the load waited on the FIFO";
        }
    }
    // The program folder is shared by the whole process, so it is reset for the tests that run
    // later.
    platform::SetProgramFolderForTesting(QString());
}
