#pragma once

#include <QString>

// Where the program's own files are. A folder that holds the program beside its registry
// file "TessoraLib.ini" is a portable program folder: everything lives there, as in the
// build's output folder. Otherwise the program is installed (cmake --install, the Debian
// package) in folders shared by all users: its library, its default settings and its
// help text are found from the program folder through the relative paths of the
// install layout it was built for, so an installed tree can be moved as a whole (DESTDIR,
// a package's prefix), and each user's settings live in that user's configuration folder.
// Folders handed out end with "/".
namespace platform {

bool IsPortableProgramFolder();

// Where a bare library name is looked for first: the program folder when it is portable,
// else the installed library folder <libdir>/tessora/.
QString LibraryFolder();
// The installed defaults, <datadir>/tessora/; empty for a portable program folder.
QString InstalledDataFolder();
// Where ReadMe.txt is: the program folder when it is portable, else <datadir>/tessora/
// (never <docdir>, which Debian lets users leave out).
QString DocumentFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else ".config" in the home folder ($HOME
// when it is an absolute path, else the user's entry in the password database).
QString UserConfigFolder();

} // namespace platform
