#pragma once

#include <QString>

// The folder of the program's executable, ending with "/": the settings files and
// ReadMe.txt live there. Tests stand another folder in with
// platform::SetProgramFolderForTesting.
QString GetProgramFolder();
