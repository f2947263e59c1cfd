#pragma once

#include <QString>

namespace platform {

// Removes a folder with everything in it; returns the first errno met, 0 on success.
// Symbolic links are removed as links and never followed, so nothing outside the tree is
// touched. Works on folder descriptors (openat/unlinkat): no path is resolved twice.
// A folder of the tree that belongs to the caller but lacks its owner's read, write or
// search right gets them first; a folder that cannot be listed is still removed when it is
// empty. The depth of the tree is not limited by the number of descriptors.
// On failure the removal stops; what was removed stays removed and the folder remains.
int RemoveTree(const QString& folder);

} // namespace platform
