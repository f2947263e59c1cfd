#pragma once

#include "archivers/libinfo.h"
#include "archivers/registryfile.h"

#include <QString>

#include <gtest/gtest.h>

// Library registry records and registry files for tests.

// An unbound record, its fields in the order CLibInfo declares them.
inline CLibInfo LibRecord(const QString& ext, int32_t operation, const QString& path, const QString& prefix,
                          const QString& extract = QString(), const QString& archive = QString())
{
    CLibInfo info;
    info.m_strExt = ext;
    info.m_nOperation = operation;
    info.m_strPath = path;
    info.m_strPrefix = prefix;
    info.m_strExtractCmdLine = extract;
    info.m_strArchiveCmdLine = archive;
    return info;
}

// Puts words before the verb of the record's own template (scriptarc's "result=0x8000", ...).
inline void PrependCommandOptions(CLibInfo& info, const QString& options)
{
    QString& templ = info.m_nOperation & LIBOP_EXTRACT ? info.m_strExtractCmdLine : info.m_strArchiveCmdLine;
    templ = options + u' ' + templ;
}

// Every configured field as expected, and no library bound.
inline void ExpectSameRecord(const CLibInfo& actual, const CLibInfo& expected)
{
    EXPECT_EQ(actual.m_strExt, expected.m_strExt);
    EXPECT_EQ(actual.m_nOperation, expected.m_nOperation);
    EXPECT_EQ(actual.m_strPath, expected.m_strPath);
    EXPECT_EQ(actual.m_strPrefix, expected.m_strPrefix);
    EXPECT_EQ(actual.m_strExtractCmdLine, expected.m_strExtractCmdLine);
    EXPECT_EQ(actual.m_strArchiveCmdLine, expected.m_strArchiveCmdLine);
    EXPECT_EQ(actual.m_pArcLib, nullptr);
}

// A host for registry operations that have nothing to show: any message fails the test.
inline CLibraryHost FailingHost()
{
    return CLibraryHost{nullptr, [](const QString& text) { ADD_FAILURE() << text; }};
}

// The registry file of the settings folder, written and read through a FailingHost.
inline void WriteRegistry(const CLibInfoArray& registry)
{
    ASSERT_TRUE(SaveRegistryFile(registry, FailingHost()));
}

inline CLibInfoArray ReadRegistry()
{
    CLibInfoArray registry;
    EXPECT_TRUE(LoadRegistryFile(registry, FailingHost()));
    return registry;
}
