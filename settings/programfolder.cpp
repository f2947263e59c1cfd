#include "settings/programfolder.h"

#include "platform/paths.h"

QString GetProgramFolder()
{
    return platform::ProgramFolder();
}
