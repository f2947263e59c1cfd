#pragma once

#include "archivers/libinfo.h"

#include <QString>

// The library registry file "TessoraLib.ini" in the settings folder: one section per
// record, in registry order, named by the record's display name. The section name is only
// a label; loading never reads anything from it. Records whose display names are equal
// under the ASCII case rule share one section, which holds the later record's values.

// The last path component without its last dot and what follows; a name without a dot
// is taken whole. "/opt/tools/Sample.so" gives "Sample", "???.DLL" gives "???".
QString GetLibraryDisplayName(const QString& path);

// Empties `registry` as ClearLibraries does (unloading its libraries), then appends a
// record for each section of the file that has "Ext", "Path" and "Prefix"; other sections
// are skipped without a word. True when the file was read or does not exist; false after
// a read or format failure, which has been shown with host.showMessage, and then the
// registry stays empty. An installed program's user who has no registry file yet first
// gets a copy of the installed default; a failure to make it is shown the same way. A
// user's registry that is still exactly the default an earlier version copied (recorded
// in "TessoraLib.ini.sha256" beside it) is first replaced with the installed default; a
// failure to replace it is shown, and the registry as it was is loaded.
bool LoadRegistryFile(CLibInfoArray& registry, const CLibraryHost& host);
// The same from a registry file the user named (the batch command's --registry), which
// must exist: a missing one fails with the file-not-found text.
bool LoadRegistryFile(CLibInfoArray& registry, const CLibraryHost& host, const QString& path);

// The settings folder followed by "TessoraLib.ini".
QString GetRegistryFilePath();

// Rebuilds the file from `registry` alone (an empty registry gives an empty file). False
// after a failure, which has been shown with host.showMessage; the previous file is then
// still there.
bool SaveRegistryFile(const CLibInfoArray& registry, const CLibraryHost& host);
