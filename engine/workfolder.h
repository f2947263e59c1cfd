#pragma once

#include <QString>

// Creates a fresh work folder under the temporary folder, named by a random number from
// 0 to 32767 and ending with "/". Returns an errno value, 0 on success.
int CreateWorkFolder(QString& path);

// Removes a folder (path ending with "/") and everything in it, never following links.
// Returns an errno value, 0 on success; on failure the rest of the tree stays.
int RemoveFolderTree(const QString& path);
