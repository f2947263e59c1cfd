#pragma once

#include "platform/paths.h"
#include "tests/support/tempfolder.h"

// A fresh folder that stands in for the program folder, as a portable one, while it lives:
// the settings files the code under test reads and writes are this folder's.
class CTestProgramFolder : public CTestFolder
{
public:
    CTestProgramFolder() { platform::SetProgramFolderForTesting(Path()); }
    ~CTestProgramFolder() { platform::SetProgramFolderForTesting(QString()); }
};
