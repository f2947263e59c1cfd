/*
 * Tells where the program's files live by asking the platform layer. GetSettingsFolder alone makes
 * a choice, between the program's own folder and the user's configuration folder, and may create
 * the latter.
 */
#include "settings/programfolder.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/programlayout.h"

#include <cerrno>

namespace {

const QString SETTINGS_SUBFOLDER = QStringLiteral("tessora/");

// Makes the folder and its missing parents, each readable by its owner only as the XDG
// rules ask for configuration folders.
void CreateFolderPath(const QString& folder)
{
    if (platform::IsFolder(folder))
        return;
    // Starting at 1 skips the root slash. For "/home/u/.config/tessora/" the parts are "/home",
    // "/home/u", "/home/u/.config" and "/home/u/.config/tessora"; the last one is reached only
    // because the path ends with a slash.
    qsizetype next = 1;
    while ((next = folder.indexOf(u'/', next)) > 0) {
        const QString part = folder.left(next);
        if (!platform::IsFolder(part)) {
            const int code = platform::CreateFolder(part);
            // EEXIST is no failure: another process may have made the folder since the check
            // above.
            if (code != 0 && code != EEXIST)
                return;
        }
        ++next;
    }
}

} // namespace

QString GetProgramFolder()
{
    return platform::ProgramFolder();
}

QString GetSettingsFolder()
{
    if (platform::IsPortableProgramFolder())
        return GetProgramFolder();
    const QString folder = platform::UserConfigFolder() + SETTINGS_SUBFOLDER;
    CreateFolderPath(folder);
    return folder;
}

QString GetDefaultSettingsFolder()
{
    return platform::InstalledDataFolder();
}

QString GetDocumentFolder()
{
    return platform::DocumentFolder();
}
