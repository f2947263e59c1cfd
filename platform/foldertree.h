#pragma once

#include <QString>

namespace platform {

// Removes a folder with everything in it; returns the first errno met, 0 on success.
// Symbolic links are removed as links and never followed, so nothing outside the tree is
// touched. Works on folder descriptors (openat/unlinkat): no path is resolved twice.
// On failure the removal stops; what was removed stays removed and the folder remains.
int RemoveTree(const QString& folder);

} // namespace platform
