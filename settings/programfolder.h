#pragma once

#include <QString>

// The program's folders, ending with "/". Tests stand another folder in for the program
// folder with platform::SetProgramFolderForTesting; it then counts as a portable program
// folder.

// The folder of the program's executable.
QString GetProgramFolder();

// The folder of the settings files "TessoraLib.ini" and "Tessora.ini": every path of
// either file is formed from it. A portable program folder keeps them itself (the build's
// output folder is one). An installed program, which all users share and none may write,
// keeps them in the user's configuration folder, $XDG_CONFIG_HOME/tessora/ or
// ~/.config/tessora/, made here when it is missing; when that cannot be done, the file
// operation that follows reports it with the file's path.
QString GetSettingsFolder();

// The installed program's default settings, copied into the user's settings folder when
// missing there; empty for a portable program folder, which has no defaults of its own.
QString GetDefaultSettingsFolder();

// The folder of "ReadMe.txt".
QString GetDocumentFolder();
