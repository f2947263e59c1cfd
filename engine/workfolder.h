#pragma once

#include <QString>

// Creates a fresh work folder under the temporary folder, named by a random number from
// 0 to 32767 and ending with "/". Returns an errno value, 0 on success.
int CreateWorkFolder(QString& path);

// Removes a folder (path ending with "/") and everything in it, never following links.
// Returns an errno value, 0 on success; on failure the rest of the tree stays.
int RemoveFolderTree(const QString& path);

// Why a new name typed for a plain source whose name is taken in the work folder cannot be
// used: it is no file name (it holds "/", or is "." or ".."), or something stands there
// already. Empty when the name can be used; otherwise a host's conflict question shows the
// text and asks again.
QString NewFileNameRefusal(const QString& workFolder, const QString& newName);
